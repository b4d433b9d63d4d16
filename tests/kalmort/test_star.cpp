// Starting a calculation: the route word, the conditions that refuse a start, the one-record
// bonded lists, and the order checks of MOLE, THBO and TORS.
#include <gtest/gtest.h>

#include "crystal/bond_tables.hpp"
#include "crystal/molecule_blocks.hpp"
#include "input/bonded_lists.hpp"
#include "relaxation/stage_blocks.hpp"
#include "run_settings/run_control.hpp"
#include "molecule_fixture.hpp"
#include "support/kalmort_run.hpp"
#include "program/directive_loop.hpp"

namespace {

using namespace kalmort;
using shared::ltrue;
using testsupport::run_directives;
using moltest::Vec;

const std::string kRefused = "\n Execution terminated before VARNO because of above errors.\n\n";
const std::string kNoPote =
    " ERROR - potential functions not defined before start of VARNO execution or file input\n\n";
const std::string kNoTher =
    " ERROR - neither optical nor thermal calculation specified before entry into VARNO section.\n";
const std::string kNoRoute = " ERROR - no route parameter on start directive card.\n";
// A VARN stage reads its settings block from the next line: STOP is not one of its keywords.
const std::string kStopInSettings =
    "\n ERROR - Unrecognised keyword STOP\n         found whilst reading VARN parameters\n";

// Runs without a BASI section keep the molecule numbering a BASI section of an earlier run left
// (the highest explicit molecule number); these start from none, as a fresh program does.
class Star : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::model().molecule_frames.highest_explicit = 0; }
};

TEST_F(Star, StateTable) {
  struct Case {
    std::string directives;
    std::string tail;     // the output ends with this
    int status;
    bool reached_stage;   // the stage was called
    std::string stage_message = "";  // what the stage stopped with (status 1)
    int cycle = 1;                   // the cycle counter after the stage: a settings block resets it
  } cases[] = {
      {"STAR VARN\nSTOP\n", " STAR VARN\n" + kNoPote + kRefused, 1, false},
      {"POTE\nENDS\nRESE\nPOTE\nENDS\nSTAR VARN\nSTOP\n", " STAR VARN\n" + kNoTher + kRefused, 1, false},
      {"POTE\nENDS\nREGI\nSTAR PROP\nSTOP\n", " STAR PROP\n" + kRefused, 1, false},
      {"POTE\nENDS\nSTAR VARN\nSTOP\n", "", 1, true, kStopInSettings, 0},
      // The property stage runs like the relaxation: without a settings block one energy pass
      // of an empty crystal, whose cell the end-of-run report cannot invert.
      {"POTE\nENDS\nSTAR PROP X\nSTOP\n", "", 1, true, "\n ERROR - Singular matrix in FMINV.\n", 2},
      {"POTE\nENDS\nSTAR\nSTOP\n", " STAR\n" + kNoRoute, 0, false},
      {"POTE\nENDS\nSTAR VARNO\nSTOP\n", "", 1, true, kStopInSettings, 0},
      {"POTE\nENDS\nSTAR VARIATION\nSTOP\n", " STAR VARIATION\n" + kNoRoute, 0, false},
      {"POTE\nENDS\nSTAR ELSE\nSTOP\n", " STAR ELSE\n" + kNoRoute, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directives);
    auto run = run_directives(c.directives);
    EXPECT_EQ(run.status, c.status);
    const bool commenced = run.output.find(" Commencing with VARNO calculation.") != std::string::npos;
    EXPECT_EQ(commenced, c.reached_stage);
    if (c.reached_stage) {
      EXPECT_NE(run.output.find(c.stage_message), std::string::npos) << run.output;
      EXPECT_EQ(testsupport::stage().itcntl.cycle, c.cycle);
    } else if (!c.tail.empty()) {
      const auto at = run.output.find(c.tail);
      EXPECT_NE(at, std::string::npos) << run.output;
    }
  }
}

TEST_F(Star, MissingSectionsGetOneRecordLists) {
  auto run = run_directives("POTE\nENDS\nSTAR VARN\nSTOP\n");
  EXPECT_EQ(testsupport::model().two_body_records, 1);
  EXPECT_EQ(testsupport::model().three_body_records, 1);
  EXPECT_EQ(testsupport::model().torsion_records, 1);
  EXPECT_EQ(testsupport::bonded_lists().twobody.extent(1), 7);
  EXPECT_EQ(testsupport::bonded_lists().threebody.extent(1), 9);
  EXPECT_EQ(testsupport::bonded_lists().torsion.extent(1), 14);
  EXPECT_EQ(testsupport::bonded_lists().twobody(7, 1), 0);
}

TEST(BondedSections, OrderChecks) {
  // MOLE before POTE, and after THBO: flagged, the section is still read and built (a free ion,
  // massless without a SPEC line).
  auto run = run_directives(
      "CUTO 4.0 2.0\nLATT\n 1.0 0.0 0.0\n 0.0 1.0 0.0\n 0.0 0.0 1.0\nBASI\nAR_1            0.1 0.1 0.1\n"
      "LEVEL 0\n 0.0\nENDS\nMOLE\nCUTM 3.0\nENDS\nSTOP\n");
  EXPECT_NE(run.output.find(" ERROR - Potential information must be read in before two body bonds"),
            std::string::npos);
  EXPECT_TRUE(ltrue(testsupport::settings().directive_state.input_error));
  EXPECT_NE(run.output.find(" START OF NEIGHBOUR LIST PROCESSING"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("WARNING - Molecule            1 has zero mass"), std::string::npos) << run.output;
  EXPECT_EQ(run.status, 0);

  // THBO or TORS before POTE stop the run.
  for (const char* d : {"THBO\n", "TORS\n"}) {
    run = run_directives(d);
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(" ERROR - potentials must be read in before 3 or 4body bonds"), std::string::npos);
  }

  // THBO after TORS: flagged and its section is not read (its lines become directives).
  testsupport::reset_kalmort();
  testsupport::settings().directive_state.pote_given = shared::kTrue;
  testsupport::settings().directive_state.tors_given = shared::kTrue;
  run = testsupport::capture("", [] { thbo_section(testsupport::model(), testsupport::settings(), testsupport::bonded_lists()); });
  EXPECT_FALSE(run.stopped);
  EXPECT_EQ(run.output, "\n ERROR -THREE BODY BONDS MUST BE INPUT BEFORE FOUR BODY BONDS\n\n");
  EXPECT_TRUE(ltrue(testsupport::settings().directive_state.input_error));

  // MOLE after THBO: flagged (the section is read all the same).
  testsupport::reset_kalmort();
  testsupport::settings().directive_state.pote_given = shared::kTrue;
  testsupport::settings().directive_state.thbo_given = shared::kTrue;
  run = testsupport::capture("", [] { kalmort::mole_directive(testsupport::run_context()); });
  EXPECT_EQ(run.output.find("\n ERROR - Two body bonds must be input before three or four body bonds\n"), 0u);
  EXPECT_TRUE(ltrue(testsupport::settings().directive_state.input_error));

  // A second THBO or TORS before a calculation stops the run.
  struct Second {
    void (*section)(RunModel&, RunSettings&, BondedLists&);
    int DirectiveState::*flag;  // the section's flag in the run's directive state
    std::string message;
  } seconds[] = {{thbo_section, &DirectiveState::thbo_given, "\n ERROR - ONLY ONE THBO DIRECTIVE IS PERMITTED\n\n"},
                 {tors_section, &DirectiveState::tors_given, "\n ERROR - ONLY ONE TORS DIRECTIVE IS PERMITTED\n\n"}};
  for (const Second& s2 : seconds) {
    testsupport::reset_kalmort();
    testsupport::settings().directive_state.pote_given = shared::kTrue;
    testsupport::settings().directive_state.*s2.flag = shared::kTrue;
    run = testsupport::capture("", [&] { s2.section(testsupport::model(), testsupport::settings(), testsupport::bonded_lists()); });
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, s2.message);
  }
}

// Molecules a calculation cannot take are refused when STAR starts it, each naming the
// molecule: a molecule number left out (empty molecule), and without a MOLE section a molecule
// of several sites (nothing keeps its own pairs out of the sums) or a numbered site carrying
// only a charge (its rotations would have no stiffness).
TEST_F(Star, MoleculesTheCalculationCannotTake) {
  auto crystal = [](const std::vector<moltest::Site>& sites) {
    moltest::Crystal c;
    c.cell = {{{5.0, 0, 0}, {0, 5.0, 0}, {0, 0, 5.0}}};
    c.sites = sites;
    c.species_lines = "A_ 0.0 10.0\nB_ 0.0 10.0\nC_ 0.0 10.0\n";
    c.with_mole = false;
    return moltest::directives(c) + "STAR VARN\nSTAR\nSTOP\n";
  };
  const Vec dipole{0.0, 0.0, 0.3};
  struct Case {
    const char* name;
    std::vector<moltest::Site> sites;
    std::string message;
  } cases[] = {
      {"molecule 2 left out",
       {{"A_1", {0.5, 0.5, 0.5}, 1, 0.5, 1, dipole}, {"B_1", {2.5, 2.5, 2.5}, 3, -0.5, 1, dipole}},
       "\n ERROR - no basis atom has molecule number   2: molecule numbers must run from 1 without a gap\n"},
      {"two sites of one molecule without MOLE",
       {{"A_1", {0.5, 0.5, 0.5}, 1, 0.5, 1, dipole}, {"B_1", {1.5, 0.5, 0.5}, 1, -0.5}},
       "\n ERROR - molecule   1 has    2 sites: without a MOLE section nothing keeps its own pairs out of\n"
       "         the lattice sums or orients its multipoles\n"},
      {"a numbered site carrying only a charge",
       {{"A_1", {0.5, 0.5, 0.5}, 1, 0.5, 1, dipole}, {"B_1", {2.5, 2.5, 2.5}, 2, -0.5}},
       "\n ERROR - molecule   2 is one site carrying only a charge: its rotations have no stiffness;\n"
       "         leave its molecule number out to make it a free ion\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = run_directives(crystal(c.sites));
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(c.message + kRefused), std::string::npos) << run.output;
  }
}

// An atom with a dipole but no molecule number has no axes for it: the sums take its charge
// alone, and the calculation says so once per species. Its rotations have no stiffness and are
// held, so the calculation goes through; so does a numbered single site whose only stiffness
// is that of its dipole (it turns freely about the dipole itself).
TEST_F(Star, DipolesWithoutAxesAndFreeSpins) {
  for (int numbered : {0, 1}) {
    SCOPED_TRACE(numbered ? "numbered dipole sites" : "dipole sites without a number");
    moltest::Crystal c;
    c.cell = {{{4.0, 0, 0}, {0.5, 4.2, 0}, {0.2, -0.3, 4.4}}};
    c.sites = {{"A_1", {0.5, 0.5, 0.5}, numbered, 0.5, 1, {0.1, 0.0, 0.3}},
               {"A_1", {2.6, 2.4, 0.4}, 2 * numbered, 0.5, 1, {0.1, 0.0, 0.3}},
               {"B_1", {2.3, 0.6, 2.5}, 0, -1.0}};
    c.species_lines = "A_ 0.0 10.0\nB_ 0.0 20.0\n";
    c.pote = "BUCK A_1 B_1\n 1500.0 0.3 0.0 6.0\nENDS\nBUCK B_1 B_1\n 2500.0 0.3 0.0 6.0\nENDS\n"
             "BUCK A_1 A_1\n 2500.0 0.3 0.0 6.0\nENDS\n";
    c.with_mole = false;
    auto run = run_directives(moltest::directives(c) + "ZVAL 1\nSTAR VARN\nCONP\nMAXI 3\nSTAR\nSTOP\n");
    EXPECT_FALSE(run.stopped) << run.output.substr(run.output.size() > 4000 ? run.output.size() - 4000 : 0);
    EXPECT_EQ(run.output.find("Singular"), std::string::npos);
    EXPECT_NE(run.output.find(" Elastic stiffness tensor"), std::string::npos);
    const std::string warning =
        " Warning - species A_1 has multipoles above the charge but belongs to no molecule: only its charge is used\n";
    const auto first = run.output.find(warning);
    EXPECT_EQ(first != std::string::npos, numbered == 0) << run.output.substr(0, 200);
    if (first != std::string::npos) {
      EXPECT_EQ(run.output.find(warning, first + 1), std::string::npos);
    }
  }
}

}  // namespace
