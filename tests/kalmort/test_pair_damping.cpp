// Tang–Toennies damping: the factor against its series written out here, its derivatives
// against finite differences, the limits at b = 0 (finite curvature) and large b, the modes
// and the continuation of a chain's own series; and the damped Buckingham form with per-molecule
// damping constants.
#include <cmath>
#include <string>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "potentials/damping.hpp"
#include "run_settings/cutoffs.hpp"
#include "support/capture.hpp"
#include "support/side_by_side.hpp"
#include "test_pair_fixture.hpp"

namespace {

using namespace kalmort;
using namespace pairtest;

// f_n(b) = 1 − e^(−b)·Σ_{k=0..n} b^k/k!, summed in extended precision.
long double tang_toennies(int n, long double b) {
  long double sum = 0.0L;
  for (int k = 0; k <= std::max(n, 1); ++k) sum += powl(b, k) / tgammal(k + 1);
  return 1.0L - expl(-b) * sum;
}

struct Damped {
  double f, df, d2f;
};
// One call on SERIES: NEW true starts it, NEW false extends it.
Damped damped(int mode, double beta, int n, double x, bool fresh, DampingSeries& series) {
  Damped d{-7.0, -7.0, -7.0};
  damp(mode, beta, n, shared::lword(fresh), x, d.f, d.df, d.d2f, series);
  return d;
}
// One call on a series of its own.
Damped damped(int mode, double beta, int n, double x) {
  DampingSeries series;
  return damped(mode, beta, n, x, true, series);
}

TEST(PairDamping, FactorAndDerivativesOfEveryOrder) {
  for (int n : {1, 2, 3, 4, 5, 6, 8, 10}) {
    for (double beta : {0.7, 2.5}) {
      for (double x : {0.3, 1.0, 4.0}) {
        SCOPED_TRACE(testing::Message() << "n " << n << " beta " << beta << " x " << x);
        const Damped d = damped(1, beta, n, x);
        const auto f = [&](long double y) { return tang_toennies(n, beta * y); };
        // Five-point differences give g = F'/x and h = (F'' − F'/x)/x².
        const Radial ref = radial_by_differences(f, x);
        const double df = ref.g * x;
        const double d2f = ref.h * x * x + ref.g;
        EXPECT_NEAR(d.f, static_cast<double>(f(x)), 1e-15);
        // The differences of a factor near 0 carry an absolute rounding error of ~1e-11·β².
        EXPECT_NEAR(d.df, df, 1e-9 * std::fabs(df) + 1e-12 * beta);
        EXPECT_NEAR(d.d2f, d2f, 1e-6 * std::fabs(d2f) + 1e-10 * beta * beta);
      }
    }
  }
}

TEST(PairDamping, HandValueAtUnitArgument) {
  // b = 1, n = 2: F = 1 − (1 + 1 + 1/2)/e, DF = β·e^(−1)/2.
  const double beta = 1.5;
  const Damped d = damped(1, beta, 2, 1.0 / beta);
  EXPECT_NEAR(d.f, 1.0 - 2.5 / std::exp(1.0), 1e-15);
  EXPECT_NEAR(d.df, beta / (2.0 * std::exp(1.0)), 1e-15);
}

TEST(PairDamping, NoDampingArgumentGivesFiniteLimits) {
  // At b = 0 the factor and its slope vanish; the curvature is its limit, β² for the first
  // order (f₁ = 1 − (1 + b)e^(−b) ≈ b²/2) and 0 from the second order on.
  struct Case {
    double beta, x;
    int n;
    double d2f;
  };
  for (const Case& c : {Case{0.0, 2.0, 6, 0.0}, Case{2.0, 0.0, 6, 0.0}, Case{2.0, 0.0, 2, 0.0},
                        Case{2.0, 0.0, 1, 4.0}, Case{3.0, 0.0, 0, 9.0}}) {
    SCOPED_TRACE(testing::Message() << "beta " << c.beta << " x " << c.x << " n " << c.n);
    const Damped d = damped(1, c.beta, c.n, c.x);
    EXPECT_EQ(d.f, 0.0);
    EXPECT_EQ(d.df, 0.0);
    ASSERT_TRUE(std::isfinite(d.d2f));
    EXPECT_EQ(d.d2f, c.d2f);
    // The same limit is approached from a small argument.
    if (c.beta > 0.0) {
      EXPECT_NEAR(damped(1, c.beta, c.n, 1e-7).d2f, c.d2f, 1e-6 * c.beta * c.beta);
    }
  }
}

TEST(PairDamping, LargeArgumentSwitchesDampingOff) {
  EXPECT_NEAR(damped(1, 3.0, 6, 20.0).f, 1.0, 1e-15);
  EXPECT_NEAR(damped(1, 3.0, 10, 40.0).df, 0.0, 1e-30);
  EXPECT_NEAR(damped(1, 3.0, 10, 40.0).d2f, 0.0, 1e-30);
}

TEST(PairDamping, ModesAndInvalidMode) {
  const Damped tt = damped(1, 1.3, 4, 2.1);
  const Damped m0 = damped(0, 1.3, 4, 2.1);
  EXPECT_EQ(m0.f, 1.0);
  EXPECT_EQ(m0.df, 0.0);
  EXPECT_EQ(m0.d2f, 0.0);
  // Mode 2 is the series itself with a minus sign: f − 1 of mode 1, same derivatives.
  const Damped m2 = damped(2, 1.3, 4, 2.1);
  EXPECT_NEAR(m2.f, tt.f - 1.0, 1e-15);
  EXPECT_EQ(m2.df, tt.df);
  EXPECT_EQ(m2.d2f, tt.d2f);
  Damped bad{};
  const auto run = testsupport::capture("", [&] { bad = damped(3, 1.3, 4, 2.1); });
  EXPECT_FALSE(run.stopped);
  EXPECT_EQ(run.output, "Error in damping\n");
  EXPECT_EQ(bad.f, 1.0);
  EXPECT_EQ(bad.df, -7.0);
  EXPECT_EQ(bad.d2f, -7.0);
}

TEST(PairDamping, KeptSeriesIsExtendedAndNeverShortened) {
  const double beta = 1.7, x = 2.3;
  const Damped fresh8 = damped(1, beta, 8, x);
  const Damped fresh10 = damped(1, beta, 10, x);
  DampingSeries series;
  damped(1, beta, 6, x, true, series);
  // NEW false continues the series of the chain's last call: X is not read.
  const Damped cont8 = damped(1, beta, 8, 99.0, false, series);
  EXPECT_EQ(cont8.f, fresh8.f);
  EXPECT_EQ(cont8.df, fresh8.df);
  EXPECT_NEAR(cont8.d2f, fresh8.d2f, 1e-15);
  damped(1, beta, 10, x, true, series);
  const Damped shorter = damped(1, beta, 6, 99.0, false, series);
  EXPECT_EQ(shorter.f, fresh10.f);
  EXPECT_EQ(shorter.df, fresh10.df);
  // β is read for the derivatives only.
  const Damped other_beta = damped(1, 2.0 * beta, 10, 99.0, false, series);
  EXPECT_EQ(other_beta.f, fresh10.f);
  EXPECT_NEAR(other_beta.df, 2.0 * fresh10.df, 1e-15);
  EXPECT_NEAR(other_beta.d2f, 4.0 * fresh10.d2f, 1e-14);
}

TEST(PairDamping, SeriesStartedAndExtendedOnTwoThreadsAtOnce) {
  // Each thread starts a series at its own argument and extends it, over and over, while the
  // other does the same: a series shared between the threads would hand one thread's partial sum
  // to the other's continuation.
  constexpr int kRounds = 20000;
  struct Case {
    double beta, x;
    Damped expected;
    int wrong = 0;
  };
  Case cases[2] = {{1.7, 2.3, {}}, {0.9, 0.6, {}}};
  for (Case& c : cases) c.expected = damped(1, c.beta, 10, c.x);
  auto run = [](Case& c) {
    for (int round = 0; round < kRounds; ++round) {
      DampingSeries series;
      damped(1, c.beta, 4, c.x, true, series);
      const Damped d = damped(1, c.beta, 10, 99.0, false, series);
      if (d.f != c.expected.f || d.df != c.expected.df) ++c.wrong;
    }
  };
  testsupport::on_two_threads(run, cases[0], cases[1]);
  EXPECT_EQ(cases[0].wrong, 0);
  EXPECT_EQ(cases[1].wrong, 0);
}

// Two chains side by side on one thread, their calls interleaved: each extends only its own
// series. A series kept between calls, rather than by the chain, would extend the other chain's.
TEST(PairDamping, InterleavedChainsEachExtendTheirOwnSeries) {
  struct Chain {
    double beta, x;
    DampingSeries series{};
  };
  Chain chains[2] = {{1.7, 2.3}, {0.9, 0.6}};
  for (Chain& c : chains) damped(1, c.beta, 6, c.x, true, c.series);
  for (int order : {8, 10}) {
    for (Chain& c : chains) {
      SCOPED_TRACE(testing::Message() << "beta " << c.beta << " order " << order);
      const Damped extended = damped(1, c.beta, order, 99.0, false, c.series);
      EXPECT_NEAR(extended.f, static_cast<double>(tang_toennies(order, c.beta * c.x)), 1e-15);
      EXPECT_EQ(extended.df, damped(1, c.beta, order, c.x).df);
    }
  }
}

class PairDampedBuckingham : public PairTest {
 protected:
  void SetUp() override {
    PairTest::SetUp();
    // Sites 1..4 in molecules 1, 2, 3, 1; molecule 3 has no damping constant.
    const int molecule[4] = {1, 2, 3, 1};
    for (int i = 1; i <= 4; ++i) testsupport::model().atom_records(i).molecule = molecule[i - 1];
    testsupport::model().dispersion_damping(1) = 2.0;
    testsupport::model().dispersion_damping(2) = 3.0;
    testsupport::model().dispersion_damping(3) = 0.0;
    term(1, 1, 14, {150.0, 3.0, 4.0, 0.0, 9.0, 0.0, 20.0});
  }
  static Energy energy(double beta) {
    return [beta](long double r) {
      return 150.0L * expl(-3.0L * r) - tang_toennies(6, beta * r) * 4.0L / powl(r, 6) -
             tang_toennies(8, beta * r) * 9.0L / powl(r, 8) -
             tang_toennies(10, beta * r) * 20.0L / powl(r, 10);
    };
  }
  const std::vector<double> r_{1.2, 1.6, 2.0, 2.4};
  // The pair (3, 1) takes molecule 1's constant: molecule 3 has none.
  const std::vector<std::pair<int, int>> sites_{{1, 2}, {1, 4}, {3, 1}, {2, 2}};
  const std::vector<double> beta_{std::sqrt(6.0), 2.0, 2.0, 3.0};
};

TEST_F(PairDampedBuckingham, EachPairUsesTheDampingOfItsMolecules) {
  for (int taper : {shared::kFalse, shared::kTrue}) {
    SCOPED_TRACE(taper);
    testsupport::settings().cutoffs.taper = taper;
    testsupport::settings().cutoffs.rd_taper_start = 1.5;
    testsupport::settings().cutoffs.rd_taper_end = 2.6;
    batch.place(r_, 1, 0.5, sites_);
    batch.run(2, 1, 1);
    for (int k = 1; k <= 4; ++k) {
      const double r = r_[static_cast<std::size_t>(k - 1)];
      SCOPED_TRACE(r);
      const Energy v = energy(beta_[static_cast<std::size_t>(k - 1)]);
      const Energy sv = [&](long double y) {
        if (!shared::ltrue(taper) || y <= 1.5L) return v(y);
        const long double t = (y - 2.6L) / (1.5L - 2.6L);
        return t * t * (3.0L - 2.0L * t) * v(y);
      };
      const Radial ref = radial_by_differences(sv, r);
      EXPECT_NEAR(out(k, 1), 0.5 * ref.v, rel(ref.v, 1e-12));
      EXPECT_NEAR(out(k, 2), 0.5 * ref.g, rel(ref.g));
      EXPECT_NEAR(out(k, 3), 0.5 * ref.h, rel(ref.h));
      EXPECT_NEAR(out(k, 21) + out(k, 22), out(k, 1), 1e-14);
    }
  }
}

// A molecule without a damping constant takes its partner's, and a pair of two such molecules
// keeps its dispersion undamped (f = 1): β = 0 would make every factor 0 and leave the pair its
// repulsion alone. The pair (3, 3) is the Buckingham form with its C8 and C10 terms, against the
// closed form; (3, 1) is damped with molecule 1's constant whichever site comes first.
TEST_F(PairDampedBuckingham, MoleculeWithoutConstantTakesItsPartnersOrNone) {
  batch.place({2.0, 2.0, 2.0}, 1, 1.0, {{3, 3}, {3, 1}, {1, 3}});
  batch.run(2, 1, 1);
  const double r = 2.0;
  const double er = 150.0 * std::exp(-3.0 * r);
  const double ed = -4.0 / std::pow(r, 6) - 9.0 / std::pow(r, 8) - 20.0 / std::pow(r, 10);
  EXPECT_NEAR(out(1, 1), er + ed, 1e-15);
  EXPECT_NEAR(out(1, 21), ed, 1e-15);
  EXPECT_NEAR(out(1, 22), er, 1e-15);
  // g = V'/r and h = (V'' − V'/r)/r² of the closed form.
  const double d1 = -3.0 * er + 6.0 * 4.0 / std::pow(r, 7) + 8.0 * 9.0 / std::pow(r, 9) + 10.0 * 20.0 / std::pow(r, 11);
  const double d2 = 9.0 * er - 42.0 * 4.0 / std::pow(r, 8) - 72.0 * 9.0 / std::pow(r, 10) - 110.0 * 20.0 / std::pow(r, 12);
  EXPECT_NEAR(out(1, 2), d1 / r, 1e-14);
  EXPECT_NEAR(out(1, 3), (d2 - d1 / r) / (r * r), 1e-14);
  const Radial ref = radial_by_differences(energy(2.0), r);
  for (int k : {2, 3}) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(out(k, 1), ref.v, rel(ref.v, 1e-12));
    EXPECT_NEAR(out(k, 2), ref.g, rel(ref.g));
    EXPECT_NEAR(out(k, 3), ref.h, rel(ref.h));
  }
}

}  // namespace
