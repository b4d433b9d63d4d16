// The quasi-Newton minimiser alone, driven on injected functions the way the stage drives it:
// set-up from an inverse Hessian, trial points at line start + ALPHA2·DEL, DFP/BFGS updates.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "farray.hpp"
#include "relaxation/minimiser.hpp"
#include "relaxation/stage_blocks.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/stage_settings.hpp"
#include "support/capture.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace kalmort;
using shared::kFalse;
using shared::kTrue;
using shared::ltrue;

using Vec = std::vector<double>;
using Grad = std::function<Vec(const Vec&)>;

// Settings as a settings block leaves them, with limits suited to the test functions.
void reset_minimiser(double maxd, double limi = 1e-9, double limg = 0.0) {
  testsupport::settings().print_levels = PrintControl{};
  shared::report_output().output_on = true;
  testsupport::settings().wupd = RelaxationSettings{};
  testsupport::settings().wupd.maxd = maxd;
  testsupport::settings().acrlx.displacement_limit = limi;
  testsupport::settings().acrlx.gradient_limit = limg;
  testsupport::stage().mstsav = LineSearchState{};
  testsupport::stage().cexit = RelaxationOutcome{};
}

struct Outcome {
  Vec x;
  int evaluations = 0;
  int ikind = 0;
  int updates = 0;
  std::string report;
};

// Drives mstmin to the end of the relaxation: the stage's loop without the crystal. `hessian`
// (optional) supplies a fresh inverse Hessian when the minimiser asks for one.
Outcome drive(const Grad& grad, Vec x, FArray<double, 2> w0, int max_evaluations,
              const std::function<FArray<double, 2>(const Vec&)>& inverse_hessian = nullptr) {
  const int n = static_cast<int>(x.size());
  Outcome out;
  FArray<double, 2> w = w0;
  FArray<double, 2> g(n, 2);
  FArray<double, 1> del(n), work(n);
  auto col = [&](int c) { return FView<double, 1>(g.at(1, c), {n}); };
  Vec line_start = x;
  double alpha = 0.0;
  int ikind = 0;
  int flag = 0;
  out.report = testsupport::capture("", [&] {
    Vec gx = grad(x);
    ++out.evaluations;
    for (int i = 1; i <= n; ++i) g(i, 1) = gx[static_cast<std::size_t>(i - 1)];
    mstmin(testsupport::stage(), w.view(), col(1), col(2), del.view(), work.view(), alpha, n, ikind, n, flag);
    while (out.evaluations < max_evaluations) {
      if (ikind == 1) break;
      if (ikind <= 0) {
        // A new Hessian at the current structure, then a new set-up.
        if (inverse_hessian) w = inverse_hessian(x);
        gx = grad(x);
        ++out.evaluations;
        for (int i = 1; i <= n; ++i) g(i, 1) = gx[static_cast<std::size_t>(i - 1)];
        ikind = 0;
        mstmin(testsupport::stage(), w.view(), col(1), col(2), del.view(), work.view(), alpha, n, ikind, n, flag);
        if (ikind == 2) line_start = x;
        continue;
      }
      if (ikind == 2) line_start = x;
      for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = line_start[static_cast<std::size_t>(i)] + testsupport::stage().mstsav.alpha2 * del(i + 1);
      gx = grad(x);
      ++out.evaluations;
      for (int i = 1; i <= n; ++i) g(i, 2) = gx[static_cast<std::size_t>(i - 1)];
      mstmin(testsupport::stage(), w.view(), col(1), col(2), del.view(), work.view(), alpha, n, ikind, n, flag);
      out.updates += flag;
    }
  }).output;
  out.x = x;
  out.ikind = ikind;
  return out;
}

FArray<double, 2> identity(int n, double scale = 1.0) {
  FArray<double, 2> w(n, n);
  for (int i = 1; i <= n; ++i) w(i, i) = scale;
  return w;
}

TEST(Minimiser, ConvexQuadraticWithItsExactInverseHessianConvergesAtOnce) {
  // f = ½ xᵀAx − bᵀx, A = [[4, 1], [1, 3]], minimum x* = A⁻¹b.
  const double a11 = 4, a12 = 1, a22 = 3, b1 = 1, b2 = 2;
  const double det = a11 * a22 - a12 * a12;
  const Vec xstar = {(a22 * b1 - a12 * b2) / det, (a11 * b2 - a12 * b1) / det};
  Grad grad = [&](const Vec& x) { return Vec{a11 * x[0] + a12 * x[1] - b1, a12 * x[0] + a22 * x[1] - b2}; };
  FArray<double, 2> w(2, 2);
  w(1, 1) = a22 / det;
  w(2, 2) = a11 / det;
  w(1, 2) = w(2, 1) = -a12 / det;
  reset_minimiser(10.0);
  auto out = drive(grad, {0.0, 0.0}, w, 50);
  // The Newton step lands on the minimum; the second evaluation proves it and ends the run.
  EXPECT_EQ(out.evaluations, 2);
  EXPECT_EQ(out.ikind, 1);
  EXPECT_EQ(testsupport::stage().cexit.outcome, 1);
  EXPECT_NEAR(out.x[0], xstar[0], 1e-14);
  EXPECT_NEAR(out.x[1], xstar[1], 1e-14);
  EXPECT_NE(out.report.find("      VALID MINIMISATION."), std::string::npos);
}

TEST(Minimiser, BadlyScaledQuadraticAndRosenbrockFromTheIdentity) {
  struct Case {
    const char* name;
    Grad grad;
    Vec start, xstar;
    double maxd;
    int budget;
  } cases[] = {
      {"quadratic, curvatures 1 and 1000, coupled",
       [](const Vec& x) {
         return Vec{1000.0 * (x[0] - 1.0) + 10.0 * (x[1] + 2.0), 10.0 * (x[0] - 1.0) + 1.0 * (x[1] + 2.0)};
       },
       {0.0, 0.0}, {1.0, -2.0}, 0.5, 40},
      {"Rosenbrock",
       [](const Vec& x) {
         return Vec{-2.0 * (1.0 - x[0]) - 400.0 * x[0] * (x[1] - x[0] * x[0]), 200.0 * (x[1] - x[0] * x[0])};
       },
       {-1.2, 1.0}, {1.0, 1.0}, 0.5, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_minimiser(c.maxd, 1e-10);
    auto out = drive(c.grad, c.start, identity(2), c.budget);
    EXPECT_EQ(out.ikind, 1);
    EXPECT_TRUE(testsupport::stage().cexit.outcome == 1 || testsupport::stage().cexit.outcome == 2);
    EXPECT_NEAR(out.x[0], c.xstar[0], 1e-6);
    EXPECT_NEAR(out.x[1], c.xstar[1], 1e-6);
    EXPECT_GT(out.updates, 0);
    EXPECT_LT(out.evaluations, c.budget);
  }
}

// One accepted point from a set-up with W = diag(1, 0.1) and G1 = (1, 1): DEL = s = (−1, −0.1).
// The gradient change y is chosen along W⁻¹s = (−1, −1) scaled by c, so s·y = 1.1c and
// y·W·y = 1.1c²: c < 1 gives s·y > y·W·y (BFGS), c > 1 the opposite (DFP).
TEST(Minimiser, UpdateSatisfiesTheSecantConditionOnBothBranches) {
  struct Case {
    double c;
    int formula;     // 0 DFP, 1 BFGS, −1 no update
    int ikind_entry; // 2 ordinary test; 6 accepted whatever the slope
  } cases[] = {{0.9, 1, 2}, {1.05, 0, 2}, {-0.2, -1, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.c);
    reset_minimiser(10.0);
    testsupport::settings().print_levels.mini = 1;
    FArray<double, 2> w(2, 2);
    w(1, 1) = 1.0;
    w(2, 2) = 0.1;
    const FArray<double, 2> w_before = w;
    FArray<double, 2> g(2, 2);
    FArray<double, 1> del(2), work(2);
    auto col = [&](int k) { return FView<double, 1>(g.at(1, k), {2}); };
    g(1, 1) = 1.0;
    g(2, 1) = 1.0;
    double alpha = 0.0;
    int ikind = 0;
    int flag = 0;
    std::string report = testsupport::capture("", [&] {
      mstmin(testsupport::stage(), w.view(), col(1), col(2), del.view(), work.view(), alpha, 2, ikind, 2, flag);
      ASSERT_EQ(ikind, 2);
      ASSERT_DOUBLE_EQ(del(1), -1.0);
      ASSERT_DOUBLE_EQ(del(2), -0.1);
      const double y[2] = {-c.c, -c.c};
      g(1, 2) = 1.0 + y[0];
      g(2, 2) = 1.0 + y[1];
      ikind = c.ikind_entry;
      mstmin(testsupport::stage(), w.view(), col(1), col(2), del.view(), work.view(), alpha, 2, ikind, 2, flag);
    }).output;
    const double s[2] = {-1.0, -0.1};
    const double y[2] = {-c.c, -c.c};
    if (c.formula < 0) {
      // s·y < 0: no curvature information; W is kept and no update is counted.
      EXPECT_EQ(flag, 0);
      for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j) EXPECT_EQ(w(i, j), w_before(i, j));
      EXPECT_NE(report.find("INVERSE HESSIAN NOT UPDATED"), std::string::npos);
    } else {
      EXPECT_EQ(flag, 1);
      for (int i = 1; i <= 2; ++i) {
        EXPECT_NEAR(w(i, 1) * y[0] + w(i, 2) * y[1], s[i - 1], 1e-14);
      }
      EXPECT_DOUBLE_EQ(w(1, 2), w(2, 1));
      EXPECT_NE(report.find(c.formula == 0 ? " IKIND= 0" : " IKIND= 1"), std::string::npos) << report;
    }
    // The gradient of the accepted point became the new line start and G2 holds s.
    EXPECT_DOUBLE_EQ(g(1, 1), 1.0 + y[0]);
    EXPECT_DOUBLE_EQ(g(1, 2), s[0]);
    EXPECT_DOUBLE_EQ(g(2, 2), s[1]);
  }
}

TEST(Minimiser, QuadFindsTheZerosOfTheParabolaThroughThreePoints) {
  auto p = [](double a, double b, double c) { return [=](double x) { return a * x * x + b * x + c; }; };
  struct Case {
    const char* name;
    std::function<double(double)> f;
    double x1, x2, x3;
    int count;
    double r1, r2;  // as a set
  } cases[] = {
      {"(x-1)(x-3)", p(1, -4, 3), 0.0, 2.0, 4.0, 2, 1.0, 3.0},
      {"-2(x+0.5)(x-4), points in another order", p(-2, 7, 4), 3.0, -1.0, 0.25, 2, -0.5, 4.0},
      {"double root (x-2)^2", p(1, -4, 4), 0.0, 1.0, 3.0, 2, 2.0, 2.0},
      {"x^2+1: no real root, stationary point 0", p(1, 0, 1), -1.0, 0.5, 2.0, 1, 0.0, 0.0},
      {"collinear points", p(0, 2, -1), 0.0, 1.0, 2.0, 0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double r1 = 99, r2 = 99;
    int count = -1;
    quad(c.x1, c.f(c.x1), c.x2, c.f(c.x2), c.x3, c.f(c.x3), r1, r2, count);
    EXPECT_EQ(count, c.count);
    if (count == 0) continue;
    EXPECT_NEAR(std::min(r1, r2), std::min(c.r1, c.r2), 1e-7);
    EXPECT_NEAR(std::max(r1, r2), std::max(c.r1, c.r2), 1e-7);
  }
}

// One line-search step from a given state: n = 1 and DEL = 1, so the slope at the trial point
// is G2 itself. GD1 = −1 and the previous increment ALPHA = 1 unless stated.
TEST(Minimiser, LineSearchStateTable) {
  const double golden = (std::sqrt(5.0) - 1.0) / 2.0;  // root of a² + a − 1
  struct Case {
    const char* name;
    int ikind;
    double gd1, alpha2, alpha3, gd3, alpha4, gd4, alpham, gd2;
    int interpolations;
    int ikind_after;
    double alpha2_after, alpham_after;
    const char* message;
  } cases[] = {
      {"2, slope below GD1: negative curvature, increment doubled", 2, -1, 1, 0, 0, 0, 0, 4, -2, 0, 5, 3.0, 4.0,
       " NEGATIVE CURVATURE"},
      {"2, slope positive: secant through (0,-1) and (1,0.5)", 2, -1, 1, 0, 0, 0, 0, 4, 0.5, 0, 3, 2.0 / 3.0, 4.0,
       " LINEAR INTERPOLATION"},
      {"2, still descending: secant zero 10 capped at ALPHAM", 2, -1, 1, 0, 0, 0, 0, 4, -0.9, 0, 4, 4.0, 4.0,
       " LINEAR EXTRAPOLATION"},
      {"2, descending at the cap: the cap rises by one", 2, -1, 1, 0, 0, 0, 0, 1, -0.5, 0, 4, 2.0, 2.0,
       " LINEAR EXTRAPOLATION"},
      {"2, equal slopes: no secant zero, the step doubles", 2, -1, 1, 0, 0, 0, 0, 4, -1.0, 0, 4, 2.0, 4.0,
       " LINEAR EXTRAPOLATION"},
      // Slopes on a² + a − 1: bracket (0.5, 1) holds its root.
      {"3, quadratic interpolation in the bracket", 3, -1, 0.5, 1, 1, 0, -1, 4, -0.25, 1, 3, golden, 4.0,
       " QUADRATIC INTERPOLATION"},
      {"3, collinear slopes: bisection of the bracket", 3, -1, 0.25, 1, 1, 0, -1, 4, -0.5, 1, 3, 0.625, 4.0,
       " BISECTION USED"},
      // Slopes on 0.25a² + 0.25a − 1: the minimum passed between 1 and 2, root (√17 − 1)/2.
      {"4, slope turned positive: bracket and interpolate", 4, -1, 2, 1, -0.5, 0, -1, 10, 0.5, 0, 3,
       (std::sqrt(17.0) - 1.0) / 2.0, 10.0, " QUADRATIC INTERPOLATION"},
      // Slopes on 0.05a² + 0.15a − 1: next root (√89 − 3)/2 ahead of 2.
      {"4, still descending: quadratic extrapolation", 4, -1, 2, 1, -0.8, 0, -1, 10, -0.5, 0, 4,
       (std::sqrt(89.0) - 3.0) / 2.0, 10.0, " QUADRATIC EXTRAPOLATION"},
      // Slopes on −0.1(a − 3)² − 0.3: no zero; its stationary point 3 is taken as it stands.
      {"4, no real root: stationary point, accepted next", 4, -1.2, 2, 1, -0.7, 0, -1.2, 10, -0.4, 0, 6, 3.0, 10.0,
       " UNABLE TO FIND GD=0"},
      // Slopes on −0.1(a + 1)(a + 2): both roots behind, the secant through a = 1, 2 meets 0 at 0.
      {"4, both roots behind: linear extrapolation", 4, -2, 2, 1, -0.6, 0, -0.2, 10, -1.2, 0, 4, 0.0, 10.0,
       " LINEAR EXTRAPOLATION"},
      // Slopes −1, −0.8, −0.6 at 0, 1, 2 lie on a line: no parabola; the secant meets 0 at 5.
      {"4, collinear slopes: the secant instead of the parabola", 4, -1, 2, 1, -0.8, 0, -1, 10, -0.6, 0, 4, 5.0, 10.0,
       " LINEAR EXTRAPOLATION"},
      {"5, negative curvature again, capped", 5, -1, 3, 1, -1.5, 0, -1, 4, -3, 0, 5, 4.0, 4.0, " NEGATIVE CURVATURE"},
      {"7, no such state: nothing but the state line", 7, -1, 1.5, 1, -0.5, 0, -1, 4, -0.9, 0, 7, 1.5, 4.0, " ALPHA="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_minimiser(10.0);
    testsupport::settings().print_levels.mini = 1;
    testsupport::stage().mstsav.gd1 = c.gd1;
    testsupport::stage().mstsav.alpha2 = c.alpha2;
    testsupport::stage().mstsav.alpha3 = c.alpha3;
    testsupport::stage().mstsav.gd3 = c.gd3;
    testsupport::stage().mstsav.alpha4 = c.alpha4;
    testsupport::stage().mstsav.gd4 = c.gd4;
    testsupport::stage().mstsav.alpham = c.alpham;
    testsupport::stage().mstsav.interpolations = c.interpolations;
    FArray<double, 2> w = identity(1);
    FArray<double, 1> g1(1), g2(1), del(1), work(1);
    g1(1) = -c.gd1;
    g2(1) = c.gd2;
    del(1) = 1.0;
    double alpha = 1.0;
    int ikind = c.ikind;
    int flag = 0;
    auto out = testsupport::capture("", [&] {
      mstmin(testsupport::stage(), w.view(), g1.view(), g2.view(), del.view(), work.view(), alpha, 1, ikind, 1, flag);
    });
    EXPECT_EQ(ikind, c.ikind_after);
    EXPECT_NEAR(testsupport::stage().mstsav.alpha2, c.alpha2_after, 1e-12);
    if (c.ikind != 7) {
      EXPECT_NEAR(alpha, testsupport::stage().mstsav.alpha2 - c.alpha2, 1e-12);  // the increment from the last point
    }
    EXPECT_NEAR(testsupport::stage().mstsav.alpham, c.alpham_after, 1e-12);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(del(1), 1.0);  // the direction is kept inside a line
    EXPECT_NE(out.output.find(c.message), std::string::npos) << out.output;
    EXPECT_TRUE(std::isfinite(testsupport::stage().mstsav.alpha2));
  }
}

TEST(Minimiser, NewDirectionScalingUphillReversalAndSteepestDescent) {
  struct Case {
    const char* name;
    double w11, w22, g1, g2;
    int stdc;
    double maxd;
    double del1, del2, gd1, alpham;
    int gd_positive;
  } cases[] = {
      {"downhill, longer than MAXD: scaled to it, ALPHAM 1", 1, 1, 2, -1, kFalse, 0.5, -0.5, 0.25, -1.25, 1.0, kFalse},
      {"downhill, shorter: kept, ALPHAM = MAXD/DELMAX", 1, 1, 0.1, -0.05, kFalse, 0.5, -0.1, 0.05, -0.0125, 5.0, kFalse},
      {"uphill (W negative): reversed", -1, -1, 0.1, 0.0, kFalse, 0.5, -0.1, 0.0, -0.01, 5.0, kTrue},
      {"uphill under STDC: steepest descent", -1, -1, 0.2, 0.1, kTrue, 0.1, -0.1, -0.05, -0.025, 1.0, kTrue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_minimiser(c.maxd);
    testsupport::settings().wupd.stdc = c.stdc;
    FArray<double, 2> w(2, 2);
    w(1, 1) = c.w11;
    w(2, 2) = c.w22;
    FArray<double, 1> g1(2), del(2);
    g1(1) = c.g1;
    g1(2) = c.g2;
    int ikind = 0, gd_positive = kFalse, interp = 3, component = 0;
    double gd1 = 0, alpham = 0, alpha = 0, alpha2 = 0, delmax = 0;
    testsupport::capture("", [&] {
      delmas(testsupport::stage(), ikind, gd1, w.view(), g1.view(), del.view(), 2, 2, gd_positive, alpham, alpha, alpha2, interp, delmax,
             component);
    });
    EXPECT_EQ(ikind, 2);
    EXPECT_NEAR(del(1), c.del1, 1e-15);
    EXPECT_NEAR(del(2), c.del2, 1e-15);
    EXPECT_NEAR(gd1, c.gd1, 1e-15);
    EXPECT_NEAR(alpham, c.alpham, 1e-12);
    EXPECT_EQ(gd_positive, c.gd_positive);
    EXPECT_EQ(alpha, 1.0);
    EXPECT_EQ(alpha2, 1.0);
    EXPECT_EQ(interp, 0);
    EXPECT_LE(delmax, c.maxd * (1 + 1e-15));
    EXPECT_EQ(component, 1);
  }
}

TEST(Minimiser, SetUpEndsAtOnceOnATinyStepOrAFlatSlope) {
  struct Case {
    double g;
    double limg;
    int cexit;
    const char* first;
    const char* second;
  } cases[] = {
      {1e-12, 0.0, 1, "      VALID MINIMISATION.\n", "DELMAX=   0.10000000E-11"},
      {0.0, 0.0, 1, "      VALID MINIMISATION.\n", "DELMAX=   0.00000000E+00"},
      {1e-3, 1e-2, 2, "      VALID MINIMISATION - GRADIENT TEST SATISFIED\n",
       " THIS PROBABLY INDICATES A MINIMUM WITH ZERO CURVATURE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.g);
    reset_minimiser(0.5, 1e-9, c.limg);
    FArray<double, 2> w = identity(1);
    FArray<double, 1> g1(1), g2(1), del(1), work(1);
    g1(1) = c.g;
    double alpha = 0;
    int ikind = 0, flag = 0;
    auto out = testsupport::capture("", [&] {
      mstmin(testsupport::stage(), w.view(), g1.view(), g2.view(), del.view(), work.view(), alpha, 1, ikind, 1, flag);
    });
    EXPECT_EQ(ikind, 1);
    EXPECT_EQ(testsupport::stage().cexit.outcome, c.cexit);
    // Converged where it stands: no step along the direction just formed (0.001 long in the
    // gradient-test case).
    EXPECT_EQ(del(1), 0.0);
    const auto a = out.output.find(c.first);
    const auto b = out.output.find(c.second);
    ASSERT_NE(a, std::string::npos) << out.output;
    ASSERT_NE(b, std::string::npos) << out.output;
    EXPECT_LT(a, b);
  }
}

// A line with ever-steeper slopes: negative curvature at every trial point. The increment
// doubles and ALPHAM doubles each time the cap is reached; the sixth event at the cap ends
// the relaxation with outcome 3.
TEST(Minimiser, PersistentNegativeCurvatureEndsTheRelaxation) {
  reset_minimiser(1.0);
  FArray<double, 2> w = identity(1);
  FArray<double, 1> g1(1), g2(1), del(1), work(1);
  g1(1) = 1.0;  // DEL = −1 after the set-up, GD1 = −1, ALPHAM = 1
  double alpha = 0;
  int ikind = 0, flag = 0;
  std::vector<double> lengths;
  auto out = testsupport::capture("", [&] {
    mstmin(testsupport::stage(), w.view(), g1.view(), g2.view(), del.view(), work.view(), alpha, 1, ikind, 1, flag);
    for (int k = 0; k < 20 && ikind != 1; ++k) {
      g2(1) = 2.0 + k;  // slope −(2 + k) along DEL: below GD1
      mstmin(testsupport::stage(), w.view(), g1.view(), g2.view(), del.view(), work.view(), alpha, 1, ikind, 1, flag);
      lengths.push_back(testsupport::stage().mstsav.alpha2);
    }
  });
  EXPECT_EQ(ikind, 1);
  EXPECT_EQ(testsupport::stage().cexit.outcome, 3);
  EXPECT_NE(out.output.find("      INVALID MINIMISATION - PERSISTENT NEGATIVE CURVATURE"), std::string::npos);
  // At the cap every time: ALPHAM 1 → 2 → 4 → 8 → 16 → 32, each step taken to the new cap;
  // the sixth event is at the cap and leaves the step where it was.
  const std::vector<double> expected = {2, 4, 8, 16, 32, 32};
  EXPECT_EQ(lengths, expected);
  EXPECT_EQ(testsupport::stage().hessian_updates.negcurv_count, 6);
}

TEST(Minimiser, HessianRequestsAtMaxuAndUnderWcal) {
  struct Case {
    const char* name;
    int maxu;
    int gdpo;
    int uphill;
    int ikind_after;
    const char* message;
  } cases[] = {
      {"MAXU reached", 0, kFalse, kFalse, 0, " HESSIAN RECALCULATED - NUMBER OF UPDATES IS EQUAL TO MAXIMUM PERMITTED"},
      {"WCAL GDPO after an uphill direction", 1000, kTrue, kTrue, -1,
       " HESSIAN RECALCULATED. - PREDICTED CHANGE IN ENERGY WAS GREATER THAN ZERO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_minimiser(10.0);
    testsupport::settings().wupd.maxu = c.maxu;
    testsupport::settings().wupd.wcal_gdpo = c.gdpo;
    FArray<double, 2> w = identity(1, c.uphill ? -1.0 : 1.0);
    const FArray<double, 2> w_before = w;
    FArray<double, 1> g1(1), g2(1), del(1), work(1);
    g1(1) = 1.0;
    double alpha = 0;
    int ikind = 0, flag = 0;
    auto out = testsupport::capture("", [&] {
      mstmin(testsupport::stage(), w.view(), g1.view(), g2.view(), del.view(), work.view(), alpha, 1, ikind, 1, flag);
      g2(1) = 0.1;  // slope −0.1 after −1: accepted
      mstmin(testsupport::stage(), w.view(), g1.view(), g2.view(), del.view(), work.view(), alpha, 1, ikind, 1, flag);
    });
    EXPECT_EQ(ikind, c.ikind_after);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(w(1, 1), w_before(1, 1));
    EXPECT_NE(out.output.find(c.message), std::string::npos) << out.output;
  }
}

TEST(Minimiser, EightInterpolationsAcceptARisingSlope) {
  reset_minimiser(10.0);
  testsupport::settings().print_levels.mini = 1;
  testsupport::stage().mstsav.gd1 = -1.0;
  testsupport::stage().mstsav.alpha2 = 0.5;
  testsupport::stage().mstsav.alpham = 4.0;
  testsupport::stage().mstsav.interpolations = 8;
  FArray<double, 2> w = identity(1);
  FArray<double, 1> g1(1), g2(1), del(1), work(1);
  g1(1) = 1.0;
  g2(1) = -0.9;  // slope +0.9 along DEL: fails the test, but lies above GD1
  del(1) = -1.0;
  double alpha = 0;
  int ikind = 3, flag = 0;
  auto out = testsupport::capture("", [&] {
    mstmin(testsupport::stage(), w.view(), g1.view(), g2.view(), del.view(), work.view(), alpha, 1, ikind, 1, flag);
  });
  EXPECT_NE(out.output.find(" 8 INTERPOLATIONS "), std::string::npos);
  EXPECT_NE(out.output.find("CHANGE DIRECTION"), std::string::npos);
  EXPECT_EQ(testsupport::stage().mstsav.interpolations, 0);
}

}  // namespace
