// shared/fortio/read.hpp — Fortran-style fixed-column formatted input.
//
// The readers of the structure, interface and potential files take fixed columns with a
// layout (I, F, E, D, G, A, L, nX, /, repeat groups, reversion onto further records).
// Blanks inside a numeric field are ignored, an all-blank field reads as zero, a record shorter
// than the layout is padded with blanks.
#pragma once

#include <functional>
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

// Reads and stops the program with a clear message when the file is short or malformed.
void fail_read(int unit, const ReadOutcome& outcome);
// Stops the program because a file that must exist could not be opened.
[[noreturn]] void fail_open(const std::string& file_name);
template <typename... A>
void read(int unit, std::string_view layout, A&&... args) {
  TargetList list;
  (list.add(args), ...);
  ReadOutcome r = read_items(unit, layout, list.targets);
  if (r.status != 0) fail_read(unit, r);
}

// List-directed read of one integer (Fortran READ(unit,*) n): records holding only blanks are
// skipped; the first value of the next record is taken. Values are separated by blanks,
// commas, slashes or semicolons; a null value (an empty field before a comma, or a slash)
// leaves `value` as it was, and r*c reads c. Anything but an optional sign and digits fails
// with gfortran's reason ("Bad integer for item 1 in list input").
ReadOutcome read_list_integer_status(int unit, int& value);
// As above; a failure stops the program with the file's name and the reason.
void read_list_integer(int unit, int& value);

// Field converters, exposed for readers that cut their own fields.
bool convert_integer(std::string_view field, int& value);
bool convert_real(std::string_view field, int d, int scale, double& value);

}  // namespace fortio
