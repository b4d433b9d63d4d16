// minimiser/run_settings/run_control.hpp — the state of the run that every part reads: the
// input-error flag and the directive-given flags, the model switches (CLUS, SYMM), and the
// allocation status words with their report.
#pragma once

#include "farray.hpp"
#include "logical.hpp"

namespace kalmort {

// Directive state (`cancel`): the run's input-error flag and the directive-given flags.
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

// Symmetry and interface-file switches (`clsymm`).
struct SymmetrySwitches {
  int symm_run = shared::kFalse;      // word 1: SYMM given (symmetry-adapted run)
  int word2 = shared::kFalse;         // word 2
  int fdat_read = shared::kFalse;     // word 3: SYMM or FDAT data read
  int word4 = shared::kFalse;         // word 4
  int word5 = 0;                      // word 5
};


// Allocation status words (`ialloc`) of one allocation site: word k is 0 when the site's k-th
// table was allocated, 1 when the memory was refused. Each site keeps its own and hands them to
// check_alloc.
using AllocationStatus = FTable<int, 50>;

// Reports every non-zero allocation status word 1..N of IALLOC. A failed allocation cannot be
// recovered from (the caller would go on without its table), so a report ends the run.
void check_alloc(const AllocationStatus& ialloc, int isite, int n);

// The lines that close a run whose tables the machine could not hold: how much was asked,
// under what limit, and what the user can do.
void report_refused_memory();

}  // namespace kalmort
