// The symmetry-adapted rock-salt example as a user runs it, beside its fort.20: the eigenvalues
// of both representations at every pass with second derivatives, the relaxation ending where
// the example without tables ends, the eigenvalue verdict in the summary, and an eigenvector
// search at the minimum that finds nothing lower and leaves the structure as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.hpp"

namespace {

using testsupport::lines_of;

std::vector<double> numbers(const std::string& line) {
  std::istringstream in(line);
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

// The run of the example, with the given line added after MAXI.
testsupport::ProgramRun run_example(const std::string& extra = "", const std::string& tag = "") {
  std::string directives;
  for (const auto& l : lines_of(testsupport::example_text("rocksalt_symm/rocksalt_symm.dmain"))) {
    directives += l + "\n";
    if (l.rfind("MAXI", 0) == 0 && !extra.empty()) directives += extra + "\n";
  }
  return testsupport::run_program(directives, {{"fort.20", testsupport::example_text("rocksalt_symm/fort.20")}},
                                  {"fort.12"}, tag);
}

// The three final lattice vectors of a report, and its last total lattice energy line.
std::vector<double> final_cell(const std::string& report) {
  const auto lines = lines_of(report);
  std::vector<double> cell;
  for (std::size_t k = 0; k + 3 < lines.size(); ++k) {
    if (lines[k] != " Final lattice vectors are") continue;
    for (std::size_t i = 1; i <= 3; ++i) {
      for (double v : numbers(lines[k + i])) cell.push_back(v);
    }
  }
  return cell;
}
std::string final_energy(const std::string& report) {
  std::string last;
  for (const auto& l : lines_of(report)) {
    if (l.rfind(" Total lattice energy", 0) == 0) last = l;
  }
  return last;
}

TEST(SymmetryExample, RelaxesAsTheExampleWithoutTablesAndPassesTheEigenvalueTest) {
  const auto r = run_example();
  ASSERT_EQ(r.status, 0) << r.output;
  const auto lines = lines_of(r.output);
  // Every pass with second derivatives writes both blocks: the translations of the two ions
  // (odd: three free uniform translations and the threefold optical mode) and the strains.
  int passes = 0;
  for (std::size_t k = 0; k + 5 < lines.size(); ++k) {
    if (lines[k] != " EIGENVALUES FOR REPRESENTATION   1") continue;
    ++passes;
    std::vector<double> odd = numbers(lines[k + 1]);
    for (double v : numbers(lines[k + 2])) odd.push_back(v);
    ASSERT_EQ(odd.size(), 6u) << lines[k + 1];
    for (int i = 0; i < 3; ++i) EXPECT_LT(std::fabs(odd[static_cast<std::size_t>(i)]), 1e-8);
    EXPECT_GT(odd[3], 1.0);
    // The optical mode is threefold.
    EXPECT_EQ(lines[k + 1].substr(48, 16), lines[k + 1].substr(64, 16));
    EXPECT_EQ(lines[k + 1].substr(48, 16), lines[k + 2].substr(0, 16));
    ASSERT_EQ(lines[k + 3], " EIGENVALUES FOR REPRESENTATION   2");
    std::vector<double> even = numbers(lines[k + 4]);
    for (double v : numbers(lines[k + 5])) even.push_back(v);
    ASSERT_EQ(even.size(), 6u);
    for (double v : even) EXPECT_GT(v, 0.0);
  }
  EXPECT_EQ(passes, 2);

  const auto plain = testsupport::run_program(testsupport::example_text("rocksalt/rocksalt_relax.dmain"), {}, {},
                                              "plain");
  ASSERT_EQ(plain.status, 0);
  const std::vector<double> cell = final_cell(r.output);
  const std::vector<double> expected = final_cell(plain.output);
  ASSERT_EQ(cell.size(), 9u);
  ASSERT_EQ(expected.size(), 9u);
  for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(cell[i], expected[i], 1e-7 * 0.49);
  EXPECT_EQ(final_energy(r.output), final_energy(plain.output));
  EXPECT_NE(final_energy(r.output), "");

  const auto summary = lines_of(r.files.at("fort.12"));
  EXPECT_NE(std::find(summary.begin(), summary.end(), " Minimum passed eigenvalue test"), summary.end())
      << r.files.at("fort.12");
}

// SEIG 2 along the softest strain eigenvector, 0.01 apart: five points, all above the minimum,
// and the structure put back.
TEST(SymmetryExample, SearchAtTheMinimumFindsNothingLower) {
  const auto r = run_example("SEIG 2 -0.02 0.02 5 2 2 1 1", "seig");
  ASSERT_EQ(r.status, 0) << r.output;
  const auto lines = lines_of(r.output);
  std::size_t k = 0;
  while (k < lines.size() && lines[k] != " REPRESENTATION     EIGENVALUE    DISPLACEMENT              ENERGY") ++k;
  ASSERT_LT(k + 6, lines.size()) << r.output;
  EXPECT_EQ(lines[k + 1].substr(0, 46), std::string(46, ' '));
  const double eref = std::stod(lines[k + 1]);
  const char* displacements[5] = {"          0.0100", "         -0.0100", "          0.0200", "         -0.0200",
                                  "          0.0300"};
  for (int s = 0; s < 5; ++s) {
    const std::string& line = lines[k + 2 + static_cast<std::size_t>(s)];
    ASSERT_EQ(line.size(), 66u) << line;
    EXPECT_EQ(line.substr(0, 46), std::string("              2              1") + displacements[s]);
    EXPECT_GT(std::stod(line.substr(46)), eref) << line;
  }
  const auto plain = run_example("", "noseig");
  EXPECT_EQ(final_cell(r.output), final_cell(plain.output));
  EXPECT_EQ(final_energy(r.output), final_energy(plain.output));
  // The summary, energy terms included, is the one of the run without the search (the date
  // line aside).
  auto summary = lines_of(r.files.at("fort.12"));
  auto expected = lines_of(plain.files.at("fort.12"));
  ASSERT_EQ(summary.size(), expected.size());
  for (std::size_t i = 1; i < summary.size(); ++i) EXPECT_EQ(summary[i], expected[i]);
}

}  // namespace
