// The one question order of a run in all four modes: an interactive run journals its answers,
// a batch run on that journal asks the same questions in fort.23 and takes the same answers; a
// default-answer run asks only what has no default and its journal replays in batch; with "#"
// the structure is read from standard input again from its first record.
#include <gtest/gtest.h>

#include "vestromal_fixture.hpp"
#include "support/vestromal_test_run.hpp"

namespace {

using namespace vtest;

const std::vector<std::string> kStageOrder = {"getshx", "inlat",  "orthog", "defsym", "run",    "shxtfd", "looprp",
                                              "comrep", "setwar", "getpun", "getax",  "shxtfd", "interf", "thbip"};

// The questions from the contact distance to the directive-file notice, as both modes ask them.
const std::vector<std::string> kLaterQuestions = {
    "Maximum required inter-molecular contact?",
    "Do you wish to insert any bond centre sites (Y/N) ?",
    " These are the possible bonds in your data set:",
    "    1  C_  C_",  // the closing 2X of the layout writes nothing at the record's end
    "    2  C_  H_",
    "    3  H_  H_",
    "",
    " Input the numbers of bonds you wish to have a mid point for, ending with a zero.",
    "Do you want to standardise bond lengths to hydrogen?",
    "Do you want to use [W]illiams, [F]IT or [C]ustom types?",
    "Do you want to foreshorten hydrogen bond lengths for Williams potential?",
    "Input zero for no symmetry subgroup or n to remove representation n",
    "KALMORT input file will be written to s.dmain",
};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(QuestionOrder, InteractiveJournalReplaysInBatch) {
  Workdir dir("replay");
  Outcome result = run_program("i\ns.res\n4.5\nY\n2\n0\ny\nw\nn\n0\n");
  ASSERT_EQ(result.status, 0) << result.out;
  const StageLog interactive = take_log();
  EXPECT_EQ(lines_of(result.out),
            concat({" TYPE I FOR INTERACTIVE MODE", "File name containing crystal structure ?",
                    " Interactive mode - filenames will be read in", "", " Used ", "cutoff",
                    " as file with standard bond lengths "},
                   kLaterQuestions));
  EXPECT_EQ(dir.lines("fort.22"),
            (std::vector<std::string>{"s.res", "cutoff", "  4.5000", "Y", "           2", "           0", "y", "w",
                                      "n", "           0"}));
  EXPECT_EQ(interactive.calls, kStageOrder);
  EXPECT_EQ(test_run().neigh_tables.midpnt(2), -1);
  EXPECT_EQ(test_run().neigh_tables.midpnt(1), 0);

  result = run_program("x\n");
  ASSERT_EQ(result.status, 0) << result.out;
  const StageLog batch = take_log();
  EXPECT_EQ(lines_of(result.out), std::vector<std::string>{" TYPE I FOR INTERACTIVE MODE"});
  EXPECT_EQ(dir.lines("fort.23"),
            concat({"File name containing crystal structure ?", " Non-interactive mode, commands read from file fort.22",
                    "File name with standard maximum covalent bond lengths ?"},
                   kLaterQuestions));
  // The same answers: the same stages with the same switches, the same marks and root name.
  EXPECT_EQ(batch.calls, interactive.calls);
  EXPECT_EQ(batch.looprp_switches, (std::vector<int>{-1, -1, 0, 0}));
  EXPECT_EQ(batch.looprp_switches, interactive.looprp_switches);
  EXPECT_EQ(batch.getpun_root, "s");
  EXPECT_EQ(batch.interf_name, "s.dmain");
  EXPECT_EQ(test_run().neigh_tables.midpnt(2), -1);
  // The batch run journals nothing: the command file is as the interactive run left it.
  EXPECT_EQ(dir.lines("fort.22").size(), 10u);
}

TEST(QuestionOrder, DefaultAnswerRunJournalsItsDefaultsAndReplays) {
  Workdir dir("defaults");
  Outcome result = run_program("d\ns.res\n");
  ASSERT_EQ(result.status, 0) << result.out;
  const StageLog defaults = take_log();
  EXPECT_EQ(lines_of(result.out),
            (std::vector<std::string>{" TYPE I FOR INTERACTIVE MODE", "File name containing crystal structure ?",
                                      " Default filenames will be used", "", " Used ", "cutoff",
                                      " as file with standard bond lengths ",
                                      "KALMORT input file will be written to s.dmain"}));
  EXPECT_EQ(dir.lines("fort.22"), (std::vector<std::string>{"s.res", "cutoff", "  4.0000", "N", "Y", "Y", "Y",
                                                            "           0"}));
  EXPECT_EQ(defaults.looprp_switches, (std::vector<int>{-1, -1, -1, 0}));
  EXPECT_TRUE(defaults.resymm.empty());

  result = run_program("\n");  // an empty first line selects batch mode
  ASSERT_EQ(result.status, 0) << result.out;
  const StageLog batch = take_log();
  EXPECT_EQ(batch.calls, defaults.calls);
  EXPECT_EQ(batch.looprp_switches, defaults.looprp_switches);
  const auto questions = dir.lines("fort.23");
  EXPECT_EQ(questions[3], "Maximum required inter-molecular contact?");
  EXPECT_EQ(questions[4], "Do you wish to insert any bond centre sites (Y/N) ?");
}

TEST(QuestionOrder, OwnBondTableIsPreferredToTheCommonOne) {
  Workdir dir("own_cutoff");
  dir.write_file("s.cutoff", "C_ C_ 1.5\n");
  Outcome result = run_program("d\ns.res\n");
  ASSERT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(lines_of(result.out)[5], "s.cutoff");
  EXPECT_EQ(dir.lines("fort.22")[1], "s.cutoff");
  EXPECT_EQ(test_run().neigh_tables.nbond, 1);
  EXPECT_DOUBLE_EQ(test_run().neigh_tables.dbond(1), 0.15);  // 1.5 Å in units of c = 10 Å
}

TEST(QuestionOrder, HashModeReadsTheStructureFromARewoundStandardInput) {
  Workdir dir("hash");
  dir.write_file("fort.22", "s.res\ncutoff\n  4.0000\nN\nY\nY\nY\n           0\n");
  stage_log().structure_records = 3;
  Outcome result = run_program("#FDAT header\nsecond record\nthird record\n");
  ASSERT_EQ(result.status, 0) << result.out;
  const StageLog l = take_log();
  EXPECT_EQ(l.calls.front(), "getcsd");
  EXPECT_EQ(l.structure, (std::vector<std::string>{"#FDAT header", "second record", "third record"}));
  EXPECT_EQ(l.shxtfd_format, 1);
  EXPECT_EQ(dir.lines("fort.23")[0], "File name containing crystal structure ?");
}

TEST(QuestionOrder, PlainBatchModeReadsTheStructureFileOnUnitFive) {
  Workdir dir("batch_unit5");
  dir.write_file("fort.22", "s.res\ncutoff\n4\nn\nn\nf\nN\n0\n");
  stage_log().structure_records = 2;
  Outcome result = run_program("batch\nthis line is not read\n");
  ASSERT_EQ(result.status, 0) << result.out;
  const StageLog l = take_log();
  EXPECT_EQ(l.calls.front(), "getshx");
  EXPECT_EQ(l.structure, (std::vector<std::string>{"TITL small", "CELL 0.7 10 10 10 90 90 90"}));
  EXPECT_EQ(l.looprp_switches, (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(l.shxtfd_format, 2);
}

TEST(QuestionOrder, FdatFileByNameIsChosenByItsFirstCharacter) {
  Workdir dir("fdat_by_name");
  dir.write_file("x.fdat", "#REFCODE header\n");
  Outcome result = run_program("d\nx.fdat\n");
  ASSERT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(take_log().calls.front(), "getcsd");
  EXPECT_EQ(dir.lines("fort.22")[0], "x.fdat");
}

TEST(QuestionOrder, CarriageReturnsOfAnotherSystemAreDropped) {
  Workdir dir("crlf");
  dir.write_file("fort.22", "s.res\r\ncutoff\r\n4.0\r\nN\r\ny\r\nf\r\nY\r\n0\r\n");
  dir.write_file("cutoff", "C_ C_ 1.60\r\n");
  Outcome result = run_program("x\r\n");
  ASSERT_EQ(result.status, 0) << result.out;
  const StageLog l = take_log();
  EXPECT_EQ(l.looprp_switches, (std::vector<int>{-1, 0, -1, 0}));
  EXPECT_EQ(l.interf_name, "s.dmain");
  EXPECT_DOUBLE_EQ(test_run().neigh_tables.dbond(1), 0.16);
}

TEST(QuestionOrder, ExistingDirectiveFileIsAnnouncedAndKeptUntilWritten) {
  Workdir dir("overwrite");
  dir.write_file("s.dmain", "old directives\n");
  Outcome result = run_program("d\ns.res\n");
  ASSERT_EQ(result.status, 0) << result.out;
  const auto out = lines_of(result.out);
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(out[out.size() - 3], "KALMORT input file will be written to s.dmain");
  // Whether the file there is kept, and as what, is known only at the end: the line promises
  // nothing that may not happen (an unchanged file is not kept, a .old there already moves the
  // copy to .old.2).
  EXPECT_EQ(out[out.size() - 2], "A file of that name is there: should this run's directives differ from it, it will be kept under the");
  EXPECT_EQ(out.back(), "first free name of s.dmain.old, s.dmain.old.2, ... (the closing lines say which)");
  // The directive writer is a stub here and writes nothing, so nothing replaced the old file.
  EXPECT_EQ(dir.read_file("s.dmain"), "old directives\n");
}

}  // namespace
