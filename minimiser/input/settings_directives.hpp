// minimiser/input/settings_directives.hpp — one-line directives whose setting the directive
// loop stores itself, their start-up defaults and RESE.
#pragma once

#include "run_settings/stage_settings.hpp"

namespace kalmort {

// What the stored directives keep for the whole run beyond the settings themselves. The run
// owns one beside its settings.
struct TitleState {
  bool overflow_reported = false;  // the title text area overflowed (said once)
};

// Runs the directive of table entry `entry` that stores a setting (TITL, PRIN, DUMP, CUTO,
// ACCU, ACCM, IREC, RDMA, SCAL, CLUS, NOIO, PT13, REWI, DBAS, CHGC, THER, VOID, ZVAL, EXTN,
// DIND, DDMP, SPLI, RESE). The rest of the directive's line is in the tokenizer. SETTINGS are
// the run's settings the directive writes, TITLE_STATE what TITL has said in this run.
void stored_directive(RunSettings& settings, TitleState& title_state, int entry);

// Every default before the first line of the directive file.
void set_startup_defaults(RunSettings& settings);

// RESE: most settings and the directive-given flags back to their start-up values.
void rese(RunSettings& settings);

}  // namespace kalmort
