// minimiser/input/program_entry.hpp — KALMORT's outermost shell: entry, banner, CPU clock,
// timing table and the report of failed allocations.
#pragma once

namespace kalmort {

// Runs the whole program: banner, directive loop, stop. Returns the exit status.
int run_kalmort();

// CPU time used so far, seconds. The argument is not used.
double cputim(double dummy = 0.0);

// Prints the timing table (at STOP).
void timout();

// Reports every non-zero allocation status word 1..N. A failed allocation cannot be
// recovered from (the caller would go on without its table), so a report ends the run.
void check_alloc(int isite, int n);

// Prints the banner of the run.
void print_banner();

}  // namespace kalmort
