// shared/fortio/list_input.hpp — list-directed input of a list of items (Fortran READ(unit,*)
// items) as gfortran reads it, for files written by other programs in free format: the Fortran
// form of read_list_items (fortio/read.hpp), under the names the multipole and polarisability
// readers use.
//
// A failure has status -1 at the end of the file (reason "end of file") and a positive status
// for a malformed value, with gfortran's reason ("Bad real number in item 2 of list input").
#pragma once

#include <string_view>
#include <vector>

#include "fortio/read.hpp"

namespace fortio {

// One list-directed read. `backspaced`, when given, is the record the read starts with (the
// unit's last record read, stepped back over); otherwise the read starts at the unit's next
// record.
inline ReadOutcome list_input(int unit, const std::string_view* backspaced, const std::vector<Target>& targets) {
  return read_list_items(unit, targets, ListForm::Fortran, backspaced);
}

// A read from the next record that returns its outcome.
template <typename... A>
ReadOutcome list_input_status(int unit, A&&... args) {
  TargetList list;
  (list.add(args), ...);
  return list_input(unit, nullptr, list.targets);
}

// A read that starts at the first character of `record`, the record just read, and returns
// its outcome.
template <typename... A>
ReadOutcome list_reinput_status(int unit, std::string_view record, A&&... args) {
  TargetList list;
  (list.add(args), ...);
  return list_input(unit, &record, list.targets);
}

// A read from the next record that stops the program, naming the file and the reason, when
// the file ends too soon or holds a malformed value.
template <typename... A>
void list_input_or_stop(int unit, A&&... args) {
  const ReadOutcome r = list_input_status(unit, args...);
  if (r.status != 0) fail_read(unit, r);
}

// The same, for a target list built by the caller.
inline void list_items_or_stop(int unit, const std::vector<Target>& targets) {
  const ReadOutcome r = list_input(unit, nullptr, targets);
  if (r.status != 0) fail_read(unit, r);
}

}  // namespace fortio
