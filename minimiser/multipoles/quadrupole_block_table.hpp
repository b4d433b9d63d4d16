// minimiser/multipoles/quadrupole_block_table.hpp — what the six quadrupole–quadrupole blocks
// share: the form of their terms and the body of their routines.
#pragma once

#include "farray.hpp"
#include "multipoles/term_engine.hpp"

namespace kalmort::quadrupole_blocks {

// Positions of the quadrupole components in a multipole set.
inline constexpr int kQ20 = 5, kQ21c = 6, kQ21s = 7, kQ22c = 8, kQ22s = 9;
inline constexpr double kSqrt3 = 1.7320508075688772;

// A term of class 11 "QUAD-QUAD": K · P · R⁻⁵ with K = CONSTANT × A's component QA × B's QB. It
// is left out when a site whose component is not Q20 belongs to a molecule flagged linear.
constexpr term_engine::Term term(int qa, int qb, double constant = 1.0) {
  return {.cls = 11, .n = 5, .constant = constant, .qa = qa, .qb = qb, .off_axis_a = qa != kQ20,
          .off_axis_b = qb != kQ20};
}

}  // namespace kalmort::quadrupole_blocks
