// shared/report_output.cpp — the process's report switch and units.
#include "report_output.hpp"

namespace shared {

ReportOutput& report_output() {
  static ReportOutput r;
  return r;
}

}  // namespace shared
