// Independent electrostatics of distributed multipoles for the kernel tests: the potential of a
// site's multipoles from real Racah-normalised spherical harmonics, the interaction of the other
// site's charge, dipole and quadrupole with it, the traceless Cartesian tensors of the closed
// interaction formulas, and the calls of the kernels whose ranks sum to 3. Nothing here shares
// code with the kernels.
#pragma once

#include <array>
#include <cmath>
#include <functional>
#include <random>

#include "multipoles/multipole_kernels.hpp"
#include "test_multipole_fixture.hpp"

namespace kalmort_test {

using Tensor2 = std::array<std::array<double, 3>, 3>;
using Tensor3 = std::array<Tensor2, 3>;

inline Vec plus(const Vec& a, const Vec& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec minus(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

inline const Mat kIdentity{Vec{1, 0, 0}, Vec{0, 1, 0}, Vec{0, 0, 1}};

// Axes turned about axis k (0, 1, 2 = x, y, z of the crystal) by angle t.
inline Mat turned(int k, double t) {
  Mat m = kIdentity;
  const int i = (k + 1) % 3, j = (k + 2) % 3;
  m[i][i] = std::cos(t);
  m[i][j] = std::sin(t);
  m[j][i] = -std::sin(t);
  m[j][j] = std::cos(t);
  return m;
}

// Local components along AXES (its rows) of a crystal-frame vector; global() turns them back.
inline Vec to_local(const Mat& axes, const Vec& g) {
  return {dot(axes[0], g), dot(axes[1], g), dot(axes[2], g)};
}

// Position in a multipole set of component (l, m), cosine part (sine part with SINE).
inline int component(int l, int m, bool sine = false) {
  return l * l + 1 + (m == 0 ? 0 : 2 * m - (sine ? 0 : 1));
}

// Real Racah-normalised spherical harmonic C_lm (cos or sin part) of a unit direction u:
// √(2 (l−m)!/(l+m)!) P_l^m(cos θ) cos mφ (sin mφ), with the associated Legendre function without
// the Condon–Shortley phase. Written as dᵐP_l/dxᵐ(u_z) · Re (Im) (u_x + i u_y)ᵐ, which holds
// sinᵐθ without forming it from cos θ, so that it stays accurate next to the axis.
inline double racah(int l, int m, bool sine, const Vec& u) {
  // dᵐP_l/dxᵐ by the recurrence in l from l = m.
  double p = 1.0;
  for (int k = 1; k <= m; ++k) p *= 2 * k - 1;
  double prev = 0.0;
  for (int k = m + 1; k <= l; ++k) {
    const double next = ((2 * k - 1) * u[2] * p - (k + m - 1) * prev) / (k - m);
    prev = p;
    p = next;
  }
  if (m == 0) return p;
  double re = 1.0, im = 0.0;
  for (int k = 0; k < m; ++k) {
    const double t = re * u[0] - im * u[1];
    im = re * u[1] + im * u[0];
    re = t;
  }
  double f = 2.0;
  for (int k = l - m + 1; k <= l + m; ++k) f /= k;
  return std::sqrt(f) * p * (sine ? im : re);
}

// Potential at crystal-frame offset D from a site of rank-L components in a molecule with axes
// AXES: Σ_m Q_lm C_lm(d̂) / d^(l+1), d̂ in the local axes. Q(p) gives component p (1..25) of the
// site's multipole set.
template <typename Components>
double rank_potential(const Components& q, int l, const Mat& axes, const Vec& d) {
  const double r = std::sqrt(dot(d, d));
  const Vec u = to_local(axes, scaled(d, 1.0 / r));
  double phi = q(component(l, 0)) * racah(l, 0, false, u);
  for (int m = 1; m <= l; ++m)
    phi += q(component(l, m)) * racah(l, m, false, u) + q(component(l, m, true)) * racah(l, m, true, u);
  return phi / std::pow(r, l + 1);
}
inline double potential(const FArray<double, 1>& q, int l, const Mat& axes, const Vec& d) {
  return rank_potential([&](int p) { return q(p); }, l, axes, d);
}

// Gradient of F at X by fourth-order central differences.
inline Vec gradient(const std::function<double(const Vec&)>& f, const Vec& x) {
  const double h = 1e-3 * std::sqrt(dot(x, x));
  Vec g{};
  for (std::size_t a = 0; a < 3; ++a) {
    auto at = [&](double s) {
      Vec p = x;
      p[a] += s * h;
      return f(p);
    };
    g[a] = (8 * (at(1) - at(-1)) - (at(2) - at(-2))) / (12 * h);
  }
  return g;
}

// Gradient and Hessian of the potential of one rank by those differences.
inline Vec potential_gradient(const FArray<double, 1>& q, int l, const Mat& axes, const Vec& d) {
  return gradient([&](const Vec& x) { return potential(q, l, axes, x); }, d);
}
inline Tensor2 potential_hessian(const FArray<double, 1>& q, int l, const Mat& axes, const Vec& d) {
  const double h = 1e-3 * std::sqrt(dot(d, d));
  Tensor2 hs{};
  for (int a = 0; a < 3; ++a) {
    auto grad_at = [&](double s) {
      Vec p = d;
      p[a] += s * h;
      return potential_gradient(q, l, axes, p);
    };
    const Vec g1 = grad_at(1), gm1 = grad_at(-1), g2 = grad_at(2), gm2 = grad_at(-2);
    for (int b = 0; b < 3; ++b) hs[a][b] = (8 * (g1[b] - gm1[b]) - (g2[b] - gm2[b])) / (12 * h);
  }
  return hs;
}

// Traceless Cartesian quadrupole of a set's Q2m in its local axes, turned into the crystal frame.
inline Tensor2 quadrupole_tensor(const FArray<double, 1>& q, const Mat& axes) {
  const double s3 = std::sqrt(3.0) / 2.0;
  Tensor2 t{};
  t[2][2] += q(5);
  t[0][0] -= 0.5 * q(5);
  t[1][1] -= 0.5 * q(5);
  t[0][2] += s3 * q(6);
  t[2][0] += s3 * q(6);
  t[1][2] += s3 * q(7);
  t[2][1] += s3 * q(7);
  t[0][0] += s3 * q(8);
  t[1][1] -= s3 * q(8);
  t[0][1] += s3 * q(9);
  t[1][0] += s3 * q(9);
  Tensor2 g{};
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) g[a][b] += axes[i][a] * axes[j][b] * t[i][j];
  return g;
}

// Traceless Cartesian octupole of a set's Q3m, each listed entry standing for all permutations
// of its indices, turned into the crystal frame.
inline Tensor3 octupole_tensor(const FArray<double, 1>& q, const Mat& axes) {
  Tensor3 t{};
  auto put = [&](int a, int b, int c, double v) {
    const int idx[3] = {a, b, c};
    const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    // Distinct permutations only.
    std::array<std::array<int, 3>, 6> seen{};
    int count = 0;
    for (const auto& p : perms) {
      const std::array<int, 3> k{idx[p[0]], idx[p[1]], idx[p[2]]};
      bool dup = false;
      for (int s = 0; s < count; ++s) dup = dup || seen[static_cast<std::size_t>(s)] == k;
      if (dup) continue;
      seen[static_cast<std::size_t>(count++)] = k;
      t[k[0]][k[1]][k[2]] += v;
    }
  };
  const int x = 0, y = 1, z = 2;
  put(z, z, z, q(10));
  put(x, x, z, -0.5 * q(10));
  put(y, y, z, -0.5 * q(10));
  put(x, z, z, std::sqrt(2.0 / 3.0) * q(11));
  put(x, x, x, -std::sqrt(3.0 / 8.0) * q(11));
  put(x, y, y, -std::sqrt(1.0 / 24.0) * q(11));
  put(y, z, z, std::sqrt(2.0 / 3.0) * q(12));
  put(y, y, y, -std::sqrt(3.0 / 8.0) * q(12));
  put(x, x, y, -std::sqrt(1.0 / 24.0) * q(12));
  put(x, x, z, std::sqrt(5.0 / 12.0) * q(13));
  put(y, y, z, -std::sqrt(5.0 / 12.0) * q(13));
  put(x, y, z, std::sqrt(5.0 / 12.0) * q(14));
  put(x, x, x, std::sqrt(5.0 / 8.0) * q(15));
  put(x, y, y, -std::sqrt(5.0 / 8.0) * q(15));
  put(x, x, y, std::sqrt(5.0 / 8.0) * q(16));
  put(y, y, y, -std::sqrt(5.0 / 8.0) * q(16));
  Tensor3 g{};
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) g[a][b][c] += axes[i][a] * axes[j][b] * axes[k][c] * t[i][j][k];
  return g;
}

// The dipole of a set (Q11c, Q11s, Q10 along the local x, y, z) in the crystal frame.
inline Vec dipole_vector(const FArray<double, 1>& q, const Mat& axes) {
  return global(axes, {q(3), q(4), q(2)});
}

// T_abcd = 105 e_a e_b e_c e_d − 15 (e e δ, six terms) + 3 (δ δ, three terms).
inline double t4(const Vec& e, int a, int b, int c, int d) {
  auto k = [](int i, int j) { return i == j ? 1.0 : 0.0; };
  return 105 * e[a] * e[b] * e[c] * e[d] -
         15 * (e[a] * e[b] * k(c, d) + e[a] * e[c] * k(b, d) + e[a] * e[d] * k(b, c) +
               e[b] * e[c] * k(a, d) + e[b] * e[d] * k(a, c) + e[c] * e[d] * k(a, b)) +
         3 * (k(a, b) * k(c, d) + k(a, c) * k(b, d) + k(a, d) * k(b, c));
}

// A set with every component to rank L drawn from −1..1, the rest 0.
inline void random_set(FArray<double, 1>& q, int l, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  q.fill(0.0);
  for (int i = 1; i <= (l + 1) * (l + 1); ++i) q(i) = u(rng);
}

// Energy of the rank-LB multipoles of site B at offset D from site A (crystal frame) in the
// potential of A's rank-LA multipoles: charge q φ, dipole μ·∇φ, quadrupole (1/3) Θ:∇∇φ.
inline double class_energy(const FArray<double, 1>& qa, int la, const Mat& fa,
                           const FArray<double, 1>& qb, int lb, const Mat& fb, const Vec& d) {
  switch (lb) {
    case 0: return qb(1) * potential(qa, la, fa, d);
    case 1: return dot(dipole_vector(qb, fb), potential_gradient(qa, la, fa, d));
    default: {
      const Tensor2 theta = quadrupole_tensor(qb, fb);
      const Tensor2 h = potential_hessian(qa, la, fa, d);
      double e = 0.0;
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) e += theta[a][b] * h[a][b];
      return e / 3.0;
    }
  }
}

// A site: its 25 multipole components (Q00; Q10 Q11c Q11s; Q20 …; Q30 …; Q40 …) and the axes of
// its molecule.
struct Site {
  std::array<double, 25> q{};
  Mat axes{};
};

// The potential of a site's rank-L components at X (crystal frame, relative to the site), and
// its dipole in the crystal frame.
inline double potential(const Site& s, int l, const Vec& x) {
  return rank_potential([&](int p) { return s.q[static_cast<std::size_t>(p - 1)]; }, l, s.axes, x);
}
inline Vec dipole(const Site& s) { return global(s.axes, {s.q[2], s.q[3], s.q[1]}); }

// What a linear molecule keeps: the axial component of every rank.
inline Site axial_only(Site s) {
  for (int p = 1; p <= 25; ++p)
    if (p != 1 && p != 2 && p != 5 && p != 10 && p != 17) s.q[static_cast<std::size_t>(p - 1)] = 0.0;
  return s;
}

inline void set_multipoles(KernelBatch& b, const Site& a, const Site& s) {
  for (int p = 1; p <= 25; ++p) {
    b.qa(p) = a.q[static_cast<std::size_t>(p - 1)];
    b.qb(p) = s.q[static_cast<std::size_t>(p - 1)];
  }
}

inline double call_chquad(KernelBatch& b, int order) {
  return chquad(b.pairs(), b.sites(), b.outputs(), order);
}
inline double call_diquad(KernelBatch& b, int order) {
  return diquad(b.pairs(), b.sites(), b.outputs(), order);
}
inline double call_octch(KernelBatch& b, int order) {
  return octch(b.pairs(), b.sites(), b.outputs(), order);
}

}  // namespace kalmort_test
