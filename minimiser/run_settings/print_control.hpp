// minimiser/run_settings/print_control.hpp — what the report prints: the DUMP level, the 19
// print levels of PRIN and the output switch.
#pragma once

#include "logical.hpp"

namespace kalmort {

// Print control (`prcntl`): the DUMP level, the 19 print levels of PRIN and the output switch.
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
  int output_on = shared::kFalse;  // word 22: logical output switch, set on at start-up

  // Print level of PRIN option k (1..19), which is word k + 1.
  int& option(int k);
};
inline PrintControl prcntl;

// True while the report's output switch is on (every optional report line asks this).
inline bool output_on() { return shared::ltrue(prcntl.output_on); }

}  // namespace kalmort
