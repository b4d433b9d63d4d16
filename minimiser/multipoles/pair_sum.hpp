// minimiser/multipoles/pair_sum.hpp — the direct-space multipole pair sum of one energy
// evaluation and the intramolecular electrostatics of a calculation.
#pragma once

#include "farray.hpp"
#include "lattice_sums/energy_request.hpp"

namespace kalmort {

// Sums the interactions of the distributed multipoles (higher multipoles, anisotropic
// repulsion, cluster electrostatics, induction) over site pairs and lattice translations. Sets
// dngs word 1 to the single-counted energy, adds site derivatives into GCEN (the energy
// driver's DEXTRA), FSITE (fields, DAUX) and GORI (DPAIR), site second derivatives into AMAT,
// and molecular terms straight into GVEC and WMAT (leading dimension LDW). CLUSTER is the
// cluster switch; the derivative order, MODE, the contact suppression and the print flag (the
// summation-range print of the first cycle) come from REQUEST.
void pair(FView<double, 1> gcen, FView<double, 1> fsite, FView<double, 1> gori, FView<double, 2> amat,
          FView<double, 1> gvec, FView<double, 2> wmat, int ldw, int n, int cluster,
          const EnergyRequest& request);

// Electrostatic energy inside every molecule, once per calculation: every pair of sites of a
// molecule through the multipole kernels, the class totals printed in eV and kJ/mol, the
// charge–charge total left in dmas.intramolecular_charge, and the dipole of every molecule (local
// axes) and of the cell into molecular_dipoles. Free ions are passed over. Two sites of one
// molecule on top of each other stop the run. Only charges are summed so far: a pair of sites
// of which one carries multipoles above the charge stops with "not available yet".
void intra2();

}  // namespace kalmort
