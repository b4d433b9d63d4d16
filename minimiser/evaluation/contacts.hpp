// minimiser/evaluation/contacts.hpp — the close-contact list of an evaluation: its switch, its
// settings and the list of the closest site pairs.
//
// The switch and the settings are the run's (CCLS, RunSettings::contact_switch and
// contact_settings, run_settings/stage_settings.hpp); the list is what one evaluation writes, so
// each evaluation keeps its own in its record (evaluation/evaluation_record.hpp), with the flag
// that says whether its contact pass ran.
#pragma once

#include "farray.hpp"
#include "logical.hpp"

namespace kalmort {

// Close-contact list (`ceprs`): slots 1..2500 linked in ascending order of distance. An
// evaluation's record holds one (EvaluationRecord::contacts); the stage keeps the first-cycle
// copies in the record of its own evaluations.
inline constexpr int kMaxContacts = 2500;
struct ContactList {
  // Real columns: 1 distance, 2 dispersion, 3 repulsion, 4 charge-and-dipole energy,
  // 5 higher-multipole energy, 6 anisotropic repulsion, 7..9 dx, dy, dz of r(i) − r(j);
  // 10..18 the first-cycle copies of 1..9.
  FTable<double, kMaxContacts, 18> value;
  // Integer columns: 1 next slot (0 ends the list), 2 its first-cycle copy, 3 and 4 the two
  // atoms, 5 and 6 their first-cycle copies.
  FTable<int, kMaxContacts, 6> link;
  int count = 0;        // word 1 after the arrays: entries in the list
  int head = 0;         // word 2: first slot, 0 for an empty list
  int first_count = 0;  // word 3: first-cycle copy of the count
  int first_head = 0;   // word 4: first-cycle copy of the head
};

}  // namespace kalmort
