// A polarisable crystal relaxed with and without the symmetry tables: the LiOH structure of the
// corpus (polarisable ions and hydroxide molecules, induction damping), written by VESTROMAL in
// batch mode, then one pass of KALMORT (MAXI 0, NOPR) by either route. Both print the same
// energies, strain derivatives and approximate properties, and neither makes a matrix of
// differences: the route without the tables once spent minutes of differences of energies with
// the induction made self-consistent at thousands of displaced structures, for a matrix that
// the tables' route takes from the permanent moments. The lithium ions, which carry no damping
// value, meet the hydroxides' damping.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/program_run.hpp"
#include "support/report_text.hpp"
#include "support/text_edit.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::lines_from;
using testsupport::number_after;
using testsupport::read_text_file;
using testsupport::replaced_everywhere;

// One pass of KALMORT: its exit status, its report, and whether it wrote the derivative file.
struct Pass {
  int status = -1;
  std::string report;
  bool derivative_file = false;
};

// The directive file VESTROMAL writes for the corpus's LiOH and the interface file beside it, in
// DIR; then KALMORT on DIRECTIVES in a directory of its own beside them.
class InductionRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kalmort_induction_routes_" + std::to_string(getpid()));
    std::string screen;
    ASSERT_EQ(testsupport::run_vestromal_on_corpus(dir_, "lioh", screen), 0) << screen;
    dmain_ = replaced_everywhere(read_text_file(dir_ / "lioh.dmain"), "MAXI 1000", "MAXI 0");
  }
  void TearDown() override { fs::remove_all(dir_); }

  Pass run(const std::string& directives, const std::string& name) {
    const testsupport::TablesRun r = testsupport::run_kalmort_beside_tables(dir_, name, directives);
    return Pass{r.status, r.report, fs::exists(r.dir / "fort.30")};
  }

  fs::path dir_;
  std::string dmain_;
};

TEST_F(InductionRoutes, OnePassPrintsTheSameWithAndWithoutSymmetryTables) {
  ASSERT_NE(dmain_.find("\nSYMM\n"), std::string::npos);
  ASSERT_NE(dmain_.find("\nNOPR\n"), std::string::npos);
  ASSERT_NE(dmain_.find("\nPOLZ\n"), std::string::npos);
  const Pass tables = run(dmain_, "tables");
  const Pass plain = run(replaced_everywhere(dmain_, "\nSYMM\n", "\n"), "plain");
  ASSERT_EQ(tables.status, 0) << tables.report;
  ASSERT_EQ(plain.status, 0) << plain.report;
  EXPECT_NE(tables.report.find("Symmetry Adapted"), std::string::npos);
  EXPECT_EQ(plain.report.find("Symmetry Adapted"), std::string::npos);
  for (const auto& [from, count] : std::vector<std::pair<std::string, int>>{
           {"Induction energy converged to", 1},
           {" Total lattice energy....................=", 1},
           {"   dU/dE        dU/dE", 5},
           {" Elastic stiffness tensor (Cij)", 7},
           {" Elastic compliance tensor (Sij)", 7},
           {" Bulk modulus from elastic constants", 1}}) {
    SCOPED_TRACE(from);
    const std::string printed = lines_from(tables.report, from, count);
    ASSERT_NE(printed, "") << tables.report;
    EXPECT_EQ(lines_from(plain.report, from, count), printed);
  }
  // Neither route differences energies for the matrix.
  EXPECT_FALSE(tables.derivative_file);
  EXPECT_FALSE(plain.derivative_file);
  // The curvature of the energy in the induced dipoles of an ordinary polarisable crystal is
  // positive: nothing is said of it.
  for (const Pass* p : {&tables, &plain}) EXPECT_EQ(p->report.find("catastrophe"), std::string::npos) << p->report;
}

// The printed induction energy (kJ/mol) of REPORT.
double induction_energy(const std::string& report) { return number_after(report, "Induction energy converged to"); }

// The hydroxide molecules carry a damping value (DIND 1.2), the lithium ions none: each pair of a
// lithium ion with a hydroxide is damped with the hydroxide's value, as if the ion had it too,
// and the damping is short-ranged: the induction energy does not depend on how far the pair sum
// reaches (RDMA, 15 Å as VESTROMAL writes it, or less). A factor of 0 for the ions' pairs once
// removed the ions' fields inside that reach and kept them beyond: −4.59, −2.76 and −5.78 kJ/mol
// at the three reaches.
TEST_F(InductionRoutes, TheIonsMeetTheDampingOfTheMolecules) {
  ASSERT_NE(dmain_.find("\nDIND         2      1.200000\n"), std::string::npos);
  ASSERT_NE(dmain_.find("\nRDMA    3.461006\n"), std::string::npos);
  const Pass given = run(dmain_, "given");
  ASSERT_EQ(given.status, 0) << given.report;
  const double e = induction_energy(given.report);
  EXPECT_LT(e, -1.0);
  const Pass ions = run(replaced_everywhere(dmain_, "\nDIND         2      1.200000\n",
                                 "\nDIND         2      1.200000\nDIND         3      1.200000\nDIND         4      1.200000\n"),
                        "ions");
  ASSERT_EQ(ions.status, 0) << ions.report;
  EXPECT_NEAR(induction_energy(ions.report), e, 2e-8);
  for (const char* reach : {"2.8", "2.3"}) {
    SCOPED_TRACE(reach);
    const Pass shorter = run(replaced_everywhere(dmain_, "\nRDMA    3.461006\n", std::string("\nRDMA    ") + reach + "\n"),
                             std::string("reach") + reach);
    ASSERT_EQ(shorter.status, 0) << shorter.report;
    EXPECT_NEAR(induction_energy(shorter.report), e, 1e-6);
  }
}

}  // namespace
