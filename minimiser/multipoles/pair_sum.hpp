// minimiser/multipoles/pair_sum.hpp — the direct-space multipole pair sum of one energy
// evaluation and the intramolecular electrostatics of a calculation.
#pragma once

#include <array>

#include "farray.hpp"
#include "evaluation/energy_request.hpp"
#include "multipoles/kernel_contract.hpp"
#include "multipoles/pair_sum_workspace.hpp"

namespace kalmort {

// Sums the interactions of the distributed multipoles (higher multipoles, anisotropic
// repulsion, cluster electrostatics, induction) over site pairs and lattice translations within
// the multipole cut-off, in batches of at most 128 pairs of one species pair, pass and kind; an
// atom meets its own images at half weight. Under FIX the pairs of two species held fixed are
// left out. Sets dngs word 1 of the request's record to the single-counted energy and
// WORKSPACE's totals, adds site derivatives into GCEN (the energy driver's DEXTRA), FSITE
// (fields, DAUX) and GORI (DPAIR), the anisotropic repulsion of every site into SITE_ENERGY,
// site second derivatives into AMAT, and molecular terms straight into GVEC and WMAT (leading
// dimension LDW). CLUSTER is the cluster switch; the crystal, the derivative order, MODE, the
// FIX layout, the contact suppression and the print flag (the breakdown by class and the pair
// count) come from REQUEST.
// The atoms A of the sum are shared out over the threads in stretches of about equal work, each
// thread collecting its own batches in WORKSPACE's part of its own; the parts' sums are added in
// their order, so that the results do not depend on the thread count beyond rounding (and one
// thread sums exactly as the serial loop). The contact bookkeeping runs on one thread.
void pair(FView<double, 1> gcen, FView<double, 1> fsite, FView<double, 1> gori, FView<double, 2> amat,
          FView<double, 1> gvec, FView<double, 2> wmat, FView<double, 1> site_energy, int ldw, int n, int cluster,
          const EnergyRequest& request, PairSumWorkspace& workspace);

// Electrostatic energy inside every molecule, once per calculation as it is set up: every pair of
// sites of a molecule through the multipole kernels, the class totals printed in eV and kJ/mol,
// the charge–charge total left in dmas.intramolecular_charge, and the dipole of every molecule
// (local axes) and of the cell into MODEL's molecular_dipoles. Free ions are passed over. Two sites of one
// molecule on top of each other stop the run. The nine class totals T1..T9 (twice the
// single-counted sums) go to dmas.intramolecular_charge (T1) and dmas.intramolecular_higher.
// The taper switch of SETTINGS (SPLI) tapers the pair terms as in the lattice sums.
void intra2(RunModel& model, const RunSettings& settings);

}  // namespace kalmort
