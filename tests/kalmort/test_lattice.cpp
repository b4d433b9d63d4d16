// Lattice vectors: the reciprocal vectors are the dual basis, the volume is positive, a
// left-handed set is accepted and a flat cell stops the run.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "crystal/lattice_block.hpp"
#include "input/lattice.hpp"
#include "run_settings/print_control.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace kalmort;

testsupport::Run read_lattice(const std::string& lines) {
  testsupport::reset_kalmort();
  return testsupport::capture(lines, [] { latice(testsupport::model(), testsupport::settings(), 1); });
}

void expect_dual_basis() {
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) {
      double dot = 0;
      for (int c = 1; c <= 3; ++c) dot += testsupport::model().lattice.vectors(c, i) * testsupport::model().lattice.reciprocal(c, j);
      EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-14) << i << "," << j;
    }
  }
}

TEST(Lattice, ReciprocalVectorsAreTheDualBasis) {
  struct Case {
    const char* vectors;
    double volume;
  } cases[] = {
      {"10.0 0 0\n0 10.0 0\n0 0 10.0\n", 1000.0},
      // Triclinic: volume from the scalar triple product worked by hand.
      {"4.0 0.0 0.0\n1.0 5.0 0.0\n0.5 1.5 6.0\n", 4.0 * 5.0 * 6.0},
      // The same cell, left-handed (c reversed): volume stays positive.
      {"4.0 0.0 0.0\n1.0 5.0 0.0\n-0.5 -1.5 -6.0\n", 120.0},
      // Face-centred cubic primitive vectors of a cube of edge 2: volume 2.
      {"0. 1. 1.\n1. 0. 1.\n1. 1. 0.\n", 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vectors);
    auto run = read_lattice(c.vectors);
    EXPECT_FALSE(run.stopped);
    EXPECT_NEAR(testsupport::model().lattice.volume, c.volume, 1e-12);
    expect_dual_basis();
  }
}

TEST(Lattice, PrintsBannerAndVectorsAndReciprocalsOnlyWhenAsked) {
  auto run = read_lattice("2. 0 0\n0 2. 0\n0 0 4.\n");
  const std::string vectors =
      "\n\n\n\n START OF LATTICE VECTOR PROCESSING.\n THE LATTICE VECTORS ARE AS FOLLOWS.\n\n"
      "    2.000000000000000   0.000000000000000   0.000000000000000\n"
      "    0.000000000000000   2.000000000000000   0.000000000000000\n"
      "    0.000000000000000   0.000000000000000   4.000000000000000\n";
  EXPECT_EQ(run.output, vectors);

  testsupport::reset_kalmort();
  testsupport::settings().print_levels.latt = 1;
  run = testsupport::capture("2. 0 0\n0 2. 0\n0 0 4.\n", [] { latice(testsupport::model(), testsupport::settings(), 1); });
  EXPECT_EQ(run.output, vectors +
                            " THE RECIPROCAL LATTICE VECTORS ARE AS FOLLOWS.\n\n"
                            "    0.500000000000000   0.000000000000000   0.000000000000000\n"
                            "    0.000000000000000   0.500000000000000   0.000000000000000\n"
                            "    0.000000000000000   0.000000000000000   0.250000000000000\n");
}

TEST(Lattice, CoplanarVectorsStopTheRun) {
  // Missing components read as zero: here the third vector, given as "1.", is the first.
  for (const char* lines : {"1. 0 0\n0 1. 0\n1.\n", "1. 0 0\n0 1. 0\n1. 1. 0\n"}) {
    auto run = read_lattice(lines);
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(" ERROR - LATTICE VECTORS ARE COPLANAR."), std::string::npos);
  }
  // A volume equal to the coordinate accuracy counts as coplanar.
  testsupport::reset_kalmort();
  const double v = std::ldexp(1.0, -20);
  testsupport::model().lattice.accuracy = v;
  testsupport::model().lattice.vectors(1, 1) = testsupport::model().lattice.vectors(2, 2) = 1.0;
  testsupport::model().lattice.vectors(3, 3) = v;
  auto run = testsupport::capture("", [] { rcplat(testsupport::model(), testsupport::settings(), 0); });
  EXPECT_TRUE(run.stopped);
  testsupport::model().lattice.vectors(3, 3) = 2 * v;
  run = testsupport::capture("", [] { rcplat(testsupport::model(), testsupport::settings(), 0); });
  EXPECT_FALSE(run.stopped);
}

// A line without words inside the section is skipped: it is no vector of zeros.
TEST(Lattice, LinesWithoutWordsInsideTheSectionAreSkipped) {
  auto run = read_lattice("\n   \n4.0 0.0 0.0\n\t\n1.0 5.0 0.0\n\n\n0.5 1.5 6.0\nSTOP\n");
  ASSERT_FALSE(run.stopped) << run.output;
  const double expected[3][3] = {{4.0, 0.0, 0.0}, {1.0, 5.0, 0.0}, {0.5, 1.5, 6.0}};
  for (int i = 1; i <= 3; ++i) {
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(testsupport::model().lattice.vectors(c, i), expected[i - 1][c - 1]);
  }
  EXPECT_NEAR(testsupport::model().lattice.volume, 120.0, 1e-12);
}

// A component beyond a million lattice units is refused as the section is read, each one
// named; the limit itself and everything within it are a lattice.
TEST(Lattice, ComponentsBeyondAMillionLatticeUnitsAreRefused) {
  struct Case {
    const char* vectors;
    std::vector<std::string> refused;  // the messages, in order; none: the lattice is read
    double volume;                     // when read
  } cases[] = {
      {"1000000. 0 0\n0 1. 0\n0 0 1.\n", {}, 1.0e6},
      {"1. 0 0\n0 1. -1000000.\n0 0 2.\n", {}, 2.0},
      {"0.5 999999.9 0\n0 1. 0\n0 0 1.\n", {}, 0.5},
      {"2000000. 0 0\n0 1. 0\n0 0 1.\n",
       {" ERROR - LATT vector 1 has the component   2.0000E+06 along axis 1; the limit is 1000000 lattice units"}, 0},
      {"1. 0 0\n0 1. -99999999999999999999\n0 0 1.\n",
       {" ERROR - LATT vector 2 has the component  -1.0000E+20 along axis 3; the limit is 1000000 lattice units"}, 0},
      {"1. 0 0\n0 1. 0\n0 100000000000000000000.0 -1000000.5\n",
       {" ERROR - LATT vector 3 has the component   1.0000E+20 along axis 2; the limit is 1000000 lattice units",
        " ERROR - LATT vector 3 has the component  -1.0000E+06 along axis 3; the limit is 1000000 lattice units"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vectors);
    auto run = read_lattice(c.vectors);
    if (c.refused.empty()) {
      ASSERT_FALSE(run.stopped) << run.output;
      EXPECT_NEAR(testsupport::model().lattice.volume, c.volume, 1e-9 * c.volume);
      continue;
    }
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.status, 1);
    std::string expected = "\n\n\n\n START OF LATTICE VECTOR PROCESSING.\n";
    for (const std::string& m : c.refused) expected += m + "\n";
    EXPECT_EQ(run.output, expected);
  }
}

TEST(Lattice, RecomputingAfterACellChangePrintsNothing) {
  read_lattice("3. 0 0\n0 3. 0\n0 0 3.\n");
  testsupport::model().lattice.vectors(1, 1) = 6.0;
  auto run = testsupport::capture("", [] { rcplat(testsupport::model(), testsupport::settings(), 0); });
  EXPECT_EQ(run.output, "");
  EXPECT_NEAR(testsupport::model().lattice.volume, 54.0, 1e-12);
  expect_dual_basis();
  testsupport::model().lattice.vectors(1, 1) = 0.0;
  testsupport::model().lattice.vectors(2, 1) = 3.0;  // a now parallel to b
  run = testsupport::capture("", [] { rcplat(testsupport::model(), testsupport::settings(), 0); });
  EXPECT_TRUE(run.stopped);
}

}  // namespace
