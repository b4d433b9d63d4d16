// The point group of a structure file's rotations and the cell metric it keeps: the groups the
// generators of familiar space groups close to, and metrics worked by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "cell_symmetry.hpp"

namespace {

using shared::IntegerRotation;

const IntegerRotation kThreefoldHexagonal{{{0, -1, 0}, {1, -1, 0}, {0, 0, 1}}};  // -y, x-y, z
const IntegerRotation kInversion{{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
const IntegerRotation kFourfoldZ{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};           // -y, x, z
const IntegerRotation kThreefoldDiagonal{{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}};    // z, x, y
const IntegerRotation kTwofoldY{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}};           // -x, y, -z

TEST(CellSymmetry, GeneratorsCloseToTheirPointGroup) {
  struct Case {
    const char* name;
    std::vector<IntegerRotation> generators;
    std::size_t order;
  };
  const std::vector<Case> cases = {
      {"P1", {}, 1},
      {"R3", {kThreefoldHexagonal}, 3},
      {"R-3", {kThreefoldHexagonal, kInversion}, 6},
      {"P2/m", {kTwofoldY, kInversion}, 4},
      {"m-3m", {kFourfoldZ, kThreefoldDiagonal, kInversion}, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto group = shared::rotation_group(c.generators);
    EXPECT_EQ(group.size(), c.order);
    // Closed: every product is an element.
    for (const auto& a : group) {
      for (const auto& b : group) {
        IntegerRotation p{};
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) p[i][j] += a[i][k] * b[k][j];
        EXPECT_NE(std::find(group.begin(), group.end(), p), group.end());
      }
    }
  }
  // A shear of the lattice generates an infinite set: no point group.
  EXPECT_TRUE(shared::rotation_group({IntegerRotation{{{1, 1, 0}, {0, 1, 0}, {0, 0, 1}}}}).empty());
}

TEST(CellSymmetry, TheMetricBecomesTheOneTheGroupKeeps) {
  struct Case {
    const char* name;
    std::vector<IntegerRotation> generators;
    std::array<double, 6> cell, expected;
  };
  // Rounded cells and what the group average makes of them, by hand: a cubic group averages the
  // squared edges; the threefold axis takes a, b to b, -a-b, so a² becomes (a² + b² + |a+b|²)/3;
  // a twofold axis along b takes out the components of b along a and c (α = γ = 90°) and leaves
  // β. A cell that has the symmetry stays as it is.
  const double cubic = std::sqrt((5.6403 * 5.6403 + 2 * 5.6402 * 5.6402) / 3.0);
  const double hexagonal = std::sqrt((2 * 10.8181 * 10.8181 + 2 * 10.8180 * 10.8180 - 10.8181 * 10.8180) / 3.0);
  const std::vector<Case> cases = {
      {"cubic edge", {kFourfoldZ, kThreefoldDiagonal}, {5.6403, 5.6402, 5.6402, 90, 90, 90}, {cubic, cubic, cubic, 90, 90, 90}},
      {"cubic angle", {kFourfoldZ, kThreefoldDiagonal}, {5.6402, 5.6402, 5.6402, 90.01, 90, 90}, {5.6402, 5.6402, 5.6402, 90, 90, 90}},
      {"hexagonal edge", {kThreefoldHexagonal}, {10.8181, 10.8180, 4.28, 90, 90, 120}, {hexagonal, hexagonal, 4.28, 90, 90, 120}},
      {"monoclinic", {kTwofoldY}, {11.492, 6.621, 11.453, 90.02, 95.615, 89.99}, {11.492, 6.621, 11.453, 90, 95.615, 90}},
      {"exact", {kThreefoldHexagonal, kInversion}, {10.818, 10.818, 4.28, 90, 90, 120}, {10.818, 10.818, 4.28, 90, 90, 120}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto group = shared::rotation_group(c.generators);
    const auto made = shared::cell_constants(shared::symmetric_metric(group, shared::cell_metric(c.cell)));
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(made[k], c.expected[k], 1e-9) << k;
  }
}

}  // namespace
