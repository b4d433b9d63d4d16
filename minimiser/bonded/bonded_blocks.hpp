// minimiser/bonded/bonded_blocks.hpp — the packing tables the bonded kernels and their derivative
// accumulators share: the pairs of distance derivatives (`KBOND`) and the strain components of a
// separation (`INDSTR`). The block of term atoms and the lent molecular matrix they hand each
// other are in evaluation/bonded_accumulators.hpp, with the accumulator forms.
#pragma once

#include "evaluation/bonded_accumulators.hpp"
#include "farray.hpp"

namespace kalmort {

// `KBOND`: position of the distance pair (p, q) in the packed upper triangle 11 12 .. 16 22 ..
// 66 of the reduced second derivatives (symmetric; a bond angle uses the 3 × 3 corner with its
// own packing 11 12 13 22 23 33, see kAngleBond).
inline constexpr int KBOND[6][6] = {{1, 2, 3, 4, 5, 6},      {2, 7, 8, 9, 10, 11},
                                    {3, 8, 12, 13, 14, 15},  {4, 9, 13, 16, 17, 18},
                                    {5, 10, 14, 17, 19, 20}, {6, 11, 15, 18, 20, 21}};
inline constexpr int kAngleBond[3][3] = {{1, 2, 3}, {2, 4, 5}, {3, 5, 6}};

// `INDSTR`: the two Cartesian components whose product a strain takes from a separation vector,
// strains in the order xx, yy, zz, yz, xz, xy (row 0 the first component, row 1 the second).
inline constexpr int INDSTR[2][6] = {{1, 2, 3, 2, 1, 1}, {1, 2, 3, 3, 3, 2}};

}  // namespace kalmort
