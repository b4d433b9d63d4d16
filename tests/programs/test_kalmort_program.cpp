// The kalmort program as a user runs it: directive file on standard input, report on
// standard output, exit status 0 only for a run that ended at STOP.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/program_run.hpp"

namespace {

testsupport::ProgramRun run_kalmort(const std::string& directives) {
  return testsupport::run_program(directives);
}

TEST(KalmortProgram, DirectiveLoopRunEndsAtStopWithStatusZero) {
  auto r = run_kalmort("DEFE\nBASI junk\nENDS\nREGI\nFoo bar\nSTOP\n");
  EXPECT_EQ(r.status, 0);
  std::istringstream in(r.output);
  std::string l[12];
  for (auto& s : l) std::getline(in, s);
  EXPECT_EQ(l[0], " KALMORT Version        2.0.8 Dated November 2013 .");
  EXPECT_EQ(l[1], " Needs VESTROMAL version        2.0.8 or higher");
  // " Run on yyyy-mm-dd  hh:mm": every date field zero-padded to its width.
  const std::string shape = " Run on dddd-dd-dd  dd:dd";
  ASSERT_EQ(l[2].size(), shape.size()) << l[2];
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 'd') {
      EXPECT_TRUE(l[2][i] >= '0' && l[2][i] <= '9') << l[2];
    } else {
      EXPECT_EQ(l[2][i], shape[i]) << l[2];
    }
  }
  EXPECT_EQ(l[3], "This version has splined potentials");
  EXPECT_EQ(l[4], "");
  EXPECT_NE(r.output.find(" Directive DEFE is not appropriate to KALMORT use and will be ignored."),
            std::string::npos);
  EXPECT_NE(r.output.find(" ERROR - Directive REGI is not appropriate to KALMORT use and should be removed."),
            std::string::npos);
  EXPECT_NE(r.output.find(" Foo bar\n STOP directive encountered. execution terminating.\n"),
            std::string::npos);
  EXPECT_NE(r.output.find("Total run time.........................."), std::string::npos);
}

TEST(KalmortProgram, MissingStopEndsWithTheEndOfFileMessageAndStatusOne) {
  auto r = run_kalmort("DEFE\nBASI junk\nENDS\nREGI\nFoo bar\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find(" End of file unit number        5 Program terminating\n"), std::string::npos);
  EXPECT_EQ(r.output.find("Timing information"), std::string::npos);
}

}  // namespace
