// minimiser/potentials/pair_batch.hpp — the fixed pair-batch buffers of the real-space sum and
// the potential library: separations and site numbers of up to 512 site pairs, the index lists
// that split a batch into range bins, the per-pair result columns and the evaluators' scratch.
#pragma once

#include <array>

#include "farray.hpp"
#include "potentials/pair_forms.hpp"

namespace kalmort {

inline constexpr int kBatch = 512;  // site pairs per batch: the row count of every buffer below

// Separations of one batch (`cdist`): real columns of 512, then integer columns of 512.
//   column 1..3  x, y, z of r(i) − r(j), Cartesian lattice units (real-space loop)
//   column 4     r² (real-space loop)
//   column 5     not used
//   column 6     pair weight, 1.0 for every row (the evaluators multiply by it)
//   column 7     r² of the kept pairs, compressed (batch procedure)
//   column 8     1/r of the kept pairs, 0 for a self pair (batch procedure)
// Columns 7 and 8 are adjacent, so column 7 with its neighbour is the (512, 2) table of r² and
// 1/r that the dispatcher reads.
struct PairBatchDistances {
  FTable<double, kBatch, 8> column;
  FTable<int, kBatch, 2> site;  // integer columns 1, 2: sites i and j of each batch row
};

// Index lists of one batch (`cins`): 14 integer lists of 512 entries. Lists 1..3 are the cell
// translations of the MOLE pair search, list 3 + b the kept rows of range bin b (b = 1..10),
// list 14 the compressed list (kept row k → batch row).
struct PairBatchLists {
  FTable<int, kBatch, 14> list;
};

// Per-pair results and accumulators (`gwork`), 29 real columns of 512; rows are bin or list
// positions unless the accumulator says kept rows.
//   column 1      energy of the current call (evaluator or kernel)
//   column 2, 3   g = (1/r) dV/dr and h = (1/r) dg/dr of the current call
//   column 4..12  accumulators by kept row (5, 6 electrostatic g, h; 8, 9 short-range g, h;
//                 11, 12 the accumulated columns 19, 20)
//   column 13..18 the 3 × 3 blocks h d dᵀ + g I of the derivative scatter
//   column 19, 20 dipole terms of the screened electrostatic kernel
//   column 21, 22 dispersion and repulsion parts of column 1 (BUCK and DBUC), for contacts
//   column 28, 29 induction-damping accumulators
struct PairBatchResults {
  FTable<double, kBatch, 29> column;
  FTable<int, kBatch, 2> site;  // columns 23, 24: integer site lists (i, j) of the derivative scatter
};

// Scratch of the pair evaluators and multipole kernels (`vtmpc`): 39 columns of 512 reals that
// hold nothing between calls. With the cut-off taper on, the short-range evaluators leave the
// taper S, dS/dr and d²S/dr² of their pairs in columns 11, 12 and 13.
struct PairScratch {
  FTable<double, kBatch, 39> column;
};

// Real-space energy record (`record`): energy per interaction type, then the type being summed.
struct RealSpaceEnergies {
  std::array<double, pairform::kLastType> esum{};  // words 1..19: ESUM(t), real-space energy of type t
  int current_type = 0;           // word 20: type code of the last chain entry evaluated
};

// Column c of a 512-row table as a one-dimensional view, for handing single columns to the
// vector routines.
template <long N2>
FView<double, 1> batch_column(FTable<double, kBatch, N2>& table, int c) {
  return FView<double, 1>(table.data() + static_cast<long>(c - 1) * kBatch, {kBatch});
}

}  // namespace kalmort
