// Tabulated (SPLP) potential: the set-up turns knots into one cubic per range that passes
// through the knots with continuous slope and curvature, natural (curvature-free) ends and
// straight continuations; its range bookkeeping with and without the range below the first
// knot; its errors; and the evaluation of the segments through the dispatcher.
#include <cmath>
#include <string>
#include <vector>

#include "potentials/cubic_spline.hpp"
#include "run_settings/print_control.hpp"
#include "support/capture.hpp"
#include "test_pair_fixture.hpp"

namespace {

using namespace kalmort;
using namespace pairtest;

const std::vector<double> kKnots = {1.0, 1.5, 2.2, 3.0, 3.6};
double knot_energy(double r) { return 2.0 / (r * r * r) - 1.0 / r; }

// A·r³ + B·r² + C·r + D of range s of potential 1, with its first and second derivatives.
struct Cubic {
  double a, b, c, d;
  double v(double r) const { return ((a * r + b) * r + c) * r + d; }
  double dv(double r) const { return (3 * a * r + 2 * b) * r + c; }
  double d2v(double r) const { return 6 * a * r + 2 * b; }
};
Cubic range_cubic(int s) { return {testsupport::model().pair_potentials.p1(s, 1), testsupport::model().pair_potentials.p2(s, 1), testsupport::model().pair_potentials.p3(s, 1), testsupport::model().pair_potentials.p4(s, 1)}; }

class PairSpline : public PairTest {
 protected:
  // Knots in ranges j0.. of potential 1 as the POTE reader leaves them, then the set-up.
  testsupport::Run set_up(const std::vector<double>& r, const std::vector<double>& e, int j0,
                          bool keep, double rext) {
    const int n = static_cast<int>(r.size());
    for (int k = 0; k < n; ++k) {
      testsupport::model().pair_potentials.range(j0 + k, 1) = r[static_cast<std::size_t>(k)];
      testsupport::model().pair_potentials.p1(j0 + k, 1) = e[static_cast<std::size_t>(k)];
      testsupport::model().pair_potentials.itype(j0 + k, 1) = 6;
    }
    potin.ipcur = 1;
    potin.ircur = j0 + n - 1;
    potin.nlines = n;
    potin.nrcur = j0 + n - 1;
    potin.lsplo = shared::lword(keep);
    potin.pval[4] = rext;
    return testsupport::capture("", [this] { splfix(potin, err_); });
  }
  std::vector<double> energies(const std::vector<double>& r) {
    std::vector<double> e;
    for (double x : r) e.push_back(knot_energy(x));
    return e;
  }
  int err_ = 0;
};

TEST_F(PairSpline, CubicsInterpolateJoinSmoothlyAndEndNaturally) {
  struct Case {
    bool keep;
    double rext;
    int first_cubic;  // range of the cubic of [r1, r2]
    int last_range;   // NRCUR afterwards
  };
  for (const Case& c : {Case{true, 5.0, 2, 6}, Case{false, 5.0, 1, 5}, Case{false, 0.0, 1, 4}}) {
    SCOPED_TRACE(testing::Message() << "keep " << c.keep << " extension " << c.rext);
    testsupport::model().pair_potentials.itype.fill(0);
    const auto run = set_up(kKnots, energies(kKnots), 1, c.keep, c.rext);
    EXPECT_EQ(err_, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(potin.nrcur, c.last_range);
    const int n = static_cast<int>(kKnots.size());
    for (int k = 1; k < n; ++k) {
      const int s = c.first_cubic + k - 1;  // the cubic of [r_k, r_(k+1)] (1-based knots)
      const double lo = kKnots[static_cast<std::size_t>(k - 1)];
      const double hi = kKnots[static_cast<std::size_t>(k)];
      SCOPED_TRACE(s);
      EXPECT_DOUBLE_EQ(testsupport::model().pair_potentials.range(s, 1), hi);
      EXPECT_EQ(testsupport::model().pair_potentials.itype(s, 1), 6);
      EXPECT_NEAR(range_cubic(s).v(lo), knot_energy(lo), 1e-12);
      EXPECT_NEAR(range_cubic(s).v(hi), knot_energy(hi), 1e-12);
      if (k + 1 < n) {
        EXPECT_NEAR(range_cubic(s).dv(hi), range_cubic(s + 1).dv(hi), 1e-11);
        EXPECT_NEAR(range_cubic(s).d2v(hi), range_cubic(s + 1).d2v(hi), 1e-10);
      }
    }
    const Cubic first = range_cubic(c.first_cubic);
    const Cubic last = range_cubic(c.first_cubic + n - 2);
    EXPECT_NEAR(first.d2v(kKnots.front()), 0.0, 1e-11);
    EXPECT_NEAR(last.d2v(kKnots.back()), 0.0, 1e-11);
    // The straight line below r1 is kept as range 1 only with the keep flag.
    if (c.keep) {
      const Cubic below = range_cubic(1);
      EXPECT_EQ(below.a, 0.0);
      EXPECT_EQ(below.b, 0.0);
      EXPECT_NEAR(below.c, first.dv(kKnots.front()), 1e-12);
      EXPECT_NEAR(below.v(kKnots.front()), knot_energy(kKnots.front()), 1e-12);
      EXPECT_DOUBLE_EQ(testsupport::model().pair_potentials.range(1, 1), kKnots.front());
    }
    // The line above rn becomes a range up to REXT only when REXT is given.
    const int above = c.first_cubic + n - 1;
    if (c.rext > 0.0) {
      EXPECT_EQ(testsupport::model().pair_potentials.itype(above, 1), 6);
      EXPECT_DOUBLE_EQ(testsupport::model().pair_potentials.range(above, 1), c.rext);
      EXPECT_EQ(range_cubic(above).a, 0.0);
      EXPECT_EQ(range_cubic(above).b, 0.0);
      EXPECT_NEAR(range_cubic(above).c, last.dv(kKnots.back()), 1e-12);
      EXPECT_NEAR(range_cubic(above).v(kKnots.back()), knot_energy(kKnots.back()), 1e-12);
    } else {
      EXPECT_EQ(testsupport::model().pair_potentials.itype(above, 1), 0);
    }
  }
}

TEST_F(PairSpline, KnotsOnALineGiveTheLineEverywhere) {
  const std::vector<double> r = {0.5, 1.0, 2.5, 3.0};
  std::vector<double> e;
  for (double x : r) e.push_back(4.0 - 1.5 * x);
  set_up(r, e, 2, true, 6.0);
  EXPECT_EQ(err_, 1);
  for (int s = 2; s <= 6; ++s) {
    SCOPED_TRACE(s);
    EXPECT_NEAR(testsupport::model().pair_potentials.p1(s, 1), 0.0, 1e-15);
    EXPECT_NEAR(testsupport::model().pair_potentials.p2(s, 1), 0.0, 1e-14);
    EXPECT_NEAR(testsupport::model().pair_potentials.p3(s, 1), -1.5, 1e-13);
    EXPECT_NEAR(testsupport::model().pair_potentials.p4(s, 1), 4.0, 1e-13);
  }
}

TEST_F(PairSpline, ThreeKnotsHaveOneInteriorCurvature) {
  const std::vector<double> r = {1.0, 1.4, 2.4};
  const std::vector<double> e = {3.0, 1.0, 0.5};
  set_up(r, e, 1, true, 0.0);
  // M(2) = 6(s3 − s2)/(2(h2 + h3)) with the chord slopes s2 = −5, s3 = −0.5.
  const double m2 = 6.0 * (-0.5 - (-5.0)) / (2.0 * (0.4 + 1.0));
  EXPECT_NEAR(range_cubic(2).d2v(1.4), m2, 1e-12);
  EXPECT_NEAR(range_cubic(3).d2v(1.4), m2, 1e-12);
}

TEST_F(PairSpline, SegmentsEvaluateThroughTheDispatcher) {
  set_up(kKnots, energies(kKnots), 1, false, 5.0);
  // Without the keep flag range 1 is the first cubic, so a pair below r2 (even below r1)
  // uses it; at every inner knot the two neighbouring ranges agree in V, g and h.
  batch.place({0.9, kKnots[0]}, 1);
  batch.run(2, 1, 1);
  EXPECT_NEAR(out(1, 1), range_cubic(1).v(0.9), 1e-12);
  EXPECT_NEAR(out(2, 1), knot_energy(kKnots[0]), 1e-12);
  for (int k = 1; k <= 3; ++k) {
    const double r = kKnots[static_cast<std::size_t>(k)];
    SCOPED_TRACE(r);
    batch.place({r}, k);
    batch.run(2, k, 1);
    const double below[3] = {out(1, 1), out(1, 2), out(1, 3)};
    batch.place({r}, k + 1);
    batch.run(2, k + 1, 1);
    EXPECT_NEAR(below[0], knot_energy(r), 1e-12);
    for (int c = 1; c <= 3; ++c) EXPECT_NEAR(below[c - 1], out(1, c), 1e-10) << c;
  }
  // Above the last knot the straight continuation: h = −g/r², no curvature.
  batch.place({4.5}, 5);
  batch.run(2, 5, 1);
  EXPECT_NEAR(out(1, 3) * 4.5 * 4.5 + out(1, 2), 0.0, 1e-13);
}

TEST_F(PairSpline, SetUpErrors) {
  struct Case {
    std::string name;
    int j0;
    int knots;
    double rext;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"last knot in range 10", 6, 5, 0.0,
       "\n ERROR - THE CUBIC SPLINE MUST NOT EXCEED THE MAXIMUM NUMBER OF RANGES -1, MAXIMUM "
       "NUMBER OF RANGES IS   10\n\n"},
      {"two knots", 1, 2, 0.0,
       "\n ERROR - THE CUBIC SPLINE MUST HAVE AT LEAST 3 RANGES, THE NUMBER INPUT IS    2\n\n"},
      {"extension ending at the last knot", 1, 4, 3.0,
       "\n ERROR - THE MAXIMUM FOR THE LINEAR EXTENSION OF THE CUBIC SPLINE IS LESS THAN THE "
       "LAST RANGE\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> r(kKnots.begin(), kKnots.begin() + c.knots);
    for (int output : {shared::kTrue, shared::kFalse}) {
      shared::report_output().output_on = shared::ltrue(output);
      const auto run = set_up(r, energies(r), c.j0, true, c.rext);
      EXPECT_FALSE(run.stopped);
      EXPECT_EQ(err_, 2);
      EXPECT_EQ(run.output, shared::ltrue(output) ? c.message : "");
    }
  }
}

TEST(PairTridiagonal, SolvesASymmetricSystem) {
  // Diagonal 4, 5, 6, 7 and off-diagonal 1, 2, 3; the right-hand side of x = (1, −2, 3, 0.5).
  std::vector<double> t = {4, 5, 6, 7, 1, 2, 3};
  const std::vector<double> x = {1.0, -2.0, 3.0, 0.5};
  std::vector<double> y = {4 * 1.0 + 1 * -2.0, 1 * 1.0 + 5 * -2.0 + 2 * 3.0, 2 * -2.0 + 6 * 3.0 + 3 * 0.5,
                           3 * 3.0 + 7 * 0.5};
  tridi(FView<double, 1>(t.data(), {7}), FView<double, 1>(y.data(), {4}), 4);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(y[static_cast<std::size_t>(i)], x[static_cast<std::size_t>(i)], 1e-14);
  // Order 1: a single division.
  std::vector<double> t1 = {4.0};
  std::vector<double> y1 = {2.0};
  tridi(FView<double, 1>(t1.data(), {1}), FView<double, 1>(y1.data(), {1}), 1);
  EXPECT_EQ(y1[0], 0.5);
}

}  // namespace
