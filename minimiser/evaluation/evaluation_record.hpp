// minimiser/evaluation/evaluation_record.hpp — what one evaluation of the lattice energy records
// about itself while it runs: its totals by term, per-site energies, the layout of its derivative
// arrays and the like, read by the sums that follow within the evaluation and by the caller
// afterwards.
//
// The record lives in the caller's evaluation workspace (lattice_sums/evaluation_workspace.hpp)
// and the request points at it, so that every sum can reach it through the request and two
// evaluations, each with a workspace of its own, write nothing in common. A caller reads its
// last evaluation's record from the workspace it handed down.
#pragma once

#include "evaluation/energy_terms.hpp"
#include "evaluation/evaluation_timing.hpp"
#include "evaluation/summation_ranges.hpp"

namespace kalmort {

struct EvaluationRecord {
  // --- ranges ---
  // The summation ranges of this evaluation's cell and cut-off (ncut), read by every sum.
  SummationRanges ranges;
  // The time spent in each timed section, for the caller to move into the run's timing table.
  EvaluationTiming timing;
};

}  // namespace kalmort
