// The POLZ section: matching against the basis, unit conversion, symmetry and its errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "crystal/polarisability_blocks.hpp"
#include "run_settings/run_control.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace kalmort;
using shared::ltrue;
using testsupport::run_directives;

std::string atom(const std::string& label, const std::string& rest) {
  std::string f = label;
  f.resize(16, ' ');
  return f + rest + "\n";
}

// Two species of two atoms each (one molecule of A1 B1 per pair), lattice unit `unit`.
std::string crystal(const std::string& unit) {
  return "CUTO " + unit + " 5.\nLATT\n10.0 0 0\n0 10.0 0\n0 0 10.0\nBASI\n" + atom("A1", "1. 1. 1. 1") +
         "LEVEL 0\n.5\n" + atom("B1", "2. 1. 1. 1") + "LEVEL 0\n-.5\n" + atom("A1", "6. 6. 6. 2") + "DUPL\n" +
         atom("B1", "7. 6. 6. 2") + "DUPL\nENDS\n";
}

const std::string kDipoleBlock = "LEVEL 1\n10.\n1. 10.\n2. 3. 10.\n";

std::string polz_section() {
  return "POLZ\n" + atom("A1", "1. 1. 1. 1") + kDipoleBlock + atom("A1", "6. 6. 6. 2") + "DUPL\n" +
         atom("B1", "2. 1. 1. 1") + "LEVEL 0\n" + atom("B1", "7. 6. 6. 2") + "DUPL\nENDS\n";
}

TEST(Polarisabilities, ConversionToLatticeUnitsAndSymmetry) {
  struct Case {
    std::string unit;
    double stored;  // 10 bohr^3 in cubic lattice units
  } cases[] = {{"1.0", 1.4818453}, {"2.0", 0.18523067}};
  for (const Case& c : cases) {
    auto run = run_directives(crystal(c.unit) + polz_section() + "STOP\n");
    ASSERT_FALSE(ltrue(testsupport::settings().directive_state.input_error)) << run.output;
    EXPECT_NEAR(testsupport::model().polarisabilities.pols(1, 1, 1), c.stored, 1e-7);
    EXPECT_NEAR(testsupport::model().polarisabilities.pols(3, 3, 1), c.stored, 1e-7);
    EXPECT_EQ(testsupport::model().polarisabilities.pols(1, 2, 1), testsupport::model().polarisabilities.pols(2, 1, 1));
    EXPECT_EQ(testsupport::model().polarisabilities.pols(1, 3, 1), testsupport::model().polarisabilities.pols(3, 1, 1));
    EXPECT_EQ(testsupport::model().polarisabilities.pols(2, 3, 1), testsupport::model().polarisabilities.pols(3, 2, 1));
    EXPECT_NEAR(testsupport::model().polarisabilities.pols(3, 2, 1) / testsupport::model().polarisabilities.pols(1, 1, 1), 0.3, 1e-15);
    EXPECT_EQ(testsupport::model().polarisabilities.iarank(1), 1);
    EXPECT_EQ(testsupport::model().polarisabilities.iarank(2), 0);
    EXPECT_TRUE(ltrue(testsupport::model().polarisabilities.induce));
  }
}

// A line without words inside the section, between an atom, its keyword and the rows of its
// matrix, is skipped: the section reads as it does without it.
TEST(Polarisabilities, LinesWithoutWordsAreSkipped) {
  const std::string dipole_quadrupole =
      "LEVEL 2\n10.\n1. 10.\n2. 3. 10.\n1. 2. 3. 10.\n1. 2. 3. 4. 10.\n1. 2. 3. 4. 5. 10.\n1. 2. 3. 4. 5. 6. 10.\n"
      "1. 2. 3. 4. 5. 6. 7. 9.\n";
  const std::string section = "POLZ\n" + atom("A1", "1. 1. 1. 1") + dipole_quadrupole + atom("A1", "6. 6. 6. 2") +
                              "DUPL\n" + atom("B1", "2. 1. 1. 1") + "LEVEL 0\n" + atom("B1", "7. 6. 6. 2") + "DUPL\nENDS\n";
  std::string spaced;
  for (char ch : section) {
    spaced += ch;
    if (ch == '\n') spaced += "\n \t \n";
  }
  auto plain = run_directives(crystal("1.0") + section + "STOP\n");
  ASSERT_FALSE(ltrue(testsupport::settings().directive_state.input_error)) << plain.output;
  double expected[8][8];
  for (int r = 1; r <= 8; ++r) {
    for (int col = 1; col <= 8; ++col) expected[r - 1][col - 1] = testsupport::model().polarisabilities.pols(r, col, 1);
  }
  EXPECT_EQ(testsupport::model().polarisabilities.iarank(1), 2);
  EXPECT_NE(expected[7][7], 0.0);  // the last row read to its end

  auto run = run_directives(crystal("1.0") + spaced + "STOP\n");
  auto untimed = [](const std::string& text) { return text.substr(0, text.find("\nTiming information")); };
  EXPECT_EQ(untimed(run.output), untimed(plain.output));
  ASSERT_FALSE(ltrue(testsupport::settings().directive_state.input_error)) << run.output;
  EXPECT_EQ(testsupport::model().polarisabilities.iarank(1), 2);
  EXPECT_EQ(testsupport::model().polarisabilities.iarank(2), 0);
  for (int r = 1; r <= 8; ++r) {
    for (int col = 1; col <= 8; ++col) {
      EXPECT_EQ(testsupport::model().polarisabilities.pols(r, col, 1), expected[r - 1][col - 1]) << r << " " << col;
    }
  }
}

TEST(Polarisabilities, EachMismatchHasItsOwnMessage) {
  struct Case {
    std::string section;
    std::string message;
  } cases[] = {
      {atom("B1", "2. 1. 1. 1") + "LEVEL 0\n", "ERROR: Atom labels do not match for atom        1"},
      {atom("A1", "1. 1. 1.000001 1") + kDipoleBlock, "ERROR: Atom coordinates do not match for atom        1"},
      {atom("A1", "1. 1. 1. 1") + "LEVEL 3\n", "ERROR: Polarizability model not supported. Read level        3"},
      {"DUPL\n", "ERROR: DUPL keyword found but no atoms to duplicate."},
      {atom("A1", "1. 1. 1. 1") + kDipoleBlock + "DUPL\nDUPL\n",
       "ERROR: DUPL keyword found but no atoms to duplicate."},
      {atom("A1", "1. 1. 1. 1") + "LEVL 1\n",
       "ERROR: Expected keyword LEVEL or DUPL in POLZ section, found LEVL"},
      {atom("A1", "1. 1. 1. 1") + kDipoleBlock + atom("A1", "6. 6. 6. 2") + "DUPL\n" + "ENDS\n",
       "ERROR: Insufficient polarizabilities for number of atoms."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    auto run = run_directives(crystal("1.0") + "POLZ\n" + c.section + "ENDS\nSTOP\n");
    EXPECT_TRUE(ltrue(testsupport::settings().directive_state.input_error));
    EXPECT_NE(run.output.find("\n" + c.message + "\n"), std::string::npos) << run.output;
    // The rest of the section, its ENDS among it, is passed over; the directive after it is read.
    // (A case whose lines end the section themselves leaves the ENDS added here as a line of
    // its own.)
    if (c.section.find("ENDS") == std::string::npos) {
      EXPECT_EQ(run.output.find("Unidentified directive"), std::string::npos) << run.output;
    }
    EXPECT_NE(run.output.find("STOP directive"), std::string::npos) << run.output;
  }
}

TEST(Polarisabilities, BareDuplLinesCoverTheNextAtoms) {
  auto run = run_directives(crystal("1.0") + "POLZ\n" + atom("A1", "1. 1. 1. 1") + kDipoleBlock + "DUPL\n" +
                            atom("B1", "2. 1. 1. 1") + "LEVEL 0\nDUPL\nENDS\nSTOP\n");
  EXPECT_FALSE(ltrue(testsupport::settings().directive_state.input_error)) << run.output;
}

// A polarisability lowers the energy by ½ F·α·F for every field F: its dipole block has no
// negative eigenvalue. One that has (a sign lost, a value in the wrong place) would push the
// induced dipoles against the field and let the relaxation collapse the crystal. Such a block is
// refused, naming the site, its atom line and the eigenvalues (worked by hand below); a block
// with a zero eigenvalue, or one within the rounding of four written decimals, is taken.
TEST(Polarisabilities, ANegativeEigenvalueIsRefusedNamingTheSite) {
  struct Case {
    std::string rows;                  // the lower triangle, three lines
    std::vector<double> eigenvalues;   // ascending, bohr³; empty when the block is taken
  } cases[] = {
      // [[10, 20, 0], [20, 10, 0], [0, 0, 10]]: 10 ± 20 in the first two axes, 10 in the third.
      {"10.\n20. 10.\n0. 0. 10.\n", {-10.0, 10.0, 30.0}},
      // A negative diagonal element on a diagonal block is its own eigenvalue.
      {"-3.\n0. 10.\n0. 0. 10.\n", {-3.0, 10.0, 10.0}},
      // [[10, 10], [10, 10]] has eigenvalues 0 and 20: semi-definite, a site that does not
      // polarise along (1, -1, 0).
      {"10.\n10. 10.\n0. 0. 5.\n", {}},
      // -0.005 against a largest eigenvalue of 10: the rounding of written decimals.
      {"10.\n0. 10.\n0. 0. -.005\n", {}},
      {"0.\n0. 0.\n0. 0. 0.\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    const std::string head = crystal("1.0") + "POLZ\n";
    const std::string directives = head + atom("A1", "1. 1. 1. 1") + "LEVEL 1\n" + c.rows + atom("A1", "6. 6. 6. 2") +
                                   "DUPL\n" + atom("B1", "2. 1. 1. 1") + "LEVEL 0\n" + atom("B1", "7. 6. 6. 2") +
                                   "DUPL\nENDS\nSTOP\n";
    const long atom_line = 1 + std::count(head.begin(), head.end(), '\n');
    auto run = run_directives(directives);
    const bool refused = !c.eigenvalues.empty();
    EXPECT_EQ(ltrue(testsupport::settings().directive_state.input_error), refused) << run.output;
    char prefix[160];
    std::snprintf(prefix, sizeof prefix,
                  "\nERROR: The dipole polarisability of site A1 (entry     1, atom line%7ld of standard input) is not"
                  " positive semi-definite; its eigenvalues are",
                  atom_line);
    const auto at = run.output.find(prefix);
    EXPECT_EQ(at != std::string::npos, refused) << run.output;
    if (at == std::string::npos) continue;
    std::istringstream values(run.output.substr(at + std::string(prefix).size()));
    for (double expected : c.eigenvalues) {
      double e = 0.0;
      values >> e;
      EXPECT_NEAR(e, expected, 1e-3);
    }
    EXPECT_NE(run.output.find("A polarisability takes no negative eigenvalue"), std::string::npos);
    // The entries after the refused one and the section's ENDS are passed over, not reported as
    // unidentified directives.
    EXPECT_EQ(run.output.find("Unidentified directive"), std::string::npos) << run.output;
  }
}

}  // namespace
