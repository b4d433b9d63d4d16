// The kalmort program as a user runs it: directive file on standard input, report on
// standard output, exit status 0 only for a run that ended at STOP without errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/program_run.hpp"

namespace {

testsupport::ProgramRun run_kalmort(const std::string& directives) {
  return testsupport::run_program(directives);
}

// The directive loop reads on past errors to STOP, but a report that holds an ERROR ends with
// the failure status and says so in its last line.
TEST(KalmortProgram, DirectiveLoopRunsToStopAndItsErrorsEndWithStatusOne) {
  auto r = run_kalmort("DEFE\nBASI junk\nENDS\nREGI\nFoo bar\nSTOP\n");
  EXPECT_EQ(r.status, 1);
  std::istringstream in(r.output);
  std::string l[12];
  for (auto& s : l) std::getline(in, s);
  EXPECT_EQ(l[0], " KALMORT Version        2.0.8 Dated November 2013 .");
  EXPECT_EQ(l[1], " Needs VESTROMAL version        2.0.8 or higher");
  // " Run on yyyy-mm-dd  hh:mm": every date field zero-padded to its width.
  const std::string shape = " Run on dddd-dd-dd  dd:dd";
  ASSERT_EQ(l[2].size(), shape.size()) << l[2];
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 'd') {
      EXPECT_TRUE(l[2][i] >= '0' && l[2][i] <= '9') << l[2];
    } else {
      EXPECT_EQ(l[2][i], shape[i]) << l[2];
    }
  }
  EXPECT_EQ(l[3], "This version has splined potentials");
  EXPECT_EQ(l[4], "");
  EXPECT_NE(r.output.find(" Directive DEFE is not appropriate to KALMORT use and will be ignored."),
            std::string::npos);
  EXPECT_NE(r.output.find(" ERROR - Directive REGI is not appropriate to KALMORT use and should be removed."),
            std::string::npos);
  EXPECT_NE(r.output.find(" Foo bar\n STOP directive encountered. execution terminating.\n"),
            std::string::npos);
  EXPECT_NE(r.output.find("Total run time.........................."), std::string::npos);
  EXPECT_NE(r.output.find("\n ERROR - errors are reported above: the run ends with the failure status\n\n"),
            std::string::npos);
}

TEST(KalmortProgram, MissingStopEndsWithTheEndOfFileMessageAndStatusOne) {
  auto r = run_kalmort("DEFE\nBASI junk\nENDS\nREGI\nFoo bar\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find(" End of file unit number        5 Program terminating\n"), std::string::npos);
  EXPECT_EQ(r.output.find("Timing information"), std::string::npos);
}

// A directive file that starts with an empty line, or holds lines without words between its
// directives, is read as though they were not there: the argon example so spaced out runs its
// calculation, ends with status 0 and reports the energies of the example as shipped.
TEST(KalmortProgram, LinesWithoutWordsBeforeAndBetweenDirectivesChangeNothing) {
  const std::string example = testsupport::example_text("argon/argon_relax.dmain");
  std::string spaced = "\n   \n";
  std::istringstream in(example);
  for (std::string line; std::getline(in, line);) {
    // An empty line before each one-line directive that follows a section's last line.
    if (line.rfind("CUTO", 0) == 0 || line.rfind("ZVAL", 0) == 0 || line.rfind("STAR VARN", 0) == 0 ||
        line.rfind("STOP", 0) == 0) {
      spaced += "\n";
    }
    spaced += line + "\n";
  }
  const auto plain = run_kalmort(example);
  const auto r = run_kalmort(spaced);
  ASSERT_EQ(plain.status, 0) << plain.output;
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
  // Every energy line of the report, in order, as the example gives them.
  auto energies = [](const std::string& report) {
    std::string rows;
    std::istringstream lines(report);
    for (std::string l; std::getline(lines, l);) {
      if (l.find("Total lattice energy") != std::string::npos || l.find("Number of iterations") != std::string::npos) {
        rows += l + "\n";
      }
    }
    return rows;
  };
  ASSERT_NE(energies(plain.output), "");
  EXPECT_EQ(energies(r.output), energies(plain.output));
}

// Fluorite (CaF2) in R × R × R primitive cells of the face-centred cube (edge 1, the lattice
// unit): 3R³ free ions, Ewald sum at a high accuracy and Buckingham repulsion, one pass with
// second derivatives and no minimisation step (MAXI 0, NOPR).
std::string fluorite(int r) {
  const double a[3][3] = {{0.0, 0.5, 0.5}, {0.5, 0.0, 0.5}, {0.5, 0.5, 0.0}};
  char line[160];
  std::string text = "CUTO 5.46 2.0\nACCM 10000000000.0\nLATT\n";
  for (const auto& v : a) {
    std::snprintf(line, sizeof line, " %.6f %.6f %.6f\n", r * v[0], r * v[1], r * v[2]);
    text += line;
  }
  text += "BASI\n";
  const struct {
    const char* label;
    double offset;
    const char* charge;
  } kinds[] = {{"CA_core         ", 0.0, "LEVEL 0\n 2.0\n"}, {"F_core          ", 0.25, "LEVEL 0\n-1.0\n"},
               {"F_core          ", 0.75, nullptr}};
  bool f_seen = false;
  for (const auto& kind : kinds) {
    bool first = true;
    for (int i = 0; i < r; ++i) {
      for (int j = 0; j < r; ++j) {
        for (int k = 0; k < r; ++k) {
          double p[3];
          for (int c = 0; c < 3; ++c) p[c] = i * a[0][c] + j * a[1][c] + k * a[2][c] + kind.offset;
          std::snprintf(line, sizeof line, "%s%.6f %.6f %.6f\n", kind.label, p[0], p[1], p[2]);
          text += line;
          const bool fluorine = kind.offset > 0.0;
          text += (first && kind.charge != nullptr && !(fluorine && f_seen)) ? kind.charge : "DUPL\n";
          first = false;
          if (fluorine) f_seen = true;
        }
      }
    }
  }
  std::snprintf(line, sizeof line, "ENDS\nZVAL %d\n", r * r * r);
  return text + line +
         "POTE\nSPEC\nCA 0.0 40.078\nF 0.0 18.998\nENDS\nBUCK CA_c F_co\n 1272.8 0.2997 0.0 10.0\nENDS\n"
         "BUCK F_co F_co\n 99731.8 0.1227 17.02 10.0\nENDS\nENDS\nSTAR VARN\nCONP\nNOPR\nMAXI 0\nSTAR\nSTOP\n";
}

// The lattice energy in kJ/mol per formula unit from the report's energy table.
double energy_per_formula_unit(const std::string& report) {
  const std::string key = "Total lattice energy....................=";
  const auto at = report.find(key);
  if (at == std::string::npos) return 0.0;
  const auto open = report.find('[', at);
  return std::stod(report.substr(open + 1, 20));
}

// 81 free ions: one more molecule centre than the molecule tables once held. The tables follow
// the crystal: the calculation runs to its end, with the lattice energy per formula unit of the
// three-ion cell.
TEST(KalmortProgram, EightyOneFreeIonsRunWithTheEnergyPerFormulaUnitOfTheirCell) {
  auto cell = run_kalmort(fluorite(1));
  auto large = run_kalmort(fluorite(3));
  EXPECT_EQ(cell.status, 0) << cell.output;
  EXPECT_EQ(large.status, 0) << large.output;
  EXPECT_EQ(large.output.find("ERROR"), std::string::npos) << large.output;
  const double e1 = energy_per_formula_unit(cell.output);
  const double e27 = energy_per_formula_unit(large.output);
  ASSERT_LT(e1, -1000.0) << cell.output;
  EXPECT_NEAR(e27, e1, 1e-7 * std::fabs(e1));
}

}  // namespace
