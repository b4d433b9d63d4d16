// minimiser/relaxation/held_variables.hpp — the hold of the molecules held fixed (FIX) in the
// second-derivative matrices the stage factorises, projects and forms elastic constants from,
// and the springs the stage adds to them.
#pragma once

#include "crystal/relaxation_variables.hpp"
#include "crystal/run_model.hpp"
#include "farray.hpp"

namespace kalmort {

// The held rows of VARIABLES in the leading N × N block of H taken out of it: their rows and
// columns cleared and their diagonal set to one. The inverse of H is then that of the free
// variables' block beside a unit block of the held ones, which meets only their zero gradients,
// so the minimiser proposes them no step and the elastic constants relax the free molecules
// alone. Without held rows H is left as it is.
void hold_variables(FView<double, 2> h, int n, const RelaxationVariables& variables);

// The molecular matrix H (M × M, the layout of VARIABLES) of a stage under FIX or in
// symmetry-adapted coordinates made ready for the minimiser, the projection and the elastic
// constants: the springs that the evaluations leave out (springs_with_hold: the turns that move
// nothing, and the crystal's uniform translation unless held atoms keep it in place;
// turn_springs_with_projection: the turns alone), then the held rows taken out
// (hold_variables).
void hold_fixed_molecules(const RunModel& model, FView<double, 2> h, const RelaxationVariables& variables);

}  // namespace kalmort
