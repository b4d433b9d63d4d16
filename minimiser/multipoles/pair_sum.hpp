// minimiser/multipoles/pair_sum.hpp — the direct-space multipole pair sum of one energy
// evaluation and the intramolecular electrostatics of a calculation.
#pragma once

#include <array>

#include "farray.hpp"
#include "evaluation/energy_request.hpp"
#include "multipoles/kernel_contract.hpp"

namespace kalmort {

// What the last pair sum left besides dngs word 1: its single-counted energy per interaction
// class (CONTRB, labels kContyp) and the number of site pairs it evaluated.
struct PairSumTotals {
  std::array<double, kClasses> contrb{};
  int pair_count = 0;
};
inline PairSumTotals pair_sum_totals;

// Sums the interactions of the distributed multipoles (higher multipoles, anisotropic
// repulsion, cluster electrostatics, induction) over site pairs and lattice translations within
// the multipole cut-off, in batches of at most 128 pairs of one species pair, pass and kind; an
// atom meets its own images at half weight. Under FIX the pairs of two species held fixed are
// left out. Sets dngs word 1 to the single-counted energy and pair_sum_totals, adds site derivatives into GCEN (the energy
// driver's DEXTRA), FSITE (fields, DAUX) and GORI (DPAIR), site second derivatives into AMAT,
// and molecular terms straight into GVEC and WMAT (leading dimension LDW). CLUSTER is the
// cluster switch; the crystal, the derivative order, MODE, the FIX layout, the contact
// suppression and the print flag (the breakdown by class and the pair count) come from REQUEST.
void pair(FView<double, 1> gcen, FView<double, 1> fsite, FView<double, 1> gori, FView<double, 2> amat,
          FView<double, 1> gvec, FView<double, 2> wmat, int ldw, int n, int cluster,
          const EnergyRequest& request);

// Electrostatic energy inside every molecule, once per calculation: every pair of sites of a
// molecule through the multipole kernels, the class totals printed in eV and kJ/mol, the
// charge–charge total left in dmas.intramolecular_charge, and the dipole of every molecule (local
// axes) and of the cell into molecular_dipoles. Free ions are passed over. Two sites of one
// molecule on top of each other stop the run. The nine class totals T1..T9 (twice the
// single-counted sums) go to dmas.intramolecular_charge (T1) and dmas.intramolecular_higher.
void intra2();

}  // namespace kalmort
