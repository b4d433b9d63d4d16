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

// A basis of N free ions on a grid in a cubic cell, and a calculation on it.
std::string free_ions(int n) {
  std::string text = "CUTO 1.0 4.0\nLATT\n 6.0 0.0 0.0\n 0.0 6.0 0.0\n 0.0 0.0 6.0\nBASI\n";
  int sites = 0;
  for (int i = 0; i < 5 && sites < n; ++i) {
    for (int j = 0; j < 5 && sites < n; ++j) {
      for (int k = 0; k < 4 && sites < n; ++k) {
        char line[80];
        std::snprintf(line, sizeof line, "AR_1            %5.2f %5.2f %5.2f\n", 1.2 * i, 1.2 * j, 1.5 * k);
        text += line;
        text += sites == 0 ? "LEVEL 0\n 0.0\n" : "DUPL\n";
        ++sites;
      }
    }
  }
  return text + "ENDS\nNOIO\nZVAL 1\nPOTE\nSPEC\nAR 0.0 39.948\nENDS\nBUCK AR_1 AR_1\n 1000.0 0.3 10.0 4.0\nENDS\nENDS\n"
                "STAR VARN\nMAXI 0\nSTAR\nSTOP\n";
}

// 81 free ions: one more molecule centre than the molecule tables hold. The calculation is
// refused with a message naming the limit, and the run ends with status 1 before any table is
// written past its end.
TEST(KalmortProgram, MoreMoleculeCentresThanTheTablesHoldEndTheRunWithStatusOne) {
  auto r = run_kalmort(free_ions(81));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("\n ERROR -    81 molecules and free ions; at most  80 can be held\n"), std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("Timing information"), std::string::npos);
}

}  // namespace
