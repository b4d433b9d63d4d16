// preprocessor/program/startup.hpp — VESTROMAL's start-up: run mode from the first character on
// standard input, the unit table, the banner on the listing file, the fixed print levels and
// tolerances, then the driver.
#pragma once

namespace vestromal {

struct VestromalRun;
struct VestromalProgram;

// Runs the whole program and returns its exit status: 0 after the normal end, 1 after any
// fatal stop.
int run_vestromal(VestromalProgram& vrun);

// The start-up: mode, units, clock, banner, defalt, then the driver neigh.
void neighb(VestromalProgram& vrun);

// The fixed print levels, the coordinate and symmetry tolerances and the control switch.
void defalt(VestromalRun& vrun);

}  // namespace vestromal
