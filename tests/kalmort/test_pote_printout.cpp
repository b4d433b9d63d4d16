// The print-out of potential blocks: headings with the formula of each type, the rows of input
// values with their range limits.
#include <gtest/gtest.h>

#include <string>

#include "pote_fixtures.hpp"
#include "potentials/potential_blocks.hpp"

namespace {

using namespace kalmort;
using namespace potetest;

// Builds n spaces to rebuild the fixed-width print-out: each value field is 17 characters (3
// blanks plus a 14-character E format), so an empty column is blanks(17) and three empty columns
// are blanks(51), as in the COUL and VDWA rows.
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// Each case's expected text is searched for as a substring of the output, so one block can be
// listed twice (HULB, BUC4) to check its heading and its rows as separate fragments.
TEST(PotePrintout, HeadingsAndRowsShowTheInputValues) {
  struct Case {
    // The potential lines without the closing ENDS, which the loop appends.
    std::string block;
    // A fragment that must appear somewhere in the output, not the whole print-out.
    std::string expected;
  } cases[] = {
      {"MODI C_1 H_1 8\n 1000.0 0.25 20.0 4.0\n",
       "\n MODIFIED BUCKINGHAM POTENTIAL V(R) = A * EXP(-R/RHO) - C/R**N. \n" + blanks(16) + "A" + blanks(14) + "RHO" +
           blanks(16) + "C" + blanks(16) + "N" + blanks(13) + "RMIN" + blanks(13) + "RMAX\n"
           "   0.10000000E+04   0.25000000E+00   0.20000000E+02   0.80000000E+01   0.00000000E+00   0.40000000E+01\n"},
      {"HULB C_1 H_1\n 0.5 1.5 1.2 0.3 0.4 0.6 4.0\n",
       "\n COULOMB SUBTRACTED OFFSET HULBURT-HIRCHFELDER INTERACTION\n  V(R) = A * ((1.0D+0-EXP(-B*(R-C)))**2 + "
       "(D*(B**3) * ((R-C)**3) * EXP(-2.0D+0 * B * (R-C)) * (1.0D+0 + E * B * (R-C))))-F-QI*QJ/R\n"},
      {"HULB C_1 H_1\n 0.5 1.5 1.2 0.3 0.4 0.6 4.0\n",
       "   0.50000000E+00   0.15000000E+01   0.12000000E+01" + blanks(17) +
           "   0.00000000E+00   0.40000000E+01\n   0.30000000E+00   0.40000000E+00   0.60000000E+00\n"},
      // The folded product qi·qj·A = 0.5·0.2·0.7 is printed.
      {"COUL C_1 H_1\n 0.7 4.0\n", "\n COULOMB POTENTIAL V(R) = A*Q1*Q2/R\n" + blanks(10) + "A*Q1*Q2" + blanks(51 + 13) +
                                       "RMIN" + blanks(13) + "RMAX\n   0.70000000E-01" + blanks(51) +
                                       "   0.00000000E+00   0.40000000E+01\n"},
      {"VDWA C_1 H_1 6\n 25.0 4.0\n",
       "\n VAN DER WAALS INTERACTION V(R) = A/R**N\n" + blanks(16) + "A" + blanks(16) + "N" + blanks(34 + 13) + "RMIN" +
           blanks(13) + "RMAX\n   0.25000000E+02   0.60000000E+01" + blanks(34) + "   0.00000000E+00   0.40000000E+01\n"},
      {"NONE C_1 H_1\n 4.0\n", "\n LIST OF GENERAL INTERACTIONS\n\n\n NO POTENTIAL BETWEEN THESE SPECIES\n\n"},
      {"DBUC C_1 H_1\n 1000.0 0.25 20.0 30.0 40.0 4.0\n",
       "\n BUCKINGHAM WITH DAMPED VAN DER WAALS\n"
       " V(R) = A * EXP(-R/RHO) - F6(BETA*R) * C/R**6 - F8(BETA*R) * D/R**8 - F10(BETA*R) * E/R**10\n" +
           blanks(16) + "A" + blanks(14) + "RHO" + blanks(16) + "C" + blanks(16) + "D" + blanks(13) + "RMIN" + blanks(13) +
           "RMAX\n" + blanks(16) + "E\n"
           "   0.10000000E+04   0.25000000E+00   0.20000000E+02   0.30000000E+02   0.00000000E+00   0.40000000E+01\n"
           "   0.40000000E+02\n"},
      {"BUAH C_1 H_1\n 1000.0 0.25 20.0 2.0 4.0\n",
       "\n ANHARMONIC BUCKINGHAM POTENTIAL V(R) = A/(R**D) * EXP(-R/RHO) - C/R**6\n"},
      {"BUC4 C_1 H_1\n 1000.0 0.25 20.0 1.0 1.5 2.5 4.0\n",
       "\n 4 RANGE MODIFIED BUCKINGHAM POTENTIAL\n"
       " RANGE 1 V(R)= A * EXP(-R/RHO), RANGE 2 V(R) = A5*R**5+ B5*R**4 + C5*R**3 + D5*R**2 + E5*R + F5\n"
       " RANGE 3 V(R) = A3*R**3 + B3*R**2 + C3*R + D3, RANGE 4 V(R)= -C/R**6\n" +
           blanks(66 + 13) + "RMIN" + blanks(13) + "RMAX\n"
           " A =   0.10000000E+04 RHO =   0.25000000E+00" + blanks(22) + "   0.00000000E+00   0.10000000E+01\n"},
      {"BUC4 C_1 H_1\n 1000.0 0.25 20.0 1.0 1.5 2.5 4.0\n",
       "\n C =   0.20000000E+02" + blanks(45) + "   0.25000000E+01   0.40000000E+01\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    // ENDS closes the block. A stopped run fails the case before its text is looked for.
    auto run = run_potentials(c.block + "ENDS\n");
    ASSERT_FALSE(run.stopped) << run.output;
    EXPECT_TRUE(contains(run, c.expected)) << section_report(run);
  }
}

// Three parameter lines give three ranges. Each row's RMIN is the previous row's RMAX, so the
// second row runs from 1.0 to 2.0. The header keeps the labels in written order, H_1 before C_1.
TEST(PotePrintout, PotentialHeaderCountsTheRanges) {
  auto run = run_potentials("LENN H_1 C_1 12 6\n 10.0 2.0 1.0\n 20.0 3.0 2.0\n 30.0 4.0 3.0\nENDS\n");
  ASSERT_FALSE(run.stopped) << run.output;
  EXPECT_TRUE(contains(run, "\n\n\n POTENTIAL BETWEEN SPECIES H_1  AND C_1  WITH   3 RANGES\n\n"));
  // The first potential in the store holds all three ranges. The second row prints 20.0 and 3.0,
  // then the powers 12 and 6 from the type line, then its limits.
  EXPECT_EQ(testsupport::model().pair_potentials.nrange(1), 3);
  // Rows in range order, each with its limits.
  EXPECT_TRUE(contains(run, "   0.20000000E+02   0.30000000E+01   0.12000000E+02   0.60000000E+01   0.10000000E+01"
                            "   0.20000000E+01\n"));
}

}  // namespace
