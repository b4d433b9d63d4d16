// minimiser/input/settings_directives.hpp — one-line directives whose setting the directive
// loop stores itself, their start-up defaults and RESE.
#pragma once

namespace kalmort {

// What the stored directives keep for the whole run beyond the settings themselves.
struct TitleState {
  bool overflow_reported = false;  // the title text area overflowed (said once)
};
inline TitleState title_state;

// Runs the directive of table entry `entry` that stores a setting (TITL, PRIN, DUMP, CUTO,
// ACCU, ACCM, IREC, RDMA, SCAL, CLUS, NOIO, PT13, REWI, DBAS, CHGC, THER, VOID, ZVAL, EXTN,
// DIND, DDMP, SPLI, RESE). The rest of the directive's line is in the tokenizer.
void stored_directive(int entry);

// Every default before the first line of the directive file.
void set_startup_defaults();

// RESE: most settings and the directive-given flags back to their start-up values.
void rese();

}  // namespace kalmort
