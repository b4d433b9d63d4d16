// The molecules a MOLE section builds: local axis frames and their quaternions, whole molecules
// across cell faces, centres of mass folded into the cell, positions in the local frames, and
// the principal axes and moments of inertia, against hand-worked cases and against the same
// crystal turned as a whole.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/species_blocks.hpp"
#include "input/molecule_geometry.hpp"
#include "relaxation/calculation_setup.hpp"
#include "molecule_fixture.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace kalmort;
using moltest::Mat;
using moltest::Vec;

// Column K (0-based) of the axis matrix of molecule N.
Vec axis(int n, int k) { return {testsupport::model().molecule_frames.rotation(1, k + 1, n), testsupport::model().molecule_frames.rotation(2, k + 1, n), testsupport::model().molecule_frames.rotation(3, k + 1, n)}; }

Mat frame(int n) {
  Mat r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = testsupport::model().molecule_frames.rotation(i + 1, j + 1, n);
  return r;
}

// The unit quaternion Q = (w, x, y, z), w >= 0, rebuilds R.
void expect_quaternion_of(const double q[4], const Mat& r) {
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  EXPECT_GE(w, 0.0);
  EXPECT_NEAR(w * w + x * x + y * y + z * z, 1.0, 1e-12);
  const double back[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                             {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                             {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(back[i][j], r[i][j], 1e-12) << i << " " << j;
}

// R orthonormal with determinant +1, and its stored quaternion rebuilding it.
void expect_rotation_with_quaternion(int n) {
  const Mat r = frame(n);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double d = 0.0;
      for (int k = 0; k < 3; ++k) d += r[k][i] * r[k][j];
      EXPECT_NEAR(d, i == j ? 1.0 : 0.0, 1e-12) << "molecule " << n;
    }
  }
  EXPECT_NEAR(moltest::det(r), 1.0, 1e-12);
  const double q[4] = {testsupport::model().molecule_frames.quaternion(1, n), testsupport::model().molecule_frames.quaternion(2, n), testsupport::model().molecule_frames.quaternion(3, n), testsupport::model().molecule_frames.quaternion(4, n)};
  expect_quaternion_of(q, r);
}

// ---------------------------------------------------------------------------------------------
// Quaternions.

TEST(AxisQuaternion, HandCasesAndRandomRotations) {
  double q[4], estimates[4][3];
  const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  ASSERT_TRUE(axis_quaternion(identity, q, estimates));
  EXPECT_EQ(std::vector<double>(q, q + 4), (std::vector<double>{1.0, 0.0, 0.0, 0.0}));
  // Half a turn about z: d₃ = 0 counts as positive, so z = −|z|.
  const double half_turn[3][3] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
  ASSERT_TRUE(axis_quaternion(half_turn, q, estimates));
  EXPECT_EQ(std::vector<double>(q, q + 4), (std::vector<double>{0.0, 0.0, 0.0, -1.0}));
  // Half a turn about (1, −1, 0)/√2: w = 0 and R is symmetric, so the signs of x and y cannot
  // come from its antisymmetric part; R₁₂ + R₂₁ = 4xy = −2 makes them opposite.
  const double diagonal_turn[3][3] = {{0, -1, 0}, {-1, 0, 0}, {0, 0, -1}};
  ASSERT_TRUE(axis_quaternion(diagonal_turn, q, estimates));
  const double h = std::sqrt(0.5);
  EXPECT_NEAR(q[0], 0.0, 1e-15);
  EXPECT_NEAR(q[1], -h, 1e-15);
  EXPECT_NEAR(q[2], h, 1e-15);
  EXPECT_NEAR(q[3], 0.0, 1e-15);
  // A reflection is no rotation: the three estimates of |w| disagree.
  const double mirror[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
  EXPECT_FALSE(axis_quaternion(mirror, q, estimates));

  std::mt19937 rng(17);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int k = 0; k < 300; ++k) {
    const Vec a = moltest::scale(Vec{u(rng), u(rng), u(rng)}, 1.0);
    // Angles over the whole range, half turns included (where w vanishes).
    const double angle = k % 10 == 0 ? moltest::kPi : moltest::kPi * (0.5 * (u(rng) + 1.0));
    const Mat m = moltest::axis_angle(moltest::scale(a, 1.0 / moltest::norm(a)), angle);
    double r[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r[i][j] = m[i][j];
    ASSERT_TRUE(axis_quaternion(r, q, estimates)) << k;
    SCOPED_TRACE(k);
    expect_quaternion_of(q, m);
  }
}

// ---------------------------------------------------------------------------------------------
// Frames of molecules from MOLX definitions.

// A cubic cell of edge 8 Å with the sites given; the search and bond cut-offs in the section.
moltest::Crystal cell_with(const std::vector<moltest::Site>& sites, const std::string& mole, double edge = 8.0) {
  moltest::Crystal c;
  c.cell = {{{edge, 0, 0}, {0, edge, 0}, {0, 0, edge}}};
  c.sites = sites;
  c.unit = 2.0;
  c.species_lines = "A_ 0.0 12.0\nB_ 0.0 16.0\nC_ 0.0 1.0\n";
  c.mole = mole;
  return c;
}

const std::string kBonds = "NFXP\nCUTM 3.0\nNNCU\nA_ B_ 1.6\nA_ C_ 1.6\nENDS\n";

TEST(LocalAxes, FramesFromTheAxisDefinitions) {
  // A at the origin of the molecule, B along +x, C on the +y side.
  const Vec a0{3.0, 3.0, 3.0};
  const std::vector<moltest::Site> bent = {{"A_1", a0, 1}, {"B_1", {4.2, 3.0, 3.0}, 1}, {"C_1", {3.4, 4.1, 3.0}, 1}};

  // X LINE on line 1, Y PLAN on line 2: x from A to B; y = x × n with n = (B − A) × (C − A)
  // points away from C's side.
  auto l = moltest::load(cell_with(bent, kBonds + "MOLX 1\nX LINE A_1        B_1        1\nY PLAN A_1        B_1        1 C_1        1\n"));
  ASSERT_FALSE(l.mole.stopped) << l.mole.output;
  expect_rotation_with_quaternion(1);
  EXPECT_NEAR(axis(1, 0)[0], 1.0, 1e-12);
  EXPECT_NEAR(axis(1, 1)[1], -1.0, 1e-12);
  EXPECT_NEAR(axis(1, 2)[2], -1.0, 1e-12);

  // Y on line 1 and X on line 2: the third axis is y × x, turned into x × y.
  l = moltest::load(cell_with(bent, kBonds + "MOLX 1\nY LINE A_1        B_1        1\nX PLAN A_1        B_1        1 C_1        1\n"));
  ASSERT_FALSE(l.mole.stopped) << l.mole.output;
  expect_rotation_with_quaternion(1);
  EXPECT_NEAR(axis(1, 1)[0], 1.0, 1e-12);   // y along A → B
  EXPECT_NEAR(axis(1, 0)[1], -1.0, 1e-12);  // x = y × n, away from C
  EXPECT_NEAR(axis(1, 2)[2], 1.0, 1e-12);   // z = x × y

  // A linear molecule along a₁: v × a₁ vanishes and the normal falls back to v × a₂ = z, so
  // the second axis is x × z = −y and the third x × (−y) = −z.
  const std::vector<moltest::Site> line = {{"B_1", {2.0, 3.0, 3.0}, 1}, {"A_1", {3.2, 3.0, 3.0}, 1}, {"B_2", {4.4, 3.0, 3.0}, 1}};
  moltest::Crystal lc = cell_with(line, "NFXP\nCUTM 3.0\nNNCU\nA_ B_ 1.6\nENDS\nMOLX 1\nZ LINE B_1        A_1        1\nLINE\n");
  l = moltest::load(lc);
  ASSERT_FALSE(l.mole.stopped) << l.mole.output;
  expect_rotation_with_quaternion(1);
  EXPECT_NEAR(axis(1, 2)[0], 1.0, 1e-12);   // z: B_1 → A
  EXPECT_NEAR(axis(1, 0)[1], -1.0, 1e-12);  // x
  EXPECT_NEAR(axis(1, 1)[2], -1.0, 1e-12);  // y
  EXPECT_EQ(testsupport::model().molecule_frames.axis_type(1) & 1, 1);
  testsupport::reset_kalmort();
}

TEST(LocalAxes, DefinitionsThatCannotMakeAFrameStop) {
  const std::vector<moltest::Site> bent = {{"A_1", {3.0, 3.0, 3.0}, 1}, {"B_1", {4.2, 3.0, 3.0}, 1}, {"C_1", {3.4, 4.1, 3.0}, 1}};
  const std::string setup = "ERROR - Axes set up error,\n        check order of neighbours in MOLX\n";
  // Without any MOLX block the message names the block and the molecule that needs it.
  const std::string no_molx =
      "ERROR - Axes set up error,\n        the MOLE section has no MOLX block, and molecule    1 needs local axes:\n"
      "        give a MOLX block with two axis lines (LINE and PLANE) for every molecule type\n"
      "        (VESTROMAL writes it from a molecular definition file)\n";
  struct Case {
    const char* name;
    std::vector<moltest::Site> sites;
    std::string mole;
    std::string message;
  } cases[] = {
      {"no MOLX block", bent, kBonds, no_molx},
      // A MOLX block that does not reach the molecule: its axis lines name other species.
      {"no MOLX line for the molecule", bent,
       kBonds + "MOLX 1\nX LINE D_1        E_1        1\nY PLAN D_1        E_1        1 F_1        1\n", setup},
      {"a linear molecule's axis on its second line", bent,
       kBonds + "MOLX 1\nLINE\nZ LINE A_1        B_1        1\n", setup},
      // A and B on top of each other: the first axis has no direction.
      {"first axis of zero length", {{"A_1", {3.0, 3.0, 3.0}, 1}, {"B_1", {3.0, 3.0, 3.0}, 1}, {"C_1", {3.4, 4.1, 3.0}, 1}},
       kBonds + "MOLX 1\nX LINE A_1        B_1        1\nY PLAN A_1        B_1        1 C_1        1\n", setup},
      // C on the line A–B: the plane has no normal.
      {"plane through a line", {{"A_1", {3.0, 3.0, 3.0}, 1}, {"B_1", {4.2, 3.0, 3.0}, 1}, {"C_1", {1.8, 3.0, 3.0}, 1}},
       kBonds + "MOLX 1\nX LINE A_1        B_1        1\nY PLAN A_1        B_1        1 C_1        1\n",
       "ERROR - The axis given, in MOLX directive, is normal to the plane given,\n so molecular axes  cannot be defined."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto l = moltest::load(cell_with(c.sites, c.mole));
    EXPECT_TRUE(l.mole.stopped);
    EXPECT_EQ(l.mole.status, 1);
    EXPECT_NE(l.mole.output.find(c.message), std::string::npos) << l.mole.output;
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) EXPECT_TRUE(std::isfinite(testsupport::model().molecule_frames.rotation(i, j, 1)));
  }
  testsupport::reset_kalmort();
}

// ---------------------------------------------------------------------------------------------
// Molecules, centres and inertia.

// Two waters in a triclinic cell, the first across the a and b faces; the cell, positions and
// both frames turned by Q when asked.
moltest::Crystal waters(const Mat& q) {
  moltest::Crystal c;
  const Vec cell[3] = {{6.3, 0, 0}, {0.8, 5.9, 0}, {-0.6, 1.0, 6.5}};
  for (int k = 0; k < 3; ++k) c.cell[k] = moltest::apply(q, cell[k]);
  auto molecule = [&](const Vec& o, const Mat& f, int n, const std::array<std::array<int, 3>, 3>& fold) {
    const Vec h1 = moltest::add(o, moltest::apply(f, {0.757, 0.586, 0.0}));
    const Vec h2 = moltest::add(o, moltest::apply(f, {-0.757, 0.586, 0.0}));
    const Vec sites[3] = {o, h1, h2};
    const char* names[3] = {"O_1", "H_1", "H_2"};
    for (int s = 0; s < 3; ++s) {
      Vec p = sites[s];
      for (int k = 0; k < 3; ++k) p = moltest::sub(p, moltest::scale(cell[k], fold[s][k]));
      c.sites.push_back({names[s], moltest::apply(q, p), n, s == 0 ? -0.8 : 0.4});
    }
  };
  // The first hydrogen lies beyond the a face and the second beyond the b face: each is given
  // one cell further on.
  molecule({0.3, 0.5, 2.2}, moltest::axis_angle({0, 0, 1}, 2.6), 1, {{{0, 0, 0}, {-1, 0, 0}, {0, -1, 0}}});
  molecule({3.6, 3.9, 4.4}, moltest::axis_angle(moltest::scale({0.3, -0.5, 0.8}, 1.0 / std::sqrt(0.98)), 1.1), 2,
           {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}});
  c.unit = 1.3;
  c.species_lines = "O_ 0.0 15.999\nH_ 0.0 1.008\n";
  c.mole = "NFXP\nCUTM 3.0\nNNCU\nO_ H_ 1.1\nENDS\nMOLX 1\nX LINE O_1        H_1        1\nY PLAN O_1        H_1        1 H_2        1\n";
  return c;
}

struct Snapshot {
  std::vector<Mat> frames;
  std::vector<std::array<double, 3>> local, moments;
  std::vector<Mat> principal;
};

Snapshot snapshot() {
  Snapshot s;
  for (int n = 1; n <= 2; ++n) {
    s.frames.push_back(frame(n));
    s.moments.push_back({testsupport::model().molecule_frames.moments(1, n), testsupport::model().molecule_frames.moments(2, n), testsupport::model().molecule_frames.moments(3, n)});
    Mat p{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) p[i][j] = testsupport::model().molecule_frames.principal_axes(i + 1, j + 1, n);
    s.principal.push_back(p);
  }
  for (int q = 1; q <= testsupport::model().molecule_lists.start(3); ++q) {
    s.local.push_back({testsupport::model().molecule_data.local_position(1, q), testsupport::model().molecule_data.local_position(2, q), testsupport::model().molecule_data.local_position(3, q)});
  }
  return s;
}

TEST(Molecules, WholeCentredAndFolded) {
  const Mat identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  auto l = moltest::load(waters(identity));
  ASSERT_FALSE(l.mole.stopped) << l.mole.output;
  const double unit = testsupport::model().lattice.unit;
  EXPECT_NEAR(testsupport::model().cell_contents.cell_mass, 2 * (15.999 + 2 * 1.008), 1e-9);
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    expect_rotation_with_quaternion(n);
    EXPECT_NEAR(testsupport::model().molecule_data.mass(n), 15.999 + 2 * 1.008, 1e-12);
    // Σ m ρ = 0 about the centre of mass.
    Vec first_moment{};
    std::vector<Vec> whole;
    for (int q = testsupport::model().molecule_lists.start(n) + 1; q <= testsupport::model().molecule_lists.start(n + 1); ++q) {
      const int a = testsupport::model().molecule_lists.list(q);
      const double m = testsupport::model().atom_records(a).label[0] == 'O' ? 15.999 : 1.008;
      Vec rho{testsupport::model().molecule_data.relative_position(1, q), testsupport::model().molecule_data.relative_position(2, q), testsupport::model().molecule_data.relative_position(3, q)};
      first_moment = moltest::add(first_moment, moltest::scale(rho, m));
      // The atom is the centre plus its offset, less its cell offset: the molecule is whole.
      for (int c = 1; c <= 3; ++c) {
        double p = testsupport::model().molecule_pairs.centre(c, n) + rho[c - 1];
        for (int k = 1; k <= 3; ++k) p -= testsupport::model().molecule_pairs.cell_offset(k, a) * testsupport::model().lattice.vectors(c, k);
        EXPECT_NEAR(p, testsupport::model().atom_records(a).position[c - 1], 1e-12);
      }
      whole.push_back(moltest::scale(rho, unit));
      // The local frame holds the same offset.
      const Vec local{testsupport::model().molecule_data.local_position(1, q), testsupport::model().molecule_data.local_position(2, q), testsupport::model().molecule_data.local_position(3, q)};
      const Vec back = moltest::apply(frame(n), local);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[c], rho[c], 1e-12);
    }
    EXPECT_NEAR(moltest::norm(first_moment), 0.0, 1e-12);
    // Bond lengths and the angle as the molecule was given (O first in its list).
    ASSERT_EQ(whole.size(), 3u);
    const double oh = std::sqrt(0.757 * 0.757 + 0.586 * 0.586);
    EXPECT_NEAR(moltest::norm(moltest::sub(whole[1], whole[0])), oh, 1e-12);
    EXPECT_NEAR(moltest::norm(moltest::sub(whole[2], whole[0])), oh, 1e-12);
    EXPECT_NEAR(moltest::norm(moltest::sub(whole[2], whole[1])), 2 * 0.757, 1e-12);
    // The centre's fractions lie in (−1, 1).
    for (int k = 1; k <= 3; ++k) {
      double f = 0.0;
      for (int c = 1; c <= 3; ++c) f += testsupport::model().molecule_pairs.centre(c, n) * testsupport::model().lattice.reciprocal(c, k);
      EXPECT_GT(f, -1.0);
      EXPECT_LT(f, 1.0);
    }
  }
  // The first molecule lies across two faces: each hydrogen is one cell from the oxygen.
  int offsets = 0;
  for (int q = 1; q <= 3; ++q) {
    for (int k = 1; k <= 3; ++k) offsets += std::abs(testsupport::model().molecule_pairs.cell_offset(k, testsupport::model().molecule_lists.list(q)));
  }
  EXPECT_EQ(offsets, 2);

  // Inertia by hand: water lies in the local xy plane (x along O–H1). In-plane moments from the
  // 2 × 2 tensor; the out-of-plane moment is their sum and is stored first, with the local z.
  const Snapshot s = snapshot();
  double ixx = 0, iyy = 0, ixy = 0;
  for (int q = 1; q <= 3; ++q) {
    const double m = testsupport::model().atom_records(testsupport::model().molecule_lists.list(q)).label[0] == 'O' ? 15.999 : 1.008;
    const double x = testsupport::model().molecule_data.local_position(1, q), y = testsupport::model().molecule_data.local_position(2, q);
    EXPECT_NEAR(testsupport::model().molecule_data.local_position(3, q), 0.0, 1e-12);
    ixx += m * y * y;
    iyy += m * x * x;
    ixy -= m * x * y;
  }
  const double tr = ixx + iyy, dt = ixx * iyy - ixy * ixy;
  const double big = 0.5 * (tr + std::sqrt(tr * tr - 4 * dt)), small = 0.5 * (tr - std::sqrt(tr * tr - 4 * dt));
  for (int n = 0; n < 2; ++n) {
    EXPECT_NEAR(s.moments[n][0], tr, 1e-12 * tr);
    EXPECT_NEAR(s.moments[n][1], big, 1e-12 * tr);
    EXPECT_NEAR(s.moments[n][2], small, 1e-12 * tr);
    EXPECT_NEAR(std::fabs(s.principal[n][2][0]), 1.0, 1e-12);  // first principal axis: local z
  }
  testsupport::reset_kalmort();
}

// Turning the whole crystal by Q turns every frame: R′ = Q·R; the positions in the local frames,
// the moments and the principal axes (local frame) stay as they were.
TEST(Molecules, TurningTheCrystalTurnsTheFrames) {
  const Mat identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  auto l = moltest::load(waters(identity));
  ASSERT_FALSE(l.mole.stopped) << l.mole.output;
  const Snapshot before = snapshot();
  const Mat q = moltest::axis_angle(moltest::scale({0.2, 0.9, -0.4}, 1.0 / std::sqrt(1.01)), 2.2);
  l = moltest::load(waters(q));
  ASSERT_FALSE(l.mole.stopped) << l.mole.output;
  const Snapshot after = snapshot();
  for (int n = 0; n < 2; ++n) {
    const Mat turned = moltest::multiply(q, before.frames[n]);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(after.frames[n][i][j], turned[i][j], 1e-12);
        EXPECT_NEAR(after.principal[n][i][j], before.principal[n][i][j], 1e-9);
      }
      EXPECT_NEAR(after.moments[n][i], before.moments[n][i], 1e-10);
    }
  }
  ASSERT_EQ(after.local.size(), before.local.size());
  for (std::size_t k = 0; k < after.local.size(); ++k)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(after.local[k][c], before.local[k][c], 1e-12);
  testsupport::reset_kalmort();
}

// A linear molecule has moments (I, I, 0) with the zero moment stored last, along its line.
TEST(Molecules, LinearMoleculeHasItsZeroMomentLast) {
  const std::vector<moltest::Site> line = {{"B_1", {2.0, 3.0, 3.0}, 1}, {"A_1", {3.2, 3.4, 3.1}, 1}, {"B_2", {4.4, 3.8, 3.2}, 1}};
  auto l = moltest::load(cell_with(line, "NFXP\nCUTM 3.0\nNNCU\nA_ B_ 1.6\nENDS\nMOLX 1\nZ LINE B_1        A_1        1\nLINE\n"));
  ASSERT_FALSE(l.mole.stopped) << l.mole.output;
  // Two masses 16 at ±d from the centre (the 12 at it): I = 2·16·d², in amu·(lattice unit)².
  const double d2 = (1.2 * 1.2 + 0.4 * 0.4 + 0.1 * 0.1) / (testsupport::model().lattice.unit * testsupport::model().lattice.unit);
  EXPECT_NEAR(testsupport::model().molecule_frames.moments(1, 1), 32.0 * d2, 1e-12);
  EXPECT_NEAR(testsupport::model().molecule_frames.moments(2, 1), 32.0 * d2, 1e-12);
  EXPECT_NEAR(testsupport::model().molecule_frames.moments(3, 1), 0.0, 1e-12);
  EXPECT_NEAR(std::fabs(testsupport::model().molecule_frames.principal_axes(3, 3, 1)), 1.0, 1e-12);  // along the local z
  EXPECT_NE(l.mole.output.find("Ix =  0.51520000E+02, Iy =  0.51520000E+02, Iz = "), std::string::npos) << l.mole.output;
  testsupport::reset_kalmort();
}

// The stored order of the moments, case by case of the table, including near ties (τ = 1e-5).
TEST(Molecules, StorageOrderOfTheMoments) {
  struct Case {
    const char* name;
    std::array<double, 3> e;
    std::array<int, 3> order;
  } cases[] = {
      {"all within τ", {1.0, 1.0 + 4e-6, 1.0 + 8e-6}, {0, 1, 2}},
      {"e₁, e₂ far from the least, e₂ ≤ e₁", {5.0, 4.0, 1.0}, {0, 1, 2}},
      {"e₁, e₂ far from the least, e₂ > e₁", {4.0, 5.0, 1.0}, {1, 0, 2}},
      {"e₂ least, e₃ ≤ e₁, e₃ ≈ e₂", {5.0, 1.0, 1.0 + 5e-6}, {0, 1, 2}},
      {"e₂ least, e₃ ≤ e₁, e₃ apart", {5.0, 1.0, 3.0}, {0, 2, 1}},
      {"e₂ least, e₃ > e₁", {3.0, 1.0, 5.0}, {2, 0, 1}},
      {"ascending, e₂ ≤ e₃", {1.0, 3.0, 5.0}, {2, 1, 0}},
      {"linear molecule (0, I, I)", {0.0, 7.0, 7.0}, {2, 1, 0}},
      {"e₁ least, e₂ > e₃", {1.0, 5.0, 3.0}, {1, 2, 0}},
      {"e₁ least, e₃ ≈ e₁", {1.0, 5.0, 1.0 + 5e-6}, {1, 0, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(inertia_order(c.e.data()), c.order) << c.name;
}

TEST(Molecules, IncompleteNeighbourListAndZeroMass) {
  // A–B–C with the reference atom A two bonds from C, and the network one bond deep.
  const std::vector<moltest::Site> chain = {{"A_1", {3.0, 3.0, 3.0}, 1}, {"B_1", {4.2, 3.0, 3.0}, 1}, {"C_1", {4.6, 4.1, 3.0}, 1}};
  moltest::Crystal c = cell_with(chain, "NFXP\nNBUR 1\nCUTM 3.0\nNNCU\nA_ B_ 1.6\nB_ C_ 1.6\nENDS\nMOLX 1\n"
                                        "X LINE B_1        A_1        1\nY PLAN B_1        A_1        1 C_1        1\n");
  auto l = moltest::load(c);
  EXPECT_TRUE(l.mole.stopped);
  EXPECT_NE(l.mole.output.find("ERROR - Incomplete neighbours list-\nextend neighbour list range by altering CUTM or NBUR\n\n"
                               "Problem occured when looking at molecule   1"),
            std::string::npos)
      << l.mole.output;

  // Masses that add to nothing (the POTE section refuses them, so they are taken off here): the
  // warning once per coordinate, the centre on the first atom.
  c.mole = "NFXP\nCUTM 3.0\nNNCU\nA_ B_ 1.6\nB_ C_ 1.6\nENDS\nMOLX 1\nX LINE B_1        A_1        1\n"
           "Y PLAN B_1        A_1        1 C_1        1\n";
  l = moltest::load(c);
  ASSERT_FALSE(l.mole.stopped) << l.mole.output;
  for (int k = 1; k <= 3; ++k) testsupport::model().species_data.mass(k) = 0.0;
  l.mole = testsupport::capture("", [] { molecule_centres_and_inertia(testsupport::model(), true); });
  ASSERT_FALSE(l.mole.stopped) << l.mole.output;
  std::size_t warnings = 0;
  for (std::size_t at = l.mole.output.find("WARNING - Molecule            1 has zero mass"); at != std::string::npos;
       at = l.mole.output.find("WARNING - Molecule            1 has zero mass", at + 1)) {
    ++warnings;
  }
  EXPECT_EQ(warnings, 3u);
  for (int k = 1; k <= 3; ++k) EXPECT_NEAR(testsupport::model().molecule_pairs.centre(k, 1), testsupport::model().atom_records(1).position[k - 1], 1e-12);
  testsupport::reset_kalmort();
}

// Centres fold into the cell by whole cells truncated towards zero, with the MOLE section and
// without it: −0.3 stays, 1.2 becomes 0.2; the atoms do not move.
TEST(Molecules, CentresFoldTowardsZero) {
  for (bool with_mole : {true, false}) {
    SCOPED_TRACE(with_mole ? "MOLE section" : "molecules of the basis");
    moltest::Crystal c;
    c.cell = {{{5.0, 0, 0}, {0, 5.0, 0}, {0, 0, 5.0}}};
    c.unit = 1.0;
    c.sites = {{"A_1", {-1.5, 1.0, 6.0}, 0, 0.5}, {"B_1", {2.0, 2.0, 2.0}, 0, -0.5}};
    c.species_lines = "A_ 0.0 12.0\nB_ 0.0 16.0\n";
    c.with_mole = with_mole;
    c.mole = "";
    auto l = moltest::load(c);
    ASSERT_FALSE(l.crystal.stopped) << l.crystal.output;
    if (!with_mole) prepare_calculation(testsupport::stage());
    int ion = testsupport::model().atom_records(1).label[0] == 'A' ? 1 : 2;
    const int m = testsupport::model().atom_records(ion).molecule;
    EXPECT_NEAR(testsupport::model().molecule_pairs.centre(1, m), -1.5, 1e-12);
    EXPECT_NEAR(testsupport::model().molecule_pairs.centre(3, m), 1.0, 1e-12);
    EXPECT_EQ(testsupport::model().molecule_pairs.cell_offset(1, ion), 0);
    EXPECT_EQ(testsupport::model().molecule_pairs.cell_offset(3, ion), -1);
    EXPECT_NEAR(testsupport::model().cell_contents.cell_mass, 28.0, 1e-12);
    testsupport::reset_kalmort();
  }
}

}  // namespace
