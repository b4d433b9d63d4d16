// shared/fortio/read.hpp — Fortran-style fixed-column formatted input.
//
// The readers of the structure, interface and potential files take fixed columns with a
// layout (I, F, E, D, G, A, L, nX, /, repeat groups, reversion onto further records).
// Blanks inside a numeric field are ignored, an all-blank field reads as zero, a record shorter
// than the layout is padded with blanks.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "farray.hpp"

namespace fortio {

struct Target {
  enum class Kind { Integer, Real, Text };
  Kind kind = Kind::Integer;
  int* integer = nullptr;
  double* real = nullptr;
  std::string* text = nullptr;  // its current length is the variable's length
  char* character = nullptr;    // a one-character variable
};

class TargetList {
 public:
  std::vector<Target> targets;

  void add(int& v) { targets.push_back(Target{Target::Kind::Integer, &v, nullptr, nullptr, nullptr}); }
  void add(double& v) { targets.push_back(Target{Target::Kind::Real, nullptr, &v, nullptr, nullptr}); }
  void add(std::string& v) { targets.push_back(Target{Target::Kind::Text, nullptr, nullptr, &v, nullptr}); }
  void add(char& v) { targets.push_back(Target{Target::Kind::Text, nullptr, nullptr, nullptr, &v}); }
  template <typename T>
  void add(std::span<T> s) {
    for (auto& v : s) add(v);
  }
  template <typename T>
  void add(std::vector<T>& s) {
    for (auto& v : s) add(v);
  }
  template <typename T, int N>
  void add(const FView<T, N>& a) {
    for (long k = 1; k <= a.size(); ++k) add(a.flat(k));
  }
};

// Outcome of a read: status 0 success, -1 end of file before the items were filled, a
// positive value for a malformed field or an unreadable unit; `message` says what failed.
struct ReadOutcome {
  int status = 0;
  std::string message;
};

ReadOutcome read_items(int unit, std::string_view layout, const std::vector<Target>& targets);

// The items of a read whose later items are sized by a count read earlier in the same read,
// as a Fortran list with implied loops is. The source is asked for further items each time
// the items so far have been filled (so the values it depends on are in place); it appends
// them to the list and returns true, or returns false when the list is complete.
using ItemSource = std::function<bool(TargetList&)>;
ReadOutcome read_items(int unit, std::string_view layout, const ItemSource& more);

// Reads from the records of a text (an internal read).
ReadOutcome read_text(const std::vector<std::string>& records, std::string_view layout,
                      const std::vector<Target>& targets);
ReadOutcome read_text(const std::vector<std::string>& records, std::string_view layout,
                      const ItemSource& more);

// Reads and returns the status without stopping (IOSTAT style).
template <typename... A>
ReadOutcome read_status(int unit, std::string_view layout, A&&... args) {
  TargetList list;
  (list.add(args), ...);
  return read_items(unit, layout, list.targets);
}

// The status of a list-directed read in the Fortran form that met a malformed value (gfortran's
// IOSTAT for it).
inline constexpr int kBadListRead = 5010;

// Reads and stops the program with a clear message when the file is short or malformed (a
// malformed list value of the Fortran form also named by the line it stands on).
[[noreturn]] void fail_read(int unit, const ReadOutcome& outcome);

// The reason a failed record read (its status from read_record, not 0) gives: END_OF_FILE at the
// end of the file, otherwise the file that cannot be opened or the read error.
std::string read_failure_reason(int status, std::string end_of_file);
// A unit that receives a copy of the two failure messages above (a program's listing file);
// 0 for none. Kept in the run's unit table beside the units it names (fortio/units.hpp): a run
// starts with none, and a program sets it as its run starts.
void set_failure_copy_unit(int unit);
int failure_copy_unit();
// Stops the program because a file that must exist could not be opened.
[[noreturn]] void fail_open(const std::string& file_name);
template <typename... A>
void read(int unit, std::string_view layout, A&&... args) {
  TargetList list;
  (list.add(args), ...);
  ReadOutcome r = read_items(unit, layout, list.targets);
  if (r.status != 0) fail_read(unit, r);
}

// List-directed input (Fortran READ(unit,*) items). Each read starts at the next record, or at
// the first character of a record the caller has already read (as a BACKSPACE before the READ
// would), takes its values from as many records as it needs and leaves the rest of the record
// where its last value stands unread. Values are separated by blanks or tabs (the end of a
// record counts as one; records holding only blanks are passed over) or by one comma with
// blanks around it. Two forms:
//   Fortran  as gfortran reads: ';' and '/' also separate, a comma where a value should begin
//            is a null value (the item keeps its value), a slash ends the read leaving the
//            items after it unchanged, r*c stands for r values c and r* for r null values.
//            Character items take a word up to the next separator, or a string between
//            apostrophes or quotes (a doubled delimiter stands for one; the string may run over
//            records), cut to the variable's length or padded with blanks. A malformed value
//            fails with gfortran's status and reason ("Bad integer for item 1 in list input");
//            the file's end with the reason "end of file".
//   Plain    integers and reals only, for input files of this program: a null value, a repeat
//            count or a slash is malformed, and every failure names the record and the value.
// Reals take the forms of a fixed-column F field (digits with an optional point, an optional
// exponent E, D or a bare sign); an infinite or not-a-number value is malformed. After a
// malformed value the record that held it has been read: the next read starts at the record
// after it. Items read before a failure keep their new values.
enum class ListForm { Fortran, Plain };
// `first_record`, when given, is the record the read starts with (the unit's last record read,
// stepped back over); otherwise the read starts at the unit's next record.
ReadOutcome read_list_items(int unit, const std::vector<Target>& targets, ListForm form,
                            const std::string_view* first_record = nullptr);

// The values of one record read as list-directed reals in the Fortran form, the record alone
// (as an internal read of it would see them): one entry per value, empty for a null value, r
// entries for a repeat count r; a slash ends the values and sets `ended`. Lets a reader see
// where a record's values end, so that it can hold a group of values to whole records. A
// malformed value fails with gfortran's reason, its item counted from `first_item`; the values
// before it are kept.
struct RecordValues {
  std::vector<std::optional<double>> values;
  bool ended = false;
};
ReadOutcome list_record_values(std::string_view record, int first_item, RecordValues& out);

// A plain list-directed read that returns its status.
template <typename... A>
ReadOutcome read_list_status(int unit, A&&... args) {
  TargetList list;
  (list.add(args), ...);
  return read_list_items(unit, list.targets, ListForm::Plain);
}

// A plain list-directed read that stops the program, naming the file and the reason, when the
// file is missing, short or malformed.
template <typename... A>
void read_list(int unit, A&&... args) {
  ReadOutcome r = read_list_status(unit, args...);
  if (r.status != 0) fail_read(unit, r);
}

// List-directed read of one integer in the Fortran form (READ(unit,*) n).
ReadOutcome read_list_integer_status(int unit, int& value);
// As above; a failure stops the program with the file's name and the reason.
void read_list_integer(int unit, int& value);

// Field converters, exposed for readers that cut their own fields.
bool convert_integer(std::string_view field, int& value);
bool convert_real(std::string_view field, int d, int scale, double& value);

}  // namespace fortio
