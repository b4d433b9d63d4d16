// minimiser/program/program_entry.hpp — where a KALMORT run starts and ends: the banner, the
// directive loop and the timing table at STOP.
#pragma once

#include "program/run_context.hpp"

namespace kalmort {

// Runs the whole program: banner, directive loop, stop. Returns the exit status.
int run_kalmort();
// The same in the run context RUN, which keeps what the run leaves behind (the stage blocks).
int run_kalmort(RunContext& run);
// The program's own run, once per process: as run_kalmort(), but the run's context (its model,
// the stage and the evaluation's tables, some ninety blocks of megabytes for a large crystal)
// is not handed back block by block at the end, which took a few percent of a large crystal's
// single point; the process's exit returns the memory whole. A build with the address sanitizer,
// whose leak check runs at the exit, hands the context back as run_kalmort() does.
int run_kalmort_to_exit();

// Prints the timing table of SETTINGS (at STOP), with the run's total and the time of the
// sections it does not time apart.
void timout(RunSettings& settings);

// Prints the banner of the run, with the run date of SETTINGS.
struct RunSettings;
void print_banner(const RunSettings& settings);

}  // namespace kalmort
