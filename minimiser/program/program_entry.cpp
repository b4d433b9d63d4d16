// minimiser/program/program_entry.cpp — program entry, banner and timing table.
#include "program/program_entry.hpp"

#include <new>
#include <string>

#include "clock.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "input/record_reader.hpp"
#include "matrix.hpp"
#include "program/directive_loop.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "run_settings/timing.hpp"

namespace kalmort {

void print_banner() {
  const auto& t = control_parameters::time_values;
  fortio::write(6,
                R"(" KALMORT Version ",A12," Dated ",A14,".",/," Needs VESTROMAL version ",A12," or higher",/," Run on ",I4,"-",I2.2,"-",I2.2,"  ",I2.2,":",I2.2,/,A,/)",
                "2.0.8", "November 2013 ", "2.0.8", t[0], t[1], t[2], t[4], t[5],
                "This version has splined potentials");
}

void timout() {
  static const char* const labels[9] = {
      "Time to set things up...................",
      "Reciprocal space part of Ewald sum......",
      "Real space part of Ewald sum............",
      "Short range potential calculation.......",
      "Energy calculation......................",
      "First derivative chain rule.............",
      "Second derivative chain rule............",
      "All other program sections..............",
      "Total run time..........................",
  };
  const double t = cputim();
  rmtime.table_time = t;
  rmtime.total = t - rmtime.run_start;
  double timed = 0.0;
  for (int k = 2; k <= 8; ++k) timed += rmtime.word(k);
  rmtime.other = rmtime.total - timed;
  fortio::write(6, R"L(/,"Timing information",/,/,"Program segment",30X,"Time taken (CPU seconds)",/)L");
  for (int k = 1; k <= 4; ++k) fortio::write(6, "A40,2X,F19.6", labels[k - 1], rmtime.word(k + 1));
  fortio::write(6, R"(/,"Higher multipole energy calculation",/)");
  for (int k = 5; k <= 9; ++k) fortio::write(6, "A40,2X,F19.6", labels[k - 1], rmtime.word(k + 1));
}

int run_kalmort() {
  try {
    prcntl.output_on = shared::kTrue;
    control_parameters::logwr = shared::kTrue;
    shared::fminv_report().output_switch = &prcntl.output_on;
    control_parameters::time_values = platform::date_and_time();
    configure_kalmort_tokenizer();
    print_banner();
    cascad();
    fortio::stop(fortio::kNormalEnd);
  } catch (const fortio::ProgramStop& s) {
    fortio::flush_all();
    // A run whose results could not all be written did not do what it was asked to do.
    if (s.status == fortio::kNormalEnd && fortio::output_lost()) return fortio::kFatal;
    return s.status;
  } catch (const std::bad_alloc&) {
    // A table that the input asks for and the machine cannot hold, where no allocation report
    // of its own catches it: a message and the failure status, never an abort.
    fortio::write(6, R"(/," ERROR - not enough memory for the tables this input asks for",/)");
    fortio::flush_all();
    return fortio::kFatal;
  }
}

}  // namespace kalmort
