// shared/fortio/list_input.hpp — list-directed input of a list of items (Fortran READ(unit,*)
// items), as gfortran reads it, for files written by other programs in free format.
//
// A read starts at the next record of the unit, or at the first character of a record the
// caller has already read (as a BACKSPACE before the READ would), and takes its values from as
// many records as it needs; the rest of the record where it ends is skipped, so the next read
// starts at the following record.
//
// - Values are separated by blanks or tabs (the end of a record counts as one) and by one comma
//   or semicolon with blanks around it. Records holding only blanks are passed over.
// - A comma where a value should begin is a null value: the item keeps what it held. r* stands
//   for r null values, r*c for r values c.
// - A slash ends the read; the items after it keep what they held.
// - Integers: an optional sign and digits, within 32 bits. Reals: the forms of an F field
//   (digits with an optional point, an exponent after E, D or Q, or a signed exponent alone);
//   a value outside the double range is malformed.
// - Character items: a word up to the next separator, or a string between apostrophes or
//   quotes (a doubled delimiter stands for one; the string may run over records); cut to the
//   variable's length or padded with blanks.
//
// A failure has status -1 at the end of the file and a positive status for a malformed value,
// with gfortran's reason ("Bad real number in item 2 of list input"). After a malformed value
// the record that held it has been read: the next read starts at the record after it. Items
// read before a failure keep their new values.
#pragma once

#include <string_view>
#include <vector>

#include "fortio/read.hpp"

namespace fortio {

// One list-directed read. `backspaced`, when given, is the record the read starts with (the
// unit's last record read, stepped back over); otherwise the read starts at the unit's next
// record.
ReadOutcome list_input(int unit, const std::string_view* backspaced, const std::vector<Target>& targets);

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
void list_items_or_stop(int unit, const std::vector<Target>& targets);

}  // namespace fortio
