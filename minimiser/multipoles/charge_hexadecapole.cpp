// minimiser/multipoles/charge_hexadecapole.cpp — the charge–hexadecapole kernel: the hexadecapole
// of one site in the field of the other site's charge, both ways (class 14 "HEXA-CHAR", A's
// hexadecapole, and 15 "CHAR-HEXA", B's), with the induction field terms of the hexadecapoles.
#include "multipoles/multipole_kernels.hpp"
#include "multipoles/term_engine.hpp"

namespace kalmort {

namespace {

using namespace term_engine;

// The potential of a hexadecapole H at distance R in the direction whose projections on H's
// axes are x, y, z is Σ_m Q4m p_m P_m(x, y, z) / R⁵: the real solid harmonics of rank 4 with
// their normalisation constants p_m. The potential is even in the direction, so the same
// polynomials serve A's hexadecapole at B and B's at A. For a linear molecule only Q40 counts.
struct Harmonic {
  int component;  // position in the multipole set
  double p;
};
constexpr Harmonic kRank4[9] = {{17, 0.125},
                                {18, 0.7905694150420949},
                                {19, 0.7905694150420949},
                                {20, 1.118033988749895},
                                {21, 1.118033988749895},
                                {22, 2.0916500663351894},
                                {23, 2.0916500663351894},
                                {24, 2.9580398915498085},
                                {25, 2.9580398915498085}};

constexpr Poly rank4(int m, const Poly& x, const Poly& y, const Poly& z) {
  switch (m) {
    case 0: return 35 * z * z * z * z - 30 * z * z + 3;
    case 1: return x * z * (7 * z * z - 3);
    case 2: return y * z * (7 * z * z - 3);
    case 3: return 0.5 * (x * x - y * y) * (7 * z * z - 1);
    case 4: return x * y * (7 * z * z - 1);
    case 5: return x * z * (x * x - 3 * y * y);
    case 6: return y * z * (3 * x * x - y * y);
    case 7: return 0.25 * (x * x * x * x - 6 * x * x * y * y + y * y * y * y);
    default: return x * y * (x * x - y * y);
  }
}

// Class 14: A's hexadecapole with B's charge, a share of A's potential at B (field block 1);
// class 15: B's hexadecapole with A's charge (block 2). The fields are damped with order 6.
constexpr KernelTable make_table() {
  using namespace vars;
  KernelTable t;
  for (int m = 0; m < 9; ++m)
    t.add({.cls = 14, .n = 5, .constant = kRank4[m].p, .qa = kRank4[m].component, .qb = 1,
           .min_la = 4, .off_axis_a = m != 0, .field = kFieldA, .damping = 6},
          rank4(m, ax, ay, az));
  for (int m = 0; m < 9; ++m)
    t.add({.cls = 15, .n = 5, .constant = kRank4[m].p, .qa = 1, .qb = kRank4[m].component,
           .min_lb = 4, .off_axis_b = m != 0, .field = kFieldB, .damping = 6},
          rank4(m, bx, by, bz));
  t.finish();
  return t;
}

constexpr KernelTable kTable = make_table();

}  // namespace

double chhex(FView<double, 1> rr, FView<double, 2> x1r, FView<double, 2> x2r, FView<double, 1> qa,
             FView<double, 1> qb, int la, int lb, FView<int, 2> inc, int lina, int linb,
             FView<double, 1> contrb, FView<double, 1> v0, FView<double, 3> field,
             FView<double, 2> grad, FView<double, 2> sec, int n, FView<double, 2> er,
             FView<double, 4> vedm, int order, int ld) {
  return evaluate<kTable>(term_engine::contract_args(rr, x1r, x2r, FView<double, 3>(), qa, qb, la,
                                                     lb, inc, lina, linb, contrb, v0, field, grad,
                                                     sec, n, er, vedm, order, ld),
                          true);
}

}  // namespace kalmort
