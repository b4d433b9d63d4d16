// Two-body potential blocks: values stored per type and converted to internal units, the
// species-pair table, ranges and chains, bond labels and every rule of a parameter line.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "pote_fixtures.hpp"
#include "potentials/potential_blocks.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace kalmort;
using namespace potetest;
using shared::ltrue;

// Charges of the fixture species C_1 and H_1.
constexpr double kQq = 0.5 * 0.2;

TEST(PoteTwoBody, EveryTypeIsStoredAndConvertedToInternalUnits) {
  const double L = kL, c = kC;
  struct Case {
    std::string block;  // between C_1 and H_1, one range up to 4 Å
    int type;
    std::vector<double> p;  // expected P1..P8 after conversion (missing: 0, P2 of NONE: 1)
  } cases[] = {
      {"BUCK C_1 H_1\n 1000.0 0.25 20.0 4.0\n", 1, {1000.0 * L / c, L / 0.25, 20.0 / (c * std::pow(L, 5)), 0.0}},
      {"MODI C_1 H_1 8\n 1000.0 0.25 20.0 4.0\n", 2,
       {1000.0 * L / c, L / 0.25, 20.0 / (c * std::pow(L, 7)), 8.0}},
      {"LENN C_1 H_1 12 6\n 4000.0 30.0 4.0\n", 3,
       {4000.0 / (c * std::pow(L, 11)), 30.0 / (c * std::pow(L, 5)), 12.0, 6.0}},
      {"MORS C_1 H_1\n 0.5 1.5 1.2 4.0\n", 4, {0.5 * L / c, 1.5 * L, 1.2 / L}},
      // The charge-dependent forms fold qi·qj into their parameter; it is dimensionless.
      {"MORQ C_1 H_1\n 0.5 1.5 1.2 0.8 4.0\n", 7, {0.5 * L / c, 1.5 * L, 1.2 / L, kQq * 0.8}},
      {"SPRI C_1 H_1\n 30.0 1.1 0.9 4.0\n", 8, {30.0 * L * L * L / c, 1.1 / L, kQq * 0.9}},
      {"COUL C_1 H_1\n 0.7 4.0\n", 9, {kQq * 0.7}},
      {"VDWA C_1 H_1 6\n 25.0 4.0\n", 10, {25.0 / (c * std::pow(L, 5)), 6.0}},
      {"HULB C_1 H_1\n 0.5 1.5 1.2 0.3 0.4 0.6 4.0\n", 11, {0.5 * L / c, 1.5 * L, 1.2 / L, 0.3, 0.4, 0.6 * L / c, kQq}},
      {"NONE C_1 H_1\n 4.0\n", 13, {0.0, 1.0}},
      {"DBUC C_1 H_1\n 1000.0 0.25 20.0 30.0 40.0 4.0\n", 14,
       {1000.0 * L / c, L / 0.25, 20.0 / (c * std::pow(L, 5)), 0.0, 30.0 / (c * std::pow(L, 7)), 0.0,
        40.0 / (c * std::pow(L, 9))}},
      {"BVCK C_1 H_1\n 1000.0 0.25 20.0 4.0\n", 16, {1000.0 * L / c, L / 0.25, 20.0 / (c * std::pow(L, 5))}},
      {"DBVC C_1 H_1\n 1000.0 0.25 20.0 1.5 30.0 2.5 4.0\n", 17,
       {1000.0 * L / c, L / 0.25, 20.0 / (c * std::pow(L, 5)), 1.5 * L, 30.0 / (c * std::pow(L, 7)), 2.5 * L}},
      {"BUAH C_1 H_1\n 1000.0 0.25 20.0 2.0 4.0\n", 18,
       {1000.0 / (c * std::pow(L, 1.0)), L / 0.25, 20.0 / (c * std::pow(L, 5)), 2.0}},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.block);
    auto run = run_potentials(cs.block + "ENDS\n");
    ASSERT_FALSE(run.stopped) << run.output;
    EXPECT_EQ(testsupport::model().pair_potentials.npot, 1);
    EXPECT_EQ(testsupport::model().pair_potentials.itype(1, 1), cs.type);
    EXPECT_EQ(testsupport::model().pair_potentials.nrange(1), 1);
    expect_close(testsupport::model().pair_potentials.range(1, 1), 4.0 / L, "RANGE");
    for (int k = 1; k <= 8; ++k) {
      const double expected = k <= static_cast<int>(cs.p.size()) ? cs.p[static_cast<std::size_t>(k - 1)]
                                                                 : (k == 2 ? 1.0 : 0.0);
      expect_close(testsupport::model().pair_potentials.param(k)(1, 1), expected, "P" + std::to_string(k));
    }
  }
}

// The energy of a converted Buckingham term, in eV, at r Å: internal units times c/L.
double buckingham_ev(int s, int p, double r) {
  const double x = r / kL;
  const double v = testsupport::model().pair_potentials.p1(s, p) * std::exp(-testsupport::model().pair_potentials.p2(s, p) * x) - testsupport::model().pair_potentials.p3(s, p) / std::pow(x, 6);
  return v * kC / kL;
}

TEST(PoteTwoBody, ConvertedBuckinghamGivesTheInputEnergy) {
  auto run = run_potentials("BUCK C_1 H_1\n 1000.0 0.25 20.0 4.0\nENDS\n");
  ASSERT_FALSE(run.stopped) << run.output;
  for (double r : {1.0, 2.5, 3.9}) {
    const double expected = 1000.0 * std::exp(-r / 0.25) - 20.0 / std::pow(r, 6);
    EXPECT_NEAR(buckingham_ev(1, 1, r), expected, 1e-12 * std::fabs(expected)) << r;
  }
}

TEST(PoteTwoBody, SpeciesPairTableHeadsForBothLabelOrdersAndLikePairs) {
  auto run = run_potentials(
      "BUCK C_1 H_1\n 100.0 0.3 5.0 4.0\nENDS\n"
      "BUCK H_1 O_1_\n 100.0 0.3 5.0 4.0\nENDS\n"
      "BUCK O_1_ O_1_\n 100.0 0.3 5.0 4.0\nENDS\n"
      "BUCK C_1 C_1\n 100.0 0.3 5.0 4.0\nENDS\n");
  ASSERT_FALSE(run.stopped) << run.output;
  struct Case {
    int i, j, value;
  } cases[] = {
      {kCarbon, kHydrogen, 1},    {kHydrogen, kCarbon, 1001},  // given C first
      {kHydrogen, kOxygenA, 2},   {kOxygenA, kHydrogen, 1002},  // given H first
      {kHydrogen, kOxygenB, 2},   {kOxygenB, kHydrogen, 1002},
      {kOxygenA, kOxygenB, 3},    {kOxygenB, kOxygenA, 1003},  // one label, two species
      {kOxygenA, kOxygenA, 1003}, {kOxygenB, kOxygenB, 1003},  // like pairs
      {kCarbon, kCarbon, 1004},   {kCarbon, kOxygenA, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(testsupport::model().species_pair_potentials.ident(c.i, c.j), c.value) << c.i << "," << c.j;
  EXPECT_EQ(testsupport::model().pair_potentials.npot, 4);
}

TEST(PoteTwoBody, TermsInAnOccupiedRangeGoToTheFirstChainMemberWithThatSlotFree) {
  // BUCK defines ranges 0-2 and 2-4 in the head. LENN's first line (no minimum) repeats the
  // first maximum: it overlays range 1 in a new member. MORS starts at 2 Å: range 2 is taken in
  // the head, free in member 2.
  auto run = run_potentials(
      "BUCK C_1 H_1\n 100.0 0.3 5.0 2.0\n 200.0 0.2 0.0 4.0\n"
      "LENN C_1 H_1 12 6\n 10.0 1.0 2.0\n"
      "MORS C_1 H_1\n 0.5 1.5 1.2 2.0 4.0\nENDS\n");
  ASSERT_FALSE(run.stopped) << run.output;
  EXPECT_EQ(testsupport::model().pair_potentials.npot, 2);
  EXPECT_EQ(testsupport::model().pair_potentials.next(1), 2);
  EXPECT_EQ(testsupport::model().pair_potentials.next(2), 0);
  EXPECT_EQ(testsupport::model().pair_potentials.itype(1, 1), 1);
  EXPECT_EQ(testsupport::model().pair_potentials.itype(2, 1), 1);
  EXPECT_EQ(testsupport::model().pair_potentials.itype(1, 2), 3);
  EXPECT_EQ(testsupport::model().pair_potentials.itype(2, 2), 4);
  EXPECT_EQ(testsupport::model().pair_potentials.nrange(1), 2);
  EXPECT_EQ(testsupport::model().pair_potentials.nrange(2), 0);
  expect_close(testsupport::model().pair_potentials.range(1, 1), 2.0 / kL, "RANGE 1");
  expect_close(testsupport::model().pair_potentials.range(2, 1), 4.0 / kL, "RANGE 2");
  expect_close(testsupport::model().pair_potentials.p1(2, 2), 0.5 * kL / kC, "MORS A");

  // A third term in range 2, where both members are taken, gets a new member at the chain's end.
  run = run_potentials(
      "BUCK C_1 H_1\n 100.0 0.3 5.0 2.0\n 200.0 0.2 0.0 4.0\n"
      "LENN C_1 H_1 12 6\n 10.0 1.0 0.0 2.0\n 20.0 2.0 4.0\n"
      "MORS C_1 H_1\n 0.5 1.5 1.2 2.0 4.0\nENDS\n");
  ASSERT_FALSE(run.stopped) << run.output;
  EXPECT_EQ(testsupport::model().pair_potentials.npot, 3);
  EXPECT_EQ(testsupport::model().pair_potentials.next(1), 2);
  EXPECT_EQ(testsupport::model().pair_potentials.next(2), 3);
  EXPECT_EQ(testsupport::model().pair_potentials.itype(1, 2), 3);
  EXPECT_EQ(testsupport::model().pair_potentials.itype(2, 2), 3);
  EXPECT_EQ(testsupport::model().pair_potentials.itype(1, 3), 0);
  EXPECT_EQ(testsupport::model().pair_potentials.itype(2, 3), 4);
  // The head holds the limits; the two LENN lines keep their values.
  expect_close(testsupport::model().pair_potentials.p1(2, 2), 20.0 / (kC * std::pow(kL, 11)), "LENN A of range 2");
}

TEST(PoteTwoBody, RangeMinimaAppendOrOverlay) {
  struct Case {
    std::string block;
    int nranges;
    std::vector<double> maxima;  // Å
  } cases[] = {
      // Two lines without minima: successive ranges.
      {"BUCK C_1 H_1\n 100.0 0.3 5.0 2.0\n 200.0 0.2 0.0 4.0\n", 2, {2.0, 4.0}},
      // A minimum equal to the last maximum appends; an extra integer word is no minimum.
      {"BUCK C_1 H_1\n 100.0 0.3 5.0 2.0 7\n 200.0 0.2 0.0 2.0 4.0\n", 2, {2.0, 4.0}},
      // A later type starting at an inner maximum overlays from there; one above the last appends.
      {"BUCK C_1 H_1\n 100.0 0.3 5.0 1.0\n 100.0 0.3 5.0 2.0\nMORS C_1 H_1\n 0.5 1.5 1.2 1.0 2.0\n 0.5 1.5 1.2 3.0\n", 3,
       {1.0, 2.0, 3.0}},
      // A minimum below 1e-12 counts as none.
      {"BUCK C_1 H_1\n 100.0 0.3 5.0 0.0000000000001 4.0\n", 1, {4.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    auto run = run_potentials(c.block + "ENDS\n");
    ASSERT_FALSE(run.stopped) << run.output;
    EXPECT_EQ(testsupport::model().pair_potentials.nrange(1), c.nranges);
    for (std::size_t k = 0; k < c.maxima.size(); ++k) {
      expect_close(testsupport::model().pair_potentials.range(static_cast<int>(k) + 1, 1), c.maxima[k] / kL, "RANGE");
    }
  }
}

// Every broken rule of a type or parameter line prints its message and skips the rest of the
// block; the section then stops the run. The line after the block's ENDS is read again.
TEST(PoteTwoBody, LineErrorsSkipTheBlock) {
  std::string eleven;
  for (int k = 1; k <= 11; ++k) eleven += " 100.0 0.3 5.0 " + std::to_string(k) + ".0\n";
  struct Case {
    std::string block;
    std::string message;
    std::string echoed;  // "" when the message has no echo
  } cases[] = {
      {"BUCK C_1 XX\n 100.0 0.3 5.0 4.0\n",
       " ERROR - IN ABOVE LINE AN INVALID SPECIES LABEL WAS GIVEN ON A POTENTIAL DIRECTIVE", "BUCK C_1 XX"},
      {"BUCK C_1 H_1\n 100.0 0.3 5.0 4.0\nENDS\nBUCK H_1 C_1\n 100.0 0.3 5.0 4.0\n",
       " ERROR - THE POTENTIAL BETWEEN THE ABOVE TWO SPECIES IS DUPLICATED\n"
       " CHECK THAT AN UNNECESSARY ENDS DIRECTIVE HAS NOT BEEN INCLUDED",
       "BUCK H_1 C_1"},
      {"BUCK C_1 H_1\n 100.0 0.3 5.0 4.0\nLENN C_1 C_1 12 6\n 1.0 1.0 4.0\n",
       " ERROR - EACH POTENTIAL MUST BE MADE UP OF INTERACTIONS BETWEEN THE SAME TWO SPECIES\n"
       " CHECK THAT AN ENDS DIRECTIVE IS NOT MISSING",
       "LENN C_1 C_1 12 6"},
      {"BUCK C_1 H_1\n 100.0 0.3 5.0 1.0 4.0\n",
       " ERROR - IN ABOVE LINE A MINIMUM RANGE IS SUPPLIED WHICH MUST BE ZERO FOR FIRST RANGE OF FIRST POTENTIAL\n"
       " VALUE READ IN IS   0.10000000E+01\n CHECK THE NUMBER OF PARAMETERS NEEDED FOR THIS POTENTIAL TYPE",
       " 100.0 0.3 5.0 1.0 4.0"},
      {"BUCK C_1 H_1\n 100.0 0.3 5.0 4.0\n 100.0 0.3 5.0 3.0 6.0\n",
       " ERROR - IF MINIMUM OF RANGE IS GIVEN IT MUST BE THE SAME AS AN EXISTING MAXIMUM, VALUE IS   0.30000000E+01",
       " 100.0 0.3 5.0 3.0 6.0"},
      {"BUCK C_1 H_1\n 100.0 0.3 5.0 4.0\n 100.0 0.3 5.0 4.0\n", " ERROR - RANGES MUST BE GIVEN IN ASCENDING ORDER",
       " 100.0 0.3 5.0 4.0"},
      {"BUCK C_1 H_1\n" + eleven, " ERROR - THE MAXIMUM OF   10 RANGES HAS BEEN EXCEEDED", " 100.0 0.3 5.0 11.0"},
      {"BUCK C_1 H_1\n 100.0 0.3 5.0 4.0\nLENN C_1 H_1 12 6\n 1.0 1.0 3.0\n",
       " ERROR - POTENTIALS WHOSE RANGES OVERLAP MUST HAVE IDENTICAL RANGES", " 1.0 1.0 3.0"},
      {"BUCK C_1 H_1\n 100.0 0.3 5.0 4.0\nBUC4 C_1 H_1\n 1000.0 0.25 20.0 1.0 2.0 3.0 4.0\n",
       " ERROR - THE FOUR RANGE BUCKINGHAM POTENTIAL AND  SPLINE POTENTIALS MUST NOT OVERLAP AN EXISTING POTENTIAL",
       " 1000.0 0.25 20.0 1.0 2.0 3.0 4.0"},
      {"BUC4 C_1 H_1\n 1000.0 0.25 20.0 1.0 2.0 3.0 4.0\n 1000.0 0.25 20.0 4.0 5.0 6.0 7.0 8.0\n",
       " ERROR - ONLY ONE PARAMETERS DIRECTIVE MUST BE GIVEN WITH THE FOUR RANGE BUCKINGHAM FORM",
       " 1000.0 0.25 20.0 4.0 5.0 6.0 7.0 8.0"},
      {"BUC4 C_1 H_1\n 1000.0 0.25 20.0 2.0 1.5 3.0 4.0\n",
       " ERROR - THE RANGES ON THE FOUR RANGE BUCKINGHAM CARD ARE NOT GIVEN IN ASCENDING ORDER",
       " 1000.0 0.25 20.0 2.0 1.5 3.0 4.0"},
      {"SPLP C_1 H_1\n 1.0 0.0 2.0\n", " ERROR - A MINIMUM RANGE MUST NOT BE GIVEN ON A CUBIC SPLINE PARAMETERS CARD",
       " 1.0 0.0 2.0"},
      {"SPLP C_1 H_1\n 2.0 1.0\n 1.0 2.0\n",
       " ERROR - FOR CUBIC SPLINE THE FIRST PARAMETER CARD HAS A MINIMUM RANGE ON IT\n"
       " THIS MUST BE ZERO FOR FIRST RANGE OF FIRST POTENTIAL",
       ""},
      {"BUCK C_1 H_1 BAND X\n 100.0 0.3 5.0 4.0\n",
       " ERROR IN ABOVE POTENTIAL DIRECTIVE, KEYWORD EXPECTED WAS BOND, KEYWORD FOUND WAS BAND", "BUCK C_1 H_1 BAND X"},
      {"BUCK C_1 H_1\n 100.0 0.3 5.0 4.0\nLENN C_1 H_1 12 6 BOND B1\n 1.0 1.0 4.0\n",
       " ERROR - AN INTERACTION BETWEEN SPECIFIC SPECIES MUST BE GIVEN BEFORE GENERAL INTERACTIONS IN ANY POTENTIAL",
       " 1.0 1.0 4.0"},
      // One folded charge product cannot serve O_1_a-H_1 (-0.06) and O_1_b-H_1 (-0.08).
      {"COUL O_1_ H_1\n 1.0 4.0\n",
       " ERROR - THE LABELS OF THIS CHARGE-DEPENDENT POTENTIAL NAME SPECIES PAIRS WITH DIFFERENT CHARGE PRODUCTS",
       "COUL O_1_ H_1"},
      {"BUCK O_1_ H_1\n 100.0 0.3 5.0 4.0\nSPRI O_1_ H_1\n 30.0 1.1 0.9 4.0\n",
       " ERROR - THE LABELS OF THIS CHARGE-DEPENDENT POTENTIAL NAME SPECIES PAIRS WITH DIFFERENT CHARGE PRODUCTS",
       "SPRI O_1_ H_1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    auto run = run_potentials(c.block + "BOHA 8 1.0 100.0\nENDS\nBOHA 7 1.0 100.0\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run, "\n" + c.message + "\n")) << run.output;
    if (!c.echoed.empty()) {
      EXPECT_TRUE(contains(run, echo(c.echoed) + " ")) << run.output;
    }
    EXPECT_TRUE(contains(run, "\n EXECUTION TERMINATING BECAUSE OF ABOVE ERRORS\n"));
    EXPECT_EQ(testsupport::model().bond_angle_constants.form(8), 0);
    EXPECT_EQ(testsupport::model().bond_angle_constants.form(7), 1);
  }
}

TEST(PoteTwoBody, ChargeDependentFormsNeedOneChargeProductForAllTheirPairs) {
  // C_1 against O_1_a and O_1_b: products 0.5·(-0.3) and 0.5·(-0.4).
  auto run = run_potentials("COUL C_1 O_1_\n 1.0 4.0\nENDS\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run, "CHARGE-DEPENDENT POTENTIAL NAME SPECIES PAIRS WITH DIFFERENT CHARGE PRODUCTS"));
  // One pair, or a form that folds no charges, is accepted.
  run = run_potentials("COUL C_1 H_1\n 1.0 4.0\nENDS\nBUCK O_1_ H_1\n 100.0 0.3 5.0 4.0\nENDS\n");
  EXPECT_FALSE(run.stopped) << run.output;
  expect_close(testsupport::model().pair_potentials.p1(1, 1), kQq, "folded product");
}

TEST(PoteTwoBody, BondLabelledTermsArePrintedFirstAndConvertedOnce) {
  auto run = run_potentials(
      "BUCK C_1 H_1 BOND CH01\n 100.0 0.3 5.0 2.0\n"
      "BUCK C_1 H_1\n 50.0 0.4 6.0 0.0 2.0\n 60.0 0.5 7.0 4.0\nENDS\n"
      "BUCK C_1 C_1 BOND CH01\n 70.0 0.3 5.0 4.0\nENDS\n");
  ASSERT_FALSE(run.stopped) << run.output;
  EXPECT_EQ(testsupport::model().bond_labels.bond_label_count, 1);
  EXPECT_EQ(testsupport::model().bond_labels.label[0], "CH01");
  EXPECT_EQ(testsupport::model().pair_potentials.itype(1, 1), 1001);
  EXPECT_EQ(testsupport::model().pair_potentials.itype(1, 2), 1);
  EXPECT_EQ(testsupport::model().pair_potentials.itype(2, 1), 1);
  expect_close(testsupport::model().pair_potentials.p1(1, 1), 100.0 * kL / kC, "bonded A");
  expect_close(testsupport::model().pair_potentials.p1(1, 2), 50.0 * kL / kC, "general A of range 1");
  expect_close(testsupport::model().pair_potentials.p1(2, 1), 60.0 * kL / kC, "general A of range 2");
  // A label an earlier potential introduced is converted in a later one too.
  EXPECT_EQ(testsupport::model().pair_potentials.itype(1, 3), 1001);
  expect_close(testsupport::model().pair_potentials.p1(1, 3), 70.0 * kL / kC, "reused label");
  const std::string report = section_report(run);
  const auto specific = report.find("\n LIST OF INTERACTIONS BETWEEN SPECIFIC SPECIES\n\n\n BONDS LABELLED CH01\n\n\n"
                                    " BUCKINGHAM POTENTIAL");
  const auto general = report.find("\n LIST OF GENERAL INTERACTIONS\n");
  ASSERT_NE(specific, std::string::npos) << report;
  ASSERT_NE(general, std::string::npos);
  EXPECT_LT(specific, general);
  EXPECT_NE(report.find("   0.10000000E+03   0.30000000E+00   0.50000000E+01                    0.00000000E+00"
                        "   0.20000000E+01\n"),
            std::string::npos);
}

TEST(PoteTwoBody, PrintedBlockShowsTheInputValuesWithTheirRanges) {
  auto run = run_potentials("BUCK C_1 H_1\n 100.0 0.3 5.0 2.0\n 200.0 0.2 0.0 4.0\nENDS\n");
  const std::string expected =
      "\n\n POTENTIAL BETWEEN SPECIES C_1  AND H_1  WITH   2 RANGES\n\n"
      "\n LIST OF GENERAL INTERACTIONS\n\n"
      "\n BUCKINGHAM POTENTIAL V(R) = A * EXP(-R/RHO) - C/R**6\n"
      "                A              RHO                C                              RMIN             RMAX\n"
      "   0.10000000E+03   0.30000000E+00   0.50000000E+01                    0.00000000E+00   0.20000000E+01\n"
      "   0.20000000E+03   0.20000000E+00   0.00000000E+00                    0.20000000E+01   0.40000000E+01\n";
  EXPECT_NE(run.output.find(expected), std::string::npos) << run.output;
}

// The joined four-range form: the reader stores the line, the set-up joins the segments, and the
// conversion must give each polynomial coefficient the power of L of its term. Converted back to
// eV, the segments meet the exponential at r1 and the dispersion at r3 as the input defines them.
TEST(PoteTwoBody, JoinedBuckinghamFormsAreConvertedTermByTerm) {
  const double a = 1000.0, rho = 0.25, cdisp = 20.0, r1 = 1.0, r2 = 1.5, r3 = 2.5, rmax = 4.0;
  // A bond label gives the bonded code to the fourth slot only; the form is still converted once.
  for (const char* form : {"BUC4", "BUC7", "BUC4 BOND CH01", "BUC7 BOND CH01"}) {
    SCOPED_TRACE(form);
    const std::string type_line = form;
    auto run = run_potentials(type_line.substr(0, 4) + " C_1 H_1" + type_line.substr(4) +
                              "\n 1000.0 0.25 20.0 1.0 1.5 2.5 4.0\nENDS\n");
    ASSERT_FALSE(run.stopped) << run.output;
    const bool septic = type_line.substr(0, 4) == "BUC7";
    const bool bonded = type_line.size() > 4;
    const int t = septic ? 12 : 5;
    EXPECT_EQ(testsupport::model().pair_potentials.nrange(1), 4);
    for (int s = 1; s <= 3; ++s) EXPECT_EQ(testsupport::model().pair_potentials.itype(s, 1), t);
    EXPECT_EQ(testsupport::model().pair_potentials.itype(4, 1), bonded ? t * 1000 + 1 : t);
    const double limits[4] = {r1, r2, r3, rmax};
    for (int s = 1; s <= 4; ++s) expect_close(testsupport::model().pair_potentials.range(s, 1), limits[s - 1] / kL, "RANGE");
    // Polynomials of ranges 2 and 3 in internal units, back in eV at r Å.
    auto range2 = [&](double r) {
      const double x = r / kL;
      double v = 0.0;
      if (septic) {
        for (int k = 1; k <= 8; ++k) v += testsupport::model().pair_potentials.param(k)(2, 1) * std::pow(x, 8 - k);
      } else {
        for (int k = 1; k <= 4; ++k) v += testsupport::model().pair_potentials.param(k)(2, 1) * std::pow(x, 6 - k);
        v += testsupport::model().pair_potentials.p1(4, 1) * x + testsupport::model().pair_potentials.p2(4, 1);
      }
      return v * kC / kL;
    };
    auto range3 = [&](double r) {
      const double x = r / kL;
      double v = 0.0;
      const int terms = septic ? 5 : 4;
      for (int k = 1; k <= terms; ++k) v += testsupport::model().pair_potentials.param(k)(3, 1) * std::pow(x, terms - k);
      return v * kC / kL;
    };
    const double at_r1 = a * std::exp(-r1 / rho);
    const double at_r3 = -cdisp / std::pow(r3, 6);
    // The joins are solved numerically (BUC7 by matrix inversion): agreement to 1e-7 here; a
    // coefficient with a wrong power of L would be off by a factor of 2 or more.
    EXPECT_NEAR(range2(r1), at_r1, 1e-7 * std::fabs(at_r1));
    EXPECT_NEAR(range2(r2), range3(r2), 1e-7 * std::fabs(range3(r2)));
    EXPECT_NEAR(range3(r3), at_r3, 1e-7 * std::fabs(at_r3));
    // Range 1 and range 4 terms of the first slot.
    expect_close(testsupport::model().pair_potentials.p1(1, 1), a * kL / kC, "A");
    expect_close(testsupport::model().pair_potentials.p2(1, 1), kL / rho, "1/rho");
    expect_close(testsupport::model().pair_potentials.p3(1, 1), cdisp / (kC * std::pow(kL, 5)), "C");
  }
}

// SPLP knots on a straight line give the line in every range: V = 2 - 0.5 r eV.
TEST(PoteTwoBody, SplineKnotsAreStoredRangeByRangeAndConverted) {
  auto run = run_potentials("SPLP C_1 H_1\n 2.0 0.0\n 1.5 1.0\n 1.0 2.0\n 0.5 3.0\nENDS\n");
  ASSERT_FALSE(run.stopped) << run.output;
  const int n = testsupport::model().pair_potentials.nrange(1);
  ASSERT_GE(n, 3);
  for (int s = 1; s <= n; ++s) {
    EXPECT_EQ(testsupport::model().pair_potentials.itype(s, 1), 6) << s;
    EXPECT_NEAR(testsupport::model().pair_potentials.p1(s, 1), 0.0, 1e-12);
    EXPECT_NEAR(testsupport::model().pair_potentials.p2(s, 1), 0.0, 1e-12);
    EXPECT_NEAR(testsupport::model().pair_potentials.p3(s, 1), -0.5 * kL * kL / kC, 1e-12);
    EXPECT_NEAR(testsupport::model().pair_potentials.p4(s, 1), 2.0 * kL / kC, 1e-12);
  }
  // E(RMIN) of the row of range 2 (1 Å to 2 Å) is the line at 1 Å.
  EXPECT_TRUE(contains(run, "   0.10000000E+01   0.20000000E+01   0.15000000E+01\n")) << run.output;
}

}  // namespace
