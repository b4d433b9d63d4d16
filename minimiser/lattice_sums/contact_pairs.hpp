// minimiser/lattice_sums/contact_pairs.hpp — the contact pair-batch procedure: keeps the closest
// site pairs of the crystal, sorted by distance, in the close-contact list.
#pragma once

#include "evaluation/contacts.hpp"
#include "evaluation/energy_request.hpp"
#include "farray.hpp"
#include "lattice_sums/contact_gathering.hpp"
#include "lattice_sums/pair_batch_arguments.hpp"
#include "potentials/pair_batch_workspace.hpp"

namespace kalmort {

// The arguments of the main pair-batch procedure `setpp`; reads the short-range flag of the
// species pair and the rows (count, pass, take-all). Self terms (pass 1) and bonded batches are
// ignored. The pairs are gathered in the contact gathering of the request's workspace (its
// real-space part). Over a contact pass (start_contact_list, the batches, finish_contact_list)
// the list comes to hold the closest pairs sent, as many as CCLS keeps (the request's settings), in ascending order of
// distance, pairs of equal distance in their order of arrival.
void setpbl(PairBatchWorkspace& batch, const PairBatchTargets& targets, PairBatchSpecies& species,
            const PairBatchRows& rows, const EnergyRequest& request);

// A contact pass starts: no pair has been sent to GATHERING.
void start_contact_list(ContactGathering& gathering);

// The contact pass has sent its last batch: the PAIRS_KEPT closest pairs GATHERING holds (the
// count CCLS keeps) go into LIST (slots 1, 2, ... in order of distance, linked from the head),
// which GATHERING then indexes.
void finish_contact_list(ContactGathering& gathering, ContactList& list, int pairs_kept);

// The slots of LIST whose two sites are I and J (either order), in ascending slot order, for the
// pairs of the main pass; none for a pair farther than every listed contact (by more than
// TOLERANCE). GATHERING holds the index of LIST by site pair (built here, over the PAIRS_KEPT
// slots CCLS keeps, if the list was not finished by it).
struct ContactSlots {
  const int* first = nullptr;
  int count = 0;
};
ContactSlots contact_slots(ContactGathering& gathering, const ContactList& list, int pairs_kept, int i, int j,
                           double r, double tolerance);

}  // namespace kalmort
