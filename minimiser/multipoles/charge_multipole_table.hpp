// minimiser/multipoles/charge_multipole_table.hpp — the term table of a kernel that puts the
// charge of one site in the potential of one rank of the other site's multipoles, both ways.
#pragma once

#include "multipoles/term_engine.hpp"

namespace kalmort::term_engine {

// For multipoles of rank l (components κ = 0 .. 2l at set positions l² + 1 …, Q_l0 first) and
// an angular function F(κ, x, y, z) of the direction in the multipole site's axes:
//   class FIRST        q_B Σ_κ Q_A,κ F_κ(r_a) / R^(l+1)            field of A's multipoles at B
//   class FIRST + 1    (−1)^l q_A Σ_κ Q_B,κ F_κ(r_b) / R^(l+1)     field of B's multipoles at A
// B's multipoles see A along −e, and F of rank l has the parity (−1)^l. A class exists from
// level l of its multipole site on; a linear molecule keeps only its axial component Q_l0. The
// fields are damped with order l + 2, and are delivered whatever the partner's charge.
template <typename Angular>
constexpr KernelTable charge_multipole_table(int rank, int first, Angular angular) {
  using namespace vars;
  KernelTable t;
  const int position = rank * rank + 1;
  for (int kappa = 0; kappa <= 2 * rank; ++kappa)
    t.add({.cls = first, .n = rank + 1, .constant = 1.0, .qa = position + kappa, .qb = 1,
           .min_la = rank, .off_axis_a = kappa != 0, .field = kFieldA, .damping = rank + 2},
          angular(kappa, ax, ay, az));
  for (int kappa = 0; kappa <= 2 * rank; ++kappa)
    t.add({.cls = first + 1, .n = rank + 1, .constant = rank % 2 == 0 ? 1.0 : -1.0, .qa = 1,
           .qb = position + kappa, .min_lb = rank, .off_axis_b = kappa != 0, .field = kFieldB,
           .damping = rank + 2},
          angular(kappa, bx, by, bz));
  t.finish();
  return t;
}

}  // namespace kalmort::term_engine
