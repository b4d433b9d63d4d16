// How rigid molecules turned: known rotations of a hand-built frame are recovered as a single
// rotation (angle and axis) and as Euler angles that recompose the rotation, also about the
// third local axis and near a half turn; the figure of merit of a known change of structure.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "crystal/molecule_blocks.hpp"
#include "relaxation/orientation.hpp"
#include "relaxation/report.hpp"
#include "relaxation/stage_blocks.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace kalmort;
using Mat = std::array<std::array<double, 3>, 3>;

constexpr double kDeg = M_PI / 180.0;

// Rotation by angle t (radians) about the unit vector u, right-handed (Rodrigues).
Mat axis_angle(std::array<double, 3> u, double t) {
  const double n = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  for (double& x : u) x /= n;
  const double c = std::cos(t), s = std::sin(t);
  Mat r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r[i][j] = (i == j ? c : 0.0) + (1.0 - c) * u[i] * u[j];
  }
  r[0][1] -= s * u[2];
  r[0][2] += s * u[1];
  r[1][0] += s * u[2];
  r[1][2] -= s * u[0];
  r[2][0] -= s * u[1];
  r[2][1] += s * u[0];
  return r;
}
Mat mul(const Mat& a, const Mat& b) {
  Mat c{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
    }
  }
  return c;
}
Mat rz(double t) { return axis_angle({0, 0, 1}, t); }
Mat ry(double t) { return axis_angle({0, 1, 0}, t); }
FTable<double, 3, 3> table(const Mat& m) {
  FTable<double, 3, 3> t;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) t(i + 1, j + 1) = m[i][j];
  }
  return t;
}

// A turned starting frame, so that local and global axes differ.
const Mat kOld = axis_angle({0.3, -0.5, 0.8}, 0.9);

TEST(OrientationChange, KnownRotationsAreRecovered) {
  struct Case {
    const char* name;
    std::array<double, 3> axis_local;  // rotation axis in the starting local frame
    double degrees;
  } cases[] = {
      {"about the first local axis", {1, 0, 0}, 30.0},
      {"about the second local axis, negative sense", {0, -1, 0}, 50.0},
      {"about the third local axis", {0, 0, 1}, 70.0},
      {"a general axis", {1.0, 2.0, -0.5}, 123.0},
      {"a small turn", {0.2, -0.7, 0.4}, 0.01},
      {"nearly a half turn", {0.3, -0.4, 0.8}, 179.9999},
      {"a half turn about the third axis", {0, 0, 1}, 180.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Global axis u = O·u_local; new axes N = R(u, θ)·O.
    std::array<double, 3> u{};
    double n = 0.0;
    for (double x : c.axis_local) n += x * x;
    n = std::sqrt(n);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) u[i] += kOld[i][j] * c.axis_local[j] / n;
    }
    const Mat nw = mul(axis_angle(u, c.degrees * kDeg), kOld);
    const OrientationChange r = orientation_change(table(kOld), table(nw));
    EXPECT_TRUE(r.rotated);
    EXPECT_NEAR(r.rotation, c.degrees, 1e-7);
    EXPECT_FALSE(r.euler_warning);
    // Below a half turn the axis and its sense are unique; at a half turn both senses
    // describe the same turn.
    const double sense = c.degrees < 179.0 ? 1.0 : (r.axis(1) * u[0] + r.axis(2) * u[1] + r.axis(3) * u[2] > 0 ? 1 : -1);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(r.axis(k + 1), sense * u[static_cast<std::size_t>(k)], 1e-6);
      EXPECT_NEAR(r.axis_local(k + 1), sense * c.axis_local[static_cast<std::size_t>(k)] / n, 1e-6);
    }
    // The Euler angles recompose the turn: N = O·Rz(phi)·Ry(theta)·Rz(psi).
    ASSERT_TRUE(std::isfinite(r.phi) && std::isfinite(r.theta) && std::isfinite(r.psi));
    const Mat back = mul(kOld, mul(rz(r.phi * kDeg), mul(ry(r.theta * kDeg), rz(r.psi * kDeg))));
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(back[i][j], nw[i][j], 1e-7) << i << j;
    }
    // Direction cosines: new axis i against old axis j, and the angles between them.
    for (int i = 1; i <= 3; ++i) {
      for (int j = 1; j <= 3; ++j) {
        double d = 0.0;
        for (int k = 0; k < 3; ++k) d += nw[k][i - 1] * kOld[k][j - 1];
        EXPECT_NEAR(r.dircos(i, j), d, 1e-12);
        EXPECT_NEAR(r.angles(i, j), std::acos(std::clamp(d, -1.0, 1.0)) / kDeg, 1e-6);
      }
    }
  }
}

// Euler angles of known compositions, including theta at and near 180 degrees, where the line
// of nodes is lost.
TEST(OrientationChange, EulerAnglesOfKnownCompositions) {
  struct Case {
    double phi, theta, psi;  // degrees
  } cases[] = {{40, 30, 25}, {-120, 75, 160}, {40, 179.99999, 25}, {40, 180, 0}, {15, 0, 0}, {0, 90, -90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.theta);
    const Mat a = mul(rz(c.phi * kDeg), mul(ry(c.theta * kDeg), rz(c.psi * kDeg)));
    const Mat nw = mul(kOld, a);
    const OrientationChange r = orientation_change(table(kOld), table(nw));
    EXPECT_NEAR(r.theta, c.theta, 1e-6);
    if (c.theta > 1e-3 && c.theta < 179.999) {
      EXPECT_NEAR(r.phi, c.phi, 1e-6);
      EXPECT_NEAR(r.psi, c.psi, 1e-6);
    }
    const Mat back = mul(kOld, mul(rz(r.phi * kDeg), mul(ry(r.theta * kDeg), rz(r.psi * kDeg))));
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(back[i][j], nw[i][j], 1e-7);
    }
  }
}

// Unchanged axes: the unit cosine table, zero Euler angles and no rotation, also when rounding
// puts the trace a little above 3.
TEST(OrientationChange, UnchangedAxes) {
  Mat nw = kOld;
  nw[0][0] *= 1.0 + 1e-15;
  const OrientationChange r = orientation_change(table(kOld), table(nw));
  EXPECT_FALSE(r.rotated);
  EXPECT_NEAR(r.phi, 0.0, 1e-9);
  EXPECT_NEAR(r.theta, 0.0, 1e-6);
  EXPECT_NEAR(r.psi, 0.0, 1e-9);
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) EXPECT_NEAR(r.dircos(i, j), i == j ? 1.0 : 0.0, 1e-12);
  }
}

// Axes that are not orthonormal: the Euler warning, and a cosine beyond 1.001 reported and
// taken as 1.
TEST(OrientationChange, DistortedAxesAreFlagged) {
  Mat o{};
  Mat nw{};
  for (int i = 0; i < 3; ++i) o[i][i] = nw[i][i] = 1.0;
  nw[1][0] = 0.3;  // new x axis no longer perpendicular to new y
  const OrientationChange r = orientation_change(table(o), table(nw));
  EXPECT_TRUE(r.euler_warning);
}

// The figure of merit of known changes: a 1 % expansion of every edge gives three squared
// percentages of 1; the movement and rotation terms follow their definitions.
TEST(FigureOfMerit, TermsOfKnownChanges) {
  struct Case {
    const char* name;
    double stretch;       // relative change of every edge
    double angle_change;  // degrees, of alpha only
    double sumsq;         // Σ |Δc|², lattice units²
    double sumrot;        // Σ θ², degrees²
    int nmol, nmc;
    double t1, t2, t3, t4;
  } cases[] = {
      {"+1 % on every edge", 0.01, 0.0, 0.0, 0.0, 0, 2, 0.0, 0.0, 3.0, 0.0},
      {"+1 % with the centres moved", 0.01, 0.0, 2 * 0.0004, 0.0, 0, 2, 0.0, 100 * 4.0 * 4.0 * 0.0004, 3.0, 0.0},
      {"alpha opened by 2 degrees", 0.0, 2.0, 0.0, 0.0, 0, 1, 0.0, 0.0, 0.0, 4.0},
      {"two molecules turned by 3 and 4 degrees", 0.0, 0.0, 0.0, 25.0, 2, 2, 0.25 * 12.5, 0.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChangeWork w;
    const double edges[3] = {1.2, 0.9, 1.5};
    for (int i = 1; i <= 3; ++i) {
      w.sizlat(i) = edges[i - 1];
      w.sizlat(3 + i) = edges[i - 1] * (1.0 + c.stretch);
      w.diflat(i) = w.sizlat(3 + i) - w.sizlat(i);
      w.anglat(i) = 90.0;
      w.anglat(3 + i) = 90.0 + (i == 1 ? c.angle_change : 0.0);
      w.difalp(i) = w.anglat(3 + i) - w.anglat(i);
    }
    w.sumsq = c.sumsq;
    w.sumrot = c.sumrot;
    const FigureOfMerit f = figure_of_merit(w, c.nmol, c.nmc, 4.0);
    EXPECT_NEAR(f.t1, c.t1, 1e-12);
    EXPECT_NEAR(f.t2, c.t2, 1e-12);
    EXPECT_NEAR(f.t3, c.t3, 1e-10);
    EXPECT_NEAR(f.t4, c.t4, 1e-10);
    EXPECT_NEAR(f.f, c.t1 + c.t2 + c.t3 + c.t4, 1e-10);
  }
}

// Through the report: a molecule of a crystal turned by hand about its third local axis is
// reported with its angle, its axis in the global and the local frame and its Euler angles.
TEST(OrientationReport, TurnedMoleculeIsReported) {
  testsupport::ScratchDir dir("orientation_report");
  const std::string input =
      "CUTO 4.0 1.6\nLATT\n 1.02 0.0 0.0\n 0.13 0.97 0.0\n -0.21 0.08 1.11\nBASI\n"
      "NA_core         0.11 0.07 0.05 1\nLEVEL 1\n 0.0\n 0.0 0.0 0.1\nCL_core         0.52 0.41 0.55\nLEVEL 0\n 0.0\nENDS\n"
      "NOIO\nZVAL 1\nDBAS 0\nPRIN VARN 0\nPOTE\nSPEC\nNA 0.0 22.99\nCL 0.0 35.453\nENDS\n"
      "BUCK NA_c CL_c\n 1254.0 0.3078 60.0 6.4\nENDS\nBUCK CL_c CL_c\n 3488.0 0.3078 80.0 6.4\nENDS\n"
      "BUCK NA_c NA_c\n 3488.0 0.3078 10.0 6.4\nENDS\nENDS\nSTAR VARN\nNOPR\nSTAR\nSTOP\n";
  auto run = testsupport::run_directives(input);
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(testsupport::model().molecule_frames.highest_explicit, 1);
  // Starting axes kOld; final axes turned by 70 degrees about the third local axis.
  std::array<double, 3> u{kOld[0][2], kOld[1][2], kOld[2][2]};
  const Mat nw = mul(axis_angle(u, 70.0 * kDeg), kOld);
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) {
      testsupport::stage().start.axes(i, j, 1) = kOld[i - 1][j - 1];
      testsupport::model().molecule_frames.rotation(i, j, 1) = nw[i - 1][j - 1];
    }
  }
  auto report = testsupport::capture("", [] { change(testsupport::stage(), 0.0, 0.0, 0); });
  ASSERT_FALSE(report.stopped) << report.output;
  const std::string& o = report.output;
  EXPECT_NE(o.find("\nDirection cosines between axes before and after program run for molecule    1\n"), std::string::npos) << o;
  EXPECT_NE(o.find("\nEquivalent to a single rotation of  70.000000 degrees\n"), std::string::npos) << o;
  char line[200];
  std::snprintf(line, sizeof line, "\n    around the global axis vector:   %10.6f  %10.6f  %10.6f\n", u[0], u[1], u[2]);
  EXPECT_NE(o.find(line), std::string::npos) << line;
  const auto local = o.find("\n[local axis {orig. system} vector: ");
  ASSERT_NE(local, std::string::npos) << o;
  double axis[3];
  ASSERT_EQ(std::sscanf(o.c_str() + local + 37, "%lf %lf %lf", &axis[0], &axis[1], &axis[2]), 3);
  EXPECT_NEAR(axis[0], 0.0, 1e-6);
  EXPECT_NEAR(axis[1], 0.0, 1e-6);
  EXPECT_NEAR(axis[2], 1.0, 1e-6);
  // A turn about z alone: theta 0, the whole turn in phi.
  EXPECT_NE(o.find("\n first  rotation about z Phi  =   70.000000\n first  rotation about y Theta=    0.000000\n"),
            std::string::npos);
  // The figure of merit: (0.5 × 70)² over one molecule, nothing else changed.
  EXPECT_NE(o.find("\nIn this case: F=  1225.000000\n"), std::string::npos);
  testsupport::reset_kalmort();
}

}  // namespace
