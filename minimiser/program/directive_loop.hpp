// minimiser/program/directive_loop.hpp — the directive loop: reads the directive file line by
// line, recognises the four-letter directive and runs its action.
#pragma once

#include "input/directive_table.hpp"
#include "program/run_context.hpp"

namespace kalmort {

// The directive loop of the run RUN. Returns after STOP; every other end stops the program from
// inside.
void cascad(RunContext& run);

// MOLE in RUN: the section is read from standard input, then its end sequence searches for the
// bonded pairs over the supercell that the section's search cut-off spans on the lattice and
// builds the two-body list and the molecules.
void mole_directive(RunContext& run);


}  // namespace kalmort
