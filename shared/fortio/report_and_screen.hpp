// shared/fortio/report_and_screen.hpp — a record for the report that the person who started the
// run must also see on the screen.
#pragma once

#include <string_view>

#include "fortio/format.hpp"
#include "fortio/units.hpp"

namespace fortio {

// Writes the records to the report (unit 6) while REPORT is true (the report's own switch) and,
// where standard error is another file, to standard error always: a batch system or a terminal
// shows what went wrong there, while the report may be a file nobody reads until later. Where
// both are one file the records show once, as the report's.
template <typename... A>
void screen_and_report(bool report, std::string_view layout, const A&... args) {
  if (report) write(6, layout, args...);
  if (!standard_error_is_standard_output()) write(0, layout, args...);
}

// The same for a record the report always takes.
template <typename... A>
void report_and_screen(std::string_view layout, const A&... args) {
  screen_and_report(true, layout, args...);
}

}  // namespace fortio
