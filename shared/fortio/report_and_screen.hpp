// shared/fortio/report_and_screen.hpp — a record for the report that the person who started the
// run must also see on the screen.
#pragma once

#include <string_view>

#include "fortio/format.hpp"
#include "fortio/units.hpp"

namespace fortio {

// Writes the records to the report (unit 6) and, where standard error is another file, to
// standard error as well: a batch system or a terminal shows what went wrong there, while the
// report may be a file nobody reads until later. Where both are one file the records show once.
template <typename... A>
void report_and_screen(std::string_view layout, const A&... args) {
  write(6, layout, args...);
  if (!standard_error_is_standard_output()) write(0, layout, args...);
}

// The same where the report has a switch of its own: the report's copy only while REPORT is
// true, the screen's always (where the two are one file, only the report's).
template <typename... A>
void screen_and_report(bool report, std::string_view layout, const A&... args) {
  if (report) write(6, layout, args...);
  if (!standard_error_is_standard_output()) write(0, layout, args...);
}

}  // namespace fortio
