// tests/vestromal/test_cell_reduction.cpp — placing a position in the home primitive cell.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "structure/cell_reduction.hpp"
#include "structure/structure_blocks.hpp"
#include "support/vestromal_frame.hpp"
#include "support/vestromal_test_run.hpp"

namespace {


// Fractional coordinates of r along the primitive vectors.
std::array<double, 3> fractional(const std::array<double, 3>& r) {
  std::array<double, 3> f{};
  for (int k = 1; k <= 3; ++k)
    for (int i = 1; i <= 3; ++i) f[static_cast<std::size_t>(k - 1)] += r[static_cast<std::size_t>(i - 1)] * test_run().lattis.reciprocal(i, k);
  return f;
}

std::array<double, 3> position(const std::array<double, 3>& f) {
  std::array<double, 3> r{};
  for (int i = 1; i <= 3; ++i)
    for (int k = 1; k <= 3; ++k) r[static_cast<std::size_t>(i - 1)] += f[static_cast<std::size_t>(k - 1)] * test_run().lattis.vectors(i, k);
  return r;
}

std::array<double, 3> reduced(std::array<double, 3> r) {
  vestromal::cktr(test_run(), FView<double, 1>(r.data(), {3}));
  return r;
}

// An orthorhombic cell with edges 10, 12, 15 Å: primitive vectors diag(2/3, 0.8, 1).
TEST(HomeCell, FractionalCoordinatesInTheOrthorhombicCell) {
  testsupport::set_vestromal_frame({10, 12, 15, 90, 90, 90}, 'P');
  struct Case { std::array<double, 3> in, out; };
  const Case cases[] = {
      {{-0.2, 0.3, 0.4}, {0.8, 0.3, 0.4}},          // moved up by one cell
      {{2.3, -1.7, 5.25}, {0.3, 0.3, 0.25}},        // several cells at once
      {{-1e-7, 0.5, 0.5}, {-1e-7, 0.5, 0.5}},       // within the tolerance below 0: stays low
      {{1.0 - 1e-7, 0.5, 0.5}, {-1e-7, 0.5, 0.5}},  // within it below 1: the low side too
      {{-2e-6, 0.0, 0.0}, {1.0 - 2e-6, 0.0, 0.0}},  // beyond it: the far side
  };
  for (const auto& c : cases) {
    const auto f = fractional(reduced(position(c.in)));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(f[static_cast<std::size_t>(k)], c.out[static_cast<std::size_t>(k)], 1e-12) << c.in[0];
  }
}

// Translations a hair below 0 and below 1 are the same home-cell translation.
TEST(HomeCell, JustBelowZeroAndJustBelowOneMeet) {
  testsupport::set_vestromal_frame({7.1, 8.3, 9.7, 90, 104.5, 90}, 'C');
  const auto low = reduced(position({-1e-17, 0.25, 0.5}));
  const auto high = reduced(position({1.0 - 1e-17, 0.25, 0.5}));
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(low[static_cast<std::size_t>(i)], high[static_cast<std::size_t>(i)], 1e-15);
}

// A point whose raised coordinate is exactly a negative whole number lies on the low face
// within the tolerance, and goes to that face of the home cell, not a whole cell beyond it.
TEST(HomeCell, ExactlyAWholeCellBelowTheLowFace) {
  testsupport::set_vestromal_frame({10, 10, 10, 90, 90, 90}, 'P');
  const double tolerance = test_run().lattis.tolerance;
  test_run().lattis.tolerance = std::ldexp(1.0, -20);  // a power of two, so -1 - tolerance is exact
  const double x = -1.0 - test_run().lattis.tolerance;
  ASSERT_EQ(x + test_run().lattis.tolerance, -1.0);
  const auto f = fractional(reduced({x, 0.5, 0.5}));
  EXPECT_NEAR(f[0], -test_run().lattis.tolerance, 1e-12);
  test_run().lattis.tolerance = tolerance;
}

// Random points in centred cells of every kind land in [-tolerance, 1 - tolerance) along the
// primitive vectors, by whole primitive translations.
TEST(HomeCell, RandomPointsInCentredCells) {
  struct Cell { std::array<double, 6> constants; char centring; };
  const Cell cells[] = {{{7.1, 8.3, 9.7, 81, 76, 69}, 'P'},   {{7.1, 8.3, 9.7, 90, 104.5, 90}, 'C'},
                        {{7.1, 8.3, 9.7, 90, 90, 90}, 'F'},   {{7.1, 7.1, 9.7, 90, 90, 90}, 'I'},
                        {{7.1, 7.1, 9.7, 90, 90, 120}, 'R'},  {{7.1, 8.3, 9.7, 90, 90, 90}, 'A'}};
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> coordinate(-3.0, 3.0);
  for (const auto& cell : cells) {
    testsupport::set_vestromal_frame(cell.constants, cell.centring);
    for (int n = 0; n < 200; ++n) {
      const std::array<double, 3> r = {coordinate(rng), coordinate(rng), coordinate(rng)};
      const auto before = fractional(r);
      const auto after = fractional(reduced(r));
      for (int k = 0; k < 3; ++k) {
        const double a = after[static_cast<std::size_t>(k)];
        EXPECT_GE(a, -test_run().lattis.tolerance - 1e-12);
        EXPECT_LT(a, 1.0 - test_run().lattis.tolerance + 1e-12);
        const double moved = before[static_cast<std::size_t>(k)] - a;
        EXPECT_NEAR(moved, std::round(moved), 1e-9);
      }
    }
  }
}

}  // namespace
