// Three- and four-body force constants of the POTE section: forms, angle checks, duplicates and
// the conversion to internal units.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "pote_fixtures.hpp"
#include "potentials/potential_blocks.hpp"

namespace {

using namespace kalmort;
using namespace potetest;

// kPi converts the degrees on the input lines into the radians that theta0 is stored in.
constexpr double kPi = 3.141592653589793;

// Each line stores its constants under its own index n. THRH and RRHA are counted in nthbk but get
// form 0 and no heading. The multipliers in the table are the expected internal-unit conversions
// of each form.
TEST(PoteBonded, ThreeBodyFormsAreStoredAndConverted) {
  const double L = kL, c = kC;
  struct Case {
    std::string line;
    int n, form;
    double k3, theta0_degrees, rho1, rho2;  // expected K3 and the radial factors (internal units)
    std::string printed;
  } cases[] = {
      {"BOHA 1 2.0 104.5", 1, 1, 2.0 * L / c, 104.5, 0, 0, " K3 =   0.20000000E+01 THETA0 =   0.10450000E+03\n"},
      // K3 / (r_ij r_ik r_jk)³ with K3 in eV·Å⁹.
      {"TRID 2 3.0 0.0", 2, 2, 3.0 / (c * std::pow(L, 8)), 0.0, 0, 0, " K3 =   0.30000000E+01 THETA0 =   0.00000000E+00\n"},
      {"MOLD 3 2.0 1.5 2.5 109.0", 3, 3, 2.0 * L / c, 109.0, L / 1.5, L / 2.5,
       " K3 =   0.20000000E+01 RHO1 =   0.15000000E+01 RHO2 =   0.25000000E+01 THETA0 =   0.10900000E+03\n"},
      {"QART 4 1.0 120.0", 4, 4, 1.0 * L / c, 120.0, 0, 0, ""},
      {"SIXT 5 1.0 177.43744127", 5, 5, 1.0 * L / c, 177.43744127, 0, 0, ""},
      {"BOHZ 6 1.0 180.0", 6, 6, 1.0 * L / c, 180.0, 0, 0, ""},
      // RM is a length, GR an inverse length.
      {"KUMA 7 2.0 1.2 3.0 100.0", 7, 7, 2.0 * L / c, 100.0, 1.2 / L, 3.0 * L,
       " K3 =   0.20000000E+01 RM =   0.12000000E+01 GR =   0.30000000E+01 THETA0 =   0.10000000E+03\n"},
      {"THRH 8", 8, 0, 0.0, 0.0, 0, 0, ""},
      {"RRHA 9", 9, 0, 0.0, 0.0, 0, 0, ""},
  };
  std::string lines;
  for (const Case& cs : cases) lines += cs.line + "\n";
  // All nine lines go through a single run, so nthbk must count every one of them.
  auto run = run_potentials(lines);
  ASSERT_FALSE(run.stopped) << run.output;
  EXPECT_EQ(testsupport::model().bond_angle_constants.nthbk, 9);
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.line);
    EXPECT_EQ(testsupport::model().bond_angle_constants.form(cs.n), cs.form);
    expect_close(testsupport::model().bond_angle_constants.k3(cs.n), cs.k3, "K3");
    // 104.5 degrees is expected as 104.5·π/180 ≈ 1.8239 rad.
    EXPECT_NEAR(testsupport::model().bond_angle_constants.theta0(cs.n), cs.theta0_degrees * kPi / 180.0, 1e-14);
    if (cs.rho1 != 0.0) {
      expect_close(testsupport::model().bond_angle_constants.rho(1, cs.n), cs.rho1, "rho 1");
      expect_close(testsupport::model().bond_angle_constants.rho(2, cs.n), cs.rho2, "rho 2");
    }
    if (cs.form != 0) {
      char heading[64];
      std::snprintf(heading, sizeof heading, "\n THREE BODY FORCE CONSTANT WITH INDEX %4d\n\n", cs.n);
      EXPECT_TRUE(contains(run, heading));
    }
    if (!cs.printed.empty()) {
      EXPECT_TRUE(contains(run, cs.printed)) << run.output;
    }
  }
  EXPECT_TRUE(contains(run, "\n THE FORM OF THE THREE BODY POTENTIAL IS \n"
                            " V = 0.5*K3*(0.25*(THETA0-PI)**2-0.5*(THETA-PI)**2+0.25*((THETA-PI)**4)/((THETA0-PI)**2))\n"));
  EXPECT_FALSE(contains(run, "INDEX    8"));
}

// Each refused line sets the section error; the forms whose index is taken before the angle
// check (BOHA, MOLD, BOHZ, KUMA) report a corrected line with the same index as duplicated.
TEST(PoteBonded, AngleChecksAndDuplicates) {
  // BOHA at 2.56255873° sits at arccos(0.999) ≈ 2.5626°, so it is not greater than the limit. The
  // QART angle 177.43744128° is just past arccos(-0.999) = 180 - 2.56255873 = 177.43744127, a
  // value SIXT accepted in the first test.
  const std::string near_zero =
      "\n ERROR - THE EQUILIBRIUM BOND ANGLE MUST BE GREATER THAN ARCCOS(0.999D+0)\n";
  const std::string two_sided =
      "\n ERROR - THE EQUILIBRIUM BOND ANGLE MUST BE GREATER THAN ARCCOS(0.999D+0) AND LESS THAN ARCCOS(-0.999D+0)\n";
  const std::string duplicated = "\n ERROR - A THREE BODY FORCE CONSTANT HAS BEEN DUPLICATED\n";
  struct Case {
    std::string bad;        // a refused line with index 1
    std::string message;
    bool index_taken;       // its index counts as used
    int form_after;         // testsupport::model().bond_angle_constants.form(1) after the corrected QART line
  } cases[] = {
      {"BOHA 1 1.0 2.56255873", near_zero, true, 1},
      {"MOLD 1 1.0 1.0 1.0 1.0", near_zero, true, 3},
      {"KUMA 1 1.0 1.0 1.0 2.0", near_zero, true, 7},
      {"BOHZ 1 1.0 179.9", "\n ERROR - THE EQUILIBRIUM BOND ANGLE MUST BE PI\n", true, 6},
      {"QART 1 1.0 177.43744128", two_sided, false, 4},
      {"SIXT 1 1.0 2.0", two_sided, false, 4},
      {"BOHA 1 1.0 100.0\nBOHA 1 1.0 100.0", duplicated, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bad);
    // A valid QART line with the same index 1 follows each refused line.
    auto run = run_potentials(c.bad + "\nQART 1 1.0 120.0\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run, c.message)) << run.output;
    // The QART echo followed by a space appears only when the refused line had already claimed
    // index 1, so QART is then reported as a duplicate.
    EXPECT_EQ(contains(run, echo("QART 1 1.0 120.0") + " "), c.index_taken);
    // When the index was claimed, form(1) keeps the refused line's form (1, 3, 7 or 6). Otherwise
    // the QART line stores form 4.
    EXPECT_EQ(testsupport::model().bond_angle_constants.form(1), c.form_after);
    EXPECT_TRUE(contains(run, "\n EXECUTION TERMINATING BECAUSE OF ABOVE ERRORS\n"));
  }
}

// TOHA takes an index, then K4, S and N. K4 is converted by kL/kC, while S and N are stored as
// given.
TEST(PoteBonded, FourBodyConstant) {
  auto run = run_potentials("TOHA 2 0.1 -1 3\n");
  ASSERT_FALSE(run.stopped) << run.output;
  EXPECT_EQ(testsupport::model().torsion_constants.form(2), 1);
  EXPECT_EQ(testsupport::model().torsion_constants.ntork, 1);
  expect_close(testsupport::model().torsion_constants.k4(2), 0.1 * kL / kC, "K4");
  EXPECT_EQ(testsupport::model().torsion_constants.s(2), -1.0);
  EXPECT_EQ(testsupport::model().torsion_constants.n(2), 3);
  EXPECT_TRUE(contains(run, "\n FOUR BODY FORCE CONSTANT WITH INDEX    2\n\n"
                            " THE FORM OF THE FOUR BODY POTENTIAL IS V = K4 * (1 - S * COS (N * PHI))\n"
                            " PHI IS A TORSION ANGLE \n"
                            " K4 =   0.10000000E+00 S =  -0.10000000E+01 N =        3\n"));

  // A second TOHA with the same index is refused, and the first line's K4 is kept.
  run = run_potentials("TOHA 2 0.1 1 3\nTOHA 2 0.2 1 2\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run, echo("TOHA 2 0.2 1 2") + " "));
  EXPECT_TRUE(contains(run, "\n ERROR - A FOUR BODY FORCE CONSTANT HAS BEEN DUPLICATED\n"));
  expect_close(testsupport::model().torsion_constants.k4(2), 0.1 * kL / kC, "the first line stands");

  // S is an integer: a decimal point is refused by the word reader.
  run = run_potentials("TOHA 2 0.1 1.0 3\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run, " Error - Invalid format for I variable"));
}

// Indexes must lie from 1 to 50 for both tables. Both 0 and 51 are refused, and the offending line
// is echoed first.
TEST(PoteBonded, IndexOutsideTheTablesIsRefused) {
  struct Case {
    std::string line, message;
  } cases[] = {
      {"BOHA 51 1.0 100.0", "\n ERROR - THE INDEX OF A THREE BODY FORCE CONSTANT MUST LIE BETWEEN 1 AND   50\n"},
      {"BOHA 0 1.0 100.0", "\n ERROR - THE INDEX OF A THREE BODY FORCE CONSTANT MUST LIE BETWEEN 1 AND   50\n"},
      {"TOHA 51 0.1 1 3", "\n ERROR - THE INDEX OF A FOUR BODY FORCE CONSTANT MUST LIE BETWEEN 1 AND   50\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto run = run_potentials(c.line + "\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run, echo(c.line)));
    EXPECT_TRUE(contains(run, c.message)) << run.output;
  }
}

}  // namespace
