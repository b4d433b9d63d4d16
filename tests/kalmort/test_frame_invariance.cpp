// One crystal, described in other frames: the whole crystal (lattice, sites and molecular
// axes) turned by a random rotation, and the same lattice spanned by a strongly oblique cell.
// The energy per cell, the forces, torques and stress, and the elastic constants belong to the
// crystal, not to its description: they must come out the same (vectors and the stress turned
// with the crystal).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "crystal/molecule_blocks.hpp"
#include "relaxation/properties.hpp"
#include "test_ewald_sum_fixture.hpp"

namespace {

using namespace ewaldtest;
using Mat3 = std::array<std::array<double, 3>, 3>;

constexpr int kAllPairTerms = kEwaldAndShort;

// The molecular crystal of charges and dipoles with a free ion, and short-range repulsion and
// dispersion between its sites.
IonCrystal crystal() {
  IonCrystal c = molecular_crystal(1e10);
  c.cutoff = 2.4;  // lattice units: 4.8 Å
  c.potentials =
      "BUCK OX_1 OX_1\n 1200.0 0.30 12.0 4.8\nENDS\n"
      "BUCK OX_1 CL_1\n 900.0 0.32 8.0 4.8\nENDS\n"
      "BUCK NI_1 CL_1\n 700.0 0.31 4.0 4.8\nENDS\n"
      "BUCK HY_1 CL_1\n 300.0 0.25 2.0 4.8\nENDS\n";
  return c;
}

// A rotation drawn at random (fixed seed): a uniformly distributed unit quaternion.
Mat3 random_rotation() {
  std::mt19937 gen(20240611);
  std::normal_distribution<double> normal;
  double q[4];
  double n = 0.0;
  for (double& x : q) {
    x = normal(gen);
    n += x * x;
  }
  n = std::sqrt(n);
  for (double& x : q) x /= n;
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  return {{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
           {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
           {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}}};
}

std::array<double, 3> turn(const Mat3& r, const std::array<double, 3>& v) {
  std::array<double, 3> out{};
  for (int i = 0; i < 3; ++i) out[i] = r[i][0] * v[0] + r[i][1] * v[1] + r[i][2] * v[2];
  return out;
}

// The stress as a symmetric tensor from the six strain derivatives (xx, yy, zz, yz, zx, xy; a
// shear strain e4 moves the yz and zy elements by e4/2 each, so dE/de4 is the yz element).
Mat3 stress_tensor(const double g[6]) {
  return {{{g[0], g[5], g[4]}, {g[5], g[1], g[3]}, {g[4], g[3], g[2]}}};
}

class FrameInvariance : public EwaldTest {
 protected:
  struct Result {
    double energy = 0.0;
    std::vector<double> grad;
    FArray<double, 2> fcm;
    FTable<double, 6, 6> stiffness;
  };

  // Reads the crystal, turns the local axes of its molecules by AXES (the crystal's own axes
  // are their local axes) and evaluates energy, gradient and molecular matrix with strains.
  Result evaluate_crystal(const IonCrystal& c, const Mat3& axes) {
    load_crystal(c);
    for (int m = 1; m <= nrot; ++m) {
      for (int i = 1; i <= 3; ++i) {
        for (int k = 1; k <= 3; ++k) testsupport::model().molecule_frames.rotation(i, k, m) = axes[i - 1][k - 1];
      }
      for (int q = testsupport::model().molecule_lists.start(m) + 1; q <= testsupport::model().molecule_lists.start(m + 1); ++q) {
        for (int k = 1; k <= 3; ++k) {
          double v = 0.0;
          for (int i = 1; i <= 3; ++i) v += axes[i - 1][k - 1] * testsupport::model().molecule_data.relative_position(i, q);
          testsupport::model().molecule_data.local_position(k, q) = v;
        }
      }
    }
    Result r;
    r.energy = evaluate(2, 2, kAllPairTerms);
    r.grad.assign(grad.data(), grad.data() + nvar);
    r.fcm = fcm;
    RelaxationCorrection correction;  // the internal-relaxation part, not checked here
    relaxed_stiffness(testsupport::model(), fcm.view(), nvar, true, r.stiffness, correction);
    return r;
  }

  static Mat3 identity() { return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }

  static double largest(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
  }
};

// The whole crystal turned: the same energy; molecular forces and torques turned with it; the
// stress S' = R S Rᵀ.
TEST_F(FrameInvariance, TurnedCrystalGivesTheSameEnergyForcesTorquesAndStress) {
  const IonCrystal c = crystal();
  const Result plain = evaluate_crystal(c, identity());
  const int molecules = nmol, rotating = nrot, strains0 = nm;
  ASSERT_GT(rotating, 0);

  const Mat3 r = random_rotation();
  IonCrystal turned = c;
  for (auto& v : turned.cell) v = turn(r, v);
  for (auto& s : turned.sites) {
    const auto p = turn(r, {s.x, s.y, s.z});
    s.x = p[0];
    s.y = p[1];
    s.z = p[2];
  }
  const Result t = evaluate_crystal(turned, r);
  ASSERT_EQ(nmol, molecules);
  ASSERT_EQ(nm, strains0);

  EXPECT_NEAR(t.energy, plain.energy, 1e-11 * std::fabs(plain.energy));
  const double scale = largest(plain.grad);
  ASSERT_GT(scale, 1e-3);
  auto vec = [](const std::vector<double>& g, int first) {
    return std::array<double, 3>{g[first - 1], g[first], g[first + 1]};
  };
  for (int m = 1; m <= molecules; ++m) {
    const auto expected = turn(r, vec(plain.grad, 3 * (m - 1) + 1));
    for (int a = 0; a < 3; ++a) {
      EXPECT_NEAR(t.grad[3 * (m - 1) + a], expected[a], 1e-9 * scale) << "force on molecule " << m;
    }
  }
  for (int m = 1; m <= rotating; ++m) {
    const int row = 3 * molecules + 3 * (m - 1) + 1;
    const auto expected = turn(r, vec(plain.grad, row));
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(t.grad[row - 1 + a], expected[a], 1e-9 * scale) << "torque on " << m;
  }
  const Mat3 s = stress_tensor(&plain.grad[strains0]);
  const Mat3 st = stress_tensor(&t.grad[strains0]);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double expected = 0.0;
      for (int k = 0; k < 3; ++k) {
        for (int l = 0; l < 3; ++l) expected += r[i][k] * s[k][l] * r[j][l];
      }
      EXPECT_NEAR(st[i][j], expected, 1e-9 * scale) << "stress " << i << j;
    }
  }
}

// The same lattice spanned by a = a₁, b = a₂ + 3a₁, c = a₃ − 2a₂ (the same volume, the same
// sites in the same places): the same energy per cell, gradient, molecular matrix and
// relaxed-ion elastic constants.
TEST_F(FrameInvariance, ObliqueCellOfTheSameLatticeGivesTheSameCrystal) {
  const IonCrystal c = crystal();
  const Result plain = evaluate_crystal(c, identity());
  IonCrystal oblique = c;
  for (int x = 0; x < 3; ++x) {
    oblique.cell[1][x] = c.cell[1][x] + 3.0 * c.cell[0][x];
    oblique.cell[2][x] = c.cell[2][x] - 2.0 * c.cell[1][x];
  }
  const Result o = evaluate_crystal(oblique, identity());

  EXPECT_NEAR(o.energy, plain.energy, 1e-11 * std::fabs(plain.energy));
  ASSERT_EQ(o.grad.size(), plain.grad.size());
  const double gscale = largest(plain.grad);
  ASSERT_GT(gscale, 1e-3);
  for (std::size_t v = 0; v < plain.grad.size(); ++v) EXPECT_NEAR(o.grad[v], plain.grad[v], 1e-9 * gscale) << v;
  double hscale = 0.0;
  for (long k = 1; k <= plain.fcm.size(); ++k) hscale = std::max(hscale, std::fabs(plain.fcm.flat(k)));
  for (int v = 1; v <= nvar; ++v) {
    for (int w = 1; w <= nvar; ++w) EXPECT_NEAR(o.fcm(v, w), plain.fcm(v, w), 1e-9 * hscale) << v << " " << w;
  }
  double cscale = 0.0;
  for (int i = 1; i <= 6; ++i) cscale = std::max(cscale, std::fabs(plain.stiffness(i, i)));
  ASSERT_GT(cscale, 0.0);
  for (int i = 1; i <= 6; ++i) {
    for (int j = 1; j <= 6; ++j) {
      EXPECT_NEAR(o.stiffness(i, j), plain.stiffness(i, j), 1e-8 * cscale) << "C" << i << j;
    }
  }
}

}  // namespace
