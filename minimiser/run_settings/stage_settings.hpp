// minimiser/run_settings/stage_settings.hpp — the settings of a run that the directive loop sets
// (its start-up and RESE defaults, DBAS, CHGC, CLUS, SYMM and FDAT, the route word of STAR) and the
// stage's settings block changes: convergence limit, update settings, skip and report switches,
// close contacts, pressure; the reach of the lattice sums (CUTO, ACCM, SPLI and what BASI and STAR
// derive from them); with the run-control state that goes with them (the run date, the cell's
// charge, the strain of the last cell step, the timing table, the input-error flag and the
// directives given), and the print levels of DUMP and PRIN.
#pragma once

#include <array>
#include <string>

#include "farray.hpp"
#include "logical.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/ewald_constants.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "run_settings/timing.hpp"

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

// Cell charge (`cchgc`): the total the species mapping of each POTE section finds, and CHGC.
struct CellCharge {
  double total_charge = 0.0;                  // words 1-2: total charge of the unit cell, e
  int charged_cell_allowed = shared::kFalse;  // word 3: CHGC given
};

// A cell whose charges sum to no more than this (e) is neutral: the sum of a neutral set of
// charges written with six decimals.
inline constexpr double kNeutralCellCharge = 1.0e-6;

// Charges as people write them (four to six decimals, or thirds written as 0.333333) leave a
// neutral crystal with a small residual charge, some 1e-4 e per molecule or less, while a crystal
// that really lacks charges (an atom without its multipole site, a wrong ion charge) is off by a
// tenth of a charge or more. A residual per molecule below this (e, free ions counting as
// molecules) is relaxed as a neutral cell, with a warning; this much or more is a charged cell.
// The Ewald sums of either include the uniform background that neutralises the residual
// (−π k Q² / (2 V η²) per cell), so that the energy does not depend on how they are split.
inline constexpr double kResidualChargePerMolecule = 0.01;

// Close-contact switch (`contac` word 1). Word 2, whether the contact pass runs in an
// evaluation, is the evaluation's own (EvaluationRecord::contacts_active).
struct ContactSwitches {
  int requested = shared::kFalse;  // word 1: close-contact listing requested (CCLS)
};

// Close-contact settings (`cctac`).
struct ContactSettings {
  double distance = 0.0;  // words 1-2: contact distance, lattice units
  int pairs_kept = 0;     // word 3: number of contacts kept (at most 2500)
  int mode = 0;           // word 4: contact mode (which cycles run the contact pass)
};

// The words of the pressure–volume block (`enthalpy`, 69 words) that belong to the run rather
// than to one evaluation: the external pressure as PRES gives it, and the strain the run's last
// cell step applied (written by the step that moves the run's structure; words 3..11, a copy of
// the first cell of the run that nothing reads, are not kept). The words of one evaluation are
// its record's (PressureVolume, evaluation/energy_terms.hpp).
struct RunEnthalpy {
  double pressure_pa = 0.0;             // word 1: external pressure, Pa (PRES)
  FTable<double, 6> strain;             // words 21..26: strain e1..e6 of the last cell step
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
  // Run settings and run control: the directive-given switches and what the run keeps with them.
  CellCharge cell_charge;              // `cchgc`: CHGC and the cell's total charge (POTE mapping)
  ContactSwitches contact_switch;      // `contac`: CCLS given
  ContactSettings contact_settings;    // `cctac`: CCLS distance, pairs kept and mode
  RunEnthalpy pressure_and_strain;     // `enthalpy`: PRES pressure, strain of the last cell step
  std::array<int, 8> run_date{};       // `time_values`: run date and time (year .. millisecond)
  int logwr = shared::kFalse;          // `logwr`: the step's warnings and coordinate dumps on
  SymmetrySwitches symmetry_switches;  // `clsymm`: SYMM/FDAT given, R2ND, final properties, SEIG
  int cluster = shared::kFalse;        // `cluste`: CLUS, a cluster calculation without Ewald sums
  // The lattice sums' reach and screening, the run's timing table and its directive state.
  SquaredRangeEnds squared_range_ends;  // `fpscut`: squared range ends and cut-offs, set-up at STAR
  TimingTable timing_table;             // `rmtime`: CPU time by program section, printed at STOP
  EwaldConstants ewald_constants;       // `ewald`: ACCM accuracy and weighting, η chosen at BASI
  CutoffRadii cutoffs;                  // `regcut`: CUTO, SPLI and the Ewald cut-offs chosen at BASI
  DirectiveState directive_state;       // `cancel`: the input-error flag and the directives given
  // What the report prints: the levels DUMP, PRIN and RESE set.
  PrintControl print_levels;  // `prcntl` words 1-21: the DUMP level and the 19 PRIN levels
};

}  // namespace kalmort
