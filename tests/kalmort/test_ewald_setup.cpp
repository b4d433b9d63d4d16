// Ewald set-up: the choice of η and the cut-offs, its report and refusals, the refresh after a
// cell change, and the Boys-function and reciprocal tables the screened kernels read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/lattice_block.hpp"
#include "lattice_sums/ewald_setup.hpp"
#include "evaluation/sum_constants.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "run_settings/stage_settings.hpp"
#include "support/capture.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace kalmort;
using shared::kFalse;
using shared::kTrue;
using shared::ltrue;

constexpr double kPi = 3.14159265358979323846;

// F_m(x) = ∫₀¹ t^(2m) exp(-x t²) dt for m = 0..13 by composite Simpson quadrature on 20000
// intervals: fourth derivatives of the integrand stay below ~1e6, so the error is < 1e-14.
std::vector<double> boys_by_quadrature(double x) {
  constexpr int n = 20000;
  const double h = 1.0 / n;
  std::vector<double> sum(14, 0.0);
  for (int k = 0; k <= n; ++k) {
    const double t = k * h;
    const double w = (k == 0 || k == n) ? 1.0 : (k % 2 == 1 ? 4.0 : 2.0);
    const double e = std::exp(-x * t * t);
    double p = 1.0;  // t^(2m)
    for (int m = 0; m < 14; ++m) {
      sum[m] += w * p * e;
      p *= t * t;
    }
  }
  for (double& s : sum) s *= h / 3.0;
  return sum;
}

// Saves the blocks the set-up reads and writes, gives each test a known starting state with
// output on, and puts everything back afterwards.
class EwaldSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ewald_ = testsupport::settings().ewald_constants;
    saved_regcut_ = testsupport::settings().cutoffs;
    saved_fpscut_ewald_ = testsupport::settings().squared_range_ends.ewald_cutoff2;
    saved_lattis_ = testsupport::model().lattice;
    saved_report_ = shared::report_output();
    saved_cancel_ = testsupport::settings().directive_state;
    saved_nbas_ = testsupport::model().basis_atoms;
    shared::report_output().output_on = true;
    testsupport::settings().directive_state.input_error = kFalse;
  }
  void TearDown() override {
    testsupport::settings().ewald_constants = saved_ewald_;
    testsupport::settings().cutoffs = saved_regcut_;
    testsupport::settings().squared_range_ends.ewald_cutoff2 = saved_fpscut_ewald_;
    testsupport::model().lattice = saved_lattis_;
    shared::report_output() = saved_report_;
    testsupport::settings().directive_state = saved_cancel_;
    testsupport::model().basis_atoms = saved_nbas_;
  }

  // Runs parmad for accuracy a, weighting w, volume v and n basis atoms; returns the report.
  testsupport::Run choose(double a, double w, double v, int n) {
    testsupport::settings().ewald_constants.accuracy = a;
    testsupport::settings().ewald_constants.weighting = w;
    testsupport::model().lattice.volume = v;
    testsupport::model().basis_atoms = n;
    return testsupport::capture("", [] { parmad(testsupport::model(), testsupport::settings(), 1); });
  }

 private:
  EwaldConstants saved_ewald_;
  CutoffRadii saved_regcut_;
  double saved_fpscut_ewald_ = 0.0;
  CrystalLattice saved_lattis_;
  shared::ReportOutput saved_report_;
  DirectiveState saved_cancel_;
  int saved_nbas_ = 0;
};

TEST_F(EwaldSetup, WorkedCaseOfTheDefaultAccuracy) {
  auto run = choose(1.0e6, 1.0, 1000.0, 10);
  EXPECT_FALSE(run.stopped);
  EXPECT_FALSE(ltrue(testsupport::settings().directive_state.input_error));

  // By hand: ln 10⁶ = 6 ln 10, (V²/nbas)^(1/6) = (10⁵)^(1/6) = 10^(5/6).
  const double s = std::sqrt(6.0 * std::log(10.0));
  const double rc = std::pow(10.0, 5.0 / 6.0) * s / std::sqrt(kPi);
  const double eta = s / rc;
  EXPECT_NEAR(testsupport::settings().cutoffs.ewald_cutoff, rc, 1e-12 * rc);
  EXPECT_NEAR(testsupport::settings().ewald_constants.eta, eta, 1e-12 * eta);
  EXPECT_NEAR(testsupport::settings().cutoffs.gcut, s * eta / kPi, 1e-12);
  EXPECT_NEAR(testsupport::settings().ewald_constants.quarter_inv_eta2, 1.0 / (4 * eta * eta), 1e-11);
  EXPECT_NEAR(testsupport::settings().ewald_constants.pi_over_v_eta2, kPi / (1000.0 * eta * eta), 1e-14);
  EXPECT_NEAR(testsupport::settings().ewald_constants.table_r2, 10.0 / (eta * eta), 1e-10);
  EXPECT_NEAR(testsupport::settings().squared_range_ends.ewald_cutoff2, rc * rc, 1e-10);

  // The rounded values quoted for this case.
  EXPECT_NEAR(testsupport::settings().cutoffs.ewald_cutoff, 14.3, 0.05);
  EXPECT_NEAR(testsupport::settings().cutoffs.gcut, 0.308, 0.0005);
  EXPECT_NEAR(testsupport::settings().ewald_constants.eta, 0.260, 0.0005);
  EXPECT_NEAR(testsupport::settings().ewald_constants.pi_over_v_eta2, 0.0464, 0.00005);
  EXPECT_NEAR(testsupport::settings().ewald_constants.quarter_inv_eta2, 3.69, 0.005);
  EXPECT_NEAR(testsupport::settings().ewald_constants.table_r2, 148.0, 0.5);
  EXPECT_NEAR(testsupport::settings().squared_range_ends.ewald_cutoff2, 204.0, 0.5);
}

// Both halves of the sum are cut where their Gaussian factor has fallen to 1/A:
// exp(-η²Rc²) in real space and exp(-|G|²/4η²) at |G| = 2π Gcut in reciprocal space.
TEST_F(EwaldSetup, BothGaussianFactorsEqualInverseAccuracy) {
  struct Case {
    double a, w, v;
    int n;
  } cases[] = {
      {1.0e6, 1.0, 1000.0, 10}, {1.0e4, 1.0, 250.0, 4},  {1.0e8, 0.7, 3375.5, 96},
      {50.0, 2.0, 12.0, 1},     {1.0e12, 1.3, 500.0, 7}, {1.0001, 1.0, 64.0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    choose(c.a, c.w, c.v, c.n);
    const double eta = testsupport::settings().ewald_constants.eta;
    const double rc = testsupport::settings().cutoffs.ewald_cutoff;
    const double g = 2.0 * kPi * testsupport::settings().cutoffs.gcut;
    EXPECT_NEAR(std::exp(-eta * eta * rc * rc) * c.a, 1.0, 1e-12);
    EXPECT_NEAR(std::exp(-g * g / (4.0 * eta * eta)) * c.a, 1.0, 1e-12);
    // Rc scales as (V²/nbas)^(1/6)/w: the same with the volume per atom.
    EXPECT_NEAR(rc, std::pow(c.v * c.v / c.n, 1.0 / 6.0) * std::sqrt(std::log(c.a)) /
                        (std::sqrt(kPi) * c.w),
                1e-12 * rc);
    EXPECT_FALSE(ltrue(testsupport::settings().directive_state.input_error));
  }
}

TEST_F(EwaldSetup, DoublingTheWeightingMovesWorkToReciprocalSpace) {
  struct Case {
    double a, w, v;
    int n;
  } cases[] = {{1.0e6, 1.0, 1000.0, 10}, {1.0e3, 0.5, 77.0, 3}, {1.0e9, 1.7, 8000.0, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    choose(c.a, c.w, c.v, c.n);
    const double rc = testsupport::settings().cutoffs.ewald_cutoff, eta = testsupport::settings().ewald_constants.eta, gcut = testsupport::settings().cutoffs.gcut;
    choose(c.a, 2.0 * c.w, c.v, c.n);
    EXPECT_NEAR(testsupport::settings().cutoffs.ewald_cutoff, 0.5 * rc, 1e-12 * rc);
    EXPECT_NEAR(testsupport::settings().ewald_constants.eta, 2.0 * eta, 1e-12 * eta);
    EXPECT_NEAR(testsupport::settings().cutoffs.gcut, 2.0 * gcut, 1e-12 * gcut);
    EXPECT_NEAR(testsupport::settings().squared_range_ends.ewald_cutoff2, 0.25 * rc * rc, 1e-12 * rc * rc);
  }
}

// A = e^π, V = 8, one atom, w = 1: s = √π, so Rc = 64^(1/6) = 2, η = √π/2, Gcut = π/(2π) = 1/2
// and π/(Vη²) = π/(8π/4) = 1/2.
TEST_F(EwaldSetup, ReportLines) {
  auto run = choose(std::exp(kPi), 1.0, 8.0, 1);
  EXPECT_EQ(run.output,
            "\n\n"
            " Cut off value for direct lattice sum =     2.000000 lattice units\n"
            " Cut off value for reciprocal lattice sum =     0.500000 reciprocal lattice units\n"
            " Values of the constants used in these summations are:\n"
            "Eta parameter for division of sum between real and reciprocal lattice=    0.886227\n"
            "PI/(ETA^2 * Vol.Cell) =     0.500000\n"
            "\n\n");

  shared::report_output().output_on = false;
  run = choose(std::exp(kPi), 1.0, 8.0, 1);
  EXPECT_EQ(run.output, "");
  EXPECT_NEAR(testsupport::settings().cutoffs.ewald_cutoff, 2.0, 1e-12);  // chosen all the same
}

TEST_F(EwaldSetup, RefusesInputWithoutAnEwaldParameter) {
  const std::string message =
      "\n ERROR - Ewald sums need an accuracy above 1, a positive weighting, at least one basis "
      "atom and a cell of positive volume\n\n";
  struct Case {
    const char* what;
    double a, w, v;
    int n;
  } cases[] = {
      {"accuracy 1", 1.0, 1.0, 1000.0, 10},    {"accuracy below 1", 0.5, 1.0, 1000.0, 10},
      {"weighting 0", 1.0e6, 0.0, 1000.0, 10}, {"negative weighting", 1.0e6, -1.0, 1000.0, 10},
      {"empty basis", 1.0e6, 1.0, 1000.0, 0},  {"zero volume", 1.0e6, 1.0, 0.0, 10},
      {"NaN accuracy", std::nan(""), 1.0, 1000.0, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    choose(1.0e6, 1.0, 1000.0, 10);  // a valid set-up first: the refusal must not keep it
    testsupport::settings().directive_state.input_error = kFalse;
    auto run = choose(c.a, c.w, c.v, c.n);
    EXPECT_FALSE(run.stopped);
    EXPECT_EQ(run.output, message);
    EXPECT_TRUE(ltrue(testsupport::settings().directive_state.input_error));
    const EwaldConstants& ewald = testsupport::settings().ewald_constants;
    const double words[] = {testsupport::settings().cutoffs.ewald_cutoff,    testsupport::settings().cutoffs.gcut, testsupport::settings().squared_range_ends.ewald_cutoff2,
                            ewald.quarter_inv_eta2, ewald.pi_over_v_eta2, ewald.eta,
                            ewald.table_r2};
    for (double w : words) EXPECT_EQ(w, 0.0);
    // A cell refresh after the refusal has no η to work with and leaves the words finite.
    prmrst(testsupport::model(), testsupport::settings());
    EXPECT_EQ(testsupport::settings().ewald_constants.pi_over_v_eta2, 0.0);
    // The tables do not depend on the choice: they are there all the same.
    EXPECT_EQ(tabaux().values(1, 1), 1.0);

    shared::report_output().output_on = false;
    testsupport::settings().directive_state.input_error = kFalse;
    run = choose(c.a, c.w, c.v, c.n);
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(ltrue(testsupport::settings().directive_state.input_error));
    shared::report_output().output_on = true;
  }
}

TEST_F(EwaldSetup, CellRefreshFollowsTheVolumeOnly) {
  choose(1.0e6, 1.0, 1000.0, 10);
  const double rc = testsupport::settings().cutoffs.ewald_cutoff, eta = testsupport::settings().ewald_constants.eta, gcut = testsupport::settings().cutoffs.gcut;
  const double w1 = testsupport::settings().ewald_constants.quarter_inv_eta2, w2 = testsupport::settings().ewald_constants.pi_over_v_eta2;

  prmrst(testsupport::model(), testsupport::settings());  // unchanged cell
  EXPECT_NEAR(testsupport::settings().ewald_constants.pi_over_v_eta2, w2, 1e-15);

  struct Case {
    double volume, factor;  // new volume and the expected ratio of word 2
  } cases[] = {{2000.0, 0.5}, {500.0, 2.0}, {1000.0 * 1.03, 1.0 / 1.03}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volume);
    testsupport::model().lattice.volume = c.volume;
    prmrst(testsupport::model(), testsupport::settings());
    const double f = c.factor * w2;
    EXPECT_NEAR(testsupport::settings().ewald_constants.pi_over_v_eta2, f, 1e-14);
    EXPECT_NEAR(testsupport::settings().ewald_constants.pi_over_v_eta2, kPi / (c.volume * eta * eta), 1e-14);
    // Rc, η, Gcut and word 1 stay as chosen at BASI.
    EXPECT_EQ(testsupport::settings().cutoffs.ewald_cutoff, rc);
    EXPECT_EQ(testsupport::settings().ewald_constants.eta, eta);
    EXPECT_EQ(testsupport::settings().cutoffs.gcut, gcut);
    EXPECT_EQ(testsupport::settings().ewald_constants.quarter_inv_eta2, w1);
  }
}

TEST(BoysTables, GridOfTheBoysTable) {
  EXPECT_EQ(erfcon.xmax, 10.0);
  EXPECT_EQ(erfcon.step, 0.01);
  EXPECT_EQ(erfcon.npts, 1001);  // x = 0, 0.01, ..., 10.00 inclusive
  EXPECT_EQ(erfcon.npts, kBoysPoints);
}

TEST(BoysTables, OddReciprocals) {
  // Filled into a table of garbage, and the shared constant table the same.
  RecurrenceConstants built;
  built.odd_reciprocal.fill(-7.0);
  conset(built);
  const RecurrenceConstants* tables[] = {&built, &fcon()};
  for (const RecurrenceConstants* t : tables) {
    EXPECT_EQ(t->odd_reciprocal(1), 1.0);
    EXPECT_NEAR(t->odd_reciprocal(2), 1.0 / 3.0, 1e-17);
    EXPECT_NEAR(t->odd_reciprocal(191), 1.0 / 381.0, 1e-18);
    for (int m = 0; m <= 190; ++m) EXPECT_NEAR(t->odd_reciprocal(m + 1) * (2 * m + 1), 1.0, 1e-15) << m;
  }
}

// buxtab into a fresh table filled with garbage, and the constant table the kernels read: both
// are checked against the closed forms and the quadrature, so neither a table built from stale
// contents nor a shared table built differently passes.
struct BuiltBoysTables {
  std::unique_ptr<BoysTable> built = std::make_unique<BoysTable>();  // 112 kB: off the stack
  BuiltBoysTables() {
    built->values.fill(-7.0);
    buxtab(13, *built);
  }
  std::vector<const BoysTable*> both() const { return {built.get(), &tabaux()}; }
};

TEST(BoysTables, BoysTableAtTheOrigin) {
  const BuiltBoysTables tables;
  for (const BoysTable* t : tables.both()) {
    // F_m(0) = ∫₀¹ t^(2m) dt = 1/(2m+1); column 13 holds 1/27.
    for (int m = 0; m <= 13; ++m) EXPECT_NEAR(t->values(1, m + 1), 1.0 / (2 * m + 1), 1e-16) << m;
    EXPECT_NEAR(t->values(1, 14), 1.0 / 27.0, 1e-16);
  }
}

TEST(BoysTables, BoysTableOrderZeroIsTheErrorFunction) {
  const BuiltBoysTables tables;
  for (const BoysTable* t : tables.both()) {
    EXPECT_NEAR(t->values(501, 1), 0.3957123096105135, 2e-16);  // F_0(5)
    // F_0(x) = ½ sqrt(π/x) erf(sqrt x) on every grid point after the origin.
    for (int i = 1; i <= 1000; ++i) {
      const double x = i * 0.01;
      const double f0 = 0.5 * std::sqrt(kPi / x) * std::erf(std::sqrt(x));
      ASSERT_NEAR(t->values(i + 1, 1), f0, 1e-15 * f0) << "x = " << x;
    }
  }
}

TEST(BoysTables, BoysTableEveryOrderAgainstQuadrature) {
  const BuiltBoysTables tables;
  for (const BoysTable* t : tables.both()) {
    for (int i : {0, 1, 37, 100, 500, 999, 1000}) {
      const double x = i * 0.01;
      const std::vector<double> f = boys_by_quadrature(x);
      for (int m = 0; m <= 13; ++m) {
        EXPECT_NEAR(t->values(i + 1, m + 1), f[m], 1e-12 * f[m]) << "x = " << x << " m = " << m;
        // The table as the kernels address it: entry m·NPTS + i + 1 of the whole block.
        EXPECT_EQ(t->values(static_cast<long>(m) * 1001 + i + 1), t->values(i + 1, m + 1));
      }
    }
  }
}

// The constant tables are computed when the program is compiled. They must be the tables the
// same steps give at run time, bit for bit: the odd reciprocals are correctly rounded divisions,
// the Boys table the run-time recursion with the library's exponential (a compiler whose
// exponential differed in the last bit anywhere on the grid fails here), and the kernels' rows
// by grid point copies of the table with the library's e^{-x}.
TEST(BoysTables, CompiledTablesEqualTheRunTimeOnesBitForBit) {
  for (int k = 1; k <= 191; ++k) {
    volatile double odd = 2 * k - 1;  // divided at run time
    ASSERT_EQ(fcon().odd_reciprocal(k), 1.0 / odd) << k;
  }
  const BuiltBoysTables tables;
  const BoysTable& compiled = tabaux();
  for (long k = 1; k <= 1001L * 14; ++k) ASSERT_EQ(compiled.values(k), tables.built->values(k)) << k;

  for (int m = 0; m < kStartOrders; ++m) {
    const double* rows = boys_points(m);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(rows) % 64, 0u) << "one cache line per point";
    for (int g = 0; g < kBoysPoints; ++g) {
      const double* row = rows + static_cast<std::size_t>(g) * kPointStride;
      for (int j = 0; j <= 5; ++j) ASSERT_EQ(row[j], tables.built->values(g + 1, m + j + 1)) << m << " " << g;
      volatile double x = g * 0.01;
      ASSERT_EQ(row[6], std::exp(-x)) << g;
      ASSERT_EQ(row[7], 0.0);
    }
  }
}

// The table serves an interpolation off the grid: a four-term Taylor series from the nearest
// grid point g, with dF_m/dx = −F_{m+1}, reads columns m .. m+3 of one point.
TEST(BoysTables, TaylorInterpolationFromTheTable) {
  const BoysTable& table = tabaux();
  for (int order : {0, 4, 9, 10}) {
    for (double t : {0.123, 1.0 / 3.0, 3.14159, 7.777, 9.996}) {
      SCOPED_TRACE(t);
      const int g = static_cast<int>(t / erfcon.step + 0.5);
      const double delta = g * erfcon.step - t;
      const double t0 = table.values(g + 1, order + 1);
      const double t1 = table.values(g + 1, order + 2);
      const double t2 = table.values(g + 1, order + 3);
      const double t3 = table.values(g + 1, order + 4);
      const double fm = t0 + delta * (t1 + delta * (0.5 * t2 + delta * t3 / 6.0));
      const double exact = boys_by_quadrature(t)[order];
      EXPECT_NEAR(fm, exact, 1e-10 * exact) << "order " << order;
    }
  }
}

}  // namespace
