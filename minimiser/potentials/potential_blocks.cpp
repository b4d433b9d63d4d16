// minimiser/potentials/potential_blocks.cpp — whether the potential store holds an anisotropic repulsion.
#include "potentials/potential_blocks.hpp"

#include "potentials/pair_forms.hpp"

namespace kalmort {

bool holds_anisotropic_repulsion(const RunModel& model) {
  for (int p = 1; p <= model.pair_potentials.npot; ++p) {
    for (int s = 1; s <= kMaxRanges; ++s) {
      if (model.pair_potentials.itype(s, p) % pairform::kBondedCode == pairform::kAnis) return true;
    }
  }
  return false;
}

}  // namespace kalmort
