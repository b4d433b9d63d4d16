// The cut-off taper S(R) (one inside, zero outside, a smooth switch between two radii) and the
// batch exponential of the exponential pair forms.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "potentials/taper.hpp"
#include "support/capture.hpp"
#include "test_pair_fixture.hpp"

namespace {

using namespace kalmort;

struct Taper {
  std::vector<double> s, s1, s2;
};

Taper taper(std::vector<double> r, double r1, double r2, int order = 3) {
  const int n = static_cast<int>(r.size());
  Taper t{std::vector<double>(r.size() + 1, -9.0), std::vector<double>(r.size() + 1, -9.0),
          std::vector<double>(r.size() + 1, -9.0)};
  spline_cutoff(FView<double, 1>(r.data(), {n}), r1, r2, FView<double, 1>(t.s.data(), {n + 1}),
                FView<double, 1>(t.s1.data(), {n + 1}), FView<double, 1>(t.s2.data(), {n + 1}),
                order, n, 512);
  return t;
}

// The switch written in t = (R − R2)/(R1 − R2), differentiated by hand.
struct Expected {
  double s, s1, s2;
};
Expected cubic_switch(double r, double r1, double r2) {
  if (r <= r1) return {1.0, 0.0, 0.0};
  if (!(r <= r2)) return {0.0, 0.0, 0.0};
  const double d = r1 - r2;
  const double t = (r - r2) / d;
  return {3 * t * t - 2 * t * t * t, (6 * t - 6 * t * t) / d, (6 - 12 * t) / (d * d)};
}

TEST(PairTaper, CubicSwitchAcrossTheWindow) {
  const double r1 = 6.0, r2 = 8.0;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> r = {1.0, 6.0, 6.3, 7.0, 7.9, 8.0, 8.0001, 20.0, nan};
  const Taper t = taper(r, r1, r2);
  for (std::size_t k = 0; k < r.size(); ++k) {
    SCOPED_TRACE(r[k]);
    const Expected e = cubic_switch(r[k], r1, r2);
    EXPECT_NEAR(t.s[k], e.s, 1e-15);
    EXPECT_NEAR(t.s1[k], e.s1, 1e-15);
    EXPECT_NEAR(t.s2[k], e.s2, 1e-15);
  }
  // Hand values: the midpoint is half on with slope −1.5/(R2 − R1); the outer radius has
  // S = S' = 0 and S'' = 6/(R1 − R2)².
  EXPECT_DOUBLE_EQ(t.s[3], 0.5);
  EXPECT_DOUBLE_EQ(t.s1[3], -1.5 / (r2 - r1));
  EXPECT_EQ(t.s[5], 0.0);
  EXPECT_EQ(t.s1[5], 0.0);
  EXPECT_DOUBLE_EQ(t.s2[5], 6.0 / ((r1 - r2) * (r1 - r2)));
  EXPECT_EQ(t.s[1], 1.0);
  EXPECT_EQ(t.s1[1], 0.0);
  EXPECT_EQ(t.s2[1], 0.0);
  EXPECT_EQ(t.s[8], 0.0);  // not a number: switched off
  EXPECT_EQ(t.s[r.size()], -9.0);  // nothing beyond N is written
}

TEST(PairTaper, ValueAndSlopeAreContinuousAndDerivativesMatchTheValue) {
  struct Case {
    int order;
    double s_mid;  // S at the midpoint t = 1/2
  };
  // Order 5: −8/8 + 21/16 − 12/32 = −1/16 at the midpoint.
  for (const Case& c : {Case{3, 0.5}, Case{5, -0.0625}}) {
    SCOPED_TRACE(c.order);
    const double r1 = 2.0, r2 = 3.0, e = 1e-9;
    const Taper joins = taper({r1, r1 + e, r2, r2 + e, 2.5}, r1, r2, c.order);
    EXPECT_NEAR(joins.s[0], joins.s[1], 1e-8);
    EXPECT_NEAR(joins.s1[0], joins.s1[1], 1e-7);
    EXPECT_NEAR(joins.s[2], joins.s[3], 1e-8);
    EXPECT_NEAR(joins.s1[2], joins.s1[3], 1e-7);
    EXPECT_NEAR(joins.s[4], c.s_mid, 1e-15);
    EXPECT_EQ(joins.s[0], 1.0);
    EXPECT_EQ(joins.s[2], 0.0);
    // Inside the window S' and S'' are the derivatives of S (central differences).
    for (double r : {2.2, 2.5, 2.8}) {
      const double d = 1e-4;
      const Taper f = taper({r - d, r, r + d}, r1, r2, c.order);
      EXPECT_NEAR(f.s1[1], (f.s[2] - f.s[0]) / (2 * d), 1e-6);
      EXPECT_NEAR(f.s2[1], (f.s[2] - 2 * f.s[1] + f.s[0]) / (d * d), 1e-5);
    }
  }
}

TEST(PairTaper, EqualRadiiGiveAStep) {
  const Taper t = taper({1.9, 2.0, 2.0000001}, 2.0, 2.0);
  EXPECT_EQ(t.s[0], 1.0);
  EXPECT_EQ(t.s[1], 1.0);
  EXPECT_EQ(t.s[2], 0.0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(t.s1[k], 0.0);
    EXPECT_EQ(t.s2[k], 0.0);
  }
}

TEST(PairTaper, NothingWrittenForAnEmptyBatch) {
  const Taper t = taper({}, 1.0, 2.0);
  EXPECT_EQ(t.s[0], -9.0);
}

TEST(PairTaper, InvalidOrderStopsTheRun) {
  const auto run = testsupport::capture("", [] { taper({1.0}, 1.0, 2.0, 4); });
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.status, fortio::kFatal);
  EXPECT_EQ(run.output, "Subroutine spline_cutoff called with invalid order  4. Exiting.\n");
}

TEST(PairTaper, BatchExponentialAgreesWithTheLibrary) {
  // Arguments across the whole range of the result, the extremes included, with unit strides
  // (the pair forms) and with an odd count so that the last element stands alone.
  std::vector<double> x;
  for (double a = -750.0; a <= 712.0; a += 0.37) x.push_back(a);
  for (double a : {-708.0, -707.9999, 0.0, -1e-300, 1e-17, 708.9999, 709.0})
    x.push_back(a);
  x.push_back(std::numeric_limits<double>::quiet_NaN());
  if (x.size() % 2 == 0) x.push_back(0.5);
  const int n = static_cast<int>(x.size());
  std::vector<double> y(x.size());
  vexp(FView<double, 1>(x.data(), {n}), 1, FView<double, 1>(y.data(), {n}), 1, n);
  for (std::size_t i = 0; i < x.size(); ++i) {
    SCOPED_TRACE(x[i]);
    const double e = std::exp(x[i]);
    if (std::isnan(e)) {
      EXPECT_TRUE(std::isnan(y[i]));
    } else if (std::isinf(e) || e == 0.0) {
      EXPECT_EQ(y[i], e);
    } else {
      EXPECT_LE(std::fabs(y[i] - e), 4.5e-16 * e);  // two units in the last place
    }
  }
}

// The batch exponential's table of 2^(j/64), computed when the program is compiled, is the
// library's exp2 at run time to the last bit.
TEST(PairTaper, BatchExponentialTableIsTheLibrarysBitForBit) {
  const double* table = exp_table_two_j64();
  for (int j = 0; j < 64; ++j) {
    volatile double sixty_fourths = j / 64.0;
    EXPECT_EQ(table[j], std::exp2(sixty_fourths)) << j;
  }
}

TEST(PairTaper, BatchExponentialSignAndStrides) {
  // ISGN = −1: e^(−X) with unit strides.
  std::vector<double> x = {0.0, 1.0};
  std::vector<double> y(2, 0.0);
  vexp(FView<double, 1>(x.data(), {2}), -1, FView<double, 1>(y.data(), {2}), 1, 2);
  EXPECT_EQ(y[0], 1.0);
  EXPECT_NEAR(y[1], std::exp(-1.0), 1e-16);
  // ISGN = 2 doubles the argument and steps two through X; INCY = 3 steps through Y.
  std::vector<double> xs = {0.1, 99.0, 0.2, 99.0, 0.3};
  std::vector<double> ys(9, -1.0);
  vexp(FView<double, 1>(xs.data(), {5}), 2, FView<double, 1>(ys.data(), {9}), 3, 3);
  EXPECT_NEAR(ys[0], std::exp(0.2), 1e-15);
  EXPECT_NEAR(ys[3], std::exp(0.4), 1e-15);
  EXPECT_NEAR(ys[6], std::exp(0.6), 1e-15);
  EXPECT_EQ(ys[1], -1.0);
  EXPECT_EQ(ys[8], -1.0);
  // N <= 0 writes nothing.
  vexp(FView<double, 1>(x.data(), {2}), 1, FView<double, 1>(ys.data(), {9}), 1, 0);
  EXPECT_EQ(ys[1], -1.0);
}

}  // namespace
