// preprocessor/symmetry/value_lines.cpp — reading a site's value groups line by line.
#include "symmetry/value_lines.hpp"

#include "fortio/format.hpp"
#include "fortio/read.hpp"
#include "fortio/units.hpp"
#include "structure/dialogue.hpp"
#include "structure/screen.hpp"
#include "structure/vestromal_run.hpp"

namespace vestromal {

int read_value_group(VestromalRun& vrun, const SiteValues& site, std::string_view group, int count,
                     const ValueTarget& target) {
  int filled = 0;
  std::string line;
  while (filled < count) {
    if (const int st = fortio::read_record(site.unit, line); st != 0) {
      fortio::fail_read(site.unit, {st, fortio::read_failure_reason(st, "end of file")});
    }
    fortio::RecordValues got;
    if (const fortio::ReadOutcome r = fortio::list_record_values(line, filled + 1, got); r.status != 0) {
      fortio::fail_read(site.unit, r);
    }
    const int n = static_cast<int>(got.values.size());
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

void refuse_values_after_site(VestromalRun& vrun, const SiteValues& site) {
  fatal(vrun.cact, R"f(/," Error - ",A," ",A,", line ",I0," holds values after the last group of site ",A," (rank ",I0,"):",/,)f"
                   R"f(" (",A,")",/," Correct the site's rank or remove the line.",/)f",
        site.file_kind, fortio::unit_file_name(site.unit), fortio::records_read(site.unit), trim_trailing(site.label),
        site.rank, site.layout);
  stop_fatal();
}

}  // namespace vestromal
