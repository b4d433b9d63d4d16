// minimiser/run_settings/run_control.hpp — the state of the run that every part reads: the
// input-error flag and the directive-given flags, the model switches (CLUS, SYMM), the run
// date and the allocation status words with their report.
#pragma once

#include <array>

#include "farray.hpp"
#include "logical.hpp"

namespace kalmort {

// Directive state (`cancel`): the global input-error flag and the directive-given flags.
struct DirectiveState {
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
inline DirectiveState cancel;

// Symmetry and interface-file switches (`clsymm`).
struct SymmetrySwitches {
  int symm_run = shared::kFalse;      // word 1: SYMM given (symmetry-adapted run)
  int word2 = shared::kFalse;         // word 2
  int fdat_read = shared::kFalse;     // word 3: SYMM or FDAT data read
  int word4 = shared::kFalse;         // word 4
  int word5 = 0;                      // word 5
};
inline SymmetrySwitches clsymm;

// Model switches the directive loop sets.
inline int cluste = shared::kFalse;  // CLUS: cluster calculation, no Ewald sums

// Reports every non-zero allocation status word 1..N. A failed allocation cannot be
// recovered from (the caller would go on without its table), so a report ends the run.
void check_alloc(int isite, int n);

}  // namespace kalmort

// Run-wide switches and status words of the program entry.
namespace control_parameters {
inline int logwr = shared::kFalse;                 // allocation reports on
inline std::array<int, 8> time_values{};           // run date and time (year .. millisecond)
inline FTable<int, 50> ialloc;                     // allocation status words (0 = success)
}  // namespace control_parameters
