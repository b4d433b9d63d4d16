// minimiser/potentials/pair_batch_workspace.hpp — the pair-batch buffers of one stream of
// batches as a value: one evaluation owns them (a `PairBatchWorkspace` per thread that sends
// batches) and hands them to every routine that reads or writes a batch.
#pragma once

#include "farray.hpp"
#include "potentials/pair_batch.hpp"
#include "potentials/potential_blocks.hpp"

namespace kalmort {

// Tables of one batch of the main pair-batch procedure, rebuilt for every batch.
struct PairBatchTables {
  FTable<double, kBatch, 3> separation;  // r(i) − r(j) of the kept pairs
  FTable<int, 1000> long_list;           // kept rows for the upward (asymptotic) recurrence
  FTable<int, 1000> short_list;          // kept rows for the tabulated downward recurrence
  FTable<int, kMaxRanges> bin_count;     // kept rows per range bin
};

// Everything one stream of pair batches writes: the separations and sites (`cdist`), the index
// lists (`cins`), the per-pair results (`gwork`), the evaluators' scratch (`vtmpc`), the tables
// of the batch procedure and the real-space energies its pairs add up (`record`). The walk of
// the real-space sum keeps one per thread; the energies of each are added, in thread order,
// into those of the first when the walk ends, where the caller reads them.
struct PairBatchWorkspace {
  PairBatchDistances cdist;
  PairBatchLists cins;
  PairBatchResults gwork;
  PairScratch vtmpc;
  PairBatchTables tables;
  RealSpaceEnergies record;
  // Where the batches add the per-atom energies (blocks of 5000 atoms, 10 blocks, as the
  // evaluation's own table): null for the evaluation's table, else a table of the thread's own.
  double* site_energies = nullptr;
};

}  // namespace kalmort
