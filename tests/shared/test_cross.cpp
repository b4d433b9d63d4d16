// The vector product and its flag for (nearly) parallel vectors.
#include <gtest/gtest.h>

#include "cross.hpp"

namespace {

TEST(Cross, RightHandedProductAndParallelFlag) {
  struct Case {
    double a[3], b[3], c[3];
    // The expected flag is -1 for parallel pairs and for nearly parallel ones whose |c|² falls
    // below 1e-6, and 0 otherwise.
    int izero;
  } cases[] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}, 0},
      {{1, 2, 3}, {4, 5, 6}, {-3, 6, -3}, 0},    // (2·6−3·5, 3·4−1·6, 1·5−2·4)
      {{1, 2, 3}, {2, 4, 6}, {0, 0, 0}, -1},      // parallel
      {{1, 0, 0}, {1, 9.99e-4, 0}, {0, 0, 9.99e-4}, -1},  // |c|² just below 1e-6
      {{1, 0, 0}, {1, 1.001e-3, 0}, {0, 0, 1.001e-3}, 0},  // just above
  };
  for (const Case& k : cases) {
    // c and izero start at values no case expects, so a case passes only if cross writes every
    // component and the flag itself.
    double c[3] = {7, 7, 7};
    int izero = 5;
    shared::cross(k.a, k.b, c, izero);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(c[i], k.c[i], 1e-15) << i;
    EXPECT_EQ(izero, k.izero);
  }
}

TEST(Cross, ResultMayOverwriteAnOperand) {
  double a[3] = {1, 2, 3};
  const double b[3] = {4, 5, 6};
  int izero = 0;
  // a is both an operand and the result, and (-3, 6, -3) is the product of the original operands,
  // so cross reads a fully before overwriting it.
  shared::cross(a, b, a, izero);
  EXPECT_EQ(a[0], -3.0);
  EXPECT_EQ(a[1], 6.0);
  EXPECT_EQ(a[2], -3.0);
}

}  // namespace
