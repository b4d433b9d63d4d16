// A cell whose charges do not sum to zero: charges rounded as people write them leave a residual
// that the run warns about and relaxes as a neutral cell; a cell that really carries a charge
// (a tenth of a charge per molecule or more) has no lattice energy, and its relaxation is
// refused before its first cycle, as an invalid minimisation with the failure status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/program_run.hpp"

namespace {

// The relaxation example of rock salt in its primitive cell (one Na, one Cl: two free ions,
// which count as two molecules), with CHGC and the charges given.
std::string primitive_cell(const std::string& na, const std::string& cl) {
  std::string d = testsupport::example_text("rocksalt/rocksalt_relax.dmain");
  d.replace(d.find("\n 1.0\n"), 6, "\n" + na + "\n");
  d.replace(d.find("\n-1.0\n"), 6, "\n" + cl + "\n");
  d.replace(d.find("ZVAL 1\n"), 7, "CHGC\nZVAL 1\n");
  return d;
}

// Rock salt in the cubic cell of four formula units (eight free ions), relaxed, with CHGC and the
// charges given.
std::string cubic_cell(const std::string& na, const std::string& cl) {
  std::string d = testsupport::example_text("rocksalt/rocksalt_cubic.dmain");
  d.replace(d.find("\n 1.0\n"), 6, "\n" + na + "\n");
  d.replace(d.find("\n-1.0\n"), 6, "\n" + cl + "\n");
  d.replace(d.find("ENDS\nZVAL 4\n"), 12,
            "BUCK NA_c CL_c\n 1254.0 0.3078 0.0 11.28\nENDS\nBUCK CL_c CL_c\n 3488.0 0.3078 40.0 11.28\nENDS\n"
            "ENDS\nZVAL 4\n");
  d.replace(d.find("CUTO "), 5, "CHGC\nCUTO ");
  d.replace(d.find("MAXI 0\nNOPR\n"), 12, "CONP\nMAXI 50\n");
  return d;
}

struct KalmortRun {
  int status = -1;
  std::string report;
  std::string screen;  // standard error
  std::string summary;
};

KalmortRun run_kalmort(const std::string& directives, const std::string& tag) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const auto dir = std::filesystem::temp_directory_path() /
                   ("kalmort_cell_charge_" + std::string(info->name()) + tag + "_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "input.dmain") << directives;
  KalmortRun r;
  r.status = testsupport::run_in(dir, std::string(KALMORT_BIN) + "' 2>'" + (dir / "screen").string(), "input.dmain", r.report);
  r.screen = testsupport::read_text_file(dir / "screen");
  r.summary = testsupport::read_text_file(dir / "fort.12");
  std::filesystem::remove_all(dir);
  return r;
}

TEST(CellCharge, ResidualsOfRoundedChargesRelaxAsNeutralCellsAndChargedCellsAreRefused) {
  // The tolerance is 0.01 e per molecule: 0.02 e for the two ions of the primitive cell.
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
  std::string evaluated = primitive_cell("1.0", "-0.9");
  evaluated.replace(evaluated.find("MAXI 50"), 7, "MAXI 0");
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

}  // namespace
