// The kalmort program as a user runs it: directive file on standard input, report on
// standard output, exit status 0 only for a run that ended at STOP without errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/fluorite_crystal.hpp"
#include "support/program_run.hpp"

namespace {

using testsupport::fluorite;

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
  EXPECT_NE(r.output.find("\n ERROR - the directive file (standard input) ended after line       5 before its STOP"
                          " line;\n the last directive was REGI on line       4, read in full: end the file with a"
                          " line STOP\n"),
            std::string::npos)
      << r.output;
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

// The timing table's rows, in CPU seconds, by the first words of their labels.
std::vector<double> timing_rows(const std::string& report) {
  static const char* const labels[9] = {"Time to set things up", "Reciprocal space part", "Real space part",
                                        "Short range potential", "Energy calculation", "First derivative chain",
                                        "Second derivative chain", "All other program sections", "Total run time"};
  std::vector<double> rows;
  const auto table = report.find("Timing information");
  if (table == std::string::npos) return rows;
  for (const char* label : labels) {
    const auto at = report.find(std::string("\n") + label, table);
    if (at == std::string::npos) return {};
    rows.push_back(std::stod(report.substr(at + 1 + 42, 19)));
  }
  return rows;
}

// Each row of the timing table is the section's time over every evaluation of the run: fluorite
// of 24 ions with its zone-centre phonons (STAR PROP: differences of five gradients for each of
// the 3·24 + 6 coordinates, some four hundred evaluations) spends about ten times as long in the
// real-space sum as the same crystal evaluated once (NOPR), where a table of the last evaluation
// alone would show one evaluation's time. The rows of each run add up to its total, the rest not
// negative: no time is counted twice.
TEST(KalmortProgram, TimingRowsAddUpEveryEvaluationOfTheRun) {
  const std::string once = fluorite(2);
  std::string many = once;
  many.erase(many.find("NOPR\n"), 5);
  many.replace(many.find("STAR VARN"), 9, "STAR PROP");
  const auto once_run = run_kalmort(once);
  const auto many_run = run_kalmort(many);
  ASSERT_EQ(once_run.status, 0) << once_run.output;
  ASSERT_EQ(many_run.status, 0) << many_run.output;
  const std::vector<double> one = timing_rows(once_run.output), all = timing_rows(many_run.output);
  ASSERT_EQ(one.size(), 9u) << once_run.output;
  ASSERT_EQ(all.size(), 9u) << many_run.output;
  EXPECT_GT(all[2], 3.0 * one[2]) << once_run.output << many_run.output;
  EXPECT_GT(all[2], 0.0) << many_run.output;
  for (const auto* rows : {&one, &all}) {
    double sum = 0.0;
    for (int k = 0; k < 8; ++k) sum += (*rows)[static_cast<std::size_t>(k)];
    EXPECT_NEAR(sum, (*rows)[8], 8e-6);  // each row rounded to a microsecond
    for (double t : *rows) EXPECT_GE(t, -1e-6);
  }
}

}  // namespace
