// minimiser/relaxation/stage_blocks.hpp — the blocks of the calculation stage: run control,
// relaxation limits and update settings.
#pragma once

#include <string>

#include "logical.hpp"

namespace kalmort {

// Run control of the stage (`itcntl`).
struct Itcntl {
  double word1 = 0.0;       // words 1-2: one real
  int mode = 1;             // word 3: relaxation mode (1..4; 3, 4 fix sites; 2, 4 vary the cell)
  int word4 = 0;            // word 4
  int word5 = 0;            // word 5
  int word6 = 0;            // word 6
  int word7 = 0;            // word 7
  int loop_state = 0;       // word 8
  int cycle = 0;            // word 9: cycle counter
  int word10 = 0;           // word 10
  int order = 0;            // word 11: derivative order of the next evaluation
  int word12 = 0;           // word 12
};
inline Itcntl itcntl;

// Relaxation limits (`acrlx`).
struct Acrlx {
  double displacement_limit = 5.0e-6;  // word 1
};
inline Acrlx acrlx;

// Hessian update settings (`wupd`).
struct Wupd {
  int maxu = 1000;                     // maximum number of Hessian updates
  int wcal_gdpo = shared::kFalse;      // WCAL GDPO
  int wcal_ngcv = shared::kFalse;      // WCAL NGCV
  int stdc = shared::kFalse;           // STDC
};
inline Wupd wupd;

// Dump and skip switches (`wdump`).
struct Wdump {
  int stage_skip = shared::kFalse;  // word 4
};
inline Wdump wdump;

// Restart and report switches (`rest`).
struct Rest {
  int dbas = 1;  // word 4: 1 = the stage prints its end-of-run report (DBAS)
};
inline Rest rest;

// Route words (`route`).
struct Route {
  std::string word1 = "    ";  // word 1: the route word after STAR
  std::string word2 = "THBR";  // word 2: second route word
};
inline Route route;

}  // namespace kalmort
