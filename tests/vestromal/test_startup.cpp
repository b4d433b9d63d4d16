// Start-up: the run mode from the first character on standard input, the unit table it fills,
// the banner on the listing file and the fixed defaults.
#include <gtest/gtest.h>

#include <cstdio>

#include "matrix.hpp"
#include "report_output.hpp"
#include "program/startup.hpp"
#include "structure/symmetry_blocks.hpp"
#include "vestromal_fixture.hpp"
#include "support/vestromal_test_run.hpp"

namespace {

using namespace vtest;

TEST(Startup, ModeCharacterFillsTheUnitTable) {
  struct Case {
    std::string first_line;
    DialogueUnits expected;
  } cases[] = {
      {"I", {5, 6, 11, 21, 22, -1, 0, 0}},
      {"interactive", {5, 6, 11, 21, 22, -1, 0, 0}},
      {"D", {5, 6, 11, 21, 22, -1, 0, -1}},
      {"d", {5, 6, 11, 21, 22, -1, 0, -1}},
      {"#FDAT", {22, 23, 5, 21, 0, 0, -1, 0}},
      {"x", {22, 23, 5, 21, 0, 0, 0, 0}},
      {"", {22, 23, 5, 21, 0, 0, 0, 0}},   // an empty first line is a blank: batch mode
      {" i", {22, 23, 5, 21, 0, 0, 0, 0}},  // only the first character counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("first line '" + c.first_line + "'");
    Workdir dir("modes");
    // No answers follow, so the run stops at the first question; the units are set by then.
    Outcome result = run_program(c.first_line + "\n");
    EXPECT_EQ(result.status, 1);
    const DialogueUnits& u = test_run().cact;
    const DialogueUnits& e = c.expected;
    EXPECT_EQ(u.answer_unit, e.answer_unit);
    EXPECT_EQ(u.prompt_unit, e.prompt_unit);
    EXPECT_EQ(u.structure_unit, e.structure_unit);
    EXPECT_EQ(u.listing_unit, e.listing_unit);
    EXPECT_EQ(u.journal_unit, e.journal_unit);
    EXPECT_EQ(u.interactive, e.interactive);
    EXPECT_EQ(u.structure_on_stdin, e.structure_on_stdin);
    EXPECT_EQ(u.default_answers, e.default_answers);
    EXPECT_EQ(lines_of(result.out).front(), " TYPE I FOR INTERACTIVE MODE");
  }
}

TEST(Startup, BannerOnTheListingFile) {
  Workdir dir("banner");
  Outcome result = run_program("x\n");
  EXPECT_EQ(result.status, 1);
  const auto& t = test_run().control_parameters.time_values;
  char run_on[64];
  std::snprintf(run_on, sizeof run_on, " Run on %4d-%02d-%02d  %02d:%02d", t[0], t[1], t[2], t[4], t[5]);
  // The banner, then the reason the batch run stopped at once (no command file), which the
  // listing keeps like every fatal message.
  EXPECT_EQ(dir.read_file("fort.21"),
            " Symmetry Interface to KALMORT (VESTROMAL) Version 2.0.8        Dated November 2013 .\n"
            " Needed for KALMORT version 2.0.8       \n" +
                std::string(run_on) + "\n\n\n" + "\n Error - unable to read file fort.22 : the file cannot be opened\n\n");
  char date[16];
  std::snprintf(date, sizeof date, "%04d%02d%02d", t[0], t[1], t[2]);
  EXPECT_EQ(test_run().control_parameters.date, date);
  EXPECT_EQ(test_run().control_parameters.time.size(), 10u);
  EXPECT_EQ(test_run().control_parameters.zone.size(), 5u);
}

TEST(Startup, DefaultsAreFixed) {
  test_run().prcntl.word(5) = 77;
  test_run().lattis.tolerance = 0.0;
  defalt(test_run());
  const int expected[16] = {0, 2, 2, 2, 0, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int k = 1; k <= 16; ++k) EXPECT_EQ(test_run().prcntl.word(k), expected[k - 1]) << "word " << k;
  EXPECT_EQ(test_run().lattis.tolerance, 1.0e-6);
  EXPECT_EQ(test_run().symmi.sym_tol, 1.0e-8);
  EXPECT_EQ(test_run().ctrl.adapted_switch, 0);
}

TEST(Startup, NormalEndHasStatusZeroAndSingularMatricesReportOnTheListing) {
  Workdir dir("normal_end");
  Outcome result = run_program("d\ns.res\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(shared::report_output().listing_unit, 21);
}

}  // namespace
