// preprocessor/program/driver.hpp — the preprocessor run after start-up: structure, typing
// questions, molecules, symmetry reductions, listings, multipoles, axes, polarisabilities, the
// interface file and the directive file, in the one order of the questions.
#pragma once

namespace vestromal {

struct VestromalProgram;

void neigh(VestromalProgram& vrun);

}  // namespace vestromal
