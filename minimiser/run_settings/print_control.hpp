// minimiser/run_settings/print_control.hpp — what the report prints: the DUMP level and the 19
// print levels of PRIN (settings of the run), and the accessor of the process's report switch.
#pragma once

#include "report_output.hpp"

namespace kalmort {

// Print control (`prcntl` words 1-21): the DUMP level and the 19 print levels of PRIN. The run's
// settings hold them (RunSettings::print_levels); word 22, the output switch, is the process's
// (output_on() below).
struct PrintControl {
  int dump_level = 0;   // word 1: DUMP
  int reg1 = 202;       // word 2: REG1
  int reg2 = 101;       // word 3: REG2
  int reci = 1;         // word 4: RECI
  int symm = 0;         // word 5: SYMM
  int varn = 11;        // word 6: VARN
  int clas = 0;         // word 7: CLAS
  int latt = 0;         // word 8: LATT
  int basi = 0;         // word 9: BASI
  int stru = 1;         // word 10: STRU
  int matr = 0;         // word 11: MATR
  int engy = 0;         // word 12: ENGY
  int mini = 0;         // word 13: MINI
  int bond = 0;         // word 14: BOND
  int pote = 1;         // word 15: POTE
  int tors = 0;         // word 16: TORS
  int phon = 0;         // word 17: PHON
  int mole = 1;         // word 18: MOLE
  int eprs = 0;         // word 19: EPRS
  int geom = 1;         // word 20: GEOM
  int word21 = 0;       // word 21: unused

  // Print level of PRIN option k (1..19), which is word k + 1.
  int& option(int k);
  int option(int k) const;
};

// True while the report's output switch is on (every optional report line asks this). The switch
// (`prcntl` word 22) is the process's, not the run's (shared/report_output.hpp): the program
// switches it on as each run starts, and a test program leaves it off unless it reads the report.
inline bool output_on() { return shared::report_output().output_on; }

}  // namespace kalmort
