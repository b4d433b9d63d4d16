// minimiser/multipoles/damped_fields.cpp — the fields of the charges and dipoles of a batch of
// site pairs for the induction iteration, each damped by the Tang–Toennies factor of the pair.
#include <cmath>

#include "crystal/basis_blocks.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "logical.hpp"
#include "multipoles/multipole_kernels.hpp"
#include "potentials/damping.hpp"

namespace kalmort {
namespace {

// Tang–Toennies factor of order NORD for the pair of atoms IA, IB at distance R (lattice
// units), or 1 without induction damping. The argument is the distance in bohr, with the bohr
// radius as the single-precision constant 0.5291772 widened to double.
double damping_factor(bool damped, int ia, int ib, double r, int nord) {
  if (!damped) return 1.0;
  constexpr double kBohr = 0.5291772484779358;
  const int ma = system::atoms(ia).molecule;
  const int mb = system::atoms(ib).molecule;
  const double beta = std::sqrt(polarizabilities::mol_fdamp(ma) * polarizabilities::mol_fdamp(mb));
  double f = 1.0, df = 0.0, d2f = 0.0;
  damp(1, beta, nord, shared::kTrue, std::fabs(r) * lattis.unit / kBohr, f, df, d2f);
  return f;
}

// Position in the multipole set of the dipole component along local axis k: Q11c, Q11s, Q10.
constexpr int kDipole[3] = {3, 4, 2};

}  // namespace

void direcdamp(FView<double, 1> rr, FView<double, 2> x1r, FView<double, 2> x2r, FView<double, 1> qa,
               FView<double, 1> qb, int la, int lb, FView<int, 2> inc, int /*lina*/, int /*linb*/,
               FView<double, 1> /*contrb*/, FView<double, 1> /*v0*/, FView<double, 3> field,
               FView<double, 2> /*grad*/, FView<double, 2> /*sec*/, int n, FView<double, 2> er,
               FView<double, 4> vedm, int order, int /*ld*/) {
  // Projections of e on the two frames.
  for (int l = 1; l <= n; ++l) {
    for (int k = 1; k <= 3; ++k) {
      double pa = 0.0, pb = 0.0;
      for (int j = 1; j <= 3; ++j) {
        pa += er(j, l) * vedm(j, k, 1, l);
        pb += er(j, l) * vedm(j, k, 2, l);
      }
      x1r(k, l) = la >= 1 ? pa : 0.0;
      x2r(k, l) = lb >= 1 ? pb : 0.0;
    }
  }
  if (order < 1) return;
  const bool damped = shared::ltrue(polarizabilities::induce) && shared::ltrue(polarizabilities::ldamp);
  // Field terms in the form of GRAD slots 1..7 of the bare (untapered) potentials: block 1 of
  // A's moments at B, block 2 of B's at A. Charges q/R damped with order 2; dipoles damped with
  // order 3: A's potential (μ_A·e)/R² = Σ z_a,k μ_A,k / R³, B's −Σ z_b,k μ_B,k / R³.
  for (int l = 1; l <= n; ++l) {
    const double r = rr(l);
    const double r3 = 1.0 / (r * r * r);
    const double f2 = damping_factor(damped, inc(1, l), inc(2, l), r, 2);
    field(1, l, 2) -= f2 * qb(1) * r3;
    field(1, l, 1) -= f2 * qa(1) * r3;
  }
  // A dipole's potential ±Σ z_k μ_k / R³ (+ for A's at B, − for B's at A) in block BLK, its
  // projections X, its projection slots from FIRST + 1.
  auto dipole = [&](FView<double, 2> x, FView<double, 1> q, int blk, double sign, int first) {
    for (int l = 1; l <= n; ++l) {
      const double r = rr(l);
      const double r3 = 1.0 / (r * r * r);
      const double r4 = r3 / r;
      const double f3 = damping_factor(damped, inc(1, l), inc(2, l), r, 3);
      double p = 0.0;
      for (int k = 1; k <= 3; ++k) p += x(k, l) * q(kDipole[k - 1]);
      field(1, l, blk) -= sign * 3.0 * f3 * p * r4;
      for (int k = 1; k <= 3; ++k) field(first + k, l, blk) += sign * f3 * q(kDipole[k - 1]) * r3;
    }
  };
  if (lb >= 1) dipole(x2r, qb, 2, -1.0, 4);
  if (la >= 1) dipole(x1r, qa, 1, 1.0, 1);
}

}  // namespace kalmort
