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

namespace kalmort {

struct EvaluationRecord {
  // --- layout ---
  // Where every basis atom lands in the derivative layouts (`sitmap`), filled before the sums
  // run, and where the six strains sit in the site layout (`nsind`), written when the
  // evaluation carries strains (an evaluation of the molecular variables alone leaves the
  // positions of an earlier one).
  SiteMap site_map;
  StrainPositions strain_positions;
};

}  // namespace kalmort
