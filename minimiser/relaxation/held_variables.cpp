// minimiser/relaxation/held_variables.cpp — the hold of the molecules held fixed in the stage's
// matrices, and the springs the stage adds to them.
#include "relaxation/held_variables.hpp"

#include <algorithm>

#include "lattice_sums/assembly.hpp"

namespace kalmort {

void hold_variables(FView<double, 2> h, int n, const RelaxationVariables& variables) {
  if (!variables.any_held) return;
  const int last = std::min(n, variables.count);
  for (int k = 1; k <= last; ++k) {
    if (!variables.is_held(k)) continue;
    for (int j = 1; j <= n; ++j) {
      h(k, j) = 0.0;
      h(j, k) = 0.0;
    }
    h(k, k) = 1.0;
  }
}

void hold_fixed_molecules(const RunModel& model, FView<double, 2> h, const RelaxationVariables& variables) {
  if (variables.counts.molecules >= 1) {
    if (variables.springs_with_hold()) {
      add_springs(model, variables, h, variables.count);
    } else if (variables.turn_springs_with_projection()) {
      pin_translation(model, h, variables.body, variables.count, false);
    }
  }
  hold_variables(h, variables.count, variables);
}

}  // namespace kalmort
