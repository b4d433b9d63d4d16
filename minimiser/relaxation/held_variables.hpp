// minimiser/relaxation/held_variables.hpp — the hold of the molecules held fixed (FIX) in the
// second-derivative matrices the stage factorises, projects and forms elastic constants from.
#pragma once

#include <vector>

#include "crystal/run_model.hpp"
#include "farray.hpp"

namespace kalmort {

// The held variables (flags 1 .. N of HELD, from held_coordinates) of the leading N × N block of
// H taken out of it: their rows and columns cleared and their diagonal set to one. The inverse of
// H is then that of the free variables' block beside a unit block of the held ones, which meets
// only their zero gradients, so the minimiser proposes them no step and the elastic constants
// relax the free molecules alone. Without held variables H is left as it is.
void hold_variables(FView<double, 2> h, int n, const std::vector<bool>& held);

// The molecular matrix H (M × M, molecular layout) of a stage under FIX made ready for the
// minimiser and the elastic constants: the springs on the turns that move nothing (add_pins:
// a linear molecule's spin, a lone dipolar site's turn about its dipole), which the energy driver
// gives its matrix only without FIX (the held atoms keep the crystal in place, so no translation
// is pinned, unless no atom is held at all; with symmetry tables PIN is false and none is added),
// then the held variables taken out (hold_variables).
void hold_fixed_molecules(const RunModel& model, FView<double, 2> h, int m, const std::vector<bool>& held, bool pin);

}  // namespace kalmort
