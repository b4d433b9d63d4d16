// minimiser/potentials/pair_dispatch.hpp — the pair-potential dispatcher: one range bin of a
// batch of site pairs through the potential chain of its species pair.
#pragma once

#include "farray.hpp"
#include "potentials/pair_batch_workspace.hpp"

namespace kalmort {

// Evaluates the short-range potential of the NB(BIN) pairs of range bin BIN (bin list IDX into
// the kept pairs, whose r² and 1/r are RX(·,1) and RX(·,2) and whose weights are W; SITES and
// CMAP give the site numbers through the uncompressed batch). Clears gwork columns 1, 21, 22
// (and 2 at LEVEL >= 1, 3 at LEVEL >= 2) of BATCH for the bin, then:
//   HEAD < 0: the harmonic core–shell entry −HEAD (less 100000 when above it);
//   HEAD = 0: nothing more;
//   HEAD > 0: walks the chain HEAD, NEXT(HEAD), ... and sums the terms of every entry whose
//   range BIN applies to the pairs' bonding status (BONDED true: only entries labelled for
//   bonded pairs; false: only general entries), recording the type in the batch's `record`.
// Stops the run when a bonded batch finds no bonded entry in the range, when the last chain
// entry of a non-bonded batch is bonded, or on a type code above pairform::kLastType.
void int1(PairBatchWorkspace& batch, FView<double, 2> rx, int ld, FView<double, 1> w, FView<int, 1> idx, FView<int, 2> sites,
          FView<int, 1> cmap, int level, int bin, int head, FView<int, 1> nb, int bonded);

}  // namespace kalmort
