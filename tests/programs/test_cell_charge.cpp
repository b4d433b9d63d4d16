// A cell whose charges do not sum to zero: charges rounded as people write them leave a residual
// that the run warns about and relaxes as a neutral cell, in the uniform background that
// neutralises the residual (its energy and strain derivatives do not depend on how ACCM splits
// the Ewald sums); a cell that really carries a charge (0.01 e per molecule or more) has no
// lattice energy, and its relaxation is refused before its first cycle, as an invalid
// minimisation with the failure status.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/point_charge_ewald.hpp"
#include "support/program_run.hpp"
#include "support/report_text.hpp"
#include "support/text_edit.hpp"

namespace {

using testsupport::number_after;
using testsupport::replaced;

// The relaxation example of rock salt in its primitive cell (one Na, one Cl: two free ions,
// which count as two molecules), with CHGC and the charges given.
std::string primitive_cell(const std::string& na, const std::string& cl) {
  std::string d = testsupport::example_text("rocksalt/rocksalt_relax.dmain");
  d = replaced(d, "\n 1.0\n", "\n" + na + "\n");
  d = replaced(d, "\n-1.0\n", "\n" + cl + "\n");
  d = replaced(d, "ZVAL 1\n", "CHGC\nZVAL 1\n");
  return d;
}

// Rock salt in the cubic cell of four formula units (eight free ions), relaxed, with CHGC and the
// charges given.
std::string cubic_cell(const std::string& na, const std::string& cl) {
  std::string d = testsupport::example_text("rocksalt/rocksalt_cubic.dmain");
  d = replaced(d, "\n 1.0\n", "\n" + na + "\n");
  d = replaced(d, "\n-1.0\n", "\n" + cl + "\n");
  d = replaced(d, "ENDS\nZVAL 4\n",
               "BUCK NA_c CL_c\n 1254.0 0.3078 0.0 11.28\nENDS\nBUCK CL_c CL_c\n 3488.0 0.3078 40.0 11.28\nENDS\n"
               "ENDS\nZVAL 4\n");
  d = replaced(d, "CUTO ", "CHGC\nCUTO ");
  d = replaced(d, "MAXI 0\nNOPR\n", "CONP\nMAXI 50\n");
  return d;
}

struct KalmortRun {
  int status = -1;
  std::string report;
  std::string screen;  // standard error
  std::string summary;
};

KalmortRun run_kalmort(const std::string& directives, const std::string& tag) {
  testsupport::ProgramRun p = testsupport::run_program(directives, {}, {"fort.12"}, tag);
  return {p.status, std::move(p.output), std::move(p.errors), p.files.at("fort.12")};
}

TEST(CellCharge, ResidualsOfRoundedChargesRelaxAsNeutralCellsAndChargedCellsAreRefused) {
  // The tolerance is 0.01 e per molecule: 0.02 e for the two ions of the primitive cell. A
  // residual of the tolerance or more is a charge, also where the decimals of the charges sum
  // to a few parts in 1e16 less than it.
  constexpr int kNotSaid = 0;
  constexpr int kSaid = 1;
  constexpr int kEither = -1;
  struct Case {
    const char* name;
    std::string directives;
    int status;
    const char* outcome;  // the outcome record of fort.12
    int warned;           // the residual is named, the cell relaxed as a neutral one (kSaid)
    bool refused;         // the report says the cell is charged
  };
  const Case cases[] = {
      {"exactly neutral", primitive_cell("1.0", "-1.0"), 0, " Valid minimisation - converged on", kNotSaid, false},
      {"5e-7 e per cell", primitive_cell("1.0", "-0.9999995"), 0, " Valid minimisation - converged on", kNotSaid, false},
      // At the tolerance of a neutral cell itself: whether the last bit of the sum says it or
      // not, the cell relaxes as a neutral one.
      {"1e-6 e per cell", primitive_cell("1.0", "-0.999999"), 0, " Valid minimisation - converged on", kEither, false},
      {"2e-6 e per cell", primitive_cell("1.0", "-0.999998"), 0, " Valid minimisation - converged on", kSaid, false},
      {"4e-6 e per cell", primitive_cell("1.000000", "-0.999996"), 0, " Valid minimisation - converged on", kSaid, false},
      {"3.2e-5 e per cell", primitive_cell("0.999984", "-0.999952"), 0, " Valid minimisation - converged on", kSaid, false},
      {"just under the tolerance", primitive_cell("1.0", "-0.9801"), 0, " Valid minimisation - converged on", kSaid, false},
      {"exactly the tolerance", primitive_cell("1.0", "-0.98"), 1, " Invalid minimisation - charged unit cell", kNotSaid, true},
      {"exactly the tolerance, other decimals", primitive_cell("0.7", "-0.68"), 1, " Invalid minimisation - charged unit cell",
       kNotSaid, true},
      {"exactly the tolerance, larger anion", primitive_cell("1.0", "-1.02"), 1, " Invalid minimisation - charged unit cell",
       kNotSaid, true},
      {"just over the tolerance", primitive_cell("1.0", "-0.9799"), 1, " Invalid minimisation - charged unit cell", kNotSaid, true},
      {"0.1 e per cell", primitive_cell("1.0", "-0.9"), 1, " Invalid minimisation - charged unit cell", kNotSaid, true},
      {"3.36 e per cell", cubic_cell("1.0", "-0.16"), 1, " Invalid minimisation", kNotSaid, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KalmortRun r = run_kalmort(c.directives, "_" + std::to_string(&c - cases));
    EXPECT_EQ(r.status, c.status) << r.report;
    EXPECT_NE(r.summary.find(c.outcome), std::string::npos) << r.summary;
    if (c.status != 0) {
      EXPECT_EQ(r.summary.find(" Valid minimisation"), std::string::npos) << r.summary;
    }
    const char* warning = " Warning - the charges of the unit cell sum to";
    if (c.warned != kEither) {
      EXPECT_EQ(r.report.find(warning) != std::string::npos, c.warned == kSaid) << r.report;
      EXPECT_EQ(r.screen.find(warning) != std::string::npos, c.warned == kSaid) << r.screen;
    }
    const char* error = " ERROR - the unit cell carries a charge of";
    EXPECT_EQ(r.report.find(error) != std::string::npos, c.refused) << r.report;
    EXPECT_EQ(r.screen.find(error) != std::string::npos, c.refused) << r.screen;
  }
}

// The refusal comes before the work: a charged cell's run (the primitive cell and the cubic cell
// of four formula units) ends before its first cycle, with no energy evaluated, no cycle line
// and the summary's outcome with no iterations; the same cell evaluated alone (MAXI 0) keeps
// its energy, and a residual charge relaxes through its cycles as before.
TEST(CellCharge, AChargedCellIsRefusedBeforeItsFirstCycle) {
  const std::string evaluated = replaced(primitive_cell("1.0", "-0.9"), "MAXI 50", "MAXI 0");
  struct Case {
    const char* name;
    std::string directives;
    bool refused;
  };
  const Case cases[] = {
      {"charged primitive cell", primitive_cell("1.0", "-0.9"), true},
      {"charged cubic cell", cubic_cell("1.0", "-0.16"), true},
      {"charged cell evaluated alone", evaluated, false},
      {"residual charge", primitive_cell("1.0", "-0.9801"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KalmortRun r = run_kalmort(c.directives, "_first_" + std::to_string(&c - cases));
    EXPECT_EQ(r.status, c.refused ? 1 : 0) << r.report;
    // A cycle evaluates the energy (its table) and calls the minimiser (MINI 3 prints it).
    EXPECT_EQ(r.report.find("MINIMISATION SET-UP") == std::string::npos, c.refused) << r.report;
    EXPECT_EQ(r.report.find("Total lattice energy") == std::string::npos, c.refused) << r.report;
    EXPECT_EQ(r.report.find(" The relaxation is not started.") != std::string::npos, c.refused) << r.report;
    if (c.refused) {
      EXPECT_NE(r.summary.find(" Invalid minimisation - charged unit cell"), std::string::npos) << r.summary;
      EXPECT_NE(r.summary.find(" Number of Iterations:     0"), std::string::npos) << r.summary;
    }
  }
}

// The warning names the residual per cell and per molecule, and the table of molecule charges
// shows it: 0.999996 would print as 1.00000 with six significant digits.
TEST(CellCharge, TheWarningAndTheMoleculeTableShowTheResidual) {
  const KalmortRun r = run_kalmort(primitive_cell("1.0", "-0.999996"), "");
  ASSERT_EQ(r.status, 0) << r.report;
  EXPECT_NE(r.report.find("\n   2               -0.99999600\n"), std::string::npos) << r.report;
  EXPECT_NE(r.report.find(" Warning - the charges of the unit cell sum to  0.400E-05 e ( 0.200E-05 e per molecule,"),
            std::string::npos)
      << r.report;
  EXPECT_NE(r.report.find(" The charges should sum to zero."), std::string::npos);
  // A residual just below the tolerance, 0.0099995 e per molecule (a hair less in binary), is
  // printed with the digits that show it below 0.010: to three digits it would read 0.100E-01.
  const KalmortRun near = run_kalmort(primitive_cell("1.0", "-0.980001"), "_near");
  ASSERT_EQ(near.status, 0) << near.report;
  EXPECT_NE(near.report.find(" Warning - the charges of the unit cell sum to  0.200E-01 e ( 0.9999E-02 e per molecule, below the 0.010 e"),
            std::string::npos)
      << near.report;
  EXPECT_NE(near.screen.find(" 0.9999E-02 e per molecule"), std::string::npos) << near.screen;
  // A neutral cell keeps the table of six significant digits.
  const KalmortRun neutral = run_kalmort(primitive_cell("1.0", "-1.0"), "_neutral");
  EXPECT_NE(neutral.report.find("\n   2              -1.00000    \n"), std::string::npos) << neutral.report;
}

// The advice of a charged cell says what is wrong: labels whose atoms carry no multipoles at all
// (a multipole file without their site), or else that the charges must sum to zero.
TEST(CellCharge, TheAdviceForAChargedCellNamesWhatIsWrong) {
  const KalmortRun bare = run_kalmort(primitive_cell("1.0", "0.0"), "_bare");
  EXPECT_EQ(bare.status, 1);
  EXPECT_NE(bare.report.find(" The atoms of these labels carry no multipoles at all"), std::string::npos) << bare.report;
  EXPECT_NE(bare.report.find("   CL_core   \n"), std::string::npos) << bare.report;
  EXPECT_EQ(bare.report.find(" must sum to zero"), std::string::npos);

  const KalmortRun wrong = run_kalmort(primitive_cell("1.0", "-0.9"), "_wrong");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.report.find(" The charges of its atoms sum to    0.100000 e; they must sum to zero."), std::string::npos)
      << wrong.report;
  EXPECT_EQ(wrong.report.find("carry no multipoles"), std::string::npos);
}

// Rock salt of the relaxation example with the anion's charge rounded short (-0.981: 0.0095 e
// per ion) and the Ewald sums split with the weighting W at an accuracy that converges them.
std::string residual_cell(const std::string& w) {
  return replaced(primitive_cell("1.0", "-0.981"), "CUTO 5.64 2.0\n", "CUTO 5.64 2.0\nACCM 1000000000000.0 " + w + "\n");
}

// The lattice energy (eV per cell) of the example's rock salt of cubic edge A (Å) with the
// anion's charge Q, summed here: the point charges by the independent Ewald sum (in their
// neutralising background), the Buckingham terms of the example pair by pair up to the
// cut-off of 11.28 Å.
double rock_salt_energy(double a, double q) {
  constexpr double kCoulomb = 14.3997584;  // e²/4πε₀, eV·Å
  const std::array<testsupport::Vec3, 3> cell{{{0.0, a / 2, a / 2}, {a / 2, 0.0, a / 2}, {a / 2, a / 2, 0.0}}};
  const std::vector<testsupport::Vec3> r{{0.0, 0.0, 0.0}, {a / 2, 0.0, 0.0}};
  double e = kCoulomb * testsupport::point_charge_ewald(cell, r, {1.0, q});
  // Sodium at the lattice points, chloride at (a/2, 0, 0) from them: anion–cation and
  // anion–anion pairs of every chloride within the cut-off (each pair once per cell).
  auto buckingham = [](double x, double big_a, double rho, double c6) { return big_a * std::exp(-x / rho) - c6 / std::pow(x, 6); };
  for (int i = -6; i <= 6; ++i) {
    for (int j = -6; j <= 6; ++j) {
      for (int k = -6; k <= 6; ++k) {
        double t[3];
        for (int c = 0; c < 3; ++c) t[c] = i * cell[0][c] + j * cell[1][c] + k * cell[2][c];
        const double na_cl = std::sqrt(std::pow(t[0] + a / 2, 2) + t[1] * t[1] + t[2] * t[2]);
        const double cl_cl = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
        if (na_cl <= 11.28) e += buckingham(na_cl, 1254.0, 0.3078, 0.0);
        if (cl_cl > 0.0 && cl_cl <= 11.28) e += 0.5 * buckingham(cl_cl, 3488.0, 0.3078, 40.0);
      }
    }
  }
  return e;
}

// The relaxation of rock salt with a residual charge ends at the same energy and cell whichever
// weighting splits the Ewald sums, and that is the minimum over the cubic edge of the energy
// summed here (golden-section search). Without the background the three ended 0.66 kJ/mol
// apart.
TEST(CellCharge, AResidualChargeRelaxesToOneMinimumWhateverTheSplit) {
  double lo = 5.3, hi = 5.7;
  const double g = (std::sqrt(5.0) - 1.0) / 2.0;
  while (hi - lo > 1e-8) {
    const double c = hi - g * (hi - lo), d = lo + g * (hi - lo);
    if (rock_salt_energy(c, -0.981) < rock_salt_energy(d, -0.981)) {
      hi = d;
    } else {
      lo = c;
    }
  }
  const double edge = 0.5 * (lo + hi);
  constexpr double kKjPerMolPerEv = 96.484552;
  const double want_energy = rock_salt_energy(edge, -0.981) * kKjPerMolPerEv;
  const double want_a = edge / std::sqrt(2.0);  // the edge of the primitive cell
  for (const char* w : {"0.3", "1.0", "3.0"}) {
    SCOPED_TRACE(w);
    const KalmortRun r = run_kalmort(residual_cell(w), std::string("_w") + w);
    ASSERT_EQ(r.status, 0) << r.report;
    EXPECT_NE(r.summary.find(" Valid minimisation - converged on"), std::string::npos) << r.summary;
    EXPECT_NEAR(number_after(r.summary, "Final Lattice Energy:"), want_energy, 1.5e-4);
    EXPECT_NEAR(number_after(r.summary, "Final =>"), want_a, 1.5e-4);
  }
}

// At a single point the printed strain derivatives of a cell with a residual charge are those of
// its printed energy: the sum of dU/dE1..3 against the five-point difference of the total lattice
// energy over a uniform dilation (each run choosing its Ewald parameter from its own cell), at
// the weighting that puts most of the sum into reciprocal space and at the default one. The
// cut-off of 1.9 cubic edges keeps every pair of the dilated cells on its side of it.
TEST(CellCharge, StrainDerivativesOfAResidualChargeAreThoseOfThePrintedEnergy) {
  for (const char* w : {"0.3", "1.0"}) {
    SCOPED_TRACE(w);
    const std::string single =
        replaced(replaced(residual_cell(w), "CUTO 5.64 2.0\n", "CUTO 5.64 1.9\n"), "MAXI 50\n", "MAXI 0\nNOPR\n");
    auto dilated = [&](double h) {
      const std::string f = std::to_string(0.5 * (1.0 + h));
      const std::string cell = "LATT\n 0.0 0.5 0.5\n 0.5 0.0 0.5\n 0.5 0.5 0.0\n";
      const std::string anion = "CL_core             0.500000";
      const std::string d = replaced(
          replaced(single, cell, "LATT\n 0.0 " + f + " " + f + "\n " + f + " 0.0 " + f + "\n " + f + " " + f + " 0.0\n"), anion,
          "CL_core             " + f);
      const KalmortRun r = run_kalmort(d, "_dilated");
      EXPECT_EQ(r.status, 0) << r.report;
      return number_after(r.report, " Total lattice energy....................=");
    };
    const KalmortRun r = run_kalmort(single, "_point");
    ASSERT_EQ(r.status, 0) << r.report;
    const auto table = r.report.find("Strain derivatives for matrix deformation");
    ASSERT_NE(table, std::string::npos) << r.report;
    const auto row = r.report.find("\n\n", r.report.find("   dU/dE", table));
    std::istringstream in(r.report.substr(row));
    double printed[6];
    for (double& v : printed) in >> v;
    const double h = 2e-3;
    const double difference = (-dilated(2 * h) + 8 * dilated(h) - 8 * dilated(-h) + dilated(-2 * h)) / (12 * h);
    EXPECT_NEAR(printed[0] + printed[1] + printed[2], difference, 3e-4);
    EXPECT_NEAR(printed[0], printed[1], 1e-4);
    EXPECT_NEAR(printed[0], printed[2], 1e-4);
  }
}

}  // namespace
