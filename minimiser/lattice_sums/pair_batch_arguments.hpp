// minimiser/lattice_sums/pair_batch_arguments.hpp — what the real-space walk hands a pair-batch
// procedure (`setpp`, `setpbl`, the Ewald field's batches) with every batch besides the batch's
// own buffers: the site vectors and matrices it adds to, the species pair the batch belongs to,
// and how the rows of the batch were sent. The walk fills them once per batch and passes them by
// reference; the pairs themselves (separations, r², atom numbers) are in the batch's cdist.
#pragma once

#include "farray.hpp"

namespace kalmort {

// The site vectors and matrices of the evaluation a batch adds to, and the layouts' lengths.
// A procedure other than the energy's may give a vector a meaning of its own (the Ewald field
// adds the field at every site slot to DAUX).
struct PairBatchTargets {
  FView<double, 1> auxr;    // site vector the driver adds to DAUX after the walk
  FView<double, 1> daux;    // site fields
  FView<double, 1> dsite;   // real-space and bonded site derivatives
  FView<double, 1> dextra;  // electrostatic site and strain derivatives
  FView<double, 1> dsix;    // per-site vector: forces, then torques
  FView<double, 2> fcs;     // site second-derivative matrix (L × L)
  FView<double, 2> fcm;     // molecular second-derivative matrix (N × N)
  int l = 0;                // L, the length of the site layout
  int n = 0;                // N, the length of the molecular layout
};

// The species pair (A, B) of a batch in one pass, the same for every batch of the pass.
struct PairBatchSpecies {
  int flag_a = 0;       // logical word: the sites of species A carry derivatives
  int flag_b = 0;       // logical word: the sites of species B carry derivatives
  int short_range = 0;  // logical word: the pair has short-range potentials (in pass 1 a
                        // harmonic core–shell link)
  int group = 0;        // potential group of the pair (negative: a core–shell link)
  int nranges = 1;      // number of ranges of the group; a procedure may set it to 1, and the
                        // walk's later batches of the pair see the change
  double qq = 0.0;      // charge product qA qB
};

// How the rows of one batch were sent.
struct PairBatchRows {
  int count = 0;     // rows in the batch (pairs in cdist)
  int pass = 0;      // 1 the self term of each site, 2 a site's other images, 3 distinct sites
  int distinct = 0;  // logical word: the two sites of every row differ
  int take_all = 0;  // logical word: bonded pairs, each at full weight whatever its distance
};

}  // namespace kalmort
