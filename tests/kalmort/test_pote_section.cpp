// The POTE section reader: keyword dispatch before and after SPEC, error recovery to the next
// ENDS with roll-back of the potential, the end of the section, blank lines and PT13.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "pote_fixtures.hpp"
#include "potentials/potential_blocks.hpp"
#include "run_settings/run_control.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace kalmort;
using namespace potetest;
using shared::ltrue;

const std::string kTerminating = "\n EXECUTION TERMINATING BECAUSE OF ABOVE ERRORS\n";

TEST(PoteSection, SectionWithoutSpeciesStillMapsTheAtomsAndChecksTheCharge) {
  auto run = run_section("");
  EXPECT_FALSE(run.stopped) << run.output;
  EXPECT_TRUE(contains(run, "\n\n\n START OF REPULSION-DISPERSION POTENTIAL PROCESSING\n"));
  EXPECT_TRUE(contains(run, "\nCharges on each molecule \n\nmolecule          charge (e)\n\n"));
  for (int a = 1; a <= 4; ++a) EXPECT_EQ(testsupport::model().atom_species.species(a), a);
  EXPECT_EQ(testsupport::model().pair_potentials.npot, 0);
  EXPECT_TRUE(ltrue(testsupport::settings().directive_state.pote_given));
}

// Every section error is reported after an echo of the line (RELB and RETH without), reading
// resumes after the next ENDS when the error is inside a block or after SPEC, and the end of the
// section stops the run. "BOHA 8" lines sit where reading must skip, "BOHA 7" where it resumes.
TEST(PoteSection, ErrorsAreReportedSkippedToEndsAndStopTheRunAtTheEnd) {
  const std::string b7 = "BOHA 7 1.0 100.0\n";
  const std::string b8 = "BOHA 8 1.0 100.0\n";
  struct Case {
    std::string section;
    std::string message;
    std::string echoed;  // the offending line, "" when it is not echoed
  } cases[] = {
      // Before SPEC: a potential skips to ENDS; HARM and unknown words do not skip.
      {"BUCK C_1 H_1\n" + b8 + "ENDS\n" + kSpec + b7, " ERROR - SPECIES MUST BE READ IN BEFORE POTENTIALS",
       "BUCK C_1 H_1"},
      {"HARM H_1 H_1 1.0\n" + kSpec + b7, " ERROR - SPECIES MUST BE READ IN BEFORE POTENTIALS", "HARM H_1 H_1 1.0"},
      {"FOO\n" + kSpec + b7, " ERROR - Invalid directive given in above line", "FOO"},
      {"RELB\n" + kSpec + b7, " ERROR - Invalid directive given in above line", "RELB"},
      // After SPEC every error skips to the next ENDS.
      {kSpec + "SPEC\n" + b8 + "ENDS\n" + b7,
       " ERROR - ABOVE LINE CONTAINS A SPEC DIRECTIVE - ONLY ONE IS PERMITTED ", "SPEC"},
      {kSpec + "RELB\n" + b8 + "ENDS\n" + b7, " ERROR - IF RELB DIRECTIVE IS USED IT MUST BE THE FIRST DIRECTIVE", ""},
      {kSpec + "RETH\n" + b8 + "ENDS\n" + b7, " ERROR - IF RETH DIRECTIVE IS USED IT MUST BE THE FIRST DIRECTIVE", ""},
      {kSpec + "LCON\n" + b8 + "ENDS\n" + b7, " ERROR - Invalid directive given in above line", "LCON"},
      {kSpec + "BUCK C_1 H_1\n 100.0 0.3 5.0 4.0\n" + b8 + "ENDS\n" + b7,
       " ERROR - INVALID POTENTIAL GIVEN IN ABOVE LINE", "BOHA 8 1.0 100.0"},
      // An integer first word ends the parameter lines and is then taken as a keyword.
      {kSpec + "BUCK C_1 H_1\n 100.0 0.3 5.0 4.0\n100 0.3 5.0 6.0\n" + b8 + "ENDS\n" + b7,
       " ERROR - INVALID POTENTIAL GIVEN IN ABOVE LINE", "100 0.3 5.0 6.0"},
      {kSpec + "BUCK C_1 H_1\nLENN C_1 H_1 12 6\n 1.0 1.0 4.0\n" + b8 + "ENDS\n" + b7,
       " ERROR - POTENTIAL TYPE GIVEN WITH NO RANGES ", "LENN C_1 H_1 12 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    auto run = run_section(c.section);
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run, "\n" + c.message + "\n")) << run.output;
    if (!c.echoed.empty()) {
      EXPECT_TRUE(contains(run, echo(c.echoed))) << run.output;
    } else {
      EXPECT_FALSE(contains(run, echo("RE"))) << run.output;
    }
    EXPECT_TRUE(contains(run, kTerminating)) << run.output;
    EXPECT_TRUE(ltrue(testsupport::settings().directive_state.input_error));
    EXPECT_EQ(testsupport::model().bond_angle_constants.form(7), 1) << "reading must resume after the skipped lines";
    EXPECT_EQ(testsupport::model().bond_angle_constants.form(8), 0) << "a skipped or offending line is never read as a constant";
    EXPECT_EQ(testsupport::model().pair_potentials.npot, 0) << "the potential is rolled back";
  }
}

TEST(PoteSection, AnErrorBetweenBlocksRollsBackTheLastCompletedPotential) {
  // The first potential is complete when RELB comes: it is removed too.
  auto run = run_potentials("BUCK C_1 H_1\n 100.0 0.3 5.0 4.0\nENDS\nRELB\nENDS\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(testsupport::model().pair_potentials.npot, 0);
  EXPECT_EQ(testsupport::model().pair_potentials.itype(1, 1), 0);
  EXPECT_EQ(testsupport::model().pair_potentials.range(1, 1), 0.0);
  // The species-pair table is left as it was.
  EXPECT_EQ(testsupport::model().species_pair_potentials.ident(kCarbon, kHydrogen), 1);

  // An error inside the second block leaves the first one.
  run = run_potentials("BUCK C_1 H_1\n 100.0 0.3 5.0 4.0\nENDS\nBUCK C_1 C_1\n 100.0 0.3 5.0 4.0\n 1.0 0.3 5.0 3.0\nENDS\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run, " ERROR - RANGES MUST BE GIVEN IN ASCENDING ORDER"));
  EXPECT_EQ(testsupport::model().pair_potentials.npot, 1);
  EXPECT_EQ(testsupport::model().pair_potentials.itype(1, 1), 1);
  EXPECT_EQ(testsupport::model().pair_potentials.itype(1, 2), 0);
  EXPECT_EQ(testsupport::model().pair_potentials.range(1, 2), 0.0);
}

TEST(PoteSection, BlankLinesInsideTheSectionAreSkipped) {
  const std::string blocks =
      "BUCK C_1 H_1\n 100.0 0.3 5.0 4.0\nENDS\nLENN H_1 H_1 12 6\n 10.0 2.0 4.0\nENDS\nBOHA 1 1.0 100.0\n";
  auto plain = run_potentials(blocks);
  const double p1 = testsupport::model().pair_potentials.p1(1, 2);
  ASSERT_FALSE(plain.stopped) << plain.output;
  std::string spaced;
  for (char ch : kSpec + blocks) {
    spaced += ch;
    if (ch == '\n') spaced += "   \n\n";
  }
  auto blank = run_section("\n" + spaced);
  EXPECT_FALSE(blank.stopped) << blank.output;
  EXPECT_EQ(section_report(blank), section_report(plain));
  EXPECT_EQ(testsupport::model().pair_potentials.npot, 2);
  EXPECT_EQ(testsupport::model().pair_potentials.p1(1, 2), p1);
  EXPECT_EQ(testsupport::model().bond_angle_constants.form(1), 1);
}

TEST(PoteSection, PrintLevelBelowZeroPrintsOnlyTheAlwaysPrintedLines) {
  const std::string blocks = "BUCK C_1 H_1 BOND CH01\n 100.0 0.3 5.0 4.0\nENDS\n";
  auto printed = run_potentials(blocks);
  const double converted = testsupport::model().pair_potentials.p1(1, 1);
  auto quiet = run_potentials(blocks, "PRIN POTE -1\n");
  EXPECT_FALSE(quiet.stopped) << quiet.output;
  EXPECT_TRUE(contains(printed, " START OF REPULSION-DISPERSION POTENTIAL PROCESSING"));
  EXPECT_FALSE(contains(quiet, " START OF REPULSION-DISPERSION POTENTIAL PROCESSING"));
  EXPECT_FALSE(contains(quiet, " The species types input are as follows:"));
  EXPECT_FALSE(contains(quiet, " POTENTIAL BETWEEN SPECIES"));
  EXPECT_FALSE(contains(quiet, " BUCKINGHAM POTENTIAL"));
  EXPECT_TRUE(contains(quiet, "\n BONDS LABELLED CH01\n"));
  EXPECT_TRUE(contains(quiet, "Charges on each molecule"));
  EXPECT_EQ(testsupport::model().pair_potentials.p1(1, 1), converted);
  expect_close(converted, 100.0 * kL / kC, "A");
}

// With PT13 the whole section, its final ENDS included, comes from fort.13, which is rewound
// afterwards so that a second POTE reads it again.
TEST(PoteSection, SectionFromUnit13GivesTheSameResult) {
  testsupport::ScratchDir dir("pote_pt13");
  const std::string section = kSpec + "BUCK C_1 H_1\n 100.0 0.3 5.0 2.0\n 50.0 0.3 5.0 4.0\nENDS\n"
                              "MORS O_1_ H_1\n 0.5 1.5 1.2 4.0\nENDS\nBOHA 1 2.0 104.5\nTOHA 2 0.1 1 3\nENDS\n";
  auto inline_run = testsupport::run_directives(crystal() + "POTE\n" + section + "STOP\n");
  ASSERT_FALSE(inline_run.stopped) << inline_run.output;
  const double p1 = testsupport::model().pair_potentials.p1(1, 1), p3 = testsupport::model().pair_potentials.p3(2, 1), range = testsupport::model().pair_potentials.range(2, 1), k4 = testsupport::model().torsion_constants.k4(2);
  const int npot = testsupport::model().pair_potentials.npot;

  dir.write_file("fort.13", section);
  auto unit13 = testsupport::run_directives(crystal() + "PT13\nPOTE\nPOTE\nSTOP\n");
  ASSERT_FALSE(unit13.stopped) << unit13.output;
  const std::string one_section = section_report(inline_run);
  const std::string twice = section_report(unit13);
  EXPECT_EQ(twice, one_section + "\n\n\n" + one_section) << twice;
  EXPECT_EQ(testsupport::model().pair_potentials.npot, npot);
  EXPECT_EQ(testsupport::model().pair_potentials.p1(1, 1), p1);
  EXPECT_EQ(testsupport::model().pair_potentials.p3(2, 1), p3);
  EXPECT_EQ(testsupport::model().pair_potentials.range(2, 1), range);
  EXPECT_EQ(testsupport::model().torsion_constants.k4(2), k4);
}

TEST(PoteSection, MissingUnit13FileIsFatal) {
  testsupport::ScratchDir dir("pote_pt13_missing");
  auto run = testsupport::run_directives(crystal() + "PT13\nPOTE\n" + kSpec + "ENDS\nSTOP\n");
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run, "\n ERROR - PT13 was given but the potential file fort.13 does not exist\n")) << run.output;
  EXPECT_FALSE(contains(run, " START OF REPULSION"));
}

// The second parameter of every slot of a number in use starts at 1, the empty store's value, in
// the section that uses the number: a slot the input leaves alone keeps neither 0 nor what an
// earlier section gave the number there.
TEST(PoteSection, EveryNumberInUseStartsWithItsSecondParameterAtOne) {
  auto run = testsupport::run_directives(crystal() + "POTE\n" + kSpec +
                                         "BUCK C_1 H_1\n 100.0 0.3 5.0 2.0\n 50.0 0.25 5.0 4.0\nENDS\n"
                                         "LENN H_1 H_1 12 6\n 10.0 2.0 4.0\nENDS\nENDS\n"
                                         "POTE\n" + kSpec + "LENN C_1 C_1 12 6\n 1.0 3.0 4.0\nENDS\nENDS\nSTOP\n");
  ASSERT_FALSE(run.stopped) << run.output;
  const auto& potentials = testsupport::model().pair_potentials;
  ASSERT_EQ(potentials.npot, 1);
  EXPECT_EQ(potentials.nrange(1), 1);
  EXPECT_NE(potentials.p2(1, 1), 1.0) << "the LENN line gives slot 1 its own B";
  for (int s = 2; s <= kMaxRanges; ++s) EXPECT_EQ(potentials.p2(s, 1), 1.0) << "slot " << s;
}

TEST(PoteSection, EveryPoteSectionStartsWithAFreshStore) {
  auto run = testsupport::run_directives(crystal() + "POTE\n" + kSpec +
                                         "BUCK C_1 H_1\n 100.0 0.3 5.0 4.0\nENDS\nHARM H_1 H_1 1.0\nBOHA 3 1.0 100.0\n"
                                         "TOHA 4 0.1 1 3\nENDS\nPOTE\n" + kSpec + "LENN C_1 C_1 12 6\n 1.0 2.0 4.0\nENDS\nENDS\nSTOP\n");
  ASSERT_FALSE(run.stopped) << run.output;
  EXPECT_EQ(testsupport::model().pair_potentials.npot, 1);
  EXPECT_EQ(testsupport::model().pair_potentials.itype(1, 1), 3);
  EXPECT_EQ(testsupport::model().pair_potentials.nharm, 0);
  EXPECT_EQ(testsupport::model().bond_angle_constants.form(3), 0);
  EXPECT_EQ(testsupport::model().torsion_constants.form(4), 0);
  EXPECT_EQ(testsupport::model().bond_angle_constants.nthbk, 0);
  EXPECT_EQ(testsupport::model().species_pair_potentials.ident(kCarbon, kHydrogen), 0) << "IDENT is cleared when SPEC is read";
  EXPECT_EQ(testsupport::model().species_pair_potentials.ident(kCarbon, kCarbon), 1001);
  // The series constants start afresh too. The core–shell spring is V = Σ K_n r^(2n)/(2n)!, and
  // the pair sums want g = V'/r = Σ K_n r^(2n−2)/(2n−1)! and h = g'/r = Σ K_n (2n−2) r^(2n−4)/(2n−1)!:
  // the coefficients 1/2!, 1/4!, 1/6! of V, 1/3!, 1/5! of g (K1 enters g alone) and 2/3!, 4/5! of h.
  auto factorial = [](int n) { return n <= 1 ? 1.0 : std::tgamma(n + 1.0); };
  const double series[] = {1.0 / factorial(2), 1.0 / factorial(4), 1.0 / factorial(6), 1.0 / factorial(3),
                           1.0 / factorial(5), 2.0 / factorial(3), 4.0 / factorial(5)};
  for (std::size_t k = 0; k < 7; ++k) EXPECT_NEAR(testsupport::model().pair_potentials.hser[k], series[k], 1e-12 * series[k]) << "HSER " << k + 1;
}

// A type line that its block closes (ENDS, HARM) before any parameter line would leave its
// species pair pointing at the potential number the next block allocates: the pair would take
// that block's parameters without a word. Every such block is refused, naming the type line
// (its keyword, labels and line of the directive file), and the section stops the run.
TEST(PoteSection, ATypeLineWithoutParameterLinesIsRefusedNamingItsLine) {
  const std::string next_block = "LENN H_1 H_1 12 6\n 10.0 2.0 4.0\nENDS\n";
  struct Case {
    std::string blocks;
    std::string type_line;  // the refused type line, as written
    std::string named;      // keyword and labels as the message names them
  } cases[] = {
      // The first type of a block, closed by ENDS; a block follows whose number it would take.
      {"BUCK C_1 H_1\nENDS\n" + next_block, "BUCK C_1 H_1", "BUCK POTENTIAL BETWEEN C_1  AND H_1 "},
      // A NONE type needs its range line as much as any other.
      {"NONE C_1 H_1\nENDS\n" + next_block, "NONE C_1 H_1", "NONE POTENTIAL BETWEEN C_1  AND H_1 "},
      // A later type of the block, whose head is complete: it would be dropped without a word.
      {"BUCK C_1 H_1\n 100.0 0.3 5.0 4.0\nMORS C_1 H_1\nENDS\n" + next_block, "MORS C_1 H_1",
       "MORS POTENTIAL BETWEEN C_1  AND H_1 "},
      // Closed by a HARM line.
      {"BUCK O_1_ H_1\nHARM O_1_ H_1 1.0\n" + next_block, "BUCK O_1_ H_1", "BUCK POTENTIAL BETWEEN O_1_ AND H_1 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocks);
    const std::string directives = crystal() + "POTE\n" + kSpec + c.blocks + "ENDS\nSTOP\n";
    // The line number of the type line, counted in the directive text itself.
    const auto at = directives.find(c.type_line + "\n");
    ASSERT_NE(at, std::string::npos);
    const long line = 1 + std::count(directives.begin(), directives.begin() + static_cast<long>(at), '\n');
    const std::string number = std::to_string(line);
    auto run = testsupport::run_directives(directives);
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.status, 1);
    const std::string message = "\n ERROR - THE " + c.named + " ON LINE" + std::string(7 - number.size(), ' ') + number +
                                " OF standard input HAS NO PARAMETER LINE\n";
    EXPECT_TRUE(contains(run, message)) << run.output;
    EXPECT_TRUE(contains(run, kTerminating)) << run.output;
  }
  // The same blocks with their parameter lines are read.
  auto run = run_potentials("BUCK C_1 H_1\n 100.0 0.3 5.0 4.0\nENDS\nNONE O_1_ H_1\n 4.0\nENDS\n" + next_block);
  EXPECT_FALSE(run.stopped) << run.output;
  EXPECT_FALSE(contains(run, "NO PARAMETER LINE"));
}

}  // namespace
