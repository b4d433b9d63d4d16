// minimiser/multipoles/charge_quadrupole.cpp — the charge–quadrupole kernel: the charge of one
// site in the potential of the other site's quadrupole, both ways, for a batch of site pairs,
// with the derivatives in the pair variables and the induction field terms of the quadrupoles.
#include "multipoles/multipole_kernels.hpp"
#include "multipoles/term_engine.hpp"

namespace kalmort {

namespace {

using namespace term_engine;

constexpr double kSqrt3 = 1.7320508075688772;

// Position in the multipole set of quadrupole component κ = 0..4: Q20 Q21c Q21s Q22c Q22s.
constexpr int kQuadrupole = 5;

// Angular function F_κ of a quadrupole component at the direction (x, y, z) in its site's axes,
// the real Racah-normalised harmonic of rank 2 in the form the physics writes it: the −1/2 of
// Q20 stays a constant, never x² + y² + z² − 3/2.
constexpr Poly quadrupole_function(int kappa, const Poly& x, const Poly& y, const Poly& z) {
  switch (kappa) {
    case 0: return (3 * z * z - 1) * 0.5;
    case 1: return kSqrt3 * x * z;
    case 2: return kSqrt3 * y * z;
    case 3: return (kSqrt3 / 2) * (x * x - y * y);
    default: return kSqrt3 * x * y;
  }
}

// 5 QUAD-CHAR  q_B Σ_κ Q_A,κ F_κ(r_a) / R³     field of A's quadrupole at B
// 6 CHAR-QUAD  q_A Σ_κ Q_B,κ F_κ(r_b) / R³     field of B's quadrupole at A
// F is even, so B's quadrupole seen from A along −e has the same form in r_b. A linear molecule
// keeps only its own axial component Q20; the fields are damped with order 4.
constexpr KernelTable make_chquad_table() {
  using namespace vars;
  KernelTable t;
  for (int kappa = 0; kappa < 5; ++kappa)
    t.add({.cls = 5, .n = 3, .constant = 1.0, .qa = kQuadrupole + kappa, .qb = 1, .min_la = 2,
           .off_axis_a = kappa != 0, .field = kFieldA, .damping = 4},
          quadrupole_function(kappa, ax, ay, az));
  for (int kappa = 0; kappa < 5; ++kappa)
    t.add({.cls = 6, .n = 3, .constant = 1.0, .qa = 1, .qb = kQuadrupole + kappa, .min_lb = 2,
           .off_axis_b = kappa != 0, .field = kFieldB, .damping = 4},
          quadrupole_function(kappa, bx, by, bz));
  t.finish();
  return t;
}

constexpr KernelTable kChquadTable = make_chquad_table();

}  // namespace

double chquad(FView<double, 1> rr, FView<double, 2> x1r, FView<double, 2> x2r, FView<double, 1> qa,
              FView<double, 1> qb, int la, int lb, FView<int, 2> inc, int lina, int linb,
              FView<double, 1> contrb, FView<double, 1> v0, FView<double, 3> field,
              FView<double, 2> grad, FView<double, 2> sec, int n, FView<double, 2> er,
              FView<double, 4> vedm, int order, int ld) {
  // The quadrupole fields are delivered whatever the partner's charge, in cluster calculations
  // as well: the damped-field kernel covers only charges and dipoles.
  return evaluate<kChquadTable>(contract_args(rr, x1r, x2r, FView<double, 3>{}, qa, qb, la, lb, inc,
                                              lina, linb, contrb, v0, field, grad, sec, n, er, vedm,
                                              order, ld),
                                true);
}

}  // namespace kalmort
