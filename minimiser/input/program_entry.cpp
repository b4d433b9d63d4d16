// minimiser/input/program_entry.cpp — program entry, banner, timing table, allocation report.
#include "program_entry.hpp"

#include <string>

#include "clock.hpp"
#include "directive_loop.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "input_blocks.hpp"
#include "matrix.hpp"
#include "record_reader.hpp"

namespace kalmort {

// Maps k from 1 to 19 onto the print levels in the order of the PRIN words, REG1 first and GEOM
// last. Any other k is outside the array.
int& Prcntl::option(int k) {
  int* levels[] = {&reg1, &reg2, &reci, &symm, &varn, &clas, &latt, &basi, &stru, &matr,
                   &engy, &mini, &bond, &pote, &tors, &phon, &mole, &eprs, &geom};
  return *levels[k - 1];
}

// Maps k from 1 to 14 onto the timing fields. timout reads words 2 to 10, setup through total.
double& Rmtime::word(int k) {
  double* words[] = {&latest, &setup, &reciprocal, &real_space, &short_range,
                     &multipole_energy, &multipole_first, &multipole_second, &other,
                     &total, &unused, &interval_start, &run_start, &table_time};
  return *words[k - 1];
}

double cputim(double /*dummy*/) { return platform::cpu_seconds(); }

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
  // Words 2 to 8 are the timed segments. Whatever CPU time they do not cover goes into word 9,
  // other.
  for (int k = 2; k <= 8; ++k) timed += rmtime.word(k);
  rmtime.other = rmtime.total - timed;
  fortio::write(6, R"L(/,"Timing information",/,/,"Program segment",30X,"Time taken (CPU seconds)",/)L");
  // Labels run one behind the words because word 1 is the latest reading: labels 1 to 4 print
  // words 2 to 5, and labels 5 to 9 print words 6 to 10.
  for (int k = 1; k <= 4; ++k) fortio::write(6, "A40,2X,F19.6", labels[k - 1], rmtime.word(k + 1));
  fortio::write(6, R"(/,"Higher multipole energy calculation",/)");
  for (int k = 5; k <= 9; ++k) fortio::write(6, "A40,2X,F19.6", labels[k - 1], rmtime.word(k + 1));
}

// Every non-zero status word is reported, each time with all N codes, and the run stops only once,
// after the whole scan.
void check_alloc(int /*isite*/, int n) {
  bool failed = false;
  for (int i = 1; i <= n; ++i) {
    if (control_parameters::ialloc(i) == 0) continue;
    failed = true;
    if (shared::ltrue(control_parameters::logwr)) {
      fortio::ItemList items;
      items.add(i);
      for (int k = 1; k <= n; ++k) items.add(control_parameters::ialloc(k));
      fortio::write_items(6, R"(/," Error - unable to allocate memory at position",I8,/," Error return codes are ",1(5I8))",
                          items.items);
    }
  }
  if (failed) fortio::stop(fortio::kFatal);
}

int run_kalmort() {
  try {
    prcntl.output_on = shared::kTrue;
    control_parameters::logwr = shared::kTrue;
    // The minimiser's reports share this switch, so they follow the same on/off state as the rest
    // of the output.
    shared::fminv_report().output_switch = &prcntl.output_on;
    control_parameters::time_values = platform::date_and_time();
    configure_kalmort_tokenizer();
    print_banner();
    cascad();
    // The exit status reaches the caller only through the caught ProgramStop, so a normal end also
    // goes through fortio::stop. Output is flushed before the status is returned.
    fortio::stop(fortio::kNormalEnd);
  } catch (const fortio::ProgramStop& s) {
    fortio::flush_all();
    return s.status;
  }
}

}  // namespace kalmort
