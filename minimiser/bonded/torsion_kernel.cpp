// minimiser/bonded/torsion_kernel.cpp — torsion angles, energies and reduced distance
// derivatives.
//
// With the bond vectors u1 = I→J, u2 = I→K, u3 = J→L and the dot products P12 = u1·u2,
// P13 = −u1·u3, P23 = u3·u2, the torsion angle of K–I–J–L has
//   cos φ = (P23 r1² + P12 P13) / sqrt(A_I A_J),  A_I = r1² r2² − P12² = |u1 × u2|²,
//                                                 A_J = r1² r3² − P13² = |u1 × u3|²,
// which is ((K→I × I→J)·(I→J × J→L)) over the product of the two lengths. In the variables
// s_p = r_p²/2 of the six distances (so that ∂/∂s_p is the reduced derivative (1/r_p) ∂/∂r_p)
// every dot product is linear: P12 = s1 + s2 − s4, P13 = s1 + s3 − s5, P23 = s5 + s4 − s1 − s6,
// r1² = 2 s1, r2² = 2 s2, r3² = 2 s3. So cos φ = N W with the quadratic N = 2 s1 P23 + P12 P13
// and W = (A_I A_J)^(−1/2), whose first and second derivatives follow in closed form:
//   ∂_p cos φ = W (N_p − N Λ_p),
//   ∂_pq cos φ = W (N_pq − N_p Λ_q − N_q Λ_p + N Λ_p Λ_q − N Λ_pq),
// with Λ_p = ½ (∂_p A_I / A_I + ∂_p A_J / A_J) and Λ_pq = ∂_q Λ_p.
#include "bonded/torsion_kernel.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "bonded/bonded_blocks.hpp"
#include "crystal/basis_blocks.hpp"
#include "crystal/bond_tables.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/species_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"

namespace kalmort {
namespace {

constexpr double kLinear = 0.999;  // |cos| of a bond angle beyond which it counts as straight

using Work = std::array<double, kBondedBlock>;

// ∂/∂s_p of the three dot products (p = 1..6 at 0..5).
constexpr double kP12[6] = {1.0, 1.0, 0.0, -1.0, 0.0, 0.0};
constexpr double kP13[6] = {1.0, 0.0, 1.0, 0.0, -1.0, 0.0};
constexpr double kP23[6] = {-1.0, 0.0, 0.0, 1.0, 1.0, -1.0};

[[noreturn]] void block_too_large(const char* layout) {
  if (output_on()) fortio::write(6, layout);
  fortio::stop(fortio::kFatal);
}

// Per-term intermediates of one block, on the stack of each call (22 kB): torsion blocks of
// evaluations on different threads never share them.
struct TorsionWork {
  Work s1, s2, s3, p12, p13, p23, ai, aj, num, w, c;
  Work straight;  // 1 when a bond angle at I or J is nearly linear
  std::array<Work, 6> dc;   // ∂ cos φ / ∂s_p
  std::array<Work, 6> np;   // N_p
  std::array<Work, 6> lam;  // Λ_p
  std::array<Work, 6> lip, ljp;  // ∂_p A_I / A_I, ∂_p A_J / A_J
  Work de, d2e;
};

}  // namespace

void torsen(FView<double, 1> cosphi, FView<double, 1> k4, FView<double, 1> s, int n,
            FView<double, 1> e, FView<double, 1> de, FView<double, 1> d2e, int nb, int order) {
  if (nb > kBondedBlock) block_too_large(R"(" ERROR - ARRAY T4 TOO SMALL IN TORSEN")");
  if (nb <= 0) return;
  const int nn = std::abs(n);
  // Chebyshev polynomials by their recurrence, T_(k+1) = 2c T_k − T_(k−1), with its
  // derivatives: a polynomial in c without trigonometric calls, stable for |c| <= 1 at any N.
  Work t0, t1, d0, d1, q0, q1;
  for (int i = 0; i < nb; ++i) {
    const double c = cosphi(i + 1);
    t0[i] = 1.0;
    t1[i] = c;
    d0[i] = 0.0;
    d1[i] = 1.0;
    q0[i] = 0.0;
    q1[i] = 0.0;
  }
  if (nn == 0) {
    for (int i = 0; i < nb; ++i) {
      t1[i] = 1.0;
      d1[i] = 0.0;
    }
  }
  for (int k = 1; k < nn; ++k) {
    for (int i = 0; i < nb; ++i) {
      const double c = cosphi(i + 1);
      const double t2 = 2.0 * c * t1[i] - t0[i];
      const double d2 = 2.0 * t1[i] + 2.0 * c * d1[i] - d0[i];
      const double q2 = 4.0 * d1[i] + 2.0 * c * q1[i] - q0[i];
      t0[i] = t1[i];
      t1[i] = t2;
      d0[i] = d1[i];
      d1[i] = d2;
      q0[i] = q1[i];
      q1[i] = q2;
    }
  }
  for (int i = 0; i < nb; ++i) {
    const double ks = k4(i + 1) * s(i + 1);
    e(i + 1) = k4(i + 1) - ks * t1[i];
    if (order >= 1) de(i + 1) = -ks * d1[i];
    if (order >= 2) d2e(i + 1) = -ks * q1[i];
  }
}

void torsca(FView<double, 2> r1, FView<double, 1> k4, FView<double, 1> s, int n,
            FView<double, 1> cosphi, FView<double, 1> e, FView<double, 2> ed1, FView<double, 2> ed2,
            int nb, int order) {
  if (nb > kBondedBlock) block_too_large(R"(" ERROR - ARRAY T4 TOO SMALL IN TORSCA")");
  if (nb <= 0) return;
  TorsionWork tw;

  // Geometry: the dot products, the two cross-product norms and cos φ.
  for (int i = 0; i < nb; ++i) {
    const int t = i + 1;
    const double u1[3] = {r1(t, 1), r1(t, 2), r1(t, 3)};
    const double u2[3] = {r1(t, 4), r1(t, 5), r1(t, 6)};
    const double u3[3] = {r1(t, 7), r1(t, 8), r1(t, 9)};
    const double a = u1[0] * u1[0] + u1[1] * u1[1] + u1[2] * u1[2];
    const double b = u2[0] * u2[0] + u2[1] * u2[1] + u2[2] * u2[2];
    const double d = u3[0] * u3[0] + u3[1] * u3[1] + u3[2] * u3[2];
    const double p12 = u1[0] * u2[0] + u1[1] * u2[1] + u1[2] * u2[2];
    const double p13 = -(u1[0] * u3[0] + u1[1] * u3[1] + u1[2] * u3[2]);
    const double p23 = u3[0] * u2[0] + u3[1] * u2[1] + u3[2] * u2[2];
    tw.s1[i] = 0.5 * a;
    tw.s2[i] = 0.5 * b;
    tw.s3[i] = 0.5 * d;
    tw.p12[i] = p12;
    tw.p13[i] = p13;
    tw.p23[i] = p23;
    const double ci = p12 / std::sqrt(a * b);
    const double cj = p13 / std::sqrt(a * d);
    const bool straight = std::fabs(ci) > kLinear || std::fabs(cj) > kLinear;
    tw.straight[i] = straight ? 1.0 : 0.0;
    tw.ai[i] = a * b - p12 * p12;
    tw.aj[i] = a * d - p13 * p13;
    tw.num[i] = p23 * a + p12 * p13;
    tw.w[i] = straight ? 0.0 : 1.0 / std::sqrt(tw.ai[i] * tw.aj[i]);
    tw.c[i] = tw.num[i] * tw.w[i];
    cosphi(t) = std::clamp(tw.c[i], -1.0, 1.0);
  }

  FView<double, 1> de(tw.de.data(), {kBondedBlock});
  FView<double, 1> d2e(tw.d2e.data(), {kBondedBlock});
  torsen(cosphi, k4, s, n, e, de, d2e, nb, order);
  if (order < 1) return;

  // First derivatives of N, A_I, A_J and cos φ in s_p.
  for (int p = 0; p < 6; ++p) {
    const double kn1 = p == 0 ? 2.0 : 0.0;
    const double ki1 = p == 0 ? 4.0 : 0.0, ki2 = p == 1 ? 4.0 : 0.0;
    const double kj3 = p == 2 ? 4.0 : 0.0;
    for (int i = 0; i < nb; ++i) {
      const double np = kn1 * tw.p23[i] + 2.0 * tw.s1[i] * kP23[p] + kP12[p] * tw.p13[i] + tw.p12[i] * kP13[p];
      const double aip = ki1 * tw.s2[i] + ki2 * tw.s1[i] - 2.0 * tw.p12[i] * kP12[p];
      const double ajp = ki1 * tw.s3[i] + kj3 * tw.s1[i] - 2.0 * tw.p13[i] * kP13[p];
      const double lip = tw.straight[i] != 0.0 ? 0.0 : aip / tw.ai[i];
      const double ljp = tw.straight[i] != 0.0 ? 0.0 : ajp / tw.aj[i];
      tw.np[p][i] = np;
      tw.lip[p][i] = lip;
      tw.ljp[p][i] = ljp;
      tw.lam[p][i] = 0.5 * (lip + ljp);
      tw.dc[p][i] = tw.w[i] * (np - tw.num[i] * tw.lam[p][i]);
    }
  }
  for (int p = 0; p < 6; ++p) {
    for (int i = 0; i < nb; ++i) ed1(i + 1, p + 1) = tw.de[i] * tw.dc[p][i];
  }
  if (order < 2) return;

  // Second derivatives.
  for (int p = 0; p < 6; ++p) {
    for (int q = p; q < 6; ++q) {
      const int k = KBOND[p][q];
      const double nn = 2.0 * ((p == 0 ? kP23[q] : 0.0) + (q == 0 ? kP23[p] : 0.0)) +
                        kP12[p] * kP13[q] + kP12[q] * kP13[p];
      const double aipq = 4.0 * ((p == 0 && q == 1) || (p == 1 && q == 0) ? 1.0 : 0.0) - 2.0 * kP12[p] * kP12[q];
      const double ajpq = 4.0 * ((p == 0 && q == 2) || (p == 2 && q == 0) ? 1.0 : 0.0) - 2.0 * kP13[p] * kP13[q];
      for (int i = 0; i < nb; ++i) {
        double dpq = 0.0;
        if (tw.straight[i] == 0.0) {
          const double lampq = 0.5 * (aipq / tw.ai[i] - tw.lip[p][i] * tw.lip[q][i] +
                                      ajpq / tw.aj[i] - tw.ljp[p][i] * tw.ljp[q][i]);
          dpq = tw.w[i] * (nn - tw.np[p][i] * tw.lam[q][i] - tw.np[q][i] * tw.lam[p][i] +
                           tw.num[i] * (tw.lam[p][i] * tw.lam[q][i] - lampq));
        }
        ed2(i + 1, k) = tw.d2e[i] * tw.dc[p][i] * tw.dc[q][i] + tw.de[i] * dpq;
      }
    }
  }
}

}  // namespace kalmort
