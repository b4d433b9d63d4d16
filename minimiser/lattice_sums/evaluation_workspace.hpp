// minimiser/lattice_sums/evaluation_workspace.hpp — what one evaluation of the lattice energy
// writes while it runs and keeps from one evaluation to the next: the scratch of the sums and
// the tables they build on first use for the crystal in hand.
//
// The caller owns it (the run's stage keeps one for all its evaluations) and hands it down with
// the request; `frcnst` makes one of its own when none is given. Two evaluations with a
// workspace each share nothing the sums write, so they may run one after the other or side by
// side.
#pragma once

#include "evaluation/energy_request.hpp"
#include "evaluation/evaluation_record.hpp"
#include "lattice_sums/real_space_workspace.hpp"
#include "lattice_sums/reciprocal_sum.hpp"
#include "multipoles/pair_sum_workspace.hpp"

namespace kalmort {

struct EvaluationWorkspace {
  ReciprocalWorkspace reciprocal;  // the reciprocal-space Ewald sum's tables and phase order
  PairSumWorkspace pair_sum;
  RealSpaceWorkspace real_space;
  EvaluationRecord record;  // what the evaluation records about itself, read by its caller after
};

// Points REQUEST at WORKSPACE and at its record, for a caller that hands a sum its workspace.
inline void use_workspace(EnergyRequest& request, EvaluationWorkspace& workspace) {
  request.workspace = &workspace;
  request.record = &workspace.record;
}

}  // namespace kalmort
