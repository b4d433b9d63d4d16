// minimiser/bonded/three_body_kernel.cpp — bond-angle energies and their reduced distance
// derivatives.
//
// A term depends on the triangle I–J–K through r1 = RIJ, r2 = RIK, r3 = RJK. The angle at I
// comes from the law of cosines, c = cos θ = (r1² + r2² − r3²)/(2 r1 r2). Derivatives are
// reported reduced, ED1(k) = (1/r_k) ∂V/∂r_k and ED2(a,b) = (1/r_a) ∂ED1(b)/∂r_a, i.e. plain
// derivatives with respect to r_k²/2, which the accumulators turn into Cartesian ones.
//
// For a V that depends on the angle only, with E1 = dV/dc and E2 = d²V/dc²,
//   ED1(k) = g_k E1,  ED2(a,b) = g_a g_b E2 + h_ab E1,
// g_k = (1/r_k) ∂c/∂r_k and h_ab = (1/r_a) ∂g_b/∂r_a. In θ, E1 = −V′/sin θ and
// E2 = (V″ + c E1)/sin²θ. Where V′ vanishes with sin θ at a limit θL (θ = π for BOHZ and QART,
// 0 and π for SIXT) the ratios are taken from series: with V′ = (θ − θL) m(θ) and
// m′ = (θ − θL) k(θ), E1 = ±m S(sin²θ) and E2 = S² k − m T(tan²θ)/c², where S(x) is the
// Maclaurin series of arcsin(√x)/√x in x = sin²θ (it equals φ/sin φ, φ the distance of θ from
// the limit) and T(x) that of (arctan(√x)/√x − 1)/x in x = tan²θ (so −x T = 1 − φ/tan φ); in the
// bands |c| >= 0.98 where they are used both converge to rounding, and they join the direct
// formulas there.
#include "bonded/three_body_kernel.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <optional>

#include "bonded/bonded_blocks.hpp"
#include "potentials/potential_blocks.hpp"

namespace kalmort {
namespace {

using namespace angle_form;

constexpr double kPi = 3.141592653589793;
constexpr double kLinear = 0.999;  // |cos θ| beyond which an angle counts as nearly linear
constexpr double kSeries = 0.98;   // |cos θ| from which the near-limit series replace 1/sin θ

using Work = std::array<double, kBondedBlock>;

// arcsin(√x)/√x = Σ (2n)! / (4^n (n!)² (2n + 1)) xⁿ, to x⁹.
double series_s(double x) {
  constexpr double a[10] = {1.0,           1.0 / 6.0,          3.0 / 40.0,       5.0 / 112.0,
                            35.0 / 1152.0, 63.0 / 2816.0,      231.0 / 13312.0,  143.0 / 10240.0,
                            6435.0 / 557056.0, 12155.0 / 1245184.0};
  double s = a[9];
  for (int k = 8; k >= 0; --k) s = s * x + a[k];
  return s;
}

// (arctan(√x)/√x − 1)/x = Σ (−1)^(n+1) xⁿ/(2n + 3), to x⁸.
double series_t(double x) {
  constexpr double a[9] = {-1.0 / 3.0, 1.0 / 5.0,  -1.0 / 7.0,  1.0 / 9.0, -1.0 / 11.0,
                           1.0 / 13.0, -1.0 / 15.0, 1.0 / 17.0, -1.0 / 19.0};
  double t = a[8];
  for (int k = 7; k >= 0; --k) t = t * x + a[k];
  return t;
}

// Polynomial helpers: coefficients in increasing powers.
template <std::size_t N>
double horner(const std::array<double, N>& c, double x) {
  double v = c[N - 1];
  for (std::size_t k = N - 1; k-- > 0;) v = v * x + c[k];
  return v;
}

template <std::size_t N, std::size_t M>
std::array<double, N + M - 1> multiply(const std::array<double, N>& a, const std::array<double, M>& b) {
  std::array<double, N + M - 1> c{};
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = 0; j < M; ++j) c[i + j] += a[i] * b[j];
  }
  return c;
}

template <std::size_t N>
std::array<double, N - 1> derivative(const std::array<double, N>& a) {
  std::array<double, N - 1> d{};
  for (std::size_t k = 1; k < N; ++k) d[k - 1] = static_cast<double>(k) * a[k];
  return d;
}

// The sixth-degree bending polynomial of one index: V(θ0) = V′(θ0) = 0, V″(θ0) = K3, and
// V′ = V‴ = 0 at 0 and π, so V′(θ) = θ (θ − θ0)(θ − π) Q(θ).
struct Sixth {
  double theta0 = 0.0;
  std::array<double, 6> vp{};    // V′(θ)
  std::array<double, 5> m_pi{};  // m = V′/(θ − π)
  std::array<double, 3> k_pi{};  // k = m′/(θ − π)
  std::array<double, 5> m_0{};   // m = V′/θ
  std::array<double, 3> k_0{};   // k = m′/θ

  Sixth(double k3, double t0) : theta0(t0) {
    const double a = -k3 / ((t0 - kPi) * (t0 - kPi) * t0 * t0 * (3.0 * t0 * t0 - 3.0 * kPi * t0 - 8.0 * kPi * kPi));
    const std::array<double, 3> q = {kPi * kPi * a * t0 * (3.0 * t0 - 4.0 * kPi),
                                     kPi * a * (3.0 * t0 - 4.0 * kPi) * (t0 + kPi),
                                     -3.0 * a * (t0 * t0 - kPi * t0 - kPi * kPi)};
    const std::array<double, 2> about_theta0 = {-t0, 1.0};
    const std::array<double, 2> about_pi = {-kPi, 1.0};
    const std::array<double, 2> theta = {0.0, 1.0};
    m_pi = multiply(multiply(theta, about_theta0), q);
    m_0 = multiply(multiply(about_theta0, about_pi), q);
    vp = multiply(m_pi, about_pi);
    // m′ has a root at the limit (V‴ vanishes there): divide it out, dropping the remainder
    // that rounding leaves.
    const auto dm_pi = derivative(m_pi);
    k_pi[2] = dm_pi[3];
    k_pi[1] = dm_pi[2] + kPi * k_pi[2];
    k_pi[0] = dm_pi[1] + kPi * k_pi[1];
    const auto dm_0 = derivative(m_0);
    k_0 = {dm_0[1], dm_0[2], dm_0[3]};
  }

  double energy(double th) const {
    double v = 0.0;
    double pt = th, p0 = theta0;
    for (std::size_t j = 0; j < vp.size(); ++j) {
      v += vp[j] * (pt - p0) / static_cast<double>(j + 1);
      pt *= th;
      p0 *= theta0;
    }
    return v;
  }
};

// Geometry of a chunk of terms.
struct Triangle {
  Work r1, r2, r3, p, c, th, s2, g1, g2, g3, u, v;
};

}  // namespace

void thbsca(const BondAngleConstants& constants, FView<double, 2> rdist, double theta0, int index,
            double& theta, FView<double, 1> eterm, FView<double, 2> ed1, FView<double, 2> ed2, int iorder,
            int nterm, int& istat) {
  istat = 1;
  if (iorder < 0 || nterm < 1) return;
  const int form = index >= 1 && index <= kMaxBondedConstants ? constants.form(index) : 0;
  const double k3 = form != 0 ? constants.k3(index) : 0.0;

  auto cosine = [&](int n) {
    const double a = rdist(1, n), b = rdist(2, n), d = rdist(3, n);
    return std::clamp((a * a + b * b - d * d) / (2.0 * a * b), -1.0, 1.0);
  };

  // KUMA: cos 2θ0 and sin 2θ0, the latter exactly 0 for equilibrium angles of 90 and 180
  // degrees, whose stored radians carry a rounding error only.
  double c2t0 = 0.0, s2t0 = 0.0;
  if (form == kKuma) {
    c2t0 = std::cos(2.0 * theta0);
    s2t0 = std::sin(2.0 * theta0);
    if (std::fabs(s2t0) < 64.0 * DBL_EPSILON) s2t0 = 0.0;
  }

  // Guards of the derivative orders: tested before anything is written.
  auto refused = [&](double c) {
    if (form == kBoha || form == kMold) return c > kLinear || c < -kLinear;
    if (form == kQart || form == kBohz) return c > kLinear;
    // KUMA at a straight angle: V has a cusp there unless sin 2θ0 = 0.
    if (form == kKuma) return c > kLinear || (c == -1.0 && s2t0 != 0.0);
    return false;
  };
  if (iorder >= 1 && nterm > kBondedBlock) {
    for (int n = 1; n <= nterm; ++n) {
      if (refused(cosine(n))) {
        istat = 2;
        return;
      }
    }
  }
  const double rho1 = form == kMold || form == kKuma ? constants.rho(1, index) : 0.0;
  const double rho2 = form == kMold || form == kKuma ? constants.rho(2, index) : 0.0;
  std::optional<Sixth> sixth;
  if (form == kSixt) sixth.emplace(k3, theta0);

  Triangle t;
  Work e1, e2;
  bool refused_order0 = false;
  for (int first = 1; first <= nterm; first += kBondedBlock) {
    const int nb = std::min(kBondedBlock, nterm - first + 1);
    // Triangle geometry and the chain-rule factors of c.
    for (int i = 0; i < nb; ++i) {
      const int n = first + i;
      t.r1[i] = rdist(1, n);
      t.r2[i] = rdist(2, n);
      t.r3[i] = rdist(3, n);
      t.p[i] = 1.0 / (t.r1[i] * t.r2[i]);
      t.c[i] = std::clamp((t.r1[i] * t.r1[i] + t.r2[i] * t.r2[i] - t.r3[i] * t.r3[i]) / (2.0 * t.r1[i] * t.r2[i]), -1.0, 1.0);
      t.s2[i] = 1.0 - t.c[i] * t.c[i];
      t.th[i] = std::acos(t.c[i]);
      t.u[i] = 1.0 / (t.r1[i] * t.r1[i]);
      t.v[i] = 1.0 / (t.r2[i] * t.r2[i]);
      t.g1[i] = t.p[i] - t.c[i] * t.u[i];
      t.g2[i] = t.p[i] - t.c[i] * t.v[i];
      t.g3[i] = -t.p[i];
    }

    // A block that holds every term is guarded here, before anything is written.
    if (iorder >= 1 && nterm <= kBondedBlock) {
      for (int i = 0; i < nb; ++i) {
        if (refused(t.c[i])) {
          istat = 2;
          return;
        }
      }
    }

    // Energies and, for the forms that depend on the angle only, E1 = dV/dc and E2 = d²V/dc².
    bool angular = true;
    for (int i = 0; i < nb; ++i) {
      const int n = first + i;
      const double c = t.c[i], th = t.th[i], s2 = t.s2[i];
      double v = 0.0, d1 = 0.0, d2 = 0.0;
      switch (form) {
        case kBoha:
        case kBohz: {
          const double d = th - theta0;
          v = 0.5 * k3 * d * d;
          if (iorder >= 1) {
            if (form == kBohz && c < -kSeries) {
              d1 = k3 * series_s(s2);
              d2 = -k3 * series_t(s2 / (c * c)) / (c * c);
            } else {
              d1 = -k3 * d / std::sqrt(s2);
              d2 = (k3 + c * d1) / s2;
            }
          }
          break;
        }
        case kQart: {
          const double d0 = (theta0 - kPi) * (theta0 - kPi);
          const double y = (th - kPi) * (th - kPi);
          v = k3 * (d0 - y) * (d0 - y) / (8.0 * d0);
          if (iorder >= 1) {
            if (c < -kSeries) {
              const double m = -k3 * (d0 - y) / (2.0 * d0);
              const double k = k3 / d0;
              const double s = series_s(s2);
              d1 = m * s;
              d2 = s * s * k - m * series_t(s2 / (c * c)) / (c * c);
            } else {
              const double vp = -k3 * (d0 - y) * (th - kPi) / (2.0 * d0);
              const double vpp = k3 * (3.0 * y - d0) / (2.0 * d0);
              d1 = -vp / std::sqrt(s2);
              d2 = (vpp + c * d1) / s2;
            }
          }
          break;
        }
        case kSixt: {
          v = sixth->energy(th);
          if (iorder >= 1) {
            if (c <= -kSeries || c >= kSeries) {
              const bool at_pi = c <= -kSeries;
              const double m = at_pi ? horner(sixth->m_pi, th) : horner(sixth->m_0, th);
              const double k = at_pi ? horner(sixth->k_pi, th) : horner(sixth->k_0, th);
              const double s = series_s(s2);
              d1 = at_pi ? m * s : -m * s;
              d2 = s * s * k - m * series_t(s2 / (c * c)) / (c * c);
            } else {
              const double vp = horner(sixth->vp, th);
              const double vpp = horner(derivative(sixth->vp), th);
              d1 = -vp / std::sqrt(s2);
              d2 = (vpp + c * d1) / s2;
            }
          }
          break;
        }
        default:
          angular = false;
          break;
      }
      eterm(n) = v;
      e1[i] = d1;
      e2[i] = d2;
    }

    if (form < kBoha || form > kKuma) {
      // An index without a three-body form contributes nothing.
      for (int i = 0; i < nb; ++i) {
        const int n = first + i;
        eterm(n) = 0.0;
        if (iorder >= 1) {
          for (int k = 1; k <= 3; ++k) ed1(k, n) = 0.0;
        }
        if (iorder >= 2) {
          for (int k = 1; k <= 6; ++k) ed2(k, n) = 0.0;
        }
      }
    } else if (angular) {
      if (iorder >= 1) {
        for (int i = 0; i < nb; ++i) {
          const int n = first + i;
          ed1(1, n) = t.g1[i] * e1[i];
          ed1(2, n) = t.g2[i] * e1[i];
          ed1(3, n) = t.g3[i] * e1[i];
        }
      }
      if (iorder >= 2) {
        for (int i = 0; i < nb; ++i) {
          const int n = first + i;
          const double p = t.p[i], u = t.u[i], w = t.v[i];
          const double g1 = t.g1[i], g2 = t.g2[i], g3 = t.g3[i];
          const double a1 = e1[i], a2 = e2[i];
          ed2(1, n) = g1 * g1 * a2 + (p * u - 3.0 * u * g1) * a1;
          ed2(2, n) = g1 * g2 * a2 + (-p * w - u * g2) * a1;
          ed2(3, n) = g1 * g3 * a2 + p * u * a1;
          ed2(4, n) = g2 * g2 * a2 + (p * w - 3.0 * w * g2) * a1;
          ed2(5, n) = g2 * g3 * a2 + p * w * a1;
          ed2(6, n) = g3 * g3 * a2;
        }
      }
    } else if (form == kMold) {
      // ½K3(θ − θ0)² X with X = exp(−ρ1 r1 − ρ2 r2): the angular factor through c, the
      // distance factor through r1 and r2 (X_k = (1/r_k) ∂ln X/∂r_k = −ρ_k/r_k).
      for (int i = 0; i < nb; ++i) {
        const int n = first + i;
        const double x = std::exp(-rho1 * t.r1[i] - rho2 * t.r2[i]);
        const double d = t.th[i] - theta0;
        const double v = 0.5 * k3 * d * d * x;
        eterm(n) = v;
        if (iorder < 1) continue;
        const double s2 = t.s2[i], c = t.c[i];
        const double a1 = -k3 * d * x / std::sqrt(s2);
        const double a2 = (k3 * x + c * a1) / s2;
        const double g[3] = {t.g1[i], t.g2[i], t.g3[i]};
        const double xk[3] = {-rho1 / t.r1[i], -rho2 / t.r2[i], 0.0};
        double d1[3];
        for (int k = 0; k < 3; ++k) {
          d1[k] = g[k] * a1 + v * xk[k];
          ed1(k + 1, n) = d1[k];
        }
        if (iorder < 2) continue;
        const double p = t.p[i], u = t.u[i], w = t.v[i];
        const double h[3][3] = {{p * u - 3.0 * u * g[0], -p * w - u * g[1], p * u},
                                {-p * w - u * g[1], p * w - 3.0 * w * g[1], p * w},
                                {p * u, p * w, 0.0}};
        const double xx[3] = {rho1 / (t.r1[i] * t.r1[i] * t.r1[i]), rho2 / (t.r2[i] * t.r2[i] * t.r2[i]), 0.0};
        for (int a = 0; a < 3; ++a) {
          for (int b = a; b < 3; ++b) {
            double f = h[a][b] * a1 + g[a] * g[b] * a2 + a1 * (g[b] * xk[a] + g[a] * xk[b]) + v * xk[a] * xk[b];
            if (a == b) f += v * xx[a];
            ed2(kAngleBond[a][b], n) = f;
          }
        }
      }
    } else if (form == kKuma) {
      // K3 A(c) F(r1) F(r2), A = 1 − cos 2(θ − θ0) = 1 − (2c² − 1) cos 2θ0 − 2c sin θ sin 2θ0,
      // F(r) = 1/(1 + exp(GR (RM − r))), F′ = GR F (1 − F). The derivatives of A in c carry
      // 1/sin θ only through sin 2θ0, which vanishes for θ0 of 90 and 180 degrees.
      const double rm = rho1, gr = rho2;
      for (int i = 0; i < nb; ++i) {
        const int n = first + i;
        const double c = t.c[i], s2 = t.s2[i];
        const double sd = std::sin(t.th[i] - theta0);
        const double a0 = 2.0 * sd * sd;
        const double f1 = 1.0 / (1.0 + std::exp(gr * (rm - t.r1[i])));
        const double f2 = 1.0 / (1.0 + std::exp(gr * (rm - t.r2[i])));
        const double w = f1 * f2;
        eterm(n) = k3 * a0 * w;
        if (iorder < 1) continue;
        double a1 = -4.0 * c * c2t0;
        double a2 = -4.0 * c2t0;
        if (s2t0 != 0.0) {
          const double s = std::sqrt(s2);
          a1 -= 2.0 * s2t0 * (1.0 - 2.0 * c * c) / s;
          a2 -= 2.0 * s2t0 * c * (2.0 * c * c - 3.0) / (s * s2);
        }
        const double fp1 = gr * f1 * (1.0 - f1), fp2 = gr * f2 * (1.0 - f2);
        const double r1 = t.r1[i], r2 = t.r2[i];
        const double g[3] = {t.g1[i], t.g2[i], t.g3[i]};
        const double wk[3] = {fp1 * f2 / r1, f1 * fp2 / r2, 0.0};
        for (int k = 0; k < 3; ++k) ed1(k + 1, n) = k3 * (a1 * g[k] * w + a0 * wk[k]);
        if (iorder < 2) continue;
        const double fpp1 = gr * fp1 * (1.0 - 2.0 * f1), fpp2 = gr * fp2 * (1.0 - 2.0 * f2);
        const double wkk[3][3] = {{(fpp1 / (r1 * r1) - fp1 / (r1 * r1 * r1)) * f2, fp1 * fp2 / (r1 * r2), 0.0},
                                  {fp1 * fp2 / (r1 * r2), f1 * (fpp2 / (r2 * r2) - fp2 / (r2 * r2 * r2)), 0.0},
                                  {0.0, 0.0, 0.0}};
        const double p = t.p[i], u = t.u[i], vv = t.v[i];
        const double h[3][3] = {{p * u - 3.0 * u * g[0], -p * vv - u * g[1], p * u},
                                {-p * vv - u * g[1], p * vv - 3.0 * vv * g[1], p * vv},
                                {p * u, p * vv, 0.0}};
        for (int a = 0; a < 3; ++a) {
          for (int b = a; b < 3; ++b) {
            ed2(kAngleBond[a][b], n) = k3 * (a2 * g[a] * g[b] * w + a1 * h[a][b] * w +
                                             a1 * (g[b] * wk[a] + g[a] * wk[b]) + a0 * wkk[a][b]);
          }
        }
      }
    } else if (form == kTrid) {
      // K3 (1 + 3 cos θI cos θJ cos θK)/(r1 r2 r3)³ as a function of x = (r1², r2², r3²):
      // (K3/8) N P^(−5/2), N = 8 x1 x2 x3 + 3 u v w, u = x1 + x2 − x3, v = x3 + x2 − x1,
      // w = x3 − x2 + x1, P = x1 x2 x3. Reduced derivatives are 2 ∂/∂x_k and 4 ∂²/∂x_a∂x_b.
      constexpr double du[3] = {1.0, 1.0, -1.0};
      constexpr double dv[3] = {-1.0, 1.0, 1.0};
      constexpr double dw[3] = {1.0, -1.0, 1.0};
      for (int i = 0; i < nb; ++i) {
        const int n = first + i;
        const double x[3] = {t.r1[i] * t.r1[i], t.r2[i] * t.r2[i], t.r3[i] * t.r3[i]};
        const double uu = x[0] + x[1] - x[2], vv = x[2] + x[1] - x[0], ww = x[2] - x[1] + x[0];
        const double prod = x[0] * x[1] * x[2];
        const double num = 8.0 * prod + 3.0 * uu * vv * ww;
        const double scale = 0.125 * k3 / (t.r1[i] * t.r2[i] * t.r3[i] * prod * prod);
        eterm(n) = scale * num;
        if (iorder < 1) continue;
        double nx[3];
        for (int k = 0; k < 3; ++k) {
          nx[k] = 8.0 * prod / x[k] + 3.0 * (du[k] * vv * ww + uu * dv[k] * ww + uu * vv * dw[k]);
          ed1(k + 1, n) = 2.0 * scale * (nx[k] - 2.5 * num / x[k]);
        }
        if (iorder < 2) continue;
        for (int a = 0; a < 3; ++a) {
          for (int b = a; b < 3; ++b) {
            double f = 0.0;
            if (a == b) {
              const double nxx = 6.0 * (du[a] * dv[a] * ww + du[a] * vv * dw[a] + uu * dv[a] * dw[a]);
              f = nxx - 5.0 * nx[a] / x[a] + 8.75 * num / (x[a] * x[a]);
            } else {
              const double nxy = 8.0 * prod / (x[a] * x[b]) +
                                 3.0 * (du[a] * dv[b] * ww + du[a] * vv * dw[b] + du[b] * dv[a] * ww +
                                        uu * dv[a] * dw[b] + du[b] * vv * dw[a] + uu * dv[b] * dw[a]);
              f = nxy - 2.5 * nx[a] / x[b] - 2.5 * nx[b] / x[a] + 6.25 * num / (x[a] * x[b]);
            }
            ed2(kAngleBond[a][b], n) = 4.0 * scale * f;
          }
        }
      }
    }

    if (iorder == 0) {
      theta = t.th[nb - 1];
      if (form == kBoha || form == kMold) {
        for (int i = 0; i < nb; ++i) refused_order0 = refused_order0 || t.c[i] > kLinear || t.c[i] < -kLinear;
      }
    }
  }
  // The bond listing still receives the energy and the angle of a refused term.
  if (refused_order0) istat = 2;
}

}  // namespace kalmort
