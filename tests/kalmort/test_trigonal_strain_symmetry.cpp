// Alpha-quartz in its hexagonal cell (point group 32) as free ions with Buckingham pairs only and
// no electrostatics, far from equilibrium (the strain gradient is large): the energy under a
// strain, the analytic strain second derivatives and the relaxed-ion elastic constants keep the
// crystal's symmetry, also with pairs a few thousandths of an Ångström from a plain cut-off;
// the matrix by differences of gradients is the analytic one plus the stress term of a strain
// applied on top of a strained cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "energy_fixture.hpp"
#include "run_settings/run_control.hpp"
#include "relaxation/numerical_hessian.hpp"
#include "relaxation/properties.hpp"
#include "relaxation/stage.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace energytest;
using energytest::Crystal;  // the test description of a crystal, not the evaluated value

using M3 = std::array<std::array<double, 3>, 3>;
using M6 = std::array<std::array<double, 6>, 6>;

constexpr double kA = 4.9134;  // Å, the hexagonal edge
constexpr double kCa = 1.1000936;  // c/a

// Cut-offs in units of a. At 2.1 (10.318 Å) Si–O pairs lie 0.006 and 0.016 Å inside and 0.018 Å
// outside the cut-off; 2.13553 lies in the widest gap of the pair distances near 10.5 Å.
constexpr double kCloseCutoff = 2.1;
constexpr double kClearCutoff = 2.13553;

// The six oxygens of the general position and the three silicons of P3₂21, fractional, from
// the free parameters; Si and O stand in as AR and KR (only their Buckingham pairs matter).
Crystal quartz(double cutoff) {
  const double s = kA / kUnit;
  const double h = std::sqrt(3.0) / 2.0;
  Crystal q;
  q.cell = {{{s, 0.0, 0.0}, {-0.5 * s, h * s, 0.0}, {0.0, 0.0, kCa * s}}};
  auto site = [&](const char* label, double fa, double fb, double fc) {
    q.sites.push_back({label, (fa - 0.5 * fb) * s, h * fb * s, kCa * fc * s, 0});
  };
  const double u = 0.4697;
  site("AR_1", u, 0.0, 2.0 / 3.0);
  site("AR_1", 0.0, u, 1.0 / 3.0);
  site("AR_1", 1.0 - u, 1.0 - u, 0.0);
  const double x = 0.4135, y = 0.2669, z = 0.7857666666666667;
  site("KR_1", x, y, z);
  site("KR_1", -y, x - y, z + 2.0 / 3.0);
  site("KR_1", -x + y, -x, z + 1.0 / 3.0);
  site("KR_1", y, x, -z);
  site("KR_1", x - y, -y, -z + 1.0 / 3.0);
  site("KR_1", -x, -x + y, -z + 2.0 / 3.0);
  q.cutoff = cutoff * s;
  q.potentials = "BUCK AR_1 KR_1\n 18003.7572 0.205205 133.5381 12.0\nENDS\n"
                 "BUCK KR_1 KR_1\n 1388.7730 0.362319 175.0 12.0\nENDS\n";
  return q;
}

// The interacting (Si–O and O–O) separation closest to the cut-off, |r − rc| in Å, by an
// independent search over neighbouring cells.
double closest_to_cutoff(const Crystal& q) {
  const double rc = q.cutoff * kUnit;
  double closest = 1e30;
  for (const Site& a : q.sites) {
    for (const Site& b : q.sites) {
      if (a.label == "AR_1" && b.label == "AR_1") continue;
      for (int i = -4; i <= 4; ++i) {
        for (int j = -4; j <= 4; ++j) {
          for (int k = -4; k <= 4; ++k) {
            double d2 = 0.0;
            const double p[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
            for (int c = 0; c < 3; ++c) {
              const double dc = (p[c] + i * q.cell[0][c] + j * q.cell[1][c] + k * q.cell[2][c]) * kUnit;
              d2 += dc * dc;
            }
            closest = std::min(closest, std::fabs(std::sqrt(d2) - rc));
          }
        }
      }
    }
  }
  return closest;
}

M3 about_z(double degrees) {
  const double t = degrees * std::acos(-1.0) / 180.0;
  return {{{std::cos(t), -std::sin(t), 0.0}, {std::sin(t), std::cos(t), 0.0}, {0.0, 0.0, 1.0}}};
}
const M3 kTwofoldX = {{{1.0, 0.0, 0.0}, {0.0, -1.0, 0.0}, {0.0, 0.0, -1.0}}};

// Voigt pairs in the program's order of strains: xx, yy, zz, yz, xz, xy.
constexpr int kPair[6][2] = {{0, 0}, {1, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};

// A matrix over the six strains (shears as engineering strains, E = 1 + ε with ε_yz = e4/2) as
// a fourth-rank tensor, turned by R and read back: H'_IJ = R_ia R_jb R_kc R_ld H_abcd.
M6 rotated(const M6& hm, const M3& r) {
  // The variable of the tensor index pair (i, j): xx 0, yy 1, zz 2, yz 3, xz 4, xy 5.
  auto index = [](int i, int j) {
    if (i == j) return i;
    const int s = i + j;  // yz 3, xz 2, xy 1
    return s == 3 ? 3 : (s == 2 ? 4 : 5);
  };
  M6 out{};
  for (int p = 0; p < 6; ++p) {
    for (int q = 0; q < 6; ++q) {
      const int i = kPair[p][0], j = kPair[p][1], k = kPair[q][0], l = kPair[q][1];
      double v = 0.0;
      for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
          for (int c = 0; c < 3; ++c) {
            for (int d = 0; d < 3; ++d) v += r[i][a] * r[j][b] * r[k][c] * r[l][d] * hm[index(a, b)][index(c, d)];
          }
        }
      }
      out[p][q] = v;
    }
  }
  return out;
}

double largest(const M6& m) {
  double x = 0.0;
  for (const auto& row : m) {
    for (double v : row) x = std::max(x, std::fabs(v));
  }
  return x;
}

// Point group 32 on a 6 × 6 matrix of the strains: C(RεRᵀ) = C(ε) for the threefold axis along
// z and the twofold axis along x, and the relations these leave written out.
void expect_trigonal(const M6& c, double tolerance) {
  for (const M3& r : {about_z(120.0), kTwofoldX}) {
    const M6 t = rotated(c, r);
    for (int i = 0; i < 6; ++i) {
      for (int j = 0; j < 6; ++j) EXPECT_NEAR(t[i][j], c[i][j], tolerance) << "C" << i + 1 << j + 1;
    }
  }
  EXPECT_NEAR(c[1][1], c[0][0], tolerance);
  EXPECT_NEAR(c[1][2], c[0][2], tolerance);
  EXPECT_NEAR(c[4][4], c[3][3], tolerance);
  EXPECT_NEAR(c[1][3], -c[0][3], tolerance);
  EXPECT_NEAR(c[4][5], c[0][3], tolerance);
  EXPECT_NEAR(c[2][3], 0.0, tolerance);
  EXPECT_NEAR(c[5][5], 0.5 * (c[0][0] - c[0][1]), tolerance);
}

class TrigonalStrain : public EnergyTest {
 protected:
  void SetUp() override { dir_ = std::make_unique<testsupport::ScratchDir>("trigonal_strain"); }
  void TearDown() override {
    dir_.reset();
    EnergyTest::TearDown();
  }

  // The strain block of the molecular matrix.
  M6 strain_block(const FArray<double, 2>& h) const {
    M6 s{};
    for (int i = 0; i < 6; ++i) {
      for (int j = 0; j < 6; ++j) s[i][j] = h(nm + 1 + i, nm + 1 + j);
    }
    return s;
  }

  // Relaxed-ion stiffness (GPa) from a molecular matrix, as the properties print it.
  M6 relaxed(FArray<double, 2>& h) const {
    FTable<double, 6, 6> c;
    RelaxationCorrection correction;  // the internal-relaxation part, not checked here
    relaxed_stiffness(h.view(), nvar, true, c, correction);
    M6 out{};
    for (int i = 0; i < 6; ++i) {
      for (int j = 0; j < 6; ++j) out[i][j] = c(i + 1, j + 1);
    }
    return out;
  }

  // Energy with the cell and every site under the symmetric strain ε.
  double energy_under(const M3& e) {
    auto x = zero();
    x[static_cast<std::size_t>(nm)] = e[0][0];
    x[static_cast<std::size_t>(nm + 1)] = e[1][1];
    x[static_cast<std::size_t>(nm + 2)] = e[2][2];
    x[static_cast<std::size_t>(nm + 3)] = 2.0 * e[1][2];
    x[static_cast<std::size_t>(nm + 4)] = 2.0 * e[0][2];
    x[static_cast<std::size_t>(nm + 5)] = 2.0 * e[0][1];
    const double v = energy_at(x);
    place(zero());
    return v;
  }

  std::unique_ptr<testsupport::ScratchDir> dir_;
};

M3 conjugated(const M3& e, const M3& r) {
  M3 out{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) out[i][j] += r[i][a] * e[a][b] * r[j][b];
      }
    }
  }
  return out;
}

TEST_F(TrigonalStrain, CutOffsOfTheCasesLieWhereTheyShould) {
  EXPECT_LT(closest_to_cutoff(quartz(kCloseCutoff)), 0.01);
  EXPECT_GT(closest_to_cutoff(quartz(kClearCutoff)), 0.03);
}

// The energy of the strained crystal is the same under ε and RεRᵀ for the symmetry operations,
// with strains large enough to carry pairs across the cut-off; a turn that is not a symmetry
// (90° about z) changes it.
TEST_F(TrigonalStrain, StrainEnergyIsInvariantUnderThePointOperations) {
  for (double cutoff : {kCloseCutoff, kClearCutoff}) {
    SCOPED_TRACE(cutoff);
    load(quartz(cutoff));
    const M3 e = {{{0.006, 0.002, -0.003}, {0.002, -0.004, 0.005}, {-0.003, 0.005, 0.007}}};
    const double e0 = energy_under(e);
    ASSERT_NE(e0, 0.0);
    for (const M3& r : {about_z(120.0), about_z(240.0), kTwofoldX}) {
      // The directives give the sites to ten digits: the structure is symmetric to about 1e-10.
      EXPECT_NEAR(energy_under(conjugated(e, r)), e0, 1e-9 * std::fabs(e0));
    }
    EXPECT_GT(std::fabs(energy_under(conjugated(e, about_z(90.0))) - e0), 1e-6 * std::fabs(e0));
    testsupport::reset_kalmort();
  }
}

// The analytic strain block equals second differences of the energy and has the symmetry, and
// so have the relaxed-ion constants formed from the whole matrix with the first ion pinned.
TEST_F(TrigonalStrain, AnalyticStrainDerivativesAndRelaxedConstantsKeepTheSymmetry) {
  for (double cutoff : {kCloseCutoff, kClearCutoff}) {
    SCOPED_TRACE(cutoff);
    load(quartz(cutoff));
    clsymm.symm_run = shared::kTrue;
    evaluate(2, 2);
    FArray<double, 2> analytic = fcm;
    const M6 h = strain_block(analytic);
    const double scale = largest(h);
    ASSERT_GT(std::fabs(grad(nm + 1)), 0.1 * scale);  // far from equilibrium
    expect_trigonal(h, 1e-9 * scale);
    for (int i = 0; i < 6; ++i) {
      for (int j = i; j < 6; ++j) {
        EXPECT_NEAR(h[i][j], 0.5 * energy_second_derivative(nm + 1 + i, nm + 1 + j), 1e-6 * scale)
            << "strains " << i + 1 << " " << j + 1;
      }
    }
    const M6 c = relaxed(analytic);
    EXPECT_GT(std::fabs(c[0][3]), 1.0);  // the trigonal coupling C14 is there to be tested
    expect_trigonal(c, 1e-7 * largest(c));
    testsupport::reset_kalmort();
  }
}

// Differences of gradients over steps of 0.001 in strain (the numerical matrix of the final
// properties): the gradient at a strained cell is taken for a strain applied on top of it, so
// the strain block is the analytic one plus Σ_k g_k · Voigt_k(½(E_a E_b + E_b E_a)), symmetric
// whenever the stress is; the relaxed constants keep the symmetry. The cut-off must lie clear
// of every pair: a step moves a 10 Å separation by up to 0.02 Å, and a pair crossing a plain
// cut-off between the displaced evaluations puts its jump in the gradient, over the step, into
// the matrix (at 2.1·a, with pairs 0.006 Å from the cut-off, that breaks the symmetry by ~0.1 GPa).
TEST_F(TrigonalStrain, NumericalMatrixIsTheAnalyticOnePlusTheStressTerm) {
  load(quartz(kClearCutoff));
  clsymm.symm_run = shared::kTrue;
  evaluate(2, 2);
  const M6 h = strain_block(fcm);
  double g[6];
  for (int k = 0; k < 6; ++k) g[k] = grad(nm + 1 + k);
  // Unit strain matrices of the six variables.
  M3 unit[6]{};
  for (int a = 0; a < 6; ++a) {
    const int i = kPair[a][0], j = kPair[a][1];
    unit[a][i][j] = unit[a][j][i] = i == j ? 1.0 : 0.5;
  }

  FArray<double, 1> gmol(nvar), gsite(lsite), wk6n(6 * lsite), wkn1(lsite), wkn2(lsite), wkl(lsix), wkn3(lsite);
  FArray<double, 2> hmol(nvar, nvar), gdiff(nvar, 9), symms(nvar, 1);
  testsupport::stage().itcntl.order = 3;
  frcdif(list2.view(), list3.view(), list4.view(), gmol.view(), hmol.view(), gsite.view(), wk6n.view(), wkn1.view(),
         wkn2.view(), wkl.view(), wkn3.view(), gdiff.view(), symms.view(), 3, lsite, nvar, lsix,
         request(3, 2, kShortRangeOnly, shared::kFalse, shared::kTrue));
  const M6 numerical = strain_block(hmol);
  const double scale = largest(h);
  for (int a = 0; a < 6; ++a) {
    for (int b = 0; b < 6; ++b) {
      double stress_term = 0.0;
      for (int k = 0; k < 6; ++k) {
        const int i = kPair[k][0], j = kPair[k][1];
        double m = 0.0;
        for (int l = 0; l < 3; ++l) m += 0.5 * (unit[a][i][l] * unit[b][l][j] + unit[b][i][l] * unit[a][l][j]);
        stress_term += g[k] * (i == j ? m : 2.0 * m);
      }
      EXPECT_NEAR(numerical[a][b], h[a][b] + stress_term, 1e-6 * scale) << "strains " << a + 1 << " " << b + 1;
    }
  }
  expect_trigonal(numerical, 1e-6 * scale);
  const M6 c = relaxed(hmol);
  expect_trigonal(c, 1e-6 * largest(c));
}

}  // namespace
