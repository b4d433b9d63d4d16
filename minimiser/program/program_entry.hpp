// minimiser/program/program_entry.hpp — where a KALMORT run starts and ends: the banner, the
// directive loop and the timing table at STOP.
#pragma once

#include "program/run_context.hpp"

namespace kalmort {

// Runs the whole program: banner, directive loop, stop. Returns the exit status.
int run_kalmort();
// The same in the run context RUN, which keeps what the run leaves behind (the stage blocks).
int run_kalmort(RunContext& run);

// Prints the timing table of SETTINGS (at STOP), with the run's total and the time of the
// sections it does not time apart.
void timout(RunSettings& settings);

// Prints the banner of the run, with the run date of SETTINGS.
struct RunSettings;
void print_banner(const RunSettings& settings);

}  // namespace kalmort
