// minimiser/evaluation/summation_ranges.hpp — how many cells and reciprocal indices the lattice
// sums of one cell walk over: the supercell of the real-space sum and the index box of the
// reciprocal sum, as `ncut` finds them for a cut-off and the cell in hand.
#pragma once

namespace kalmort {

// The ranges follow the cell, so every evaluation finds its own (kept in its record) and every
// set-up that searches the crystal keeps the value it found; the sums take them from the one
// they are handed, never from another evaluation's.
struct SummationRanges {
  int nsup1 = 1;  // real-space supercell multiple along lattice vector a
  int nsup2 = 1;  // along b
  int nsup3 = 1;  // along c
  int nr1 = 1;    // reciprocal index range |h| < nr1 along reciprocal vector 1
  int nr2 = 1;    // |k| < nr2 along reciprocal vector 2
  int nr3 = 1;    // |l| < nr3 along reciprocal vector 3

  bool operator==(const SummationRanges&) const = default;
};

}  // namespace kalmort
