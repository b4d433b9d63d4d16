// tests/support/point_charge_ewald.hpp — an independent Ewald sum of point charges in a periodic
// cell, written from the textbook formulae (real-space pairs screened by erfc, the reciprocal
// sum over every vector G ≠ 0, the self term and the term of the uniform background that
// neutralises the cell's net charge), each part converged far below 1e-12 of the total. The
// programs' sums are tested against it; it shares nothing with them.
#pragma once

#include <array>
#include <cmath>
#include <vector>

namespace testsupport {

using Vec3 = std::array<double, 3>;

// The Coulomb energy per cell of the charges Q (e) at R in the cell CELL (lattice vector k =
// cell[k]; R and CELL in one length unit), in e²/(4πε₀) per that unit: the energy of the crystal
// in the uniform background that neutralises the sum of Q, −π Q² / (2 V η²) (no background for a
// neutral cell). ETA is the screening parameter of the split (per length unit; 0: √π / V^(1/3));
// the result does not depend on it, which two calls with different ETA show.
inline double point_charge_ewald(const std::array<Vec3, 3>& cell, const std::vector<Vec3>& r,
                                 const std::vector<double>& q, double eta = 0.0) {
  constexpr double kPi = 3.14159265358979323846;
  auto dot = [](const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  auto cross = [](const Vec3& a, const Vec3& b) {
    return Vec3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  };
  const double volume = std::fabs(dot(cell[0], cross(cell[1], cell[2])));
  if (!(eta > 0.0)) eta = std::sqrt(kPi) / std::cbrt(volume);
  // erfc(6.5) and exp(-6.5²) are below 1e-18.
  const double rcut = 6.5 / eta, gcut = 13.0 * eta;
  std::array<Vec3, 3> b;
  for (int k = 0; k < 3; ++k) {
    b[static_cast<std::size_t>(k)] = cross(cell[static_cast<std::size_t>((k + 1) % 3)], cell[static_cast<std::size_t>((k + 2) % 3)]);
    for (double& x : b[static_cast<std::size_t>(k)]) x *= 2.0 * kPi / volume;
  }
  // Indices along lattice vector k that reach a sphere of radius REACH: REACH |b_k| / 2π, plus
  // a margin.
  auto extent = [&](double reach, const Vec3& normal) { return static_cast<int>(reach * std::sqrt(dot(normal, normal)) / (2.0 * kPi)) + 2; };
  const std::size_t n = q.size();
  double real = 0.0;
  const int n1 = extent(rcut, b[0]), n2 = extent(rcut, b[1]), n3 = extent(rcut, b[2]);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      for (int t1 = -n1; t1 <= n1; ++t1) {
        for (int t2 = -n2; t2 <= n2; ++t2) {
          for (int t3 = -n3; t3 <= n3; ++t3) {
            Vec3 d;
            for (std::size_t c = 0; c < 3; ++c) d[c] = r[j][c] - r[i][c] + t1 * cell[0][c] + t2 * cell[1][c] + t3 * cell[2][c];
            const double x = std::sqrt(dot(d, d));
            if (x < 1e-10 || x > rcut) continue;
            real += 0.5 * q[i] * q[j] * std::erfc(eta * x) / x;
          }
        }
      }
    }
  }
  double recip = 0.0;
  const int m1 = extent(gcut, cell[0]), m2 = extent(gcut, cell[1]), m3 = extent(gcut, cell[2]);
  for (int h = -m1; h <= m1; ++h) {
    for (int k = -m2; k <= m2; ++k) {
      for (int l = -m3; l <= m3; ++l) {
        if (h == 0 && k == 0 && l == 0) continue;
        Vec3 g;
        for (std::size_t c = 0; c < 3; ++c) g[c] = h * b[0][c] + k * b[1][c] + l * b[2][c];
        const double g2 = dot(g, g);
        if (g2 > gcut * gcut) continue;
        double re = 0.0, im = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
          re += q[i] * std::cos(dot(g, r[i]));
          im += q[i] * std::sin(dot(g, r[i]));
        }
        recip += 2.0 * kPi / volume * std::exp(-g2 / (4.0 * eta * eta)) / g2 * (re * re + im * im);
      }
    }
  }
  double self = 0.0, total = 0.0;
  for (double qi : q) {
    self -= eta / std::sqrt(kPi) * qi * qi;
    total += qi;
  }
  const double background = -kPi * total * total / (2.0 * volume * eta * eta);
  return real + recip + self + background;
}

}  // namespace testsupport
