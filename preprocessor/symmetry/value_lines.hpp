// preprocessor/symmetry/value_lines.hpp — the value lines of the multipole and polarisability
// files. A site record is followed by its values in groups (the moments of one rank, a block of
// polarisabilities); each group starts on a line of its own and may run over several lines, but
// ends where a line ends. Reading the values against that layout finds a line repeated or lost
// and a rank that does not match the lines after it: a free-format read would take them
// silently and shift every later value into another component.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vestromal {

struct VestromalRun;

// The site whose values are read, as a refusal names it.
struct SiteValues {
  int unit = 0;                // the file's unit
  std::string_view file_kind;  // "multipole file", "polarisability file"
  std::string label;           // the site's label as stored (10 characters)
  int rank = 0;                // its rank as the site record gives it
  std::string_view layout;     // the groups a site gives, for the advice line of a refusal
};

// Where value k (0-based) of a group goes; null when the value is read and not kept.
using ValueTarget = std::function<double*(int k)>;

// Reads the next group of `count` values of the site from the file's next lines; a line whose
// first character other than a blank is "!" is a comment and passed over. A value line holding
// more values than the group has left is refused, naming the file, the line, the site and the
// group, and so is a group cut short by the file's end or by a line whose first word is no
// number (the next site record, a word of text). A null value leaves its target as it was, a
// slash ends the group. Any other malformed value stops the run with the reason, as every read
// of these files does. Returns the number of the group's last line.
int read_value_group(VestromalRun& vrun, const SiteValues& site, std::string_view group, int count,
                     const ValueTarget& target);

// True when `line` holds one value or more and nothing else (a line of values).
bool value_line(std::string_view line);

// The first word of `line`, words parted by blanks, tabs and commas as in list input; empty when
// the line has none.
std::string_view leading_word(std::string_view line);

// The line of each site record of a file, by label. A label takes one site: given to two, the
// directive file would take the first site's values and leave the other's unused (a correction
// appended to the file, say, would not be seen).
class SiteRecordLines {
 public:
  // `on_prompt_unit`: a refusal is written to the prompt unit as well.
  explicit SiteRecordLines(bool on_prompt_unit) : on_prompt_unit_(on_prompt_unit) {}

  // Notes the site record of `site.label` on `line` of the file; a label that an earlier record
  // gave is refused, naming both lines.
  void note(VestromalRun& vrun, const SiteValues& site, int line);

 private:
  bool on_prompt_unit_;
  std::unordered_map<std::string, int> line_of_;
};

// Refuses a line of values that follows the last group of the site, naming the file and line.
[[noreturn]] void refuse_values_after_site(VestromalRun& vrun, const SiteValues& site);

// Refuses a file of `lines` lines (0: empty) on `unit` that holds no site record: empty, or some
// other file under the name. `record_form` says what a site record holds, `advice` (lines of
// text) what to do; `on_prompt_unit`: the refusal is written to the prompt unit as well.
[[noreturn]] void refuse_file_without_sites(VestromalRun& vrun, int unit, int lines, std::string_view file_kind,
                                            std::string_view record_form, const std::vector<std::string>& advice,
                                            bool on_prompt_unit);

}  // namespace vestromal
