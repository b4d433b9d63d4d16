// minimiser/run_settings/stage_settings.hpp — the settings of a calculation that the directive
// loop sets (its start-up and RESE defaults, DBAS, the route word of STAR) and the stage's
// settings block changes: convergence limit, update settings, skip and report switches.
#pragma once

#include <string>

#include "logical.hpp"

namespace kalmort {

// Convergence limits of the minimiser (`acrlx`), lattice units.
struct ConvergenceLimits {
  double displacement_limit = 5.0e-6;  // word 1 (words 1-2): LIMI, largest step component
  double gradient_limit = 0.0;         // words 3-4: LIMG, limit on |G·DEL| at a line start
};

// Relaxation settings (`wupd`, the words the settings block and the directive loop set).
struct RelaxationSettings {
  double maxd = 0.0;                   // MAXD: largest component of a step, lattice units
  double udte = 0.0;                   // UDTE: weight of the step length in the acceptance test
  double max_rotation = 0.0;           // maximum rotation per cycle, radians (shown only)
  int maxu = 1000;                     // MAXU: updates allowed before a new Hessian
  int wcal_gdpo = shared::kFalse;      // WCAL GDPO: new Hessian after an uphill direction
  int wcal_ngcv = shared::kFalse;      // WCAL NGCV: new Hessian after negative curvature
  int stdc = shared::kFalse;           // STDC: steepest descent when the direction is uphill
};

// Dump and skip switches (`wdump`).
struct DumpSwitches {
  int stage_skip = shared::kFalse;  // word 4
};

// Restart and report switches (`rest`).
struct ReportSwitches {
  int dbas = 1;  // word 4: 1 = the stage prints its end-of-run report (DBAS)
};

// Route words (`route`).
struct RouteWords {
  std::string word1 = "    ";  // word 1: the route word after STAR
  std::string word2 = "THBR";  // word 2: second route word
};

// The settings of one run that the directive loop and the stage's settings block write and the
// stage reads. The run owns one (in its run context) and hands it down by reference, so a
// second run in the same process starts from the defaults and not from what the first left.
struct RunSettings {
  ConvergenceLimits acrlx;
  RelaxationSettings wupd;
  DumpSwitches wdump;
  ReportSwitches rest;
  RouteWords route;
  int nion = shared::kFalse;       // NOIO: non-ionic model
  int void_flag = shared::kFalse;  // VOID: the void scan follows each calculation
  int logext = shared::kFalse;     // EXTN given
  double exth = 0.0;               // EXTN: extension of bonds to hydrogen, Å
  int readpt = shared::kFalse;      // PT13: the POTE section is read from unit 13 (RESE clears it)
  int pt13_given = shared::kFalse;  // PT13 was given in this run: fort.13 holds a potential file
                                    // and is never overwritten (RESE leaves it set)
};

}  // namespace kalmort
