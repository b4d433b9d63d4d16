// How rigid molecules turned: known rotations of a hand-built frame are recovered as a single
// rotation (angle and axis) and as Euler angles that recompose the rotation, also about the
// third local axis and near a half turn; the figure of merit of a known change of structure; the
// rigid turn of a deformed cell and the stiffness turned back with it; a linear molecule's spin
// about its own line, which is no turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "crystal/line_axis.hpp"
#include "crystal/molecule_blocks.hpp"
#include "relaxation/cell_turn.hpp"
#include "relaxation/orientation.hpp"
#include "relaxation/report.hpp"
#include "relaxation/stage_blocks.hpp"
#include "support/kalmort_run.hpp"
#include "support/polar_turn.hpp"

namespace {

using namespace kalmort;
using Mat = testsupport::Mat3;
using testsupport::mat_mul;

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
    const Mat nw = mat_mul(axis_angle(u, c.degrees * kDeg), kOld);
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
    const Mat back = mat_mul(kOld, mat_mul(rz(r.phi * kDeg), mat_mul(ry(r.theta * kDeg), rz(r.psi * kDeg))));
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
    const Mat a = mat_mul(rz(c.phi * kDeg), mat_mul(ry(c.theta * kDeg), rz(c.psi * kDeg)));
    const Mat nw = mat_mul(kOld, a);
    const OrientationChange r = orientation_change(table(kOld), table(nw));
    EXPECT_NEAR(r.theta, c.theta, 1e-6);
    if (c.theta > 1e-3 && c.theta < 179.999) {
      EXPECT_NEAR(r.phi, c.phi, 1e-6);
      EXPECT_NEAR(r.psi, c.psi, 1e-6);
    }
    const Mat back = mat_mul(kOld, mat_mul(rz(r.phi * kDeg), mat_mul(ry(r.theta * kDeg), rz(r.psi * kDeg))));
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

// The figure of merit of known changes: a 1 % expansion of every edge of the primitive cell
// gives three squared percentages of 1; the movement and rotation terms follow their
// definitions.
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
      w.primitive_edges(i) = edges[i - 1];
      w.primitive_edges(3 + i) = edges[i - 1] * (1.0 + c.stretch);
      w.primitive_angles(i) = 90.0;
      w.primitive_angles(3 + i) = 90.0 + (i == 1 ? c.angle_change : 0.0);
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
  const Mat nw = mat_mul(axis_angle(u, 70.0 * kDeg), kOld);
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

namespace {

// A rotation by DEGREES about U, right-handed.
testsupport::Mat3 rotation_about(const std::array<double, 3>& u, double degrees) { return axis_angle(u, degrees * kDeg); }

// A triclinic starting cell (columns a, b, c).
const testsupport::Mat3 kCell = {{{1.02, 0.13, -0.21}, {0.0, 0.97, 0.08}, {0.0, 0.0, 1.11}}};

// A deformation S1 = R·U·S0 of known turn R and stretch U (symmetric, positive definite): the
// cell's turn is R, whatever the stretch, and the program's angle of it is R's.
TEST(CellTurn, TurnOfKnownDeformations) {
  struct Case {
    const char* name;
    std::array<double, 3> axis;
    double degrees;
    std::array<double, 6> stretch;  // U − 1: xx, yy, zz, yz, zx, xy
  } cases[] = {
      {"a stretch alone", {0, 0, 1}, 0.0, {0.02, -0.01, 0.03, 0.01, -0.02, 0.015}},
      {"a turn alone", {0.3, -0.5, 0.8}, 4.0, {0, 0, 0, 0, 0, 0}},
      {"a shear with a small turn about the monoclinic axis", {0, 1, 0}, 0.2121, {0.01, 0.0, -0.02, 0.0, 0.04, 0.0}},
      {"a large shear with a turn about a tilted axis", {1, 2, -0.5}, 13.0, {0.1, -0.05, 0.08, 0.12, -0.07, 0.09}},
      {"a turn of 1e-7 degrees", {0.2, 0.1, 0.9}, 1e-7, {0.001, 0.0, 0.0, 0.0, 0.0, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testsupport::Mat3 r = rotation_about(c.axis, c.degrees);
    const auto& e = c.stretch;
    const testsupport::Mat3 u = {{{1 + e[0], e[5], e[4]}, {e[5], 1 + e[1], e[3]}, {e[4], e[3], 1 + e[2]}}};
    const testsupport::Mat3 s1 = testsupport::mat_mul(r, testsupport::mat_mul(u, kCell));
    const FTable<double, 3, 3> turn = cell_turn(table(kCell), table(s1));
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(turn(i + 1, j + 1), r[i][j], 1e-13) << i << j;
    }
    EXPECT_NEAR(turn_angle(turn), c.degrees, 1e-9);
  }
}

// A stiffness tensor of a monoclinic crystal (twofold axis along y) whose cell turned about a
// tilted axis: in the turned frame it carries components the group forbids (C14, C16, C24, ...),
// and turned back it is the crystal's own again, forbidden components zero.
TEST(CellTurn, StiffnessOfATurnedCrystalIsTurnedBack) {
  FTable<double, 6, 6> own;
  const double upper[6][6] = {{196.4, 98.7, 45.9, 0, -19.5, 0},   {0, 222.5, 22.6, 0, -21.6, 0}, {0, 0, 62.0, 0, -15.3, 0},
                              {0, 0, 0, 23.0, 0, -3.75},           {0, 0, 0, 0, 28.0, 0},         {0, 0, 0, 0, 0, 64.5}};
  for (int i = 0; i < 6; ++i) {
    for (int j = i; j < 6; ++j) own(i + 1, j + 1) = own(j + 1, i + 1) = upper[i][j];
  }
  const testsupport::Mat3 r = rotation_about({0.4, 1.0, -0.3}, 7.5);
  // The turned crystal's components in the fixed frame: its axes are R's columns.
  FTable<double, 6, 6> c = testsupport::stiffness_in_axes(own, testsupport::transposed(r));
  double forbidden = 0.0;
  for (const auto& [i, j] : {std::pair{1, 4}, {1, 6}, {2, 4}, {2, 6}, {3, 4}, {3, 6}, {4, 5}, {5, 6}}) {
    forbidden = std::max(forbidden, std::fabs(c(i, j)));
  }
  EXPECT_GT(forbidden, 1.0);
  stiffness_turned_back(table(r), c);
  for (int i = 1; i <= 6; ++i) {
    for (int j = 1; j <= 6; ++j) EXPECT_NEAR(c(i, j), own(i, j), 1e-10) << "C" << i << j;
  }
}

// A linear molecule (its line the local axis K) spun about its line by SPIN degrees and then
// tilted by TILT degrees about an axis across the line: without the spin, the turn is the tilt
// alone, about an axis across the line, and the new line is the molecule's.
TEST(LinearMolecule, SpinAboutItsLineIsNoTurn) {
  const testsupport::Mat3 old = rotation_about({0.3, -0.5, 0.8}, 50.0);
  struct Case {
    int line;  // 1 x, 2 y, 3 z
    double spin, tilt;
  } cases[] = {{3, 61.11, 0.0}, {3, 61.11, 10.0}, {1, -35.0, 0.001}, {2, 120.0, 170.0}, {3, 30.0, 180.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.line) + " " + std::to_string(c.spin) + " " + std::to_string(c.tilt));
    const int k = c.line - 1;
    const std::array<double, 3> u{old[0][k], old[1][k], old[2][k]};
    // An axis across the line: the next local axis.
    const int across = (k + 1) % 3;
    const std::array<double, 3> v{old[0][across], old[1][across], old[2][across]};
    const testsupport::Mat3 turn = testsupport::mat_mul(rotation_about(v, c.tilt), rotation_about(u, c.spin));
    const testsupport::Mat3 now = testsupport::mat_mul(turn, old);
    const FTable<double, 3, 3> n = without_spin(table(old), table(now), c.line);
    const OrientationChange r = orientation_change(table(old), n);
    EXPECT_EQ(r.rotated, c.tilt > 1e-4);
    EXPECT_NEAR(r.rotation, c.tilt, 1e-7);
    for (int i = 1; i <= 3; ++i) EXPECT_NEAR(n(i, c.line), now[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(k)], 1e-12);
    if (r.rotated) {
      EXPECT_NEAR(r.axis(1) * u[0] + r.axis(2) * u[1] + r.axis(3) * u[2], 0.0, 1e-9);
    }
  }
}

// Through the report: a linear molecule of a crystal spun by hand about its own line is
// reported unturned and adds nothing to F; spun and tilted by 10 degrees, it is reported turned
// by the 10 degrees, F = (0.5 × 10)².
TEST(OrientationReport, LinearMoleculeSpunAboutItsLine) {
  testsupport::ScratchDir dir("linear_report");
  const std::string input =
      "TITL\nlinear\nENDS\nCUTO 1.0 10.0\nRDMA 10.0\nLATT\n 5.4 0.0 0.0\n 0.0 5.0 0.0\n -0.9 0.0 5.8\nBASI\n"
      "C_F1_1____1___  0.4 0.3 0.2 1\nLEVEL 0\n 0.8972\n"
      "O_F1_1____2___  0.97409954136962 0.66439645365607 1.13980047944341 1\nLEVEL 0\n -0.4486\n"
      "O_F1_1____3___  -0.17409954136962 -0.06439645365607 -0.73980047944341 1\nDUPL\nENDS\n"
      "DBAS 0\nPRIN VARN 0\nPOTE\nSPEC\nC_ 0.0 12.011\nO_ 0.0 15.999\nENDS\n"
      "BUCK C_F1 C_F1\n 3832.147 0.277778 25.28695 10.0\nENDS\nBUCK C_F1 O_F1\n 3022.8465 0.265151 17.14868 10.0\nENDS\n"
      "BUCK O_F1 O_F1\n 2384.46 0.252525 11.6296 10.0\nENDS\nENDS\n"
      "MOLE\nCUTM 3.0\nNNCU\nC_ O_ 1.3\nENDS\nMOLX 1\nZ LINE O_F1_1____ C_F1_1____ 1\nLINE\nENDS\nZVAL 1\n"
      "STAR VARN\nMAXI 0\nNOPR\nSTAR\nSTOP\n";
  auto run = testsupport::run_directives(input);
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(testsupport::model().molecule_frames.highest_explicit, 1);
  ASSERT_TRUE(marked_linear(testsupport::model(), 1));
  testsupport::Mat3 start{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) start[i][j] = testsupport::stage().start.axes(i + 1, j + 1, 1);
  }
  const std::array<double, 3> line{start[0][2], start[1][2], start[2][2]};
  const std::array<double, 3> across{start[0][0], start[1][0], start[2][0]};
  struct Case {
    double tilt;
    const char* turn;
    const char* f;
  } cases[] = {{0.0, "\n i.e. no rotation has occured.\n", "\nIn this case: F=     0.000000\n"},
               {10.0, "\nEquivalent to a single rotation of  10.000000 degrees\n", "\nIn this case: F=    25.000000\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tilt);
    const testsupport::Mat3 now =
        testsupport::mat_mul(testsupport::mat_mul(rotation_about(across, c.tilt), rotation_about(line, 61.11)), start);
    for (int i = 1; i <= 3; ++i) {
      for (int j = 1; j <= 3; ++j) testsupport::model().molecule_frames.rotation(i, j, 1) = now[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)];
    }
    auto report = testsupport::capture("", [] { change(testsupport::stage(), 0.0, 0.0, 0); });
    ASSERT_FALSE(report.stopped) << report.output;
    EXPECT_NE(report.output.find(c.turn), std::string::npos) << report.output;
    EXPECT_NE(report.output.find(c.f), std::string::npos) << c.f;
  }
  testsupport::reset_kalmort();
}

}  // namespace
