// The property route (STAR PROP) as a user runs it: the relaxation followed by the zone-centre
// phonons, the end-of-run report, and the phonon and elastic records of the summary file, in
// groups of six modes; the stored matrix under R2ND, NOPR, DBAS and a VOID directive that this
// route does not scan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program_run.hpp"
#include "support/text_edit.hpp"

namespace {

using testsupport::replaced;

using testsupport::lines_of;
using testsupport::ProgramRun;

ProgramRun run_text(const std::string& text, const std::vector<std::pair<std::string, std::string>>& inputs = {},
                    const std::string& tag = "") {
  return testsupport::run_program(text, inputs, {"fort.12", "fort.30", "outvoid00001"}, tag);
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// The number of F10.4 values of a frequency record (each 10 wide, 3 blanks between them).
int values_in(const std::string& record) { return static_cast<int>((record.size() + 3) / 13); }

// The lines of the summary file after its last frequency heading, up to the next empty line.
std::vector<std::string> frequency_records(const std::string& summary) {
  const auto lines = lines_of(summary);
  std::vector<std::string> out;
  bool in = false;
  for (const std::string& l : lines) {
    if (l == " Zone Centre Phonon Frequencies  (cm-1)") {
      in = true;
      out.clear();
      continue;
    }
    if (in && l.empty()) in = false;
    if (in) out.push_back(l);
  }
  return out;
}

// Argon atoms in a cube of one lattice unit (5.26 Å), with the Lennard-Jones potential of the
// argon example: a crystal of N free ions, NPH = 3N, phonons at the structure as given
// (MAXI 0).
std::string argon_cell(const std::vector<std::string>& positions) {
  std::string s =
      "CUTO 5.26 1.5\nLATT\n 1.0 0.0 0.0\n 0.0 1.0 0.0\n 0.0 0.0 1.0\nBASI\n";
  bool first = true;
  for (const std::string& p : positions) {
    s += "AR_1                " + p + (first ? "\nLEVEL 0\n 0.0\n" : "\nDUPL\n");
    first = false;
  }
  s += "ENDS\nZVAL 1\nNOIO\nPOTE\nSPEC\nAR 0.0 39.948\nENDS\nLENN AR_1 AR_1 12 6\n 98000.0 64.3 7.89\nENDS\nENDS\n"
       "STAR PROP\nCONP\nMAXI 0\nSTAR\nSTOP\n";
  return s;
}

const std::string kExample = testsupport::example_text("rocksalt/rocksalt_phonons.dmain");
const std::string kZeroRow = "      0.0000            0.0000";

// The example: the relaxation as under VARN, the phonon tables (three acoustic zeros, three
// equal optical modes), the end-of-run report; fort.12 ends with the frequencies in one record
// and the stiffness tensor; fort.30 holds the phonon matrix of the twelve coordinates.
TEST(PropertyRoute, RockSaltExample) {
  auto r = run_text(kExample);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("      VALID MINIMISATION"), std::string::npos);
  const auto lines = lines_of(r.output);
  std::size_t at = 0;
  while (at < lines.size() && lines[at] != "    THz               cm-1") ++at;
  ASSERT_LT(at + 7, lines.size()) << r.output;
  EXPECT_EQ(lines[at - 1], " Zone Centre Phonon Frequencies ");
  EXPECT_EQ(lines[at + 1], "  --------          --------  ");
  for (int k = 2; k <= 4; ++k) EXPECT_EQ(lines[at + static_cast<std::size_t>(k)], kZeroRow);
  EXPECT_NE(lines[at + 5], kZeroRow);
  EXPECT_EQ(lines[at + 5], lines[at + 6]);
  EXPECT_EQ(lines[at + 5], lines[at + 7]);
  EXPECT_EQ(count_of(r.output, "Zone Centre phonon eigenvectors\nFor each mode:  \n"), 1);
  EXPECT_LT(r.output.find("Zone Centre phonon eigenvectors"), r.output.find("Number of iterations = "));
  EXPECT_LT(r.output.find("Number of iterations = "), r.output.find("Changes in structure during program run"));

  const auto summary = lines_of(r.files.at("fort.12"));
  ASSERT_GE(summary.size(), 13u);
  const std::size_t n = summary.size();
  EXPECT_EQ(summary[n - 13], "");
  EXPECT_EQ(summary[n - 12], "");
  EXPECT_EQ(summary[n - 11], " Zone Centre Phonon Frequencies  (cm-1)");
  EXPECT_EQ(values_in(summary[n - 10]), 6);
  EXPECT_EQ(summary[n - 10].substr(0, 36), "    0.0000       0.0000       0.0000");
  EXPECT_EQ(summary[n - 9], "");
  EXPECT_EQ(summary[n - 8], "");
  EXPECT_EQ(summary[n - 7], " Elastic stiffness tensor (Cij): GPa (10**10 DYNE/CM**2)");
  for (std::size_t k = n - 6; k < n; ++k) EXPECT_EQ(summary[k].size(), 78u) << summary[k];
  EXPECT_NE(summary[n - 14].find("PV energy..(P ="), std::string::npos);

  const auto derivatives = lines_of(r.files.at("fort.30"));
  ASSERT_FALSE(derivatives.empty());
  EXPECT_EQ(derivatives[0], "KALMORT second derivatives, order M =      12");
  EXPECT_EQ(derivatives.size(), 1u + (144u + 4u) / 5u);
}

// Six modes to a record, the remainder in one more: NPH = 9 gives 6 + 3, NPH = 12 two full
// records.
TEST(PropertyRoute, FrequencyRecordsInGroupsOfSix) {
  struct Case {
    std::vector<std::string> positions;
    std::vector<int> groups;
  } cases[] = {
      {{"0.0 0.0 0.0", "0.5 0.5 0.0", "0.0 0.5 0.5"}, {6, 3}},
      {{"0.0 0.0 0.0", "0.0 0.5 0.5", "0.5 0.0 0.5", "0.5 0.5 0.0"}, {6, 6}},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.positions.size());
    auto r = run_text(argon_cell(c.positions), {}, std::to_string(k++));
    ASSERT_EQ(r.status, 0) << r.output;
    const auto records = frequency_records(r.files.at("fort.12"));
    ASSERT_EQ(records.size(), c.groups.size()) << r.files.at("fort.12");
    for (std::size_t g = 0; g < records.size(); ++g) EXPECT_EQ(values_in(records[g]), c.groups[g]) << records[g];
    // The acoustic zeros come first where no mode is unstable; here the cell is not relaxed, so
    // only their number is fixed: three printed zeros among the frequencies.
    EXPECT_EQ(count_of(r.output, "\n" + kZeroRow + "\n"), 3) << r.output;
  }
}

// A second property stage with R2ND reads the first stage's matrix back from fort.30: it
// prints no phonon tables and writes no frequency records, while its stiffness (from the
// matrix read back) is the first stage's.
TEST(PropertyRoute, StoredMatrixUnderR2nd) {
  std::string text = replaced(kExample, "MAXI 50", "MAXI 0");
  text = replaced(text, "STOP\n", "STAR PROP\nCONP\nMAXI 0\nR2ND\nSTAR\nSTOP\n");
  auto r = run_text(text);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(count_of(r.output, "Zone Centre phonon eigenvectors"), 1);
  EXPECT_EQ(count_of(r.output, " Zone Centre Phonon Frequencies \n"), 1);
  const std::string& summary = r.files.at("fort.12");
  EXPECT_EQ(count_of(summary, "Summary file for KALMORT"), 2);
  EXPECT_EQ(count_of(summary, " Zone Centre Phonon Frequencies  (cm-1)"), 1);
  EXPECT_LT(summary.find(" Zone Centre Phonon Frequencies  (cm-1)"), summary.rfind("Summary file for KALMORT"));
  ASSERT_EQ(count_of(summary, " Elastic stiffness tensor (Cij)"), 2);
  const auto lines = lines_of(summary);
  std::vector<std::vector<double>> tensors;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(" Elastic stiffness tensor (Cij)") != 0) continue;
    std::vector<double> c;
    for (std::size_t k = 1; k <= 6; ++k) {
      std::istringstream in(lines[i + k]);
      for (double v; in >> v;) c.push_back(v);
    }
    tensors.push_back(c);
  }
  ASSERT_EQ(tensors[0].size(), 36u);
  ASSERT_EQ(tensors[1].size(), 36u);
  for (std::size_t k = 0; k < 36; ++k) EXPECT_NEAR(tensors[1][k], tensors[0][k], 2e-5) << k;
}

// DBAS other than 1: no iteration count, but the end-of-run report and the property records
// are still written. NOPR: no phonons and no frequency records; the stiffness of the final
// evaluation is still given. A VOID directive does nothing in this route.
TEST(PropertyRoute, DbasNoprAndVoid) {
  auto dbas = run_text(replaced(kExample, "ZVAL 1\n", "ZVAL 1\nDBAS 0\n"), {}, "dbas");
  ASSERT_EQ(dbas.status, 0) << dbas.output;
  EXPECT_EQ(dbas.output.find("Number of iterations = "), std::string::npos);
  EXPECT_NE(dbas.output.find("Changes in structure during program run"), std::string::npos);
  EXPECT_EQ(frequency_records(dbas.files.at("fort.12")).size(), 1u);
  EXPECT_NE(dbas.files.at("fort.12").find(" Elastic stiffness tensor (Cij)"), std::string::npos);

  auto nopr = run_text(replaced(kExample, "MAXI 50\n", "MAXI 50\nNOPR\n"), {}, "nopr");
  ASSERT_EQ(nopr.status, 0) << nopr.output;
  EXPECT_EQ(nopr.output.find("Zone Centre phonon eigenvectors"), std::string::npos);
  EXPECT_EQ(nopr.files.at("fort.12").find("Zone Centre Phonon Frequencies"), std::string::npos);
  EXPECT_NE(nopr.files.at("fort.12").find(" Elastic stiffness tensor (Cij)"), std::string::npos);
  EXPECT_EQ(nopr.files.at("fort.30"), "");

  auto scan = run_text(replaced(kExample, "ZVAL 1\n", "ZVAL 1\nVOID\n"), {}, "void");
  ASSERT_EQ(scan.status, 0) << scan.output;
  EXPECT_EQ(scan.output.find("VOID SECTION"), std::string::npos);
  EXPECT_EQ(scan.files.at("outvoid00001"), "");
}

// A symmetry-adapted run (rock salt in P-1, the tables of the fort.20 beside the example) takes
// the property route as well: the projection runs on the phonon matrix, and the tables and
// records are those of the plain run.
TEST(PropertyRoute, SymmetryAdaptedRun) {
  const std::string text = replaced(testsupport::example_text("rocksalt_symm/rocksalt_symm.dmain"), "STAR VARN",
                                    "STAR PROP");
  auto r = run_text(text, {{"fort.20", testsupport::example_text("rocksalt_symm/fort.20")}}, "symm");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find(" EIGENVALUES FOR REPRESENTATION"), std::string::npos);
  const auto lines = lines_of(r.output);
  std::size_t at = 0;
  while (at < lines.size() && lines[at] != "    THz               cm-1") ++at;
  ASSERT_LT(at + 7, lines.size());
  for (int k = 2; k <= 4; ++k) EXPECT_EQ(lines[at + static_cast<std::size_t>(k)], kZeroRow);
  EXPECT_NE(lines[at + 5], kZeroRow);
  EXPECT_EQ(lines[at + 5], lines[at + 7]);
  EXPECT_EQ(frequency_records(r.files.at("fort.12")).size(), 1u);
  EXPECT_NE(r.files.at("fort.12").find(" Elastic stiffness tensor (Cij)"), std::string::npos);
}

}  // namespace
