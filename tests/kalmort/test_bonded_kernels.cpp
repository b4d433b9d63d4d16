// The bond-angle and torsion kernels: reduced distance derivatives against differences of the
// energy, the near-limit series joining the direct formulas, the guards, closed forms, the
// torsion angle against its cross-product definition and the Chebyshev energies.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bonded/bonded_blocks.hpp"
#include "bonded/bonded_energy.hpp"
#include "bonded/three_body_kernel.hpp"
#include "bonded/torsion_kernel.hpp"
#include "crystal/basis_blocks.hpp"
#include "crystal/bond_tables.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "crystal/species_blocks.hpp"
#include "farray.hpp"
#include "input/input_blocks.hpp"
#include "potentials/potential_blocks.hpp"
#include "relaxation/stage_blocks.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "support/kalmort_run.hpp"
#include "support/side_by_side.hpp"

namespace {

using namespace kalmort;
using namespace kalmort::angle_form;

constexpr double kPi = 3.141592653589793;
constexpr double kDeg = kPi / 180.0;

// ---------------------------------------------------------------------------------------------
// Bond angles.

struct AngleForm {
  const char* name;
  int form;
  double k3, theta0_degrees, extra1 = 0.0, extra2 = 0.0;
};

// One of every form (K3 and the extra parameters in internal units), index 1.
const AngleForm kForms[] = {
    {"BOHA", kBoha, 0.7, 104.5},
    {"TRID", kTrid, 2.3, 0.0},
    {"MOLD", kMold, 0.9, 109.0, 0.8, 1.3},
    {"QART", kQart, 0.6, 120.0},
    {"SIXT", kSixt, 0.8, 100.0},
    {"BOHZ", kBohz, 0.5, 180.0},
    {"KUMA", kKuma, 0.4, 100.0, 1.0, 3.0},
    {"KUMA 90", kKuma, 0.4, 90.0, 1.1, 2.5},
    {"KUMA 180", kKuma, 0.4, 180.0, 0.9, 4.0},
};

struct AngleResult {
  double v = 0.0, theta = 0.0;
  double ed1[3] = {};
  double ed2[6] = {};
  int istat = 0;
};

class AngleKernel : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::reset_kalmort(); }
  void TearDown() override { testsupport::reset_kalmort(); }

  void use(const AngleForm& f) {
    form_ = f;
    BondAngleConstants& constants = testsupport::model().bond_angle_constants;
    constants.form(1) = f.form;
    constants.k3(1) = f.k3;
    constants.theta0(1) = f.theta0_degrees * kDeg;
    constants.rho(1, 1) = f.extra1;
    constants.rho(2, 1) = f.extra2;
  }

  // One term with distances r1 = RIJ, r2 = RIK, r3 = RJK; ETERM and the derivative outputs
  // start from a marker so that untouched outputs show.
  AngleResult eval(double r1, double r2, double r3, int order) const {
    FArray<double, 2> rd(3, 1);
    rd(1, 1) = r1;
    rd(2, 1) = r2;
    rd(3, 1) = r3;
    FArray<double, 1> e(1);
    FArray<double, 2> d1(3, 1), d2(6, 1);
    e(1) = 12345.0;
    d1.fill(12345.0);
    d2.fill(12345.0);
    AngleResult r;
    r.theta = -1.0;
    thbsca(testsupport::model().bond_angle_constants, rd.view(), form_.theta0_degrees * kDeg, 1, r.theta, e.view(),
           d1.view(), d2.view(), order, 1, r.istat);
    r.v = e(1);
    for (int k = 0; k < 3; ++k) r.ed1[k] = d1(k + 1, 1);
    for (int k = 0; k < 6; ++k) r.ed2[k] = d2(k + 1, 1);
    return r;
  }

  AngleForm form_{};
};

// The third side of a triangle with sides r1, r2 at angle theta.
double third_side(double r1, double r2, double theta) {
  return std::sqrt(r1 * r1 + r2 * r2 - 2.0 * r1 * r2 * std::cos(theta));
}
double third_side_for_cosine(double r1, double r2, double c) { return std::sqrt(r1 * r1 + r2 * r2 - 2.0 * r1 * r2 * c); }

// Five-point central difference of f at x with step h.
template <typename F>
double difference(F f, double x, double h) {
  return (-f(x + 2 * h) + 8 * f(x + h) - 8 * f(x - h) + f(x - 2 * h)) / (12 * h);
}

constexpr int kPacked[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};

// ED1(k)·r_k = ∂V/∂r_k and ED2(a,b)·r_a = ∂ED1(b)/∂r_a, for every form at both derivative
// orders, on angles across the whole range, on both sides of the series switches at cos θ =
// ±0.98 and just inside the 0.999 guards.
TEST_F(AngleKernel, ReducedDerivativesMatchDifferencesOfTheEnergy) {
  std::vector<double> cosines = {std::cos(25 * kDeg), std::cos(60 * kDeg), std::cos(95 * kDeg),
                                 std::cos(130 * kDeg), std::cos(160 * kDeg), -0.979, -0.981, -0.99,
                                 -0.998, 0.979, 0.981, 0.99, 0.998};
  for (const AngleForm& f : kForms) {
    use(f);
    for (double c : cosines) {
      // Forms guarded at +0.999 only still meet no guard below it; BOHA and MOLD refuse both ends.
      SCOPED_TRACE(testing::Message() << f.name << " cos " << c);
      const double r[3] = {1.3, 0.8, third_side_for_cosine(1.3, 0.8, c)};
      // Steps small against the distance of θ from 0 or π, where the energy bends fastest.
      const double step = 2e-5 * std::min(1.0, 25.0 * (1.0 - c * c));
      for (int order : {1, 2}) {
        const AngleResult at = eval(r[0], r[1], r[2], order);
        ASSERT_EQ(at.istat, 1);
        double scale = std::fabs(at.v);
        for (int k = 0; k < 3; ++k) scale = std::max(scale, std::fabs(at.ed1[k] * r[k]));
        for (int k = 0; k < 3; ++k) {
          auto v_of = [&](double x) {
            double q[3] = {r[0], r[1], r[2]};
            q[k] = x;
            return eval(q[0], q[1], q[2], 0).v;
          };
          EXPECT_NEAR(at.ed1[k] * r[k], difference(v_of, r[k], step * r[k]), 1e-8 * scale) << "ED1 " << k + 1;
        }
        if (order < 2) {
          for (double x : at.ed2) EXPECT_EQ(x, 12345.0);  // order 1 leaves ED2 alone
          continue;
        }
        double scale2 = 0.0;
        for (int a = 0; a < 3; ++a) {
          for (int b = 0; b < 3; ++b) scale2 = std::max(scale2, std::fabs(at.ed2[kPacked[a][b]] * r[a] * r[b]));
        }
        scale2 = std::max(scale2, scale);
        for (int a = 0; a < 3; ++a) {
          for (int b = 0; b < 3; ++b) {
            auto ed1_of = [&](double x) {
              double q[3] = {r[0], r[1], r[2]};
              q[a] = x;
              return eval(q[0], q[1], q[2], 1).ed1[b];
            };
            EXPECT_NEAR(at.ed2[kPacked[a][b]] * r[a] * r[b], difference(ed1_of, r[a], step * r[a]) * r[b],
                        1e-7 * scale2)
                << "ED2 " << a + 1 << b + 1;
          }
        }
      }
    }
  }
}

// E1 = dV/dc and E2 = d²V/dc² read back from ED1(3) = −E1/(r1 r2) and ED2(3,3) = E2/(r1 r2)².
// Where the near-limit series take over from the direct formulas, both sides agree.
TEST_F(AngleKernel, SeriesJoinTheDirectFormulasAtTheSwitch) {
  struct Case {
    int form_row;
    double c;
  } cases[] = {{5, -0.98}, {3, -0.98}, {4, -0.98}, {4, 0.98}};
  const double r1 = 1.1, r2 = 0.9;
  for (const Case& cs : cases) {
    const AngleForm& f = kForms[cs.form_row];
    use(f);
    SCOPED_TRACE(testing::Message() << f.name << " at cos " << cs.c);
    double e1[2], e2[2];
    for (int side = 0; side < 2; ++side) {
      const double c = cs.c + (side == 0 ? -2e-13 : 2e-13);
      const AngleResult at = eval(r1, r2, third_side_for_cosine(r1, r2, c), 2);
      ASSERT_EQ(at.istat, 1);
      e1[side] = -at.ed1[2] * r1 * r2;
      e2[side] = at.ed2[5] * (r1 * r2) * (r1 * r2);
    }
    EXPECT_NEAR(e1[0], e1[1], 1e-10 * std::fabs(e1[0]));
    EXPECT_NEAR(e2[0], e2[1], 1e-10 * std::fabs(e2[0]));
  }
}

TEST_F(AngleKernel, ClosedForms) {
  // BOHA at its equilibrium angle: no energy, no force.
  use({"BOHA", kBoha, 0.7, 90.0});
  AngleResult at = eval(1.0, 1.0, std::sqrt(2.0), 1);
  EXPECT_NEAR(at.v, 0.0, 1e-30);
  for (double x : at.ed1) EXPECT_NEAR(x, 0.0, 1e-15);
  at = eval(1.0, 1.0, std::sqrt(2.0), 0);
  EXPECT_NEAR(at.theta, kPi / 2, 1e-15);

  // TRID on an equilateral triangle of side r: K3 (1 + 3/8)/r⁹.
  use(kForms[1]);
  for (double r : {0.7, 1.0, 1.9}) EXPECT_NEAR(eval(r, r, r, 0).v, 2.3 * 11.0 / 8.0 / std::pow(r, 9), 1e-13 * 2.3 / std::pow(r, 9));
  // And the triple-dipole form itself on a scalene triangle.
  {
    const double a = 1.1, b = 0.9, d = 1.5;
    const double ci = (a * a + b * b - d * d) / (2 * a * b), cj = (a * a + d * d - b * b) / (2 * a * d),
                 ck = (b * b + d * d - a * a) / (2 * b * d);
    EXPECT_NEAR(eval(a, b, d, 0).v, 2.3 * (1 + 3 * ci * cj * ck) / std::pow(a * b * d, 3), 1e-13);
  }

  // BOHZ exactly linear: V = 0, E1 = K3, E2 = K3/3, accepted.
  use(kForms[5]);
  at = eval(1.0, 1.2, 2.2, 2);
  EXPECT_EQ(at.istat, 1);
  EXPECT_NEAR(at.v, 0.0, 1e-15);
  EXPECT_NEAR(-at.ed1[2] * 1.0 * 1.2, 0.5, 1e-14);
  EXPECT_NEAR(at.ed2[5] * (1.2 * 1.2), 0.5 / 3.0, 1e-14);

  // SIXT at 0 and π: finite E1 and E2, accepted.
  use(kForms[4]);
  for (const double r3 : {2.2, 0.2}) {
    at = eval(1.0, 1.2, r3, 2);
    EXPECT_EQ(at.istat, 1);
    for (double x : at.ed1) EXPECT_TRUE(std::isfinite(x));
    for (double x : at.ed2) EXPECT_TRUE(std::isfinite(x));
  }

  // MOLD: the distance factor reaches ED1(1), ED1(2) (−ρ V/r) but not ED1(3).
  use(kForms[2]);
  {
    const double r1 = 1.2, r2 = 0.9, r3 = third_side(r1, r2, 80 * kDeg);
    at = eval(r1, r2, r3, 1);
    const double p = 1.0 / (r1 * r2);
    const double c = std::cos(80 * kDeg);
    const double e1 = -at.ed1[2] / p;  // ED1(3) = −p E1
    EXPECT_NEAR(at.ed1[0], (p - c / (r1 * r1)) * e1 - 0.8 * at.v / r1, 1e-13);
    EXPECT_NEAR(at.ed1[1], (p - c / (r2 * r2)) * e1 - 1.3 * at.v / r2, 1e-13);
  }
}

// The sixth-degree polynomial: V is recovered from the kernel's energies at seven angles and its
// conditions checked on the recovered coefficients.
TEST_F(AngleKernel, SixthDegreeFormMeetsItsConditions) {
  for (double t0deg : {60.0, 100.0, 150.0}) {
    SCOPED_TRACE(t0deg);
    const double k3 = 0.8, t0 = t0deg * kDeg;
    use({"SIXT", kSixt, k3, t0deg});
    // V(θ) = Σ a_j θ^j, j = 0..6, from seven angles (Gauss elimination with pivoting).
    const int n = 7;
    double m[7][8];
    for (int i = 0; i < n; ++i) {
      const double th = 0.2 + i * (kPi - 0.4) / (n - 1);
      double p = 1.0;
      for (int j = 0; j < n; ++j) {
        m[i][j] = p;
        p *= th;
      }
      m[i][n] = eval(1.0, 1.0, third_side(1.0, 1.0, th), 0).v;
    }
    for (int col = 0; col < n; ++col) {
      int piv = col;
      for (int i = col + 1; i < n; ++i) {
        if (std::fabs(m[i][col]) > std::fabs(m[piv][col])) piv = i;
      }
      for (int j = 0; j <= n; ++j) std::swap(m[col][j], m[piv][j]);
      for (int i = 0; i < n; ++i) {
        if (i == col) continue;
        const double f = m[i][col] / m[col][col];
        for (int j = col; j <= n; ++j) m[i][j] -= f * m[col][j];
      }
    }
    double a[7];
    for (int j = 0; j < n; ++j) a[j] = m[j][n] / m[j][j];
    auto deriv = [&](int order, double th) {
      double s = 0.0;
      for (int j = order; j < n; ++j) {
        double f = 1.0;
        for (int q = 0; q < order; ++q) f *= j - q;
        s += a[j] * f * std::pow(th, j - order);
      }
      return s;
    };
    const double tol = 1e-7 * k3;
    EXPECT_NEAR(deriv(0, t0), 0.0, tol);
    EXPECT_NEAR(deriv(1, t0), 0.0, tol);
    EXPECT_NEAR(deriv(2, t0), k3, tol);
    EXPECT_NEAR(deriv(1, 0.0), 0.0, tol);
    EXPECT_NEAR(deriv(3, 0.0), 0.0, tol);
    EXPECT_NEAR(deriv(1, kPi), 0.0, tol);
    EXPECT_NEAR(deriv(3, kPi), 0.0, 10 * tol);
  }
}

// The refused bands, per form and order: what is written and the status.
TEST_F(AngleKernel, GuardsPerFormAndOrder) {
  struct Case {
    int form_row;
    double c;
    int order;
    int istat;
    bool energy_written;
  } cases[] = {
      // BOHA, MOLD: both ends; the listing (order 0) still gets the energy and the angle.
      {0, -0.9995, 0, 2, true}, {0, 0.9995, 0, 2, true}, {0, -0.9995, 1, 2, false}, {0, 0.9995, 2, 2, false},
      {2, -0.9995, 0, 2, true}, {2, 0.9995, 1, 2, false},
      // QART, BOHZ, KUMA: only the small angles, only with derivatives.
      {3, 0.9995, 0, 1, true}, {3, 0.9995, 1, 2, false}, {3, -0.9995, 2, 1, true},
      {5, 0.9995, 0, 1, true}, {5, 0.9995, 2, 2, false}, {5, -0.9995, 1, 1, true},
      {6, 0.9995, 0, 1, true}, {6, 0.9995, 1, 2, false}, {6, -0.9995, 2, 1, true},
      // KUMA exactly straight: a cusp unless sin 2θ0 = 0.
      {6, -1.0, 0, 1, true}, {6, -1.0, 1, 2, false}, {7, -1.0, 2, 1, true}, {8, -1.0, 2, 1, true},
      // SIXT and TRID: no guard.
      {4, 0.9995, 2, 1, true}, {4, -0.9995, 2, 1, true}, {1, 0.9995, 2, 1, true}, {1, -1.0, 2, 1, true},
  };
  for (const Case& cs : cases) {
    use(kForms[cs.form_row]);
    SCOPED_TRACE(testing::Message() << kForms[cs.form_row].name << " cos " << cs.c << " order " << cs.order);
    // Sides 1, 1.5, 2.5 make an exactly straight angle.
    const double r1 = 1.0, r2 = 1.5;
    const double r3 = cs.c == -1.0 ? r1 + r2 : third_side_for_cosine(r1, r2, cs.c);
    const AngleResult at = eval(r1, r2, r3, cs.order);
    EXPECT_EQ(at.istat, cs.istat);
    EXPECT_EQ(at.v != 12345.0, cs.energy_written);
    if (cs.energy_written) {
      EXPECT_TRUE(std::isfinite(at.v));
      if (cs.order >= 1) {
        for (double x : at.ed1) EXPECT_TRUE(std::isfinite(x));
      }
    } else {
      for (double x : at.ed1) EXPECT_EQ(x, 12345.0);
    }
    if (cs.order == 0) {
      EXPECT_NEAR(at.theta, std::acos(std::max(-1.0, cs.c)), 1e-6);
    }
  }
}

TEST_F(AngleKernel, IndexWithoutFormAndEmptyCalls) {
  use({"none", 0, 1.0, 100.0});
  AngleResult at = eval(1.0, 1.0, 1.0, 2);
  EXPECT_EQ(at.istat, 1);
  EXPECT_EQ(at.v, 0.0);
  for (double x : at.ed1) EXPECT_EQ(x, 0.0);
  for (double x : at.ed2) EXPECT_EQ(x, 0.0);
  use(kForms[0]);
  at = eval(1.0, 1.0, 1.0, -1);
  EXPECT_EQ(at.istat, 1);
  EXPECT_EQ(at.v, 12345.0);
}

// ---------------------------------------------------------------------------------------------
// Torsions.

using P3 = std::array<double, 3>;
P3 sub(const P3& a, const P3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
P3 cross(const P3& a, const P3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const P3& a, const P3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// cos φ of the chain K–I–J–L from its definition.
double torsion_cosine(const P3& i, const P3& j, const P3& k, const P3& l) {
  const P3 b1 = sub(i, k), b2 = sub(j, i), b3 = sub(l, j);
  const P3 n1 = cross(b1, b2), n2 = cross(b2, b3);
  return dot(n1, n2) / std::sqrt(dot(n1, n1) * dot(n2, n2));
}

// Positions of I, J, K, L with the six distances RIJ, RIK, RJL, RJK, RIL, RKL.
std::array<P3, 4> from_distances(const double d[6]) {
  const double rij = d[0], rik = d[1], rjl = d[2], rjk = d[3], ril = d[4], rkl = d[5];
  const P3 i = {0, 0, 0}, j = {rij, 0, 0};
  const double kx = (rik * rik - rjk * rjk + rij * rij) / (2 * rij);
  const double ky = std::sqrt(rik * rik - kx * kx);
  const double lx = (ril * ril - rjl * rjl + rij * rij) / (2 * rij);
  const double ly = (ril * ril - rkl * rkl + kx * kx + ky * ky - 2 * lx * kx) / (2 * ky);
  const double lz = std::sqrt(ril * ril - lx * lx - ly * ly);
  return {i, j, P3{kx, ky, 0.0}, P3{lx, ly, lz}};
}

struct TorsionResult {
  double cosphi = 0.0, v = 0.0;
  double ed1[6] = {};
  double ed2[21] = {};
};

TorsionResult torsion(const std::array<P3, 4>& x, double k4, double s, int n, int order) {
  FArray<double, 2> r1(kBondedBlock, 18), ed1(kBondedBlock, 6), ed2(kBondedBlock, 21);
  FArray<double, 1> kk(kBondedBlock), ss(kBondedBlock), c(kBondedBlock), e(kBondedBlock);
  const int pair[6][2] = {{0, 1}, {0, 2}, {1, 3}, {1, 2}, {0, 3}, {2, 3}};
  for (int p = 0; p < 6; ++p) {
    for (int q = 0; q < 3; ++q) r1(1, 3 * p + q + 1) = x[pair[p][1]][q] - x[pair[p][0]][q];
  }
  kk(1) = k4;
  ss(1) = s;
  torsca(r1.view(), kk.view(), ss.view(), n, c.view(), e.view(), ed1.view(), ed2.view(), 1, order);
  TorsionResult t;
  t.cosphi = c(1);
  t.v = e(1);
  for (int p = 0; p < 6; ++p) t.ed1[p] = ed1(1, p + 1);
  for (int k = 0; k < 21; ++k) t.ed2[k] = ed2(1, k + 1);
  return t;
}

class TorsionKernel : public ::testing::Test {
 protected:
  // The torsion driver walks every periodicity whose record range (ifirst, ilast) is set: a
  // range left by an earlier TORS section would send it past the list a test builds.
  void SetUp() override {
    testsupport::reset_kalmort();
    testsupport::model().torsion_constants.ifirst.fill(0);
    testsupport::model().torsion_constants.ilast.fill(0);
  }
  void TearDown() override { testsupport::reset_kalmort(); }
};

TEST_F(TorsionKernel, CosineMatchesCrossProductDefinition) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-1.5, 1.5);
  for (int trial = 0; trial < 200; ++trial) {
    std::array<P3, 4> x;
    for (auto& p : x) p = {u(gen), u(gen), u(gen)};
    const double expected = torsion_cosine(x[0], x[1], x[2], x[3]);
    // A random chain rarely has a bond angle beyond the near-linear limit; skip those.
    const P3 ij = sub(x[1], x[0]), ik = sub(x[2], x[0]), jl = sub(x[3], x[1]);
    const double ci = dot(ij, ik) / std::sqrt(dot(ij, ij) * dot(ik, ik));
    const double cj = -dot(ij, jl) / std::sqrt(dot(ij, ij) * dot(jl, jl));
    if (std::fabs(ci) > 0.999 || std::fabs(cj) > 0.999) continue;
    EXPECT_NEAR(torsion(x, 1.0, 1.0, 1, 0).cosphi, expected, 1e-12) << trial;
  }
}

// V = K4 (1 − S cos Nφ) with φ from its definition, N up to 12, both signs of S.
TEST_F(TorsionKernel, ChebyshevEnergiesAreCosNPhi) {
  const std::array<P3, 4> x = {P3{0, 0, 0}, P3{1.4, 0.1, -0.2}, P3{-0.3, 1.1, 0.2}, P3{1.9, -0.6, 0.9}};
  const double phi = std::acos(torsion_cosine(x[0], x[1], x[2], x[3]));
  for (int n = 1; n <= 12; ++n) {
    for (double s : {1.0, -1.0}) {
      EXPECT_NEAR(torsion(x, 0.3, s, n, 0).v, 0.3 * (1.0 - s * std::cos(n * phi)), 1e-13) << n << " " << s;
    }
  }
  // Planar cis and trans chains: cos φ = ±1 exactly, finite energies and derivatives.
  const std::array<P3, 4> cis = {P3{0, 0, 0}, P3{1.5, 0, 0}, P3{-0.2, 1.0, 0}, P3{1.7, 1.0, 0}};
  const std::array<P3, 4> trans = {P3{0, 0, 0}, P3{1.5, 0, 0}, P3{-0.2, 1.0, 0}, P3{1.7, -1.0, 0}};
  for (const auto& x2 : {cis, trans}) {
    const TorsionResult t = torsion(x2, 0.3, 1.0, 3, 2);
    EXPECT_NEAR(std::fabs(t.cosphi), 1.0, 1e-15);
    EXPECT_LE(std::fabs(t.cosphi), 1.0);
    for (double d : t.ed1) EXPECT_TRUE(std::isfinite(d));
    for (double d : t.ed2) EXPECT_TRUE(std::isfinite(d));
  }
}

// ED1(p)·r_p = ∂V/∂r_p and ED2(p,q)·r_q = ∂ED1(p)/∂r_q, the geometry rebuilt from the six
// distances for each step.
TEST_F(TorsionKernel, ReducedDerivativesMatchDifferences) {
  // Chains K–I–J–L with I at the origin and J on x: K in the xy plane, L turned by φ about x.
  auto chain = [](double phi_degrees) {
    const double phi = phi_degrees * kDeg;
    const std::array<P3, 4> x = {P3{0, 0, 0}, P3{1.5, 0, 0}, P3{-0.4, 1.05, 0},
                                 P3{1.5 + 0.45, 1.1 * std::cos(phi), 1.1 * std::sin(phi)}};
    const int pair[6][2] = {{0, 1}, {0, 2}, {1, 3}, {1, 2}, {0, 3}, {2, 3}};
    std::array<double, 6> d{};
    for (int p = 0; p < 6; ++p) {
      const P3 v = sub(x[pair[p][1]], x[pair[p][0]]);
      d[p] = std::sqrt(dot(v, v));
    }
    return d;
  };
  struct Case {
    std::array<double, 6> dd;
    double s;
    int n;
  } cases[] = {
      {chain(70.0), 1.0, 1},
      {chain(110.0), -1.0, 3},
      {chain(20.0), 1.0, 2},   // near cis
      {chain(170.0), -1.0, 5},  // near trans
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(testing::Message() << "N " << cs.n);
    const double* dist = cs.dd.data();
    const TorsionResult at = torsion(from_distances(dist), 0.7, cs.s, cs.n, 2);
    double scale = std::fabs(at.v);
    for (int p = 0; p < 6; ++p) scale = std::max(scale, std::fabs(at.ed1[p] * dist[p]));
    for (int p = 0; p < 6; ++p) {
      auto v_of = [&](double x) {
        double q[6];
        std::copy(dist, dist + 6, q);
        q[p] = x;
        return torsion(from_distances(q), 0.7, cs.s, cs.n, 0).v;
      };
      EXPECT_NEAR(at.ed1[p] * dist[p], difference(v_of, dist[p], 1e-4), 1e-8 * scale) << "ED1 " << p + 1;
      for (int q = 0; q < 6; ++q) {
        auto ed1_of = [&](double x) {
          double w[6];
          std::copy(dist, dist + 6, w);
          w[q] = x;
          return torsion(from_distances(w), 0.7, cs.s, cs.n, 1).ed1[p];
        };
        EXPECT_NEAR(at.ed2[KBOND[p][q] - 1] * dist[q] * dist[p],
                    difference(ed1_of, dist[q], 1e-4) * dist[p], 1e-7 * scale)
            << "ED2 " << p + 1 << q + 1;
      }
    }
  }
}

// A bond angle beyond the near-linear limit: the torsion is undefined, cos φ = 0, the energy is
// K4 (1 − S T_N(0)) and nothing moves it.
TEST_F(TorsionKernel, NearLinearBondAngleFreezesTheTerm) {
  const double t = 178.5 * kDeg;  // angle K–I–J
  const std::array<P3, 4> x = {P3{0, 0, 0}, P3{1.5, 0, 0}, P3{1.2 * std::cos(t), 1.2 * std::sin(t), 0},
                               P3{1.9, 0.5, 0.8}};
  for (int n : {1, 2, 3, 4}) {
    const TorsionResult r = torsion(x, 0.4, -1.0, n, 2);
    EXPECT_EQ(r.cosphi, 0.0);
    EXPECT_NEAR(r.v, 0.4 * (1.0 + std::cos(n * kPi / 2)), 1e-15) << n;
    for (double d : r.ed1) EXPECT_EQ(d, 0.0);
    for (double d : r.ed2) EXPECT_EQ(d, 0.0);
  }
}

TEST_F(TorsionKernel, BlockOfSixtyFiveTermsStops) {
  FArray<double, 2> r1(65, 18), ed1(65, 6), ed2(65, 21);
  FArray<double, 1> k(65), s(65), c(65), e(65), de(65), d2e(65);
  auto run = testsupport::capture("", [&] {
    torsca(r1.view(), k.view(), s.view(), 1, c.view(), e.view(), ed1.view(), ed2.view(), 65, 2);
  });
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, " ERROR - ARRAY T4 TOO SMALL IN TORSCA\n");
  run = testsupport::capture("", [&] {
    torsen(c.view(), k.view(), s.view(), 1, e.view(), de.view(), d2e.view(), 65, 2);
  });
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.output, " ERROR - ARRAY T4 TOO SMALL IN TORSEN\n");
}

// Sixty-five torsion terms of period 2 over the four atoms ORDER names (a permutation of 1..4),
// each with its fourth atom moved by a different translation along c, in a cubic cell of edge 4
// whose atoms are placed here; returns the list and sets EXPECTED to their summed energy.
const P3 kTorsionAtoms[4] = {P3{0.1, 0.2, 0.3}, P3{1.5, 0.3, 0.2}, P3{-0.3, 1.2, 0.1}, P3{1.8, 0.9, 1.0}};

FArray<int, 2> sixty_five_torsions(const std::array<int, 4>& order, double& expected) {
  testsupport::model().basis_atoms = 4;
  for (int a = 1; a <= 4; ++a) {
    for (int c = 0; c < 3; ++c) {
      testsupport::model().atom_records(a).position[static_cast<std::size_t>(c)] = kTorsionAtoms[a - 1][static_cast<std::size_t>(c)];
    }
  }
  for (int k = 1; k <= 3; ++k) {
    for (int c = 1; c <= 3; ++c) testsupport::model().lattice.vectors(c, k) = c == k ? 4.0 : 0.0;
  }
  TorsionConstants& constants = testsupport::model().torsion_constants;
  constants.k4(1) = 0.25;
  constants.s(1) = 1.0;
  constants.n(1) = 2;
  constants.ifirst(2) = 1;
  constants.ilast(2) = 65;
  FArray<int, 2> list(14, 65);
  expected = 0.0;
  for (int r = 1; r <= 65; ++r) {
    const int t3 = r - 33;
    const int rec[14] = {order[0], order[1], order[2], order[3], 0, 0, 0, 0, 0, 0, 0, 0, t3, 1};
    for (int w = 1; w <= 14; ++w) list(w, r) = rec[w - 1];
    P3 x[4];
    for (int q = 0; q < 4; ++q) x[q] = kTorsionAtoms[order[static_cast<std::size_t>(q)] - 1];
    x[3][2] += 4.0 * t3;
    expected += 0.25 * (1.0 - std::cos(2.0 * std::acos(torsion_cosine(x[0], x[1], x[2], x[3]))));
  }
  return list;
}

// The torsion driver takes a periodicity group of 65 terms in two blocks of 64 and 1, and the
// energy is the sum of the terms.
std::vector<int> block_sizes;
void record_block(const BondedBlock&, const Crystal&, FView<double, 2>, FView<double, 1>, int,
                  FView<double, 2>, FView<double, 2>, FView<double, 2>, int, int nterms) {
  block_sizes.push_back(nterms);
}

TEST_F(TorsionKernel, DriverTakesSixtyFiveTermsInBlocksOf64And1) {
  double expected = 0.0;
  FArray<int, 2> list = sixty_five_torsions({1, 2, 3, 4}, expected);
  testsupport::stage().itcntl.mode = 2;
  FArray<double, 1> d(3 * 4 + 6);
  FArray<double, 2> a(1, 1);
  double esum = 0.0;
  block_sizes.clear();
  testsupport::stage().itcntl.order = 1;
  const testsupport::RunCrystal run;
  const BondedMolecularMatrix not_lent;
  torvec(testsupport::model(), run.crystal, testsupport::stage_record(), not_lent, esum, d.view(), a.view(), 18,
         list.view(), 1, 1, record_block, record_block);
  EXPECT_EQ(block_sizes, (std::vector<int>{64, 1}));
  EXPECT_NEAR(esum, expected, 1e-12);
  // Order 0 calls no accumulator; MODE 2 calls both, the site part first.
  block_sizes.clear();
  torvec(testsupport::model(), run.crystal, testsupport::stage_record(), not_lent, esum, d.view(), a.view(), 18,
         list.view(), 0, 2, record_block, record_block);
  EXPECT_TRUE(block_sizes.empty());
  EXPECT_NEAR(esum, expected, 1e-12);
}

// Terms of a block whose atoms do not match their separations: the vector I→K that the driver
// formed must be the separation of the atoms the block names for I and K (neither is translated).
std::atomic<int> mismatched_terms{0};
void check_block_atoms(const BondedBlock& block, const Crystal& crystal, FView<double, 2>,
                       FView<double, 1>, int, FView<double, 2> r1, FView<double, 2>, FView<double, 2>,
                       int, int nterms) {
  for (int t = 1; t <= nterms; ++t) {
    const int i = block.atoms.atom(t, 1), k = block.atoms.atom(t, 3);
    for (int c = 1; c <= 3; ++c) {
      if (r1(t, 3 + c) != crystal.position(c, k) - crystal.position(c, i)) {
        ++mismatched_terms;
        break;
      }
    }
  }
}

TEST_F(TorsionKernel, TwoDriversSideBySideKeepTheirOwnTermsAndEnergies) {
  // Two torsion lists over the same atoms in different orders (so different angles), summed on
  // two threads at once, round after round: each sum must equal the one it gives alone, and every
  // block handed to the accumulators must hold its own driver's atoms.
  double expected_a = 0.0, expected_b = 0.0;
  FArray<int, 2> list_b = sixty_five_torsions({2, 4, 1, 3}, expected_b);
  FArray<int, 2> list_a = sixty_five_torsions({1, 2, 3, 4}, expected_a);
  ASSERT_GT(std::fabs(expected_a - expected_b), 1e-3);
  const testsupport::RunCrystal run;
  const BondedMolecularMatrix not_lent;
  struct Side {
    FArray<int, 2>& list;
    double alone = 0.0;
    int wrong = 0;
  };
  Side sides[2] = {{list_a}, {list_b}};
  auto sum = [&](Side& side) {
    FArray<double, 1> d(3 * 4 + 6);
    FArray<double, 2> a(1, 1);
    double esum = 0.0;
    torvec(testsupport::model(), run.crystal, testsupport::stage_record(), not_lent, esum, d.view(), a.view(), 18,
           side.list.view(), 1, 1, check_block_atoms, check_block_atoms);
    return esum;
  };
  mismatched_terms = 0;
  for (Side& side : sides) side.alone = sum(side);
  EXPECT_NEAR(sides[0].alone, expected_a, 1e-12);
  EXPECT_NEAR(sides[1].alone, expected_b, 1e-12);
  auto rounds = [&](Side& side) {
    for (int round = 0; round < 300; ++round) {
      if (sum(side) != side.alone) ++side.wrong;
    }
  };
  testsupport::on_two_threads(rounds, sides[0], sides[1]);
  EXPECT_EQ(sides[0].wrong, 0);
  EXPECT_EQ(sides[1].wrong, 0);
  EXPECT_EQ(mismatched_terms.load(), 0);
}

}  // namespace
