// minimiser/input/settings_directives.hpp — one-line directives whose setting the directive
// loop stores itself, their start-up defaults and RESE.
#pragma once

#include "crystal/run_model.hpp"
#include "input/input_blocks.hpp"
#include "run_settings/stage_settings.hpp"

namespace kalmort {

// What the stored directives keep for the whole run beyond the settings themselves. The run
// owns one beside its settings.
struct TitleState {
  bool overflow_reported = false;  // the title text area overflowed (said once)
};

// Runs the directive of table entry `entry` that stores a setting (TITL, PRIN, DUMP, CUTO,
// ACCU, ACCM, IREC, RDMA, SCAL, CLUS, NOIO, PT13, REWI, DBAS, CHGC, THER, VOID, ZVAL, EXTN,
// DIND, DDMP, SPLI, RESE). The rest of the directive's line is in the tokenizer. MODEL is the
// run's model, which DIND and DDMP write (the damping parameters of the molecules); SETTINGS are
// the run's settings the directive writes, TITLE_STATE what TITL has said in this run, FDAT the
// run's FDAT records, whose text area takes TITL's title.
void stored_directive(RunModel& model, RunSettings& settings, TitleState& title_state, FdatFields& fdat, int entry);

// Every default before the first line of the directive file, with the FDAT header of a
// structure that has no FDAT data in the run's FDAT records.
void set_startup_defaults(RunModel& model, RunSettings& settings, FdatFields& fdat);

// RESE: most settings and the directive-given flags back to their start-up values.
void rese(RunModel& model, RunSettings& settings);

}  // namespace kalmort
