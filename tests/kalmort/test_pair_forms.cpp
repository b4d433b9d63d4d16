// Closed-form pair potentials through the dispatcher: every form's energy against its formula
// written out here, its radial coefficients g and h against finite differences of that
// formula, the cut-off taper as the exact derivatives of S·V, the dispersion and repulsion
// parts, the derivative levels and the harmonic core–shell series.
#include <cmath>
#include <string>
#include <vector>

#include "run_settings/cutoffs.hpp"
#include "test_pair_fixture.hpp"

namespace {

using namespace kalmort;
using namespace pairtest;

// One closed form under test: the dispatcher's type number, the slot's parameters in the order
// `term` stores them as P1, P2, …, and an energy written out by hand, so that g and h can be
// checked against finite differences of a formula the library never sees.
struct FormCase {
  std::string name;
  int type;
  std::vector<double> params;  // P1, P2, ... of the slot, internal units
  Energy v;                    // the form written out independently
};

// Built once on first call and shared by every test. Entry 0 must stay the plain Buckingham case,
// because the taper-end test picks it by index.
const std::vector<FormCase>& form_cases() {
  static const std::vector<FormCase> cases = {
      {"BUCK", 1, {120.0, 3.2, 2.5},
       [](long double r) { return 120.0L * expl(-3.2L * r) - 2.5L / powl(r, 6); }},
      {"MODI", 2, {80.0, 2.7, 4.0, 8.5},
       [](long double r) { return 80.0L * expl(-2.7L * r) - 4.0L * powl(r, -8.5L); }},
      {"LENN 12-6", 3, {3.0, 1.5, 12.0, 6.0},
       [](long double r) { return 3.0L / powl(r, 12) - 1.5L / powl(r, 6); }},
      {"LENN 9.5-5.5", 3, {2.0, 0.7, 9.5, 5.5},
       [](long double r) { return 2.0L * powl(r, -9.5L) - 0.7L * powl(r, -5.5L); }},
      // Whole powers other than 12 and 6, taken by multiplication as 12 and 6 are.
      {"LENN 9-4", 3, {2.0, 0.7, 9.0, 4.0},
       [](long double r) { return 2.0L / powl(r, 9) - 0.7L / powl(r, 4); }},
      {"LENN 1-0", 3, {2.0, 0.7, 1.0, 0.0}, [](long double r) { return 2.0L / r - 0.7L; }},
      {"MODI N = 8", 2, {80.0, 2.7, 4.0, 8.0},
       [](long double r) { return 80.0L * expl(-2.7L * r) - 4.0L / powl(r, 8); }},
      {"VDWA 7", 10, {2.2, 7.0}, [](long double r) { return 2.2L / powl(r, 7); }},
      {"MORS", 4, {0.8, 1.9, 1.4},
       [](long double r) {
         // At r = C the bracket q is zero, so V = −A. With A = 0.8 and C = 1.4 that is the −0.8
         // minimum, with zero slope, that MorseHasItsMinimumAtC checks.
         const long double q = 1.0L - expl(-1.9L * (r - 1.4L));
         return 0.8L * (q * q - 1.0L);
       }},
      {"MORQ", 7, {0.8, 1.9, 1.4, 0.35},
       [](long double r) {
         const long double q = 1.0L - expl(-1.9L * (r - 1.4L));
         return 0.8L * (q * q - 1.0L) - 0.35L / r;
       }},
      {"SPRI", 8, {5.0, 1.2, 0.4},
       [](long double r) { return 0.5L * 5.0L * (r - 1.2L) * (r - 1.2L) - 0.4L / r; }},
      {"COUL", 9, {-0.6}, [](long double r) { return -0.6L / r; }},
      {"VDWA", 10, {2.2, 7.3}, [](long double r) { return 2.2L * powl(r, -7.3L); }},
      {"HULB", 11, {0.9, 1.6, 1.3, 0.4, 0.25, 0.1, 0.3},
       [](long double r) {
         // y is the scaled stretch B(r − r0). The cubic term and its exp(−2y) factor, minus the
         // constant and the 1/r part, are copied term by term from the parameter list {0.9, 1.6,
         // 1.3, 0.4, 0.25, 0.1, 0.3}.
         const long double y = 1.6L * (r - 1.3L);
         const long double q = 1.0L - expl(-y);
         return 0.9L * (q * q + 0.4L * y * y * y * expl(-2.0L * y) * (1.0L + 0.25L * y)) - 0.1L -
                0.3L / r;
       }},
      {"SPLP segment", 6, {0.3, -1.1, 0.7, 2.0},
       [](long double r) { return ((0.3L * r - 1.1L) * r + 0.7L) * r + 2.0L; }},
  };
  return cases;
}

// Four distances chosen against the taper window 1.5–2.5. 0.9 and 1.3 lie inside the start, 2.1 in
// the window and 3.4 beyond the end, where S = 0. Other tests assume exactly four entries, for
// example the 4×3 array of the MODI test.
const std::vector<double> kDistances = {0.9, 1.3, 2.1, 3.4};

// Taper window of the tests: S = 3t² − 2t³ with t = (r − 2.5)/(1.5 − 2.5).
constexpr double kTaperStart = 1.5;
constexpr double kTaperEnd = 2.5;
// Worked example: r = 2.0 gives t = (2.0 − 2.5)/(1.5 − 2.5) = 0.5, so S = 0.25·(3 − 1) = 0.5. At r
// = 2.5 exactly, t = 0 and S = 0 through the polynomial, matching the zero branch just beyond.
long double taper_s(long double r) {
  if (r <= kTaperStart) return 1.0L;
  if (r > kTaperEnd) return 0.0L;
  const long double t = (r - kTaperEnd) / (kTaperStart - kTaperEnd);
  return t * t * (3.0L - 2.0L * t);
}

class PairForms : public PairTest {};

// Every form goes into slot 2 of potential 4 and is evaluated from bin 2 with head 4 at level 2,
// so all three columns are written. The energy is compared with the formula itself at 1e-12, but g
// and h only with the differences at 1e-8, the accuracy those differences reach.
TEST_F(PairForms, EnergyAndRadialCoefficientsOfEveryForm) {
  const double weight = 0.75;
  for (const FormCase& c : form_cases()) {
    SCOPED_TRACE(c.name);
    term(4, 2, c.type, c.params);
    batch.place(kDistances, 2, weight);
    batch.run(2, 2, 4);
    for (int k = 1; k <= static_cast<int>(kDistances.size()); ++k) {
      const double r = kDistances[static_cast<std::size_t>(k - 1)];
      SCOPED_TRACE(r);
      const Radial ref = radial_by_differences(c.v, r);
      EXPECT_NEAR(out(k, 1), weight * static_cast<double>(c.v(r)), rel(weight * ref.v, 1e-12));
      EXPECT_NEAR(out(k, 2), weight * ref.g, rel(weight * ref.g));
      EXPECT_NEAR(out(k, 3), weight * ref.h, rel(weight * ref.h));
    }
    // After a run the workspace record holds the type of the form last evaluated, so a dispatch to
    // the wrong form shows up even where values happened to agree.
    EXPECT_EQ(pair_buffers().record.current_type, c.type);
  }
}

// Only Buckingham, modified Buckingham, Lennard-Jones and Coulomb (types 1, 2, 3, 9) are expected
// to be multiplied by S. For every other form the reference is V itself, whatever the cut-off
// settings are.
TEST_F(PairForms, TaperedFormsReportTheDerivativesOfSTimesV) {
  testsupport::settings().cutoffs.taper = shared::kTrue;
  testsupport::settings().cutoffs.rd_taper_start = kTaperStart;
  testsupport::settings().cutoffs.rd_taper_end = kTaperEnd;
  const std::vector<double> r = {1.2, 1.7, 2.0, 2.3, 2.8};
  const double weight = 0.5;
  for (const FormCase& c : form_cases()) {
    const bool tapered = c.type == 1 || c.type == 2 || c.type == 3 || c.type == 9;
    SCOPED_TRACE(c.name);
    term(1, 1, c.type, c.params);
    batch.place(r, 1, weight);
    batch.run(2, 1, 1);
    const Energy sv = [&c, tapered](long double x) { return (tapered ? taper_s(x) : 1.0L) * c.v(x); };
    for (int k = 1; k <= static_cast<int>(r.size()); ++k) {
      const double rk = r[static_cast<std::size_t>(k - 1)];
      SCOPED_TRACE(rk);
      // Beyond the outer radius a tapered pair must leave the energy, g, h and both Buckingham
      // part columns exactly zero, not merely small.
      if (tapered && rk > kTaperEnd) {
        // Beyond the window every column of the pair stays zero.
        for (int col : {1, 2, 3, 21, 22}) EXPECT_EQ(out(k, col), 0.0) << col;
        continue;
      }
      const Radial ref = radial_by_differences(sv, rk);
      EXPECT_NEAR(out(k, 1), weight * ref.v, rel(weight * ref.v, 1e-12));
      EXPECT_NEAR(out(k, 2), weight * ref.g, rel(weight * ref.g));
      EXPECT_NEAR(out(k, 3), weight * ref.h, rel(weight * ref.h));
    }
  }
}

TEST_F(PairForms, AtTheEndOfTheTaperOnlyTheCurvatureTermRemains) {
  // S = S' = 0 at the outer radius, S'' = 6/(R1 − R2)², so h receives w·u·S''·V alone.
  testsupport::settings().cutoffs.taper = shared::kTrue;
  testsupport::settings().cutoffs.rd_taper_start = kTaperStart;
  testsupport::settings().cutoffs.rd_taper_end = kTaperEnd;
  const FormCase& buck = form_cases()[0];
  term(1, 1, 1, buck.params);
  batch.place({kTaperEnd}, 1, 2.0);
  batch.run(2, 1, 1);
  // With R1 = 1.5 and R2 = 2.5, S'' = 6/1 = 6. Since h = (V'' − V'/r)/r² and only S''·V survives
  // at this radius, the expected value is w·6·V/2.5² with w = 2.
  const double s2 = 6.0 / ((kTaperStart - kTaperEnd) * (kTaperStart - kTaperEnd));
  const double v = static_cast<double>(buck.v(kTaperEnd));
  EXPECT_EQ(out(1, 1), 0.0);
  EXPECT_EQ(out(1, 2), 0.0);
  EXPECT_NEAR(out(1, 3), 2.0 * s2 * v / (kTaperEnd * kTaperEnd), 1e-12);
}

// The split parts land in columns 21 (−C/r⁶) and 22 (A·exp(−P2·r)) even at derivative level 0,
// each scaled by the weight 0.8 and by S when tapered. Their sum must reproduce column 1.
TEST_F(PairForms, BuckinghamSplitsItsEnergyIntoDispersionAndRepulsion) {
  for (int taper : {shared::kFalse, shared::kTrue}) {
    SCOPED_TRACE(taper);
    testsupport::settings().cutoffs.taper = taper;
    testsupport::settings().cutoffs.rd_taper_start = kTaperStart;
    testsupport::settings().cutoffs.rd_taper_end = kTaperEnd;
    term(1, 1, 1, {120.0, 3.2, 2.5});
    batch.place(kDistances, 1, 0.8);
    batch.run(0, 1, 1);
    for (int k = 1; k <= static_cast<int>(kDistances.size()); ++k) {
      const double r = kDistances[static_cast<std::size_t>(k - 1)];
      const double s = shared::ltrue(taper) ? static_cast<double>(taper_s(r)) : 1.0;
      EXPECT_NEAR(out(k, 21), -0.8 * s * 2.5 / std::pow(r, 6), 1e-13);
      EXPECT_NEAR(out(k, 22), 0.8 * s * 120.0 * std::exp(-3.2 * r), 1e-13);
      EXPECT_NEAR(out(k, 21) + out(k, 22), out(k, 1), 1e-13);
    }
  }
}

// The batch is placed once, and the second run reads the same pairs. MODI with N = 6 must match
// BUCK's columns 1–3 to 1e-13 while leaving the part columns 21 and 22 at zero.
TEST_F(PairForms, ModifiedBuckinghamOfPowerSixIsBuckinghamWithoutTheParts) {
  term(1, 1, 1, {120.0, 3.2, 2.5});
  batch.place(kDistances, 1);
  batch.run(2, 1, 1);
  double buck[4][3];
  for (int k = 1; k <= 4; ++k)
    for (int c = 1; c <= 3; ++c) buck[k - 1][c - 1] = out(k, c);
  term(1, 1, 2, {120.0, 3.2, 2.5, 6.0});
  batch.run(2, 1, 1);
  for (int k = 1; k <= 4; ++k) {
    for (int c = 1; c <= 3; ++c) EXPECT_NEAR(out(k, c), buck[k - 1][c - 1], rel(buck[k - 1][c - 1], 1e-13));
    EXPECT_EQ(out(k, 21), 0.0);
    EXPECT_EQ(out(k, 22), 0.0);
  }
}

TEST_F(PairForms, DerivativeLevelDecidesWhichColumnsAreWritten) {
  struct Case {
    int level;
    bool second_written;
    bool third_written;
  };
  for (const Case& c : {Case{0, false, false}, Case{1, true, false}, Case{2, true, true}}) {
    SCOPED_TRACE(c.level);
    term(1, 1, 4, {0.8, 1.9, 1.4});
    batch.place({1.1, 2.2}, 1);
    for (int k = 1; k <= 2; ++k) {
      pair_buffers().gwork.column(k, 2) = 7.0;
      pair_buffers().gwork.column(k, 3) = 7.0;
    }
    batch.run(c.level, 1, 1);
    for (int k = 1; k <= 2; ++k) {
      EXPECT_EQ(out(k, 2) == 7.0, !c.second_written);
      EXPECT_EQ(out(k, 3) == 7.0, !c.third_written);
    }
  }
}

TEST_F(PairForms, MorseHasItsMinimumAtC) {
  term(1, 1, 4, {0.8, 1.9, 1.4});
  batch.place({1.4}, 1);
  batch.run(2, 1, 1);
  EXPECT_NEAR(out(1, 1), -0.8, 1e-15);
  EXPECT_NEAR(out(1, 2), 0.0, 1e-15);
}

// Entry 3 of the harmonic store holds K1..K3 of a series in s = r². With g = 2·dV/ds and h =
// 2·dg/ds, s = 0 gives g = K1 and h = K2/3.
TEST_F(PairForms, HarmonicCoreShellSeriesInTheSquaredDistance) {
  const double k1 = 2.0, k2 = 0.6, k3 = 0.09;
  testsupport::model().pair_potentials.hk(1, 3) = k1;
  testsupport::model().pair_potentials.hk(2, 3) = k2;
  testsupport::model().pair_potentials.hk(3, 3) = k3;
  const Energy v = [=](long double r) {
    const long double s = r * r;
    return k1 * s / 2 + k2 * s * s / 24 + k3 * s * s * s / 720;
  };
  // Both ways of naming harmonic entry 3 select it.
  for (int head : {-3, -100003}) {
    SCOPED_TRACE(head);
    // The distance 0 goes through Batch::place's r = 0 branch, which stores 0 as the inverse
    // distance, so the shell-on-core pair is evaluated without dividing by zero.
    batch.place({0.0, 0.4, 1.1}, 1, 0.5);
    batch.run(2, 1, head);
    // At the shell on its core (s = 0): no energy, g = K1 and h = K2/3.
    EXPECT_EQ(out(1, 1), 0.0);
    EXPECT_NEAR(out(1, 2), 0.5 * k1, 1e-14);
    EXPECT_NEAR(out(1, 3), 0.5 * k2 / 3.0, 1e-14);
    for (int k = 2; k <= 3; ++k) {
      const double r = k == 2 ? 0.4 : 1.1;
      const Radial ref = radial_by_differences(v, r);
      EXPECT_NEAR(out(k, 1), 0.5 * ref.v, rel(ref.v, 1e-13));
      EXPECT_NEAR(out(k, 2), 0.5 * ref.g, rel(ref.g));
      EXPECT_NEAR(out(k, 3), 0.5 * ref.h, rel(ref.h, 1e-7));
    }
  }
}

}  // namespace
