// minimiser/potentials/potential_blocks.cpp — access to the parameter arrays by number.
#include "potentials/potential_blocks.hpp"

#include "potentials/pair_forms.hpp"

namespace kalmort {

FTable<double, kMaxRanges, kMaxPotentials>& PairPotentials::param(int k) {
  FTable<double, kMaxRanges, kMaxPotentials>* params[8] = {&p1, &p2, &p3, &p4, &p5, &p6, &p7, &p8};
  return *params[k - 1];
}

bool holds_anisotropic_repulsion() {
  for (int p = 1; p <= ptial.npot; ++p) {
    for (int s = 1; s <= kMaxRanges; ++s) {
      if (ptial.itype(s, p) % pairform::kBondedCode == pairform::kAnis) return true;
    }
  }
  return false;
}

}  // namespace kalmort
