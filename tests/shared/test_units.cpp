// The unit table beyond plain files: standard input held for rewinding, closed and reused for a
// named file; opens of existing files that report failure; files emptied at once; carriage
// returns and byte-order marks of other systems; the standard error unit; inputs never written
// over, output held until the run ends; the failures a run goes on past; the table each run owns.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fortio/stop.hpp"

#include "fortio/format.hpp"
#include "fortio/read.hpp"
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

// The records a stopping program repeats on standard error: the last few written to standard
// output, oldest first, however many came before (the program writes tens of thousands), and
// none of an earlier run.
TEST(Units, TheLastRecordsOfStandardOutputAreRememberedInOrder) {
  std::ostringstream out;
  fortio::redirect_standard_units(nullptr, &out);
  EXPECT_TRUE(fortio::recent_standard_output().empty());
  const auto record = [](int k) { return " record " + std::to_string(k) + std::string(static_cast<std::size_t>(k % 7) * 9, '.'); };
  for (int k = 1; k <= 3; ++k) fortio::write_record(6, record(k));
  EXPECT_EQ(fortio::recent_standard_output(), (std::vector<std::string>{record(1), record(2), record(3)}));
  for (int k = 4; k <= 1000; ++k) fortio::write_record(6, record(k));
  const std::vector<std::string> recent = fortio::recent_standard_output();
  ASSERT_GE(recent.size(), 10u);
  ASSERT_LT(recent.size(), 1000u) << "a few dozen, not the whole report";
  for (std::size_t k = 0; k < recent.size(); ++k) {
    EXPECT_EQ(recent[k], record(static_cast<int>(1000 - recent.size() + 1 + k))) << k;
  }
  fortio::write_record(52, "a record to another unit");  // not standard output
  EXPECT_EQ(fortio::recent_standard_output().back(), record(1000));
  std::ostringstream next_run;
  fortio::redirect_standard_units(nullptr, &next_run);
  EXPECT_TRUE(fortio::recent_standard_output().empty()) << "a new run remembers nothing of the last";
  fortio::write_record(6, "first of the new run");
  EXPECT_EQ(fortio::recent_standard_output(), (std::vector<std::string>{"first of the new run"}));
  fortio::redirect_standard_units(nullptr, nullptr);
}

TEST(Units, UnitZeroIsTheStandardErrorStream) {
  std::ostringstream err;
  fortio::redirect_standard_error(&err);
  fortio::write(0, R"(/," ERROR LOCATING INVERSION OPERATORS",/)");
  fortio::redirect_standard_error(nullptr);
  EXPECT_EQ(err.str(), "\n ERROR LOCATING INVERSION OPERATORS\n\n");
  EXPECT_EQ(fortio::unit_file_name(0), "standard error");
}

// A byte-order mark opens the first record of a file or of standard input, and no other.
TEST(Units, AByteOrderMarkBeforeTheFirstRecordIsNotRead) {
  testsupport::ScratchDir dir("byte_order_mark");
  const std::string bom = "\xEF\xBB\xBF";
  dir.write_file("fort.61", bom + "TITL\n" + bom + "second\n");
  EXPECT_EQ(next(61), "TITL");
  EXPECT_EQ(next(61), bom + "second");
  fortio::rewind_unit(61);
  EXPECT_EQ(next(61), "TITL") << "the file's first record again";
  dir.write_file("crlf.txt", bom + "CRLF\r\n");
  fortio::drop_carriage_returns(true);
  ASSERT_TRUE(fortio::open_old(62, "crlf.txt"));
  EXPECT_EQ(next(62), "CRLF");
  fortio::drop_carriage_returns(false);
  std::istringstream in(bom + "#first\n" + bom + "second\n");
  fortio::redirect_standard_units(&in, nullptr);
  fortio::hold_standard_input();
  EXPECT_EQ(next(5), "#first");
  EXPECT_EQ(next(5), bom + "second");
  fortio::rewind_unit(5);
  EXPECT_EQ(next(5), "#first");
  fortio::redirect_standard_units(nullptr, nullptr);
}

// Looking at the next record takes nothing: the next read returns it, the record count stays,
// the first record loses its byte-order mark as a read would, and the end of the file is seen
// without closing the unit.
TEST(Units, PeekedRecordsAreReadNext) {
  testsupport::ScratchDir dir("peek");
  dir.write_file("fort.63", std::string("\xEF\xBB\xBF") + "first\nsecond\n");
  std::string r;
  EXPECT_EQ(fortio::peek_record(63, r), 0);
  EXPECT_EQ(r, "first");
  EXPECT_EQ(fortio::records_read(63), 0);
  EXPECT_EQ(next(63), "first");
  EXPECT_EQ(fortio::peek_record(63, r), 0);
  EXPECT_EQ(r, "second");
  EXPECT_EQ(fortio::peek_record(63, r), 0);
  EXPECT_EQ(r, "second");
  EXPECT_EQ(next(63), "second");
  EXPECT_EQ(fortio::records_read(63), 2);
  EXPECT_EQ(fortio::peek_record(63, r), fortio::kEndOfFile);
  EXPECT_EQ(fortio::read_record(63, r), fortio::kEndOfFile);
  EXPECT_EQ(fortio::peek_record(64, r), fortio::kCannotOpen);  // no fort.64
}

// A file read through one unit is not written over through another, under its own name or
// another (a hard or a symbolic link); the unit that read it may write it back.
TEST(Units, AnInputIsNotWrittenOverThroughAnotherUnit) {
  struct Case {
    const char* output;  // the name the second unit writes, made a link to the input below
    bool hard;
  };
  const Case cases[] = {{"input.txt", false}, {"hard.txt", true}, {"soft.txt", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    testsupport::ScratchDir dir("input_kept");
    dir.write_file("input.txt", "the input\n");
    if (std::string(c.output) == "hard.txt") std::filesystem::create_hard_link("input.txt", "hard.txt");
    if (std::string(c.output) == "soft.txt") std::filesystem::create_symlink("input.txt", "soft.txt");
    std::ostringstream out;
    fortio::redirect_standard_units(nullptr, &out);
    ASSERT_TRUE(fortio::open_old(63, "input.txt"));
    EXPECT_EQ(next(63), "the input");
    fortio::open_unit(64, c.output);
    bool stopped = false;
    try {
      fortio::write_record(64, "an output");
    } catch (const fortio::ProgramStop& s) {
      stopped = true;
      EXPECT_EQ(s.status, fortio::kFatal);
    }
    EXPECT_TRUE(stopped);
    EXPECT_EQ(out.str(), std::string(" ERROR - ") + c.output +
                             " would be written over, but it is the input input.txt of this run:\n the run stops and"
                             " the input is kept\n");
    EXPECT_EQ(dir.read_file("input.txt"), "the input\n");
    // The unit that read the file writes it back (the program's own round trip).
    fortio::rewind_unit(63);
    fortio::write_record(63, "written back");
    fortio::close_unit(63);
    EXPECT_EQ(dir.read_file("input.txt"), "written back\n");
    fortio::redirect_standard_units(nullptr, nullptr);
  }
}

// Held output reaches no file until it is released; a unit that starts its file again (a rewind,
// a new opening) empties what it held, as writing would; an input among the held files is found
// before anything is written.
TEST(Units, HeldOutputIsWrittenWhenReleasedUnlessItIsAnInput) {
  testsupport::ScratchDir dir("held_output");
  dir.write_file("fort.65", "an old file\n");
  std::ostringstream out;
  fortio::redirect_standard_units(nullptr, &out);
  fortio::hold_file_output();
  fortio::write_record(65, "first");
  fortio::rewind_unit(65);
  fortio::write_record(65, "again");
  fortio::write_record(65, "second");
  fortio::open_unit(66, "named.txt");
  fortio::write_record(66, "named");
  fortio::write(6, "A", " the report is not held");
  EXPECT_EQ(dir.read_file("fort.65"), "an old file\n");
  EXPECT_FALSE(std::filesystem::exists("named.txt"));
  EXPECT_EQ(out.str(), " the report is not held\n");
  EXPECT_TRUE(fortio::output_held("fort.65"));
  EXPECT_EQ(fortio::held_output_conflict(), (std::pair<std::string, std::string>{}));
  // Each held file once, in the order of its first record, whatever came after.
  EXPECT_EQ(fortio::held_file_names(), (std::vector<std::string>{"fort.65", "named.txt"}));
  fortio::release_held_output();
  EXPECT_EQ(dir.read_file("fort.65"), "again\nsecond\n");
  EXPECT_EQ(dir.read_file("named.txt"), "named\n");
  EXPECT_TRUE(fortio::held_file_names().empty());
  fortio::redirect_standard_units(nullptr, nullptr);

  // An input read while output is held, linked to a file written later.
  dir.write_file("structure.res", "the structure\n");
  std::filesystem::create_hard_link("structure.res", "fort.67");
  fortio::redirect_standard_units(nullptr, &out);
  fortio::hold_file_output();
  ASSERT_TRUE(fortio::open_old(68, "structure.res"));
  EXPECT_EQ(next(68), "the structure");
  fortio::write_record(67, "an output");
  EXPECT_EQ(fortio::held_output_conflict(), (std::pair<std::string, std::string>{"fort.67", "structure.res"}));
  fortio::discard_held_output();
  EXPECT_EQ(dir.read_file("fort.67"), "the structure\n");
  fortio::redirect_standard_units(nullptr, nullptr);
}

// The failures a run reports and goes on past: a line of a watched unit that begins with ERROR,
// and a number written as asterisks, with the file it went to.
TEST(Units, ErrorsAndAsterisksAreNotedForTheEndOfTheRun) {
  testsupport::ScratchDir dir("noted_failures");
  std::ostringstream out;
  fortio::redirect_standard_units(nullptr, &out);
  fortio::watch_for_errors(6);
  fortio::write(6, "A", " Warning - not an error");
  fortio::write(6, "A", " The title of an ERROR analysis");
  fortio::write(69, "A", " ERROR - on a unit nobody watches");
  EXPECT_FALSE(fortio::failure_noted());
  fortio::write(6, "A", "/ ERROR - VOLUME OF UNIT CELL IS ZERO/");
  EXPECT_TRUE(fortio::failure_noted());
  EXPECT_TRUE(fortio::overflowed_files().empty());
  fortio::write(70, "F6.2", 123.456);
  fortio::write(6, "F6.2,I3", 1.0, 7);
  EXPECT_TRUE(fortio::overflowed_files().empty()) << "numbers that fit";
  fortio::write(70, "F6.2", 1234.5);
  fortio::write(6, "I3", 1000);
  EXPECT_EQ(fortio::overflowed_files(), (std::vector<std::string>{"fort.70", "standard output"}));
  EXPECT_EQ(fortio::format("F6.2", 1234.5)[0], "******") << "an internal write notes nothing";
  EXPECT_EQ(fortio::overflowed_files().size(), 2u);
  fortio::redirect_standard_units(nullptr, nullptr);
  EXPECT_FALSE(fortio::failure_noted()) << "a new run starts with none";
  EXPECT_TRUE(fortio::overflowed_files().empty());
}

// Every path that writes asterisks charges them to the file they go to: a field the engine
// edits, and a field edited by hand with the single-field editors and written as text (its
// asterisks wait for the write that prints them). A widening field writes none and notes none.
TEST(Units, AsterisksEditedByHandAreChargedToTheWriteThatPrintsThem) {
  testsupport::ScratchDir dir("hand_edited_asterisks");
  std::ostringstream out;
  fortio::redirect_standard_units(nullptr, &out);
  fortio::write(71, "F6.2,I3", fortio::wide(123456.5), fortio::wide(1000));
  const std::string fits = fortio::edit_fixed(12.5, 6, 2, 0);
  fortio::write(72, "A", fits);
  EXPECT_TRUE(fortio::overflowed_files().empty()) << "widened and fitting fields";
  const std::string stars = fortio::edit_fixed(123456.5, 6, 2, 0);
  EXPECT_EQ(stars, "******");
  EXPECT_TRUE(fortio::overflowed_files().empty()) << "not written yet";
  fortio::write(73, "1X,A", stars);
  EXPECT_EQ(fortio::overflowed_files(), (std::vector<std::string>{"fort.73"}));
  fortio::write(74, "A", fits);
  EXPECT_EQ(fortio::overflowed_files().size(), 1u) << "charged once, to the write that printed it";
  const std::string integer = fortio::edit_integer(-1000, 4, 1);
  fortio::redirect_standard_units(nullptr, nullptr);
  fortio::write(75, "A", fits);
  EXPECT_TRUE(fortio::overflowed_files().empty()) << "a new run forgets a field of the old one: " << integer;
}

}  // namespace

namespace {

std::string text_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Two runs, each on a table of its own, in two directories: the first run's files are complete
// when it ends without a flush of its own, and nothing it opened or noted reaches the second,
// which writes its own files in its own directory.
TEST(RunUnitTables, NothingOfOneRunReachesTheNext) {
  testsupport::ScratchDir dir("run_tables");
  std::filesystem::create_directory("first");
  std::filesystem::create_directory("second");
  dir.write_file("second/crlf.txt", "line\r\n");
  std::ostringstream out;
  fortio::redirect_standard_units(nullptr, &out);
  fortio::UnitTable first_run, second_run;
  {
    std::filesystem::current_path("first");
    const fortio::UnitTableInUse units(first_run);
    fortio::write(12, "A", "summary of the first run");
    fortio::open_unit(40, "named.txt");
    fortio::write(40, "A", "named by the first run");
    fortio::drop_carriage_returns(true);
    fortio::set_failure_copy_unit(21);
    fortio::note_fatal_message_shown();
    fortio::watch_for_errors(6);
    fortio::note_failure();
    fortio::write(41, "I3", 1000);
    ASSERT_TRUE(fortio::failure_noted());
    ASSERT_EQ(fortio::overflowed_files(), (std::vector<std::string>{"fort.41"}));
  }
  EXPECT_EQ(text_of(std::filesystem::path(dir.path()) / "first/fort.12"), "summary of the first run\n");
  EXPECT_EQ(text_of(std::filesystem::path(dir.path()) / "first/named.txt"), "named by the first run\n");
  {
    std::filesystem::current_path(std::filesystem::path(dir.path()) / "second");
    const fortio::UnitTableInUse units(second_run);
    EXPECT_FALSE(fortio::failure_noted());
    EXPECT_TRUE(fortio::overflowed_files().empty());
    EXPECT_FALSE(fortio::fatal_message_was_shown());
    EXPECT_EQ(fortio::failure_copy_unit(), 0);
    EXPECT_EQ(fortio::unit_file_name(40), "fort.40");
    fortio::write(6, "A", " ERROR - not watched in this run");
    EXPECT_FALSE(fortio::failure_noted());
    ASSERT_TRUE(fortio::open_old(42, "crlf.txt"));
    EXPECT_EQ(next(42), "line\r") << "carriage returns are kept unless the run drops them";
    fortio::write(12, "A", "summary of the second run");
    fortio::write(40, "A", "unit 40 of the second run");
  }
  std::filesystem::current_path(dir.path());
  EXPECT_EQ(text_of("first/fort.12"), "summary of the first run\n");
  EXPECT_EQ(text_of("first/named.txt"), "named by the first run\n");
  EXPECT_EQ(text_of("second/fort.12"), "summary of the second run\n");
  EXPECT_EQ(text_of("second/fort.40"), "unit 40 of the second run\n");
  EXPECT_FALSE(std::filesystem::exists("second/named.txt"));
  fortio::redirect_standard_units(nullptr, nullptr);
}

// Two runs in one directory, the second removing the first run's result before it writes its own
// (as a program run clears the results of an earlier one): the file there is the second run's.
// The same table handed to the second run starts afresh as a new one does.
TEST(RunUnitTables, ASecondRunInOneDirectoryWritesTheFileItRemoved) {
  testsupport::ScratchDir dir("run_tables_one_directory");
  for (bool same_table : {false, true}) {
    SCOPED_TRACE(same_table ? "one table for both runs" : "a table per run");
    fortio::UnitTable first_run, second_run;
    {
      const fortio::UnitTableInUse units(first_run);
      fortio::write(12, "A", "first");
      fortio::note_failure();
    }
    {
      const fortio::UnitTableInUse units(same_table ? first_run : second_run);
      EXPECT_FALSE(fortio::failure_noted());
      std::filesystem::remove("fort.12");
      fortio::write(12, "A", "second");
    }
    EXPECT_EQ(dir.read_file("fort.12"), "second\n");
  }
}

// Outside a run the process's own table is in use, and it is in use again after a run, its units
// as they were: a file it had open goes on where it stood.
TEST(RunUnitTables, TheTableInUseBeforeARunIsInUseAfterIt) {
  testsupport::ScratchDir dir("run_tables_nested");
  std::filesystem::create_directory("run");
  fortio::write(60, "A", "outer 1");
  {
    fortio::UnitTable run;
    std::filesystem::current_path("run");
    const fortio::UnitTableInUse units(run);
    fortio::write(60, "A", "inner");
  }
  std::filesystem::current_path(dir.path());
  fortio::write(60, "A", "outer 2");
  fortio::flush_all();
  EXPECT_EQ(dir.read_file("fort.60"), "outer 1\nouter 2\n");
  EXPECT_EQ(dir.read_file("run/fort.60"), "inner\n");
}

}  // namespace
