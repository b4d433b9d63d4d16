// The axis frames of sites with anisotropic repulsion (ANIS block of the MOLE section): built
// from bonds, planes and bisectors, always right-handed and orthonormal, turned with their
// molecule by the relaxation step, and every refusal of a definition that makes no frame.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_axes.hpp"
#include "crystal/molecule_blocks.hpp"
#include "molecule_fixture.hpp"
#include "relaxation/stage_blocks.hpp"
#include "relaxation/step.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace kalmort;
using moltest::Mat;
using moltest::Vec;

// Two waters in a cubic cell; the MOLX frame of water and the ANIS block given.
moltest::Crystal waters(const std::string& anis) {
  moltest::Crystal c;
  c.cell = {{{7.0, 0, 0}, {0, 7.0, 0}, {0, 0, 7.0}}};
  c.unit = 1.0;
  auto molecule = [&](const Vec& o, const Mat& f, int n) {
    c.sites.push_back({"O_1", o, n, -0.8});
    c.sites.push_back({"H_1", moltest::add(o, moltest::apply(f, {0.757, 0.586, 0.0})), n, 0.4});
    c.sites.push_back({"H_2", moltest::add(o, moltest::apply(f, {-0.757, 0.586, 0.0})), n, 0.4});
  };
  molecule({1.0, 1.5, 2.0}, moltest::axis_angle({0, 0, 1}, 0.0), 1);
  molecule({4.0, 4.5, 5.0}, moltest::axis_angle(moltest::scale({1, 2, 2}, 1.0 / 3.0), 0.9), 2);
  c.species_lines = "O_ 0.0 15.999\nH_ 0.0 1.008\n";
  c.mole = "NFXP\nCUTM 3.0\nNNCU\nO_ H_ 1.1\nENDS\nMOLX 1\nX LINE O_1        H_1        1\n"
           "Y PLAN O_1        H_1        1 H_2        1\nANIS\nO_1\n" + anis + "ENDS\n";
  return c;
}

Mat site_axes(int atom) {
  Mat m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = testsupport::coanis().axes(i + 1, j + 1, atom);
  return m;
}
Vec column(const Mat& m, int j) { return {m[0][j], m[1][j], m[2][j]}; }

// Atom numbers of the oxygen and hydrogens of molecule N.
struct Water {
  int o, h1, h2;
};
Water water_atoms(int n) {
  Water w{};
  for (int a = 1; a <= testsupport::model().basis_atoms; ++a) {
    if (testsupport::model().atom_records(a).molecule != n) continue;
    const std::string s = testsupport::model().atom_records(a).label.substr(0, 3);
    (s == "O_1" ? w.o : s == "H_1" ? w.h1 : w.h2) = a;
  }
  return w;
}
Vec bond(int from, int to) {
  // Within one molecule, nearest image (the cell is large).
  Vec d{};
  for (int c = 0; c < 3; ++c) d[c] = testsupport::model().atom_records(to).position[c] - testsupport::model().atom_records(from).position[c];
  return d;
}

void expect_right_handed(const Mat& m) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(moltest::dot(column(m, i), column(m, j)), i == j ? 1.0 : 0.0, 1e-12);
    }
  }
  EXPECT_NEAR(moltest::det(m), 1.0, 1e-12);
}

TEST(SiteAxes, WaterOxygenFromABondAndThePlane) {
  auto l = moltest::load(waters("X LINE O_1        H_1        1\nY PLAN O_1        H_1        1 H_2        1\n"));
  ASSERT_FALSE(l.crystal.stopped) << l.crystal.output;
  ASSERT_FALSE(l.mole.stopped) << l.mole.output;
  EXPECT_NE(l.mole.output.find(" Anisotropic short range potential axes in global axis system\n"), std::string::npos);
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    const Water w = water_atoms(n);
    const Mat m = site_axes(w.o);
    expect_right_handed(m);
    const Vec oh1 = bond(w.o, w.h1), oh2 = bond(w.o, w.h2);
    // x along O → H1; y in the plane, on the side of H2; z normal to the plane.
    EXPECT_NEAR(moltest::dot(column(m, 0), oh1), moltest::norm(oh1), 1e-12);
    EXPECT_NEAR(moltest::dot(column(m, 1), moltest::cross(oh1, oh2)), 0.0, 1e-12);
    EXPECT_GT(moltest::dot(column(m, 1), oh2), 0.0);
    EXPECT_NEAR(std::fabs(moltest::dot(column(m, 2), moltest::cross(oh1, oh2))), moltest::norm(moltest::cross(oh1, oh2)), 1e-12);
    // The hydrogens have no definition: their frames stay the unit matrix.
    for (int a : {w.h1, w.h2}) {
      EXPECT_EQ(testsupport::coanis().site_flag(a), 0);
      for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) EXPECT_EQ(testsupport::coanis().axes(i, j, a), i == j ? 1.0 : 0.0);
    }
  }
  testsupport::reset_kalmort();
}

// With the first line giving y and the second x, the third axis is x × y all the same.
TEST(SiteAxes, LettersInEitherOrderGiveARightHandedFrame) {
  auto xy = moltest::load(waters("X LINE O_1        H_1        1\nY PLAN O_1        H_1        1 H_2        1\n"));
  ASSERT_FALSE(xy.mole.stopped) << xy.mole.output;
  const Mat first = site_axes(water_atoms(2).o);
  auto yx = moltest::load(waters("Y LINE O_1        H_1        1\nX PLAN O_1        H_1        1 H_2        1\n"));
  ASSERT_FALSE(yx.mole.stopped) << yx.mole.output;
  const Mat second = site_axes(water_atoms(2).o);
  expect_right_handed(second);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(second[c][1], first[c][0], 1e-12);   // y: the bond
    EXPECT_NEAR(second[c][0], first[c][1], 1e-12);   // x: in the plane
    EXPECT_NEAR(second[c][2], -first[c][2], 1e-12);  // z: x × y
  }
  testsupport::reset_kalmort();
}

// BIIN points the first axis along the bisector towards the two bonded atoms, BIEX away.
TEST(SiteAxes, BisectorsInwardsAndOutwards) {
  Mat frames[2];
  const char* kinds[2] = {"BIIN", "BIEX"};
  for (int k = 0; k < 2; ++k) {
    auto l = moltest::load(waters(std::string("X ") + kinds[k] + " O_1        H_1        1 H_2        1\n"
                                  "Y PLAN O_1        H_1        1 H_2        1\n"));
    ASSERT_FALSE(l.mole.stopped) << l.mole.output;
    frames[k] = site_axes(water_atoms(2).o);
    expect_right_handed(frames[k]);
  }
  const Water w = water_atoms(2);
  const Vec bisector = moltest::add(bond(w.o, w.h1), bond(w.o, w.h2));
  EXPECT_NEAR(moltest::dot(column(frames[0], 0), bisector), moltest::norm(bisector), 1e-12);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(frames[1][c][0], -frames[0][c][0], 1e-12);
  testsupport::reset_kalmort();
}

// The relaxation step turns each frame with its molecule.
TEST(SiteAxes, FramesTurnWithTheirMolecule) {
  auto l = moltest::load(waters("X LINE O_1        H_1        1\nY PLAN O_1        H_1        1 H_2        1\n"));
  ASSERT_FALSE(l.mole.stopped) << l.mole.output;
  const Water w1 = water_atoms(1), w2 = water_atoms(2);
  const Mat before1 = site_axes(w1.o), before2 = site_axes(w2.o);
  auto reference = std::make_unique<LineReference>();
  keep_structure(testsupport::model(), *reference, testsupport::coanis());
  const int nvar = 6 * testsupport::model().molecule_counts.molecules - 3 * testsupport::model().molecule_counts.free_ions + 6;
  FArray<double, 1> x(nvar);
  const Vec theta{0.2, -0.3, 0.5};  // molecule 2 only
  for (int c = 0; c < 3; ++c) x(3 * testsupport::model().molecule_counts.molecules + 3 + c + 1) = theta[c];
  place_from(testsupport::model(), testsupport::settings(), *reference, x.view(), 1.0, 3, 2, testsupport::coanis());
  const Mat turn = moltest::axis_angle(moltest::scale(theta, 1.0 / moltest::norm(theta)), moltest::norm(theta));
  const Mat expected = moltest::multiply(turn, before2);
  const Mat after1 = site_axes(w1.o), after2 = site_axes(w2.o);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(after2[i][j], expected[i][j], 1e-12);
      EXPECT_NEAR(after1[i][j], before1[i][j], 1e-15);
    }
  }
  // The frame still follows the turned bond.
  const Vec oh1 = bond(w2.o, w2.h1);
  EXPECT_NEAR(moltest::dot(column(after2, 0), oh1), moltest::norm(oh1), 1e-12);
  testsupport::reset_kalmort();
}

TEST(SiteAxes, DefinitionsThatMakeNoFrameStop) {
  struct Case {
    const char* name;
    std::string anis;
    const char* message;
  } cases[] = {
      {"bond count the molecule does not have", "X LINE O_1        H_1        2\nY PLAN O_1        H_1        1 H_2        1\n",
       " Connectivity of atoms incorrect"},
      {"a species the molecule does not hold", "X LINE O_1        H_3        1\nY PLAN O_1        H_1        1 H_2        1\n",
       " Connectivity of atoms incorrect"},
      {"plane first", "X PLAN O_1        H_1        1 H_2        1\nY PLAN O_1        H_1        1 H_2        1\n",
       " First axis must be line or bisect"},
      {"line second", "X LINE O_1        H_1        1\nY LINE O_1        H_2        1\n", " Second axis must be plane"},
      // Both outer labels name H_1: one atom, no plane.
      {"plane of one bond", "X LINE O_1        H_1        1\nY PLAN O_1        H_1        1 H_1        1\n",
       " Vectors in plane are collinear"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto l = moltest::load(waters(c.anis));
    ASSERT_FALSE(l.crystal.stopped) << l.crystal.output;
    EXPECT_TRUE(l.mole.stopped);
    EXPECT_EQ(l.mole.status, 1);
    EXPECT_NE(l.mole.output.find(std::string("\n Error in anisotropic axis setup\n") + c.message + "\n\n"), std::string::npos)
        << l.mole.output;
  }

  // A bisector of two opposite bonds has no direction.
  moltest::Crystal line;
  line.cell = {{{7.0, 0, 0}, {0, 7.0, 0}, {0, 0, 7.0}}};
  line.sites = {{"B_1", {2.0, 3.0, 3.0}, 1}, {"A_1", {3.2, 3.0, 3.0}, 1}, {"B_2", {4.4, 3.0, 3.0}, 1}};
  line.species_lines = "A_ 0.0 12.0\nB_ 0.0 16.0\n";
  line.mole = "NFXP\nCUTM 3.0\nNNCU\nA_ B_ 1.6\nENDS\nMOLX 1\nZ LINE B_1        A_1        1\nLINE\nANIS\nA_1\n"
              "X BIIN A_1        B_1        1 B_2        1\nY PLAN A_1        B_1        1 B_2        1\nENDS\n";
  auto l = moltest::load(line);
  EXPECT_TRUE(l.mole.stopped);
  EXPECT_NE(l.mole.output.find("\n Error in anisotropic axis setup\n Bisecting collinear vectors\n"), std::string::npos)
      << l.mole.output;
  testsupport::reset_kalmort();
}

}  // namespace
