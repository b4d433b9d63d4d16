// Lattice vectors: the reciprocal vectors are the dual basis, the volume is positive, a
// left-handed set is accepted and a flat cell stops the run.
#include <gtest/gtest.h>

#include <cmath>

#include "crystal/lattice_block.hpp"
#include "input/lattice.hpp"
#include "run_settings/print_control.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace kalmort;

testsupport::Run read_lattice(const std::string& lines) {
  testsupport::reset_kalmort();
  return testsupport::capture(lines, [] { latice(testsupport::model(), 1); });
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
  prcntl.latt = 1;
  run = testsupport::capture("2. 0 0\n0 2. 0\n0 0 4.\n", [] { latice(testsupport::model(), 1); });
  EXPECT_EQ(run.output, vectors +
                            " THE RECIPROCAL LATTICE VECTORS ARE AS FOLLOWS.\n\n"
                            "    0.500000000000000   0.000000000000000   0.000000000000000\n"
                            "    0.000000000000000   0.500000000000000   0.000000000000000\n"
                            "    0.000000000000000   0.000000000000000   0.250000000000000\n");
}

TEST(Lattice, CoplanarVectorsStopTheRun) {
  // Missing components read as zero: here the third vector is missing altogether.
  for (const char* lines : {"1. 0 0\n0 1. 0\n\n", "1. 0 0\n0 1. 0\n1. 1. 0\n"}) {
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
  auto run = testsupport::capture("", [] { rcplat(testsupport::model(), 0); });
  EXPECT_TRUE(run.stopped);
  testsupport::model().lattice.vectors(3, 3) = 2 * v;
  run = testsupport::capture("", [] { rcplat(testsupport::model(), 0); });
  EXPECT_FALSE(run.stopped);
}

TEST(Lattice, RecomputingAfterACellChangePrintsNothing) {
  read_lattice("3. 0 0\n0 3. 0\n0 0 3.\n");
  testsupport::model().lattice.vectors(1, 1) = 6.0;
  auto run = testsupport::capture("", [] { rcplat(testsupport::model(), 0); });
  EXPECT_EQ(run.output, "");
  EXPECT_NEAR(testsupport::model().lattice.volume, 54.0, 1e-12);
  expect_dual_basis();
  testsupport::model().lattice.vectors(1, 1) = 0.0;
  testsupport::model().lattice.vectors(2, 1) = 3.0;  // a now parallel to b
  run = testsupport::capture("", [] { rcplat(testsupport::model(), 0); });
  EXPECT_TRUE(run.stopped);
}

}  // namespace
