// Program entry pieces: banner layout, allocation reports.
#include <gtest/gtest.h>

#include "memory_limit.hpp"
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
  // The table refused: 5 MB, as the allocator notes it.
  shared::note_refused_allocation(std::size_t{5} << 20);
  // The note is the process's own: forget it however this test ends, so that no later test in
  // this program reads a refusal it never made.
  struct ForgetRefusal {
    ~ForgetRefusal() { shared::note_refused_allocation(0); }
  } forget_refusal;
  run = testsupport::capture("", [&] { kalmort::check_alloc(ialloc, 4, 3); });
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.status, 1);
  const std::string report2 =
      "\n Error - unable to allocate memory at position       2\n"
      " Error return codes are        0      12       5\n";
  const std::string report3 =
      "\n Error - unable to allocate memory at position       3\n"
      " Error return codes are        0      12       5\n";
  // The reports, then the closing lines: how much was asked, under what limit, what to do.
  const std::string closing = "\n ERROR - not enough memory for the tables this input asks for: a table of 5.0 MB was"
                              " asked for";
  EXPECT_EQ(run.output.substr(0, report2.size() + report3.size() + closing.size()), report2 + report3 + closing)
      << run.output;
  const auto advice = run.output.find("\n the run stops: ", report2.size() + report3.size() + closing.size());
  ASSERT_NE(advice, std::string::npos) << run.output;
  EXPECT_EQ(run.output.substr(run.output.find('\n', advice + 1)), "\n\n") << "the last lines of the report";
  EXPECT_NE(run.output.find("give an input that asks for less (a smaller cell, shorter cut-offs)", advice),
            std::string::npos)
      << run.output;

  // More than five codes continue on lines of five without text.
  ialloc.fill(0);
  ialloc(7) = 9;
  run = testsupport::capture("", [&] { kalmort::check_alloc(ialloc, 1, 7); });
  EXPECT_EQ(run.output.substr(0, run.output.find("\n ERROR - not enough memory")),
            "\n Error - unable to allocate memory at position       7\n"
            " Error return codes are        0       0       0       0       0\n"
            "       0       9\n");
  ialloc.fill(0);
}

}  // namespace
