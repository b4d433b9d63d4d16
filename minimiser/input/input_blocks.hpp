// minimiser/input/input_blocks.hpp — the global blocks of directive input and the crystal
// model: run control, print levels, directive state, timing and allocation status.
#pragma once

#include <array>

#include "farray.hpp"
#include "logical.hpp"

namespace kalmort {

// Print control (`prcntl`): the DUMP level, the 19 print levels of PRIN and the output switch.
struct Prcntl {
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
inline Prcntl prcntl;

// Directive state (`cancel`): the global input-error flag and the directive-given flags.
struct Cancel {
  int input_error = shared::kFalse;   // word 1: global input-error flag
  int latt_given = shared::kFalse;    // word 3
  int basi_given = shared::kFalse;    // word 5
  int pote_given = shared::kFalse;    // word 7
  int thbo_given = shared::kFalse;    // word 8: since the last calculation
  int cuto_given = shared::kFalse;    // word 10
  int ther_given = shared::kTrue;     // word 13
  int mole_given = shared::kFalse;    // word 15
  int tors_given = shared::kFalse;    // word 16: since the last calculation
  int symm_or_fdat = shared::kFalse;  // word 18: SYMM or FDAT given
};
inline Cancel cancel;

// Timing block (`rmtime`), CPU seconds.
struct Rmtime {
  double latest = 0.0;            // word 1: latest clock reading of a timed section
  double setup = 0.0;             // word 2: set-up time
  double reciprocal = 0.0;        // word 3: reciprocal-space part of the Ewald sum
  double real_space = 0.0;        // word 4: real-space part of the Ewald sum
  double short_range = 0.0;       // word 5: short-range potentials
  double multipole_energy = 0.0;  // word 6: higher-multipole energy
  double multipole_first = 0.0;   // word 7: higher-multipole first-derivative chain rule
  double multipole_second = 0.0;  // word 8: higher-multipole second-derivative chain rule
  double other = 0.0;             // word 9: all other program sections
  double total = 0.0;             // word 10: total run time
  double unused = 0.0;            // word 11
  double interval_start = 0.0;    // word 12: clock at the start of the current timed interval
  double run_start = 0.0;         // word 13: clock when the directive loop started
  double table_time = 0.0;        // word 14: clock when the timing table was made

  double& word(int k);
};
inline Rmtime rmtime;

}  // namespace kalmort

// Run-wide switches and status words of the program entry.
namespace control_parameters {
inline int logwr = shared::kFalse;                 // allocation reports on
inline std::array<int, 8> time_values{};           // run date and time (year .. millisecond)
inline FTable<int, 50> ialloc;                     // allocation status words (0 = success)
inline int logext = shared::kFalse;                // EXTN given
inline double exth = 0.0;                          // EXTN: extension of bonds to hydrogen, Å
}  // namespace control_parameters
