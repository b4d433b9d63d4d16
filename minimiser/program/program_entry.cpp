// minimiser/program/program_entry.cpp — program entry, banner and timing table.
#include "program/program_entry.hpp"

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "clock.hpp"
#include "fortio/format.hpp"
#include "fortio/report_and_screen.hpp"
#include "fortio/stop.hpp"
#include "fortio/stop_message.hpp"
#include "fortio/units.hpp"
#include "run_settings/record_reader.hpp"
#include "report_output.hpp"
#include "program/directive_loop.hpp"
#include "program/output_files.hpp"
#include "program/run_context.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "run_settings/timing.hpp"

namespace kalmort {

void print_banner(const RunSettings& settings) {
  const auto& t = settings.run_date;
  fortio::write(6,
                R"(" KALMORT Version ",A12," Dated ",A14,".",/," Needs VESTROMAL version ",A12," or higher",/," Run on ",I4,"-",I2.2,"-",I2.2,"  ",I2.2,":",I2.2,/,A,/)",
                "2.0.8", "November 2013 ", "2.0.8", t[0], t[1], t[2], t[4], t[5],
                "This version has splined potentials");
}

void timout(RunSettings& settings) {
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
  TimingTable& rmtime = settings.timing_table;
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

namespace {

// A directive file given on standard input that is one of the output files (under its own name
// or another: a link) would be written over while it is still being read.
void refuse_directive_file_among_outputs() {
  fortio::protect_standard_input();
  const std::string same = fortio::standard_input_among(result_files());
  if (same.empty()) return;
  fortio::write(6, R"(/," ERROR - the directive file on standard input is ",A,", a file this program writes",)"
                   R"(" its results to:",/," the run is refused so that the directive file is kept",/)",
                same);
  fortio::stop(fortio::kFatal);
}

// How a run that reached its end ends: with the failure status when its report holds errors it
// went on past (an input error that a RESE cleared or that no calculation met, a message of
// ERROR), when a number was written as asterisks or when output was lost. The last lines of the
// report, repeated on standard error, say why.
int closing_status(const RunSettings& settings) {
  fortio::flush_all();  // a file that cannot take its last records is lost output too
  std::vector<std::string> reasons;
  for (const std::string& file : fortio::overflowed_files()) {
    reasons.push_back(" ERROR - a number too large for its field was written as asterisks to " + file);
  }
  for (const std::string& file : fortio::lost_output_files()) {
    if (file == "standard output") continue;  // said on standard error when it was lost
    reasons.push_back(" ERROR - the output to " + file + " was lost: " + fortio::why_not_written(file));
  }
  const bool errors = shared::ltrue(settings.directive_state.input_error) || fortio::failure_noted() || !reasons.empty();
  for (const std::string& r : reasons) {
    fortio::write(6, "");
    fortio::report_and_screen("A", r);
  }
  if (errors) {
    fortio::write(6, "");
    fortio::report_and_screen("A", " ERROR - errors are reported above: the run ends with the failure status");
    fortio::write(6, "");
  }
  fortio::flush_all();
  return errors || fortio::output_lost() ? fortio::kFatal : fortio::kNormalEnd;
}

// A table that the input asks for and the machine cannot hold, where no allocation report of its
// own catches it: a message and the failure status, never an abort.
int out_of_memory() {
  report_refused_memory();
  fortio::repeat_stop_message();
  fortio::flush_all();
  return fortio::kFatal;
}

}  // namespace

int run_kalmort() {
  try {
    const auto run = std::make_unique<RunContext>();
    return run_kalmort(*run);
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
}

int run_kalmort(RunContext& run) {
  // The run reads and writes through its own unit table: it finds no file of an earlier run
  // open, and every file it writes is complete and closed when it returns.
  const fortio::UnitTableInUse units(run.units);
  try {
    // This process writes its report (shared/report_output.hpp): every run switches it on as it
    // starts, as the first did.
    shared::report_output().output_on = true;
    run.settings.logwr = shared::kTrue;
    run.settings.run_date = platform::date_and_time();
    configure_kalmort_tokenizer();
    fortio::watch_for_errors(6);
    // At a terminal the program would wait for a directive file that nobody is typing.
    if (fortio::standard_input_is_terminal()) refuse_without_directive_file("a terminal");
    print_banner(run.settings);
    refuse_directive_file_among_outputs();
    clear_earlier_results();
    cascad(run);
    fortio::stop(fortio::kNormalEnd);
  } catch (const fortio::ProgramStop& s) {
    if (s.status == fortio::kNormalEnd) {
      try {
        return closing_status(run.settings);
      } catch (const fortio::ProgramStop& late) {
        fortio::repeat_stop_message();
        fortio::flush_all();
        return late.status;
      }
    }
    fortio::repeat_stop_message();
    fortio::flush_all();
    return s.status;
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
}

}  // namespace kalmort
