// Every message of the start-up, dialogue and structure step on a failing input, byte for byte,
// and the exit status 1 of each such run.
#include <gtest/gtest.h>

#include <cstdio>

#include "vestromal_fixture.hpp"

namespace {

using namespace vtest;

struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // written into the directory
  std::vector<std::string> removed;                         // removed from the directory
  std::string stdin_text;
  std::string where;                                        // "" standard output, else a file
  std::vector<std::string> tail;                            // the last lines written there
};

TEST(FailingInputs, MessagesAndExitStatus) {
  const std::string interactive = "i\ns.res\n";
  const Case cases[] = {
      {"no file name", {}, {}, "i\n\n", "", {"", " Error - no input file name given", ""}},
      {"blank first character", {}, {}, "i\n s.res\n", "", {"", " Error - no input file name given", ""}},
      {"structure file missing", {}, {}, "i\nnosuch.res\n", "", {"", " Error - input file", "nosuch.res",
                                                                  " does not exist", ""}},
      {"structure file empty", {{"e.res", ""}}, {}, "i\ne.res\n", "",
       {"", " Error - unable to read file e.res : end of file after 0 records", ""}},
      {"no default bond table", {}, {"cutoff"}, "d\ns.res\n", "",
       {" Error - file name with standard bond lengths must be", "s.cutoff", " or", "cutoff", ""}},
      {"bond table missing", {}, {"cutoff"}, interactive + "missing.cut\n", "",
       {"File name with standard maximum covalent bond lengths ?", " Error - input file for standard bond lengths",
        "missing.cut", " does not exist"}},
      {"batch bond table missing", {{"fort.22", "s.res\nmissing.cut\n"}}, {}, "x\n", "fort.23",
       {"File name with standard maximum covalent bond lengths ?", " Error - input file for standard bond lengths",
        "missing.cut", " does not exist"}},
      {"standard input empty", {}, {}, "", "", {" TYPE I FOR INTERACTIVE MODE", "",
                                                " Error - unable to read file standard input : end of file", ""}},
      {"standard input ends at the contact distance", {}, {}, interactive, "",
       {"Maximum required inter-molecular contact?", "",
        " Error - unable to read file standard input : end of file", ""}},
      {"command file missing", {}, {}, "x\n", "", {"", " Error - unable to read file fort.22 : the file cannot be opened", ""}},
      {"command file ends at the contact distance", {{"fort.22", "s.res\ncutoff\n"}}, {}, "x\n", "",
       {"", " Error - unable to read file fort.22 : end of file", ""}},
      {"command file ends at a character answer", {{"fort.22", "s.res\ncutoff\n4.0\n"}}, {}, "x\n", "",
       {"", " Error - unable to read file fort.22 : end of file", ""}},
      {"command file ends at the subgroup number", {{"fort.22", "s.res\ncutoff\n4.0\nN\nY\nY\nY\n\n"}}, {}, "x\n", "",
       {"", " Error - unable to read file fort.22 : end of file", ""}},
      {"integer answer not a number", {}, {}, interactive + "4\nN\ny\nw\ny\nabc\n", "",
       {"Input zero for no symmetry subgroup or n to remove representation n", "",
        " Error - unable to read file standard input : Bad integer for item 1 in list input", ""}},
      {"bond-centre number not a number", {}, {}, interactive + "4\nY\n1.5\n", "",
       {"", " Error - unable to read file standard input : Bad integer for item 1 in list input", ""}},
      {"contact distance not a number", {}, {}, interactive + "x12\n", "fort.21",
       {"", " Error - Invalid format for F variable. Read:  12.00000000", ""}},
      {"bond length not a number", {{"cutoff", "C C 1.6\nC H abc\n"}}, {}, "d\ns.res\n", "fort.21",
       {"", " Error - Invalid format for F variable. Read:   0.00000000", ""}},
      {"finish instead of another custom file name", {}, {}, interactive + "4\nN\ny\nc\nnope\nx\nf\n", "",
       {"File name for custom file", "This file does not exist", "Do you want to finish or try again (f/r)?",
        "Do you want to finish or try again (f/r)?"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir dir("failing");
    for (const auto& [file, text] : c.files) dir.write_file(file, text);
    for (const auto& file : c.removed) std::remove(file.c_str());
    Outcome result = run_program(c.stdin_text);
    EXPECT_EQ(result.status, 1);
    const auto lines = c.where.empty() ? lines_of(result.out) : dir.lines(c.where);
    ASSERT_GE(lines.size(), c.tail.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(c.tail.size()), lines.end()), c.tail);
    // No run that failed reached the directive file.
    EXPECT_FALSE(fortio::file_exists("s.dmain"));
  }
}

TEST(FailingInputs, RejectedCustomNamesAndAnswersAreNotJournalled) {
  Workdir dir("failing_journal");
  Outcome result = run_program("i\ns.res\n4\nN\ny\nc\nnope\nf\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(dir.lines("fort.22"),
            (std::vector<std::string>{"s.res", "cutoff", "  4.0000", "N", "y", "c"}));
}

}  // namespace
