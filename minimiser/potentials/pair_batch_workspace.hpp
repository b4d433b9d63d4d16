// minimiser/potentials/pair_batch_workspace.hpp — the pair-batch buffers of one stream of
// batches as a value: one evaluation owns them (a `PairBatchWorkspace` per thread that sends
// batches) and hands them to every routine that reads or writes a batch.
#pragma once

#include "crystal/multipole_blocks.hpp"
#include "crystal/run_model.hpp"
#include "farray.hpp"
#include "potentials/pair_batch.hpp"
#include "potentials/potential_blocks.hpp"

namespace kalmort {

struct RunSettings;

struct SiteMap;
struct StrainPositions;

// Multipole species of the species pair whose pairs the batches carry (`erfpol`), set by the
// real-space walk for every species pair and read by the screened electrostatic kernels.
struct KernelSpeciesPair {
  int species_a = 0;  // word 1
  int species_b = 0;  // word 2
  SpeciesMomentSets moments;  // the multipole sets of the evaluation the batch belongs to
};

// Work table of the screened electrostatic kernel that travels with the multipoles (`dmas`
// batch area, 8 words per list position): word 1 charge–dipole, word 2 dipole–dipole.
struct DmasBatch {
  FTable<double, 8, kBatch> work;
  // The kernel's latest list had dipoles: words 1-2 and gwork columns 19-20 hold its terms
  // (without dipoles they are zero, and the scatters pass them by).
  int dipoles = 0;
};

// Tables of one batch of the main pair-batch procedure, rebuilt for every batch.
struct PairBatchTables {
  FTable<double, kBatch, 3> separation;  // r(i) − r(j) of the kept pairs
  FTable<int, 1000> long_list;           // kept rows for the upward (asymptotic) recurrence
  FTable<int, 1000> short_list;          // kept rows for the tabulated downward recurrence
  FTable<int, kMaxRanges> bin_count;     // kept rows per range bin
};

// Everything one stream of pair batches writes: the separations and sites (`cdist`), the index
// lists (`cins`), the per-pair results (`gwork`), the evaluators' scratch (`vtmpc`), the tables
// of the batch procedure, the screened kernel's species pair and dipole words and the
// real-space energies its pairs add up (`record`). The walk of
// the real-space sum keeps one per thread; the energies of each are added, in thread order,
// into those of the first when the walk ends, where the caller reads them.
struct PairBatchWorkspace {
  PairBatchDistances cdist;
  PairBatchLists cins;
  PairBatchResults gwork;
  PairScratch vtmpc;
  PairBatchTables tables;
  KernelSpeciesPair kernel_species;
  DmasBatch dipole_words;
  RealSpaceEnergies record;
  // Where the batches add the per-atom energies (blocks of 5000 atoms, 10 blocks, as the
  // evaluation's own table): null for the evaluation's table, else a table of the thread's own.
  double* site_energies = nullptr;
  // The derivative layout of the evaluation the batches are sent for (its record's site map and
  // strain positions), by which the scatters place every derivative: the batch procedure points
  // them there with every batch it is handed.
  const SiteMap* site_map = nullptr;
  const StrainPositions* strain_positions = nullptr;
  // The model of that evaluation (the dispersion damping of its molecules), pointed there by the
  // batch procedure with every batch.
  const RunModel* model = nullptr;
  // The settings of that evaluation (the taper window of the short-range potentials), pointed
  // there with the model.
  const RunSettings* settings = nullptr;
};

}  // namespace kalmort
