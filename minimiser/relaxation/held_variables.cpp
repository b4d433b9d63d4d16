// minimiser/relaxation/held_variables.cpp — the hold of the molecules held fixed in the stage's
// matrices.
#include "relaxation/held_variables.hpp"

#include <algorithm>
#include <cstddef>

#include "crystal/molecule_blocks.hpp"
#include "lattice_sums/assembly.hpp"

namespace kalmort {

void hold_variables(FView<double, 2> h, int n, const std::vector<bool>& held) {
  const int last = std::min(n, static_cast<int>(held.size()) - 1);
  for (int k = 1; k <= last; ++k) {
    if (!held[static_cast<std::size_t>(k)]) continue;
    for (int j = 1; j <= n; ++j) {
      h(k, j) = 0.0;
      h(j, k) = 0.0;
    }
    h(k, k) = 1.0;
  }
}

void hold_fixed_molecules(const RunModel& model, FView<double, 2> h, int m, const std::vector<bool>& held, bool pin) {
  const int nm = m - 6;
  const bool any_held = std::find(held.begin(), held.end(), true) != held.end();
  if (pin && model.molecule_counts.molecules >= 1 && nm >= 3) {
    // With no atom held nothing keeps the crystal in place: its uniform translation is pinned
    // as without FIX.
    pin_translation(model, h, nm, m, !any_held);
  }
  hold_variables(h, m, held);
}

}  // namespace kalmort
