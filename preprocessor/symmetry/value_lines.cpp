// preprocessor/symmetry/value_lines.cpp — reading a site's value groups line by line.
#include "symmetry/value_lines.hpp"

#include <cctype>
#include <string>

#include "fortio/format.hpp"
#include "fortio/read.hpp"
#include "fortio/units.hpp"
#include "structure/dialogue.hpp"
#include "structure/screen.hpp"
#include "structure/vestromal_run.hpp"

namespace vestromal {

namespace {

// A line whose first character other than a blank is "!": a comment, among value lines too.
bool comment_line(std::string_view line) {
  const std::size_t k = line.find_first_not_of(" \t");
  return k != std::string_view::npos && line[k] == '!';
}

// True when the line's first word reads as a number: a line whose first word does not (a site
// record, a word of text) cannot continue a group of values.
bool starts_with_value(std::string_view line) {
  const std::string_view word = leading_word(line);
  fortio::RecordValues got;
  return !word.empty() && fortio::list_record_values(word, 1, got).status == 0;
}

// True when the line is a site record (it names a rank, or a limit as VESTROMAL writes the
// records of a reduced structure), whatever its first word: a site record may start with a
// serial number, which reads as a value.
bool site_record_line(std::string_view line) {
  std::string lower(line);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("rank") != std::string::npos || lower.find("limit") != std::string::npos;
}

// A group that the file's end or a line without values cuts short: the values that follow would
// be taken from the wrong lines, or there are none. `at` is the line that holds no values, 0 at
// the end of the file; `last` the group's last line of values (0 when it has none).
[[noreturn]] void refuse_short_group(VestromalRun& vrun, const SiteValues& site, std::string_view group, int count,
                                     int filled, int last, int at, bool at_site_record = false) {
  const std::string file = fortio::unit_file_name(site.unit);
  const std::string label = trim_trailing(site.label);
  const std::string next = at == 0 ? std::string("the file ends there")
                                   : "line " + std::to_string(at) + (at_site_record ? " is the next site record" : " holds no values");
  if (filled > 0) {
    fatal(vrun.cact, R"(/," Error - ",A," ",A,", line ",I0," ends the ",A," of site ",A," (rank ",I0,") with ",I0,)"
                     R"(" of its ",I0," values;",/,1X,A,".")",
          site.file_kind, file, last, group, label, site.rank, filled, count, next);
  } else if (at == 0) {
    fatal(vrun.cact, R"(/," Error - ",A," ",A," ends before the ",A," of site ",A," (rank ",I0,").")", site.file_kind, file,
          group, label, site.rank);
  } else {
    fatal(vrun.cact, R"(/," Error - ",A," ",A,", line ",I0," should hold the ",A," of site ",A," (rank ",I0,"), but ",)"
                     R"(A,".")",
          site.file_kind, file, at, group, label, site.rank, at_site_record ? "is the next site record" : "holds no values");
  }
  fatal(vrun.cact, R"f(" (",A,")",/," Give the missing values, or correct the site's rank.",/)f", site.layout);
  stop_fatal();
}

// A line among the group's values that holds a word which is no number (text after the values,
// a comment not on a line of its own): refused, naming the file, the line as written, the site
// and the group, with the reader's reason.
[[noreturn]] void refuse_word_in_values(VestromalRun& vrun, const SiteValues& site, std::string_view group,
                                        const std::string& line, const fortio::ReadOutcome& r) {
  const std::string file = fortio::unit_file_name(site.unit);
  const int at = fortio::records_read(site.unit);
  fatal(vrun.cact, R"(/," Error - ",A," ",A,", line ",I0," should hold values of the ",A," of site ",A," (rank ",I0,"),",)"
                   R"(" but holds a word that is no number (",A,"):",/,1X,A)",
        site.file_kind, file, at, group, trim_trailing(site.label), site.rank, r.message, trim_trailing(line));
  if (line.find('!') != std::string::npos) {
    fatal(vrun.cact, R"(" A comment takes a line of its own, starting with !.",/)");
  } else {
    fatal(vrun.cact, R"(" A line of values holds numbers only.",/)");
  }
  stop_fatal();
}

}  // namespace

int read_value_group(VestromalRun& vrun, const SiteValues& site, std::string_view group, int count,
                     const ValueTarget& target) {
  int filled = 0;
  int last = 0;  // the line that gave the group's last values
  std::string line;
  while (filled < count) {
    if (const int st = fortio::read_record(site.unit, line); st != 0) {
      if (st == fortio::kEndOfFile) refuse_short_group(vrun, site, group, count, filled, last, 0);
      fortio::fail_read(site.unit, {st, fortio::read_failure_reason(st, "end of file")});
    }
    if (comment_line(line)) continue;
    fortio::RecordValues got;
    if (const fortio::ReadOutcome r = fortio::list_record_values(line, filled + 1, got); r.status != 0) {
      const bool record = site_record_line(line);
      if (record || !starts_with_value(line)) {
        refuse_short_group(vrun, site, group, count, filled, last, fortio::records_read(site.unit), record);
      }
      refuse_word_in_values(vrun, site, group, line, r);
    }
    const int n = static_cast<int>(got.values.size());
    if (n > 0) last = fortio::records_read(site.unit);
    if (filled + n > count) {
      const std::string file = fortio::unit_file_name(site.unit);
      const int at = fortio::records_read(site.unit);
      const std::string label = trim_trailing(site.label);
      if (filled == 0) {
        fatal(vrun.cact, R"(/," Error - ",A," ",A,", line ",I0," holds ",I0," values, but the ",A," of site ",A,)"
                         R"(" (rank ",I0,") takes ",I0)",
              site.file_kind, file, at, n, group, label, site.rank, count);
      } else {
        fatal(vrun.cact, R"(/," Error - ",A," ",A,", line ",I0," holds ",I0," values, but the ",A," of site ",A,)"
                         R"(" (rank ",I0,") has ",I0," of its ",I0," left")",
              site.file_kind, file, at, n, group, label, site.rank, count - filled, count);
      }
      fatal(vrun.cact, R"f(" (",A,")",/," A line repeated or lost shifts every value after it.",/)f", site.layout);
      stop_fatal();
    }
    for (int k = 0; k < n; ++k) {
      const auto& v = got.values[static_cast<std::size_t>(k)];
      double* to = target(filled + k);
      if (v && to != nullptr) *to = *v;
    }
    filled += n;
    if (got.ended) break;
  }
  return fortio::records_read(site.unit);
}

bool value_line(std::string_view line) {
  fortio::RecordValues got;
  return fortio::list_record_values(line, 1, got).status == 0 && !got.values.empty();
}

std::string_view leading_word(std::string_view line) {
  const std::size_t a = line.find_first_not_of(" \t,");
  if (a == std::string_view::npos) return {};
  const std::size_t b = line.find_first_of(" \t,", a);
  return line.substr(a, b == std::string_view::npos ? b : b - a);
}

void SiteRecordLines::note(VestromalRun& vrun, const SiteValues& site, int line) {
  const auto [it, added] = line_of_.emplace(site.label, line);
  if (added) return;
  constexpr std::string_view kLayout =
      R"(/," Error - ",A," ",A," gives site ",A," twice, on line ",I0," and line ",I0,".",/,)"
      R"(" A label takes one site: keep the copy you mean and remove the other with its value lines.",/)";
  const std::string file = fortio::unit_file_name(site.unit);
  const std::string label = trim_trailing(site.label);
  if (on_prompt_unit_) {
    fatal_prompt(vrun.cact, kLayout, site.file_kind, file, label, it->second, line);
  } else {
    fatal(vrun.cact, kLayout, site.file_kind, file, label, it->second, line);
  }
  stop_fatal();
}

void refuse_file_without_sites(VestromalRun& vrun, int unit, int lines, std::string_view file_kind,
                               std::string_view record_form, const std::vector<std::string>& advice, bool on_prompt_unit) {
  auto say = [&](std::string_view layout, const auto&... args) {
    if (on_prompt_unit) {
      fatal_prompt(vrun.cact, layout, args...);
    } else {
      fatal(vrun.cact, layout, args...);
    }
  };
  const std::string file = fortio::unit_file_name(unit);
  if (lines == 0) {
    say(R"(/," Error - ",A," ",A," is empty.")", file_kind, file);
  } else {
    say(R"(/," Error - ",A," ",A," holds no site record in its ",I0," lines (",A,").")", file_kind, file, lines, record_form);
  }
  for (const std::string& line : advice) say("1X,A", line);
  say("");
  stop_fatal();
}

void refuse_values_after_site(VestromalRun& vrun, const SiteValues& site) {
  fatal(vrun.cact, R"f(/," Error - ",A," ",A,", line ",I0," holds values after the last group of site ",A," (rank ",I0,"):",/,)f"
                   R"f(" (",A,")",/," Correct the site's rank or remove the line.",/)f",
        site.file_kind, fortio::unit_file_name(site.unit), fortio::records_read(site.unit), trim_trailing(site.label),
        site.rank, site.layout);
  stop_fatal();
}

}  // namespace vestromal
