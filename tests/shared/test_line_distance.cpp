// The point furthest from a line: the check that every atom of a linear molecule lies on its axis.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "line_distance.hpp"
#include "math_constants.hpp"

namespace {

using P = std::array<double, 3>;

shared::OffLine furthest(const P& origin, const P& direction, const std::vector<P>& points, double scale = 1.0) {
  return shared::furthest_off_line(origin, direction, static_cast<int>(points.size()),
                                   [&](int i) { return points[static_cast<std::size_t>(i)]; }, scale);
}

TEST(LineDistance, FurthestPointAndItsDistanceByHand) {
  const double s = 1.0 / std::sqrt(2.0);
  struct Case {
    P origin, direction;
    std::vector<P> points;
    double scale, distance;
    int index;
  } cases[] = {
      // Along z through the origin: the distance is the length of (x, y).
      {{0, 0, 0}, {0, 0, 1}, {{0, 0, 5}, {3, 4, -2}, {1, 0, 7}}, 1.0, 5.0, 1},
      // Through (1, 1, 1) along x: points at offsets across the line of 2 and 3.
      {{1, 1, 1}, {1, 0, 0}, {{9, 1, 3}, {-4, 4, 1}, {0, 1, 1}}, 1.0, 3.0, 1},
      // Along the diagonal of the xy plane: (1, 0, 0) lies 1/√2 off it; scaled by 2.
      {{0, 0, 0}, {s, s, 0}, {{2, 2, 0}, {1, 0, 0}}, 2.0, 2.0 * s, 1},
      // Equally distant points: the first is named.
      {{0, 0, 0}, {0, 0, 1}, {{0, 2, 0}, {2, 0, 0}, {0, -2, 9}}, 1.0, 2.0, 0},
  };
  for (const Case& k : cases) {
    const shared::OffLine off = furthest(k.origin, k.direction, k.points, k.scale);
    EXPECT_NEAR(off.distance, k.distance, 1e-14);
    EXPECT_EQ(off.index, k.index);
  }
}

TEST(LineDistance, PointsOnTheLineOrNoneNameNoPoint) {
  for (const std::vector<P>& points : {std::vector<P>{}, std::vector<P>{{1, 2, 3}, {2, 4, 6}, {-1, -2, -3}}}) {
    const double n = std::sqrt(14.0);
    const shared::OffLine off = furthest({0, 0, 0}, {1 / n, 2 / n, 3 / n}, points);
    EXPECT_LT(off.distance, 1e-14);
    if (points.empty()) {
      EXPECT_EQ(off.index, -1);
    }
  }
}

TEST(LineDistance, RadiansPerDegreeIsPiOver180) {
  EXPECT_DOUBLE_EQ(shared::kRadiansPerDegree * 180.0, shared::kPi);
  EXPECT_DOUBLE_EQ(std::cos(60.0 * shared::kRadiansPerDegree), 0.5);
}

}  // namespace
