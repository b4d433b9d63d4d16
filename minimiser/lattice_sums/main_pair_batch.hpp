// minimiser/lattice_sums/main_pair_batch.hpp — the main pair-batch procedure of the real-space
// sum: one batch of site pairs of one species pair and one pass, through the screened
// electrostatic kernels and the short-range potentials, into energies and derivatives.
#pragma once

#include "farray.hpp"
#include "evaluation/energy_request.hpp"
#include "potentials/pair_batch_workspace.hpp"

namespace kalmort {

// Arguments as the real-space loop passes them: 1 AUXR, 2 DAUX, 3 DSITE, 4 DEXTRA, 5 DSIX,
// 6 FCS (L × L), 7 FCM (N × N), 8 L, 9 N, 10 flag A, 11 flag B (the species' sites carry
// derivatives), 12 distinct sites, 13 short-range flag, 14 batch count, 15 pass (1 self term,
// 2 self images, 3 distinct sites), 16 the request of the evaluation (derivative order, MODE,
// contact suppression, rigid molecules), 17 potential group, 18 number of ranges (may be set
// to 1), 19 charge product, 20 take-all (bonded pairs).
// Sets cerrfl in the record of REQUEST and abandons the batch when two sites are closer than
// the smallest allowed separation (printing the pair when output is on).
void setpp(PairBatchWorkspace& batch, FView<double, 1> auxr, FView<double, 1> daux, FView<double, 1> dsite,
           FView<double, 1> dextra, FView<double, 1> dsix, FView<double, 2> fcs, FView<double, 2> fcm,
           int l, int n, int flag_a, int flag_b, int distinct, int short_range, int count, int pass,
           const EnergyRequest& request, int group, int& nranges, double qq, int take_all);

}  // namespace kalmort
