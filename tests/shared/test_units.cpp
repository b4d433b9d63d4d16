// The unit table beyond plain files: standard input held for rewinding, closed and reused for a
// named file; opens of existing files that report failure; files emptied at once; carriage
// returns of other systems; the standard error unit.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "fortio/format.hpp"
#include "fortio/units.hpp"
#include "support/capture.hpp"

namespace {

std::string next(int unit) {
  std::string rec;
  const int st = fortio::read_record(unit, rec);
  return st == 0 ? rec : "<" + std::to_string(st) + ">";
}

TEST(StandardInput, HeldRecordsAreReadAgainAfterARewind) {
  std::istringstream in("#first\nsecond\nthird\n");
  fortio::redirect_standard_units(&in, nullptr);
  fortio::hold_standard_input();
  EXPECT_EQ(next(5), "#first");
  fortio::rewind_unit(5);
  EXPECT_EQ(next(5), "#first");
  EXPECT_EQ(next(5), "second");
  fortio::rewind_unit(5);
  EXPECT_EQ(next(5), "#first");
  EXPECT_EQ(next(5), "second");
  EXPECT_EQ(next(5), "third");
  EXPECT_EQ(next(5), "<-1>");
  fortio::rewind_unit(5);
  EXPECT_EQ(next(5), "#first");
  EXPECT_EQ(fortio::unit_file_name(5), "standard input");
  fortio::redirect_standard_units(nullptr, nullptr);
}

TEST(StandardInput, ClosedStandardInputLeavesUnitFiveForANamedFile) {
  testsupport::ScratchDir dir("stdin_close");
  dir.write_file("structure.res", "TITL from the file\n");
  std::istringstream in("batch\nnever read\n");
  fortio::redirect_standard_units(&in, nullptr);
  EXPECT_EQ(next(5), "batch");
  fortio::close_unit(5);
  EXPECT_FALSE(fortio::open_old(5, "absent.res"));
  ASSERT_TRUE(fortio::open_old(5, "structure.res"));
  EXPECT_EQ(fortio::unit_file_name(5), "structure.res");
  EXPECT_EQ(next(5), "TITL from the file");
  fortio::rewind_unit(5);
  EXPECT_EQ(next(5), "TITL from the file");
  fortio::redirect_standard_units(nullptr, nullptr);
}

TEST(Units, OpenOldReportsAMissingFileAndLeavesTheUnitAlone) {
  testsupport::ScratchDir dir("open_old");
  dir.write_file("fort.47", "unit's own file\n");
  std::filesystem::create_directory("a_directory");
  EXPECT_FALSE(fortio::open_old(47, "missing.txt"));
  EXPECT_FALSE(fortio::open_old(47, "a_directory"));
  EXPECT_EQ(fortio::unit_file_name(47), "fort.47");
  EXPECT_EQ(next(47), "unit's own file");
  EXPECT_TRUE(fortio::file_exists("fort.47"));
  EXPECT_FALSE(fortio::file_exists("a_directory"));
  EXPECT_FALSE(fortio::file_exists(""));
}

TEST(Units, OpenReplaceEmptiesTheFileAtOnce) {
  testsupport::ScratchDir dir("open_replace");
  dir.write_file("old.txt", "old contents\n");
  ASSERT_TRUE(fortio::open_replace(48, "old.txt"));
  fortio::flush_all();
  EXPECT_EQ(dir.read_file("old.txt"), "");
  ASSERT_TRUE(fortio::open_replace(49, "new.txt"));
  fortio::flush_all();
  EXPECT_TRUE(fortio::file_exists("new.txt"));
  fortio::write_record(48, "written");
  fortio::flush_all();
  EXPECT_EQ(dir.read_file("old.txt"), "written\n");
  EXPECT_FALSE(fortio::open_replace(50, "no_such_dir/x.txt"));
}

TEST(Units, CarriageReturnsAreDroppedOnlyWhenAsked) {
  testsupport::ScratchDir dir("carriage_return");
  dir.write_file("fort.51", "line one\r\nline two\r\r\n");
  EXPECT_EQ(next(51), "line one\r");
  fortio::drop_carriage_returns(true);
  EXPECT_EQ(next(51), "line two\r");  // only the one before the line end
  fortio::rewind_unit(51);
  EXPECT_EQ(next(51), "line one");
  fortio::drop_carriage_returns(false);
}

// A file that cannot be opened (a directory in its place) or written (a full device) loses its
// output: one message for the file, however many records, and the run can tell afterwards.
TEST(Units, LostOutputIsReportedOncePerFile) {
  testsupport::ScratchDir dir("lost_output");
  std::filesystem::create_directory("fort.52");
  std::ostringstream out;
  fortio::redirect_standard_units(nullptr, &out);
  EXPECT_FALSE(fortio::output_lost());
  for (int k = 0; k < 3; ++k) fortio::write_record(52, "record");
  EXPECT_TRUE(fortio::output_lost());
  EXPECT_EQ(out.str(), " Error - unable to open fort.52 for writing: its output is lost\n");
  if (std::filesystem::exists("/dev/full")) {
    fortio::open_unit(53, "/dev/full");
    for (int k = 0; k < 5000; ++k) fortio::write_record(53, "a record that fills the buffer of the stream");
    fortio::flush_all();
    fortio::rewind_unit(53);
    const std::string report = out.str();
    const std::string full = " Error - unable to write /dev/full: its output is lost\n";
    EXPECT_NE(report.find(full), std::string::npos) << report;
    EXPECT_EQ(report.find(full), report.rfind(full)) << "one message for the file";
  }
  fortio::redirect_standard_units(nullptr, nullptr);
  EXPECT_FALSE(fortio::output_lost()) << "a new standard output starts a clean record";
}

TEST(Units, UnitZeroIsTheStandardErrorStream) {
  std::ostringstream err;
  fortio::redirect_standard_error(&err);
  fortio::write(0, R"(/," ERROR LOCATING INVERSION OPERATORS",/)");
  fortio::redirect_standard_error(nullptr);
  EXPECT_EQ(err.str(), "\n ERROR LOCATING INVERSION OPERATORS\n\n");
  EXPECT_EQ(fortio::unit_file_name(0), "standard error");
}

}  // namespace
