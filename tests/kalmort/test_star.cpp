// Starting a calculation: the route word, the conditions that refuse a start, the one-record
// bonded lists, and the order checks of MOLE, THBO and TORS.
#include <gtest/gtest.h>

#include "crystal/bond_tables.hpp"
#include "input/bonded_lists.hpp"
#include "relaxation/stage_blocks.hpp"
#include "run_settings/run_control.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace kalmort;
using shared::ltrue;
using testsupport::run_directives;

const std::string kRefused = "\n Execution terminated before VARNO because of above errors.\n\n";
const std::string kNoPote =
    " ERROR - potential functions not defined before start of VARNO execution or file input\n\n";
const std::string kNoTher =
    " ERROR - neither optical nor thermal calculation specified before entry into VARNO section.\n";
const std::string kNoRoute = " ERROR - no route parameter on start directive card.\n";
// A VARN stage reads its settings block from the next line: STOP is not one of its keywords.
const std::string kStopInSettings =
    "\n ERROR - Unrecognised keyword STOP\n         found whilst reading VARN parameters\n";

TEST(Star, StateTable) {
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
      {"POTE\nENDS\nSTAR PROP X\nSTOP\n", "", 1, true, "is not available yet"},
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
      EXPECT_EQ(itcntl.cycle, c.cycle);
    } else if (!c.tail.empty()) {
      const auto at = run.output.find(c.tail);
      EXPECT_NE(at, std::string::npos) << run.output;
    }
  }
}

TEST(Star, MissingSectionsGetOneRecordLists) {
  auto run = run_directives("POTE\nENDS\nSTAR VARN\nSTOP\n");
  EXPECT_EQ(system_parameters::ntwar, 1);
  EXPECT_EQ(system_parameters::nbar, 1);
  EXPECT_EQ(system_parameters::ntar, 1);
  EXPECT_EQ(bonded_lists.twobody.extent(1), 7);
  EXPECT_EQ(bonded_lists.threebody.extent(1), 9);
  EXPECT_EQ(bonded_lists.torsion.extent(1), 14);
  EXPECT_EQ(bonded_lists.twobody(7, 1), 0);
}

TEST(BondedSections, OrderChecks) {
  // MOLE before POTE, and after THBO: flagged, the section is still read (up to the molecule
  // geometry, which is not in the program yet).
  auto run = run_directives(
      "CUTO 4.0 2.0\nLATT\n 1.0 0.0 0.0\n 0.0 1.0 0.0\n 0.0 0.0 1.0\nBASI\nAR_1            0.1 0.1 0.1\n"
      "LEVEL 0\n 0.0\nENDS\nMOLE\nCUTM 3.0\nENDS\nSTOP\n");
  EXPECT_NE(run.output.find(" ERROR - Potential information must be read in before two body bonds"),
            std::string::npos);
  EXPECT_TRUE(ltrue(cancel.input_error));
  EXPECT_NE(run.output.find("is not available yet"), std::string::npos) << run.output;

  // THBO or TORS before POTE stop the run.
  for (const char* d : {"THBO\n", "TORS\n"}) {
    run = run_directives(d);
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(" ERROR - potentials must be read in before 3 or 4body bonds"), std::string::npos);
  }

  // THBO after TORS: flagged and its section is not read (its lines become directives).
  testsupport::reset_kalmort();
  cancel.pote_given = shared::kTrue;
  cancel.tors_given = shared::kTrue;
  run = testsupport::capture("", [] { thbo_section(); });
  EXPECT_FALSE(run.stopped);
  EXPECT_EQ(run.output, "\n ERROR -THREE BODY BONDS MUST BE INPUT BEFORE FOUR BODY BONDS\n\n");
  EXPECT_TRUE(ltrue(cancel.input_error));

  // MOLE after THBO: flagged (the section is read all the same).
  testsupport::reset_kalmort();
  cancel.pote_given = shared::kTrue;
  cancel.thbo_given = shared::kTrue;
  run = testsupport::capture("", [] { mole_section(); });
  EXPECT_EQ(run.output.find("\n ERROR - Two body bonds must be input before three or four body bonds\n"), 0u);
  EXPECT_TRUE(ltrue(cancel.input_error));

  // A second THBO or TORS before a calculation stops the run.
  struct Second {
    void (*section)();
    int* flag;
    std::string message;
  } seconds[] = {{thbo_section, &cancel.thbo_given, "\n ERROR - ONLY ONE THBO DIRECTIVE IS PERMITTED\n\n"},
                 {tors_section, &cancel.tors_given, "\n ERROR - ONLY ONE TORS DIRECTIVE IS PERMITTED\n\n"}};
  for (const Second& s2 : seconds) {
    testsupport::reset_kalmort();
    cancel.pote_given = shared::kTrue;
    *s2.flag = shared::kTrue;
    run = testsupport::capture("", s2.section);
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, s2.message);
  }
}

}  // namespace
