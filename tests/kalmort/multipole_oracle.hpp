// An independent model of point multipoles for the kernel tests: the real Racah-normalised
// spherical harmonics from the associated Legendre functions of the standard library, the
// electrostatic potential of one rank of a site's multipole set in its molecule's axes, its
// gradient by differences, and the calls of the kernels whose ranks sum to 3.
#pragma once

#include <array>
#include <cmath>
#include <functional>

#include "multipoles/multipole_kernels.hpp"
#include "test_multipole_fixture.hpp"

namespace kalmort_test {

// A site: its 25 multipole components (Q00; Q10 Q11c Q11s; Q20 …; Q30 …; Q40 …) and the axes of
// its molecule.
struct Site {
  std::array<double, 25> q{};
  Mat axes{};
};

// Position (1..25) of component (l, m) in the multipole set, cosine or sine kind.
inline int component(int l, int m, bool sine) { return m == 0 ? l * l + 1 : l * l + 2 * m + (sine ? 1 : 0); }

inline double factorial(int n) { return n <= 1 ? 1.0 : n * factorial(n - 1); }

// C_lm(û) of the real Racah-normalised harmonics: P_l^m(cos θ) (no Condon–Shortley phase) times
// √(2 (l − m)!/(l + m)!) cos mφ or sin mφ, and P_l(cos θ) for m = 0.
inline double racah_harmonic(int l, int m, bool sine, const Vec& u) {
  const Vec n = normalised(u);
  const double legendre = std::assoc_legendre(static_cast<unsigned>(l), static_cast<unsigned>(m), n[2]);
  if (m == 0) return legendre;
  const double phi = std::atan2(n[1], n[0]);
  return std::sqrt(2.0 * factorial(l - m) / factorial(l + m)) * legendre *
         (sine ? std::sin(m * phi) : std::cos(m * phi));
}

// Potential at X (crystal frame, relative to the site) of the rank-L components of the site:
// Σ_m Q_lm C_lm(x̂ in the site's axes) / |x|^(l+1).
inline double potential(const Site& s, int l, const Vec& x) {
  const Vec local{dot(x, s.axes[0]), dot(x, s.axes[1]), dot(x, s.axes[2])};
  double sum = 0.0;
  for (int m = 0; m <= l; ++m)
    for (bool sine : {false, true}) {
      if (m == 0 && sine) continue;
      sum += s.q[static_cast<std::size_t>(component(l, m, sine) - 1)] * racah_harmonic(l, m, sine, local);
    }
  return sum / std::pow(std::sqrt(dot(x, x)), l + 1);
}

// Gradient of F at X by central differences.
inline Vec gradient(const std::function<double(const Vec&)>& f, const Vec& x) {
  const double h = 1.0e-5 * std::sqrt(dot(x, x));
  Vec g{};
  for (int m = 0; m < 3; ++m) {
    Vec up = x, down = x;
    up[static_cast<std::size_t>(m)] += h;
    down[static_cast<std::size_t>(m)] -= h;
    g[static_cast<std::size_t>(m)] = (f(up) - f(down)) / (2 * h);
  }
  return g;
}

// The dipole of a site in the crystal frame (local components Q11c, Q11s, Q10).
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
  return chquad(b.rr.view(), b.x1r.view(), b.x2r.view(), b.qa.view(), b.qb.view(), b.la, b.lb,
                b.inc.view(), b.lina, b.linb, b.contrb.view(), b.v0.view(), b.field.view(),
                b.grad.view(), b.sec.view(), b.n, b.er.view(), b.vedm.view(), order, kFieldLd);
}
inline double call_diquad(KernelBatch& b, int order) {
  return diquad(b.rr.view(), b.x1r.view(), b.x2r.view(), b.xxx.view(), b.qa.view(), b.qb.view(),
                b.la, b.lb, b.inc.view(), b.lina, b.linb, b.contrb.view(), b.v0.view(),
                b.field.view(), b.grad.view(), b.sec.view(), b.n, b.er.view(), b.vedm.view(),
                order, kFieldLd);
}
inline double call_octch(KernelBatch& b, int order) {
  return octch(b.rr.view(), b.x1r.view(), b.x2r.view(), b.qa.view(), b.qb.view(), b.la, b.lb,
               b.inc.view(), b.lina, b.linb, b.contrb.view(), b.v0.view(), b.field.view(),
               b.grad.view(), b.sec.view(), b.n, b.er.view(), b.vedm.view(), order, kFieldLd);
}

}  // namespace kalmort_test
