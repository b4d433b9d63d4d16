// Program entry pieces: banner layout, allocation reports.
#include <gtest/gtest.h>

#include "program/program_entry.hpp"
#include "run_settings/run_control.hpp"
#include "support/kalmort_run.hpp"

namespace {

TEST(Banner, FourLinesAndAnEmptyLineWithZeroPaddedDate) {
  testsupport::reset_kalmort();
  testsupport::settings().run_date = {2026, 3, 7, 60, 9, 5, 1, 0};
  auto run = testsupport::capture("", [] { kalmort::print_banner(testsupport::settings()); });
  EXPECT_EQ(run.output,
            " KALMORT Version        2.0.8 Dated November 2013 .\n"
            " Needs VESTROMAL version        2.0.8 or higher\n"
            " Run on 2026-03-07  09:05\n"
            "This version has splined potentials\n"
            "\n");
}

TEST(CheckAlloc, ReportsEveryFailedWordAndStops) {
  testsupport::reset_kalmort();
  kalmort::AllocationStatus ialloc;
  auto run = testsupport::capture("", [&] { kalmort::check_alloc(ialloc, 4, 0); });
  EXPECT_FALSE(run.stopped);
  EXPECT_EQ(run.output, "");

  ialloc(2) = 12;
  ialloc(3) = 5;
  run = testsupport::capture("", [&] { kalmort::check_alloc(ialloc, 4, 3); });
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.status, 1);
  const std::string report2 =
      "\n Error - unable to allocate memory at position       2\n"
      " Error return codes are        0      12       5\n";
  const std::string report3 =
      "\n Error - unable to allocate memory at position       3\n"
      " Error return codes are        0      12       5\n";
  EXPECT_EQ(run.output, report2 + report3);

  // More than five codes continue on lines of five without text.
  ialloc.fill(0);
  ialloc(7) = 9;
  run = testsupport::capture("", [&] { kalmort::check_alloc(ialloc, 1, 7); });
  EXPECT_EQ(run.output,
            "\n Error - unable to allocate memory at position       7\n"
            " Error return codes are        0       0       0       0       0\n"
            "       0       9\n");
  ialloc.fill(0);
}

}  // namespace
