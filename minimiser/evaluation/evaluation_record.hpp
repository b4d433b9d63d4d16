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

#include "evaluation/contacts.hpp"
#include "evaluation/energy_terms.hpp"

namespace kalmort {

struct EvaluationRecord {
  // --- contacts ---
  // Whether the contact pass ran in this evaluation (`contac` word 2): the listing is asked for
  // and the contact mode picks the evaluation's cycle. Read by the sums that book pair energies
  // into the list and by the stage that prints it.
  int contacts_active = shared::kFalse;
  // The close-contact list of the evaluation (`ceprs`): the closest pairs of its contact pass
  // with the energy parts of the main pass, and the first-cycle copies the stage keeps in the
  // record of its evaluations to print beside the final list.
  ContactList contacts;
};

}  // namespace kalmort
