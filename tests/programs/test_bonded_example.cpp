// The bonded-network example as a user runs it: alpha-quartz held by Buckingham pairs, Ewald
// charges, O-Si-O and Si-O-Si bond angles and O-Si-O-Si torsions; the THBO and TORS listings,
// the bonded energies in the total, the relaxation and the elastic constants, which have the
// symmetry of the crystal.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.hpp"
#include "support/text_edit.hpp"

namespace {

using testsupport::replaced;

constexpr double kPi = 3.141592653589793;

std::string example() { return testsupport::example_text("bonded/quartz_bonded.dmain"); }

double total_energy(const std::string& out) {
  const std::string label = " Total lattice energy....................= ";
  const auto at = out.rfind(label);
  if (at == std::string::npos) return std::nan("");
  return std::stod(out.substr(at + label.size(), 16));
}

std::vector<std::string> lines_between(const std::string& out, const std::string& from, const std::string& to) {
  std::vector<std::string> lines;
  const auto a = out.find(from);
  const auto b = out.find(to, a);
  std::istringstream in(out.substr(a + from.size(), b - a - from.size()));
  for (std::string l; std::getline(in, l);) {
    if (!l.empty()) lines.push_back(l);
  }
  return lines;
}

TEST(BondedExample, ListsRelaxesAndGivesElasticConstants) {
  const auto r = testsupport::run_program(example(), {}, {}, "quartz");
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string& out = r.output;
  EXPECT_NE(out.find(" BONDS WITH 3 BODY INDEX    1 ARE CALCULATED BETWEEN  SI_core    O_core     O_core    \n"),
            std::string::npos);
  EXPECT_NE(out.find("\n LIST OF BONDS\n"), std::string::npos);
  EXPECT_NE(out.find("      THERE ARE     3 SPECIES OF THE TYPE SI_core   \n      OF WHICH:\n"
                     "         18 BONDS FOUND FOR LABEL     1 I.E.      6.000 EACH\n"),
            std::string::npos);
  EXPECT_NE(out.find("      THERE ARE     6 SPECIES OF THE TYPE O_core    \n      OF WHICH:\n"
                     "          0 BONDS FOUND FOR LABEL     1 I.E.      0.000 EACH\n"
                     "          6 BONDS FOUND FOR LABEL     2 I.E.      1.000 EACH\n"),
            std::string::npos);
  EXPECT_NE(out.find(" BONDS WITH 4 BODY INDEX    1 ARE CALCULATED BETWEEN  SI_core    O_core     O_core     SI_core   \n"),
            std::string::npos);
  EXPECT_NE(out.find("\n LIST OF FOUR BODY INTERACTIONS\n"), std::string::npos);
  EXPECT_NE(out.find("      VALID MINIMISATION"), std::string::npos);
  EXPECT_NE(out.find(" Elastic stiffness tensor (Cij): GPa"), std::string::npos);
  EXPECT_NE(out.find(" Born stability criteria satisfied."), std::string::npos);
  EXPECT_EQ(out.find("ERROR"), std::string::npos);
}

// Without relaxation, the total with the THBO and TORS sections exceeds the total without them
// by the bond-angle and torsion energies summed over the listed angles (eV).
TEST(BondedExample, BondedEnergiesJoinTheTotal) {
  const std::string start = replaced(example(), "MAXI 100", "MAXI 0");
  const auto with = testsupport::run_program(start, {}, {}, "with");
  ASSERT_EQ(with.status, 0) << with.output;
  const auto thbo = start.find("THBO\n");
  const auto star = start.find("STAR VARN");
  const auto without = testsupport::run_program(start.substr(0, thbo) + start.substr(star), {}, {}, "without");
  ASSERT_EQ(without.status, 0) << without.output;

  // The listings: bond angles (index, 9 coordinates, 3 distances, θ, θ0 in degrees) and
  // torsions (two lines each; φ in degrees at the end of the first).
  const double k3[3] = {0.0, 2.09724, 0.5};
  double expected = 0.0;
  int angles = 0;
  for (const auto& l : lines_between(with.output, "     THETA   THETA0\n", "\n\n\n")) {
    std::istringstream in(l);
    int index = 0;
    double v[14];
    in >> index;
    for (double& x : v) in >> x;
    ASSERT_TRUE(index == 1 || index == 2) << l;
    const double d = (v[12] - v[13]) * kPi / 180.0;
    expected += 0.5 * k3[index] * d * d;
    ++angles;
  }
  EXPECT_EQ(angles, 24);
  int torsions = 0;
  const auto rows = lines_between(with.output, "    ANGLE\n", " STAR VARN");
  for (std::size_t k = 0; k + 1 < rows.size(); k += 2) {
    std::istringstream in(rows[k]);
    int index = 0;
    double v[10];
    in >> index;
    for (double& x : v) in >> x;
    expected += 0.05 * (1.0 - std::cos(3.0 * v[9] * kPi / 180.0));
    ++torsions;
  }
  EXPECT_EQ(torsions, 36);
  EXPECT_GT(expected, 0.1);
  EXPECT_NEAR(total_energy(with.output) - total_energy(without.output), expected, 3e-5);
}

// The elastic stiffness tensor the report prints last (GPa), C[i][j] for i, j = 0..5.
std::vector<std::vector<double>> printed_stiffness(const std::string& out) {
  const std::string head = " Elastic stiffness tensor (Cij): GPa";
  const auto at = out.rfind(head);
  if (at == std::string::npos) return {};
  std::istringstream in(out.substr(out.find('\n', at) + 1));
  std::vector<std::vector<double>> c(6, std::vector<double>(6, 0.0));
  for (auto& row : c) {
    for (double& v : row) in >> v;
  }
  return in ? c : std::vector<std::vector<double>>{};
}

// Alpha-quartz has the point group 32, its threefold axis along z and a twofold axis along x
// (the cell edge a): C11 = C22, C13 = C23, C44 = C55, C14 = −C24 = C56, C66 = (C11 − C12)/2, and
// C15, C16, C25, C26, C34, C35, C36, C45, C46 vanish. The relaxed crystal keeps the symmetry of
// its start, so the printed relaxed-ion tensor holds these to its printed digits and a little
// more (1e-3 GPa); a tensor from differences whose steps carry pairs across the cut-off broke
// them by a GPa.
TEST(BondedExample, ElasticConstantsHaveTheTrigonalSymmetry) {
  const auto r = testsupport::run_program(example());
  ASSERT_EQ(r.status, 0) << r.output;
  const auto c = printed_stiffness(r.output);
  ASSERT_EQ(c.size(), 6u) << r.output.substr(r.output.size() > 6000 ? r.output.size() - 6000 : 0);
  EXPECT_GT(std::fabs(c[0][3]), 1.0);  // C14 is there to be tested
  struct Relation {
    const char* name;
    double lhs, rhs;
  } relations[] = {
      {"C11 = C22", c[0][0], c[1][1]},
      {"C13 = C23", c[0][2], c[1][2]},
      {"C44 = C55", c[3][3], c[4][4]},
      {"C14 = -C24", c[0][3], -c[1][3]},
      {"C14 = C56", c[0][3], c[4][5]},
      {"C66 = (C11 - C12)/2", c[5][5], 0.5 * (c[0][0] - c[0][1])},
      {"C15 = 0", c[0][4], 0.0},
      {"C16 = 0", c[0][5], 0.0},
      {"C25 = 0", c[1][4], 0.0},
      {"C26 = 0", c[1][5], 0.0},
      {"C34 = 0", c[2][3], 0.0},
      {"C35 = 0", c[2][4], 0.0},
      {"C36 = 0", c[2][5], 0.0},
      {"C45 = 0", c[3][4], 0.0},
      {"C46 = 0", c[3][5], 0.0},
  };
  for (const Relation& rel : relations) EXPECT_NEAR(rel.lhs, rel.rhs, 1e-3) << rel.name;
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < i; ++j) EXPECT_EQ(c[i][j], c[j][i]) << i << " " << j;
  }
}

}  // namespace

namespace {

// A search line whose labels name no atom of the basis (a mistyped label, or labels written
// without blanks between them, read as one word) is refused, naming the line and the labels:
// it would find no term and leave its bonded energy out of the crystal's without a word.
TEST(BondedExample, SearchLinesWhoseLabelsNameNoAtomAreRefused) {
  const std::string angle_line = "ANGA 1 SI_core   O_core    O_core\n";
  const std::string torsion_line = "TORA 1 SI_core   O_core    O_core    SI_core\n";
  struct Case {
    const char* name;
    std::string from, to;
    const char* error;  // the start of the message, line number included
    const char* labels;
  } cases[] = {
      {"ANGA labels run together", angle_line, "ANGA 1 SI_core   O_core____O_core\n", " ERROR - THBO ANGA line     51 of ",
       "its label J \"O_core____\", K (blank):\n         ANGA 1 SI_core   O_core____O_core\n"},
      {"ANGA label mistyped", angle_line, "ANGA 1 SI_core   O_cor     O_core\n", " ERROR - THBO ANGA line     51 of ",
       "its label J \"O_cor\":\n         ANGA 1 SI_core   O_cor     O_core\n"},
      {"TORA labels run together", torsion_line, "TORA 1 SI_core   O_core____O_core____SI_core\n",
       " ERROR - TORS TORA line     79 of ", "its label J \"O_core____\", K (blank), L (blank):\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = testsupport::run_program(replaced(example(), c.from, c.to), {}, {}, "labels");
    EXPECT_EQ(r.status, 1) << r.output;
    const auto at = r.output.find(c.error);
    ASSERT_NE(at, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(c.labels, at), r.output.find(": no atom of the basis has ", at) + 27) << r.output.substr(at, 400);
    EXPECT_NE(r.output.find(" Execution terminated before VARNO because of above errors."), std::string::npos);
    EXPECT_EQ(r.output.find("Total lattice energy"), std::string::npos);
  }
}

// The rows of the LIST OF BONDS (bond angles) and of the LIST OF FOUR BODY INTERACTIONS.
std::string angle_rows(const std::string& out) {
  const auto a = out.find("\n LIST OF BONDS\n");
  const auto b = out.find("THERE ARE", a);
  return a == std::string::npos ? "" : out.substr(a, b - a);
}
std::string torsion_rows(const std::string& out) {
  const auto a = out.find("\n LIST OF FOUR BODY INTERACTIONS\n");
  const auto b = out.find(" STAR VARN", a);
  return a == std::string::npos ? "" : out.substr(a, b - a);
}

// A window of the search that reaches far beyond a bond (1000000 Å) is bounded by the others: an
// outer atom K lies within RJK of a J within RIJ of the centre, so the search finds what a window
// of RIJ + RJK finds (here 4.8 Å, the same list), and at once instead of after hours. A window
// that leaves the search unbounded (the first window itself) is refused before the search, naming
// the line.
TEST(BondedExample, WideSearchWindowsAreBounded) {
  const std::string start = replaced(example(), "MAXI 100", "MAXI 0");
  {
    SCOPED_TRACE("ANGA");
    const auto narrow = testsupport::run_program(replaced(start, "\n 1.8 1.8 3.0\n", "\n 1.8 4.8 3.0\n"), {}, {}, "narrow");
    const auto wide = testsupport::run_program(replaced(start, "\n 1.8 1.8 3.0\n", "\n 1.8 1000000.0 3.0\n"), {}, {}, "wide");
    ASSERT_NE(angle_rows(narrow.output), "") << narrow.output;
    EXPECT_EQ(angle_rows(wide.output), angle_rows(narrow.output));
    EXPECT_EQ(wide.status, narrow.status);
  }
  {
    SCOPED_TRACE("TORA");
    const auto narrow = testsupport::run_program(replaced(start, "\nRIK MAX 1.8\n", "\nRIK MAX 4.8\n"), {}, {}, "tnarrow");
    const auto wide = testsupport::run_program(replaced(start, "\nRIK MAX 1.8\n", "\nRIK MAX 1000000.0\n"), {}, {}, "twide");
    ASSERT_NE(torsion_rows(narrow.output), "") << narrow.output;
    EXPECT_EQ(torsion_rows(wide.output), torsion_rows(narrow.output));
    EXPECT_EQ(wide.status, 0) << wide.output;
  }
  struct Refused {
    const char* name;
    std::string from, to;
    const char* error;
  } refused[] = {{"ANGA RIJMAX", "\n 1.8 1.8 3.0\n", "\n 1000000.0 1.8 3.0\n", " ERROR - THBO ANGA line     51 of "},
                 {"TORA RIJ MAX", "\nRIJ MAX 1.8\n", "\nRIJ MAX 1000000.0\n", " ERROR - TORS TORA line     79 of "}};
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.name);
    const auto r = testsupport::run_program(replaced(start, c.from, c.to), {}, {}, "refused");
    EXPECT_EQ(r.status, 1) << r.output;
    const auto at = r.output.find(c.error);
    ASSERT_NE(at, std::string::npos) << r.output;
    EXPECT_NE(r.output.find("its windows reach so far that the search would try\n         at least", at), std::string::npos);
    EXPECT_EQ(r.output.find("Total lattice energy"), std::string::npos);
  }
}

// A search line whose labels name atoms but whose windows hold no term finds nothing: the report
// and the screen say so, with the line, and the calculation goes on without it.
TEST(BondedExample, SearchThatFindsNothingIsNamed) {
  const auto r = testsupport::run_program(
      replaced(replaced(example(), "MAXI 100", "MAXI 0"), "\n 1.8 1.8 3.0\n", "\n 0.5 0.5 3.0\n"), {}, {}, "nothing");
  EXPECT_EQ(r.status, 0) << r.output;
  const std::string warning = " Warning - THBO ANGA line     51 of ";
  EXPECT_NE(r.output.find(warning), std::string::npos) << r.output;
  EXPECT_NE(r.errors.find(warning), std::string::npos) << r.errors;
  EXPECT_NE(r.output.find(" finds no bond angle within its windows:\n           ANGA 1 SI_core   O_core    O_core\n"),
            std::string::npos);
  // The example's own searches find their terms and say nothing.
  const auto plain = testsupport::run_program(replaced(example(), "MAXI 100", "MAXI 0"), {}, {}, "plain");
  EXPECT_EQ(plain.output.find(" finds no "), std::string::npos);
}

}  // namespace
