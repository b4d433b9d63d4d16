// minimiser/potentials/potential_blocks.cpp — what the potential store holds: an anisotropic
// repulsion, or no repulsion at all.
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

bool pair_potentials_without_repulsion(const RunModel& model) {
  const PairPotentials& potentials = model.pair_potentials;
  bool any = false;
  // Counts up to pote_count, which potent copies from npot only after the whole section is read;
  // before that it may be zero and the result false.
  for (int p = 1; p <= potentials.pote_count; ++p) {
    for (int s = 1; s <= kMaxRanges; ++s) {
      const int type = potentials.itype(s, p);
      if (type == 0) continue;
      any = true;
      const bool buckingham = type == pairform::kBuck || type == pairform::kDbuc;
      // The first term that is neither NONE nor a Buckingham form with P1 (A) zero ends the scan
      // with false; empty slots (type 0) are skipped.
      if (!(type == pairform::kNone || (buckingham && potentials.p1(s, p) == 0.0))) return false;
    }
  }
  // Only true when some term was seen: a BUCK with A = 0 plus a NONE gives true, an empty store
  // false.
  return any;
}

}  // namespace kalmort
