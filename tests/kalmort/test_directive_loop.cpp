// The directive loop: recognition of directive words, the ignore and remove lists, unknown
// lines, lines without words, order checks, STOP and the end of the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "input/directive_table.hpp"
#include "input/input_blocks.hpp"
#include "program/directive_loop.hpp"
#include "run_settings/run_control.hpp"
#include "interface_file_fixture.hpp"
#include "support/kalmort_run.hpp"

namespace {

using testsupport::run_directives;

// Header printed before every echoed unidentified line. The echo itself follows on its own line
// with one leading blank. The tests count occurrences of this exact string to learn how many lines
// were reported as unidentified.
const std::string kUnidentified =
    " ERROR - Unidentified directive found in input data. the input line is as follows.";

// directive_index takes a four-character word and returns its table entry, or 0 when nothing
// matches. The match is case-sensitive and blanks count: "stop" and "Pote" give 0, "END " with its
// trailing blank gives 0, and four blanks give 0.
TEST(DirectiveTable, LastFourCharactersOfTheFirstWordAreCompared) {
  struct Case {
    const char* word;
    // Expected table entry; 0 means the word is not a directive.
    int entry;
  } cases[] = {{"TITL", 1}, {"NRIG", 62}, {"STOP", 17}, {"POTE", 14}, {"VOID", 61},
               {"stop", 0}, {"Pote", 0},  {"END ", 0},  {"    ", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(kalmort::directive_index(c.word), c.entry) << c.word;
  }
}

// Each line is fed with a STOP line after it, so every case ends normally with status 0. Ignored
// directives print a notice and leave input_error false. Removed ones print an ERROR and set it.
// DIME, REST and NRIG print nothing. Anything else is echoed as unidentified.
TEST(DirectiveLoop, EachClassOfDirectiveReportsAsItShould) {
  struct Case {
    std::string line;
    std::string output;  // printed before the STOP line
    bool error_flag;
  } cases[] = {
      {"TEMP 300", "\n Directive TEMP is not appropriate to KALMORT use and will be ignored.\n\n", false},
      {"RANGES", "\n Directive RANG is not appropriate to KALMORT use and will be ignored.\n\n", false},
      {"REGI", "\n ERROR - Directive REGI is not appropriate to KALMORT use and should be removed.\n\n", true},
      {"STDC 1", "\n ERROR - Directive STDC is not appropriate to KALMORT use and should be removed.\n\n", true},
      {"DIME 5 5", "", false},
      {"REST", "", false},
      {"NRIG", "", false},
      {"Foo bar", kUnidentified + "\n Foo bar\n", true},
      {"END", kUnidentified + "\n END\n", true},
      {"Pote", kUnidentified + "\n Pote\n", true},
      {"   stop  ", kUnidentified + "\n    stop\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // In the "   stop  " case the echo keeps the leading blanks and drops the trailing ones, after
    // the echo's own blank. So "   stop  " prints as "    stop".
    auto run = run_directives(c.line + "\nSTOP\n");
    const std::string stop_line = " STOP directive encountered. execution terminating.\n";
    // Asserting the length first makes a short output fail here, rather than comparing a shorter
    // prefix below.
    ASSERT_GE(run.output.size(), c.output.size() + stop_line.size());
    // Only the prefix up to the STOP line is compared, because STOP goes on to print the timing
    // table.
    EXPECT_EQ(run.output.substr(0, c.output.size() + stop_line.size()), c.output + stop_line);
    // The flag is read from the shared settings after the run, so it reflects this case's run
    // alone.
    EXPECT_EQ(shared::ltrue(testsupport::settings().directive_state.input_error), c.error_flag);
    EXPECT_EQ(run.status, 0);
  }
}

// POTENTIALS dispatches as POTE and LATTICE as LATT. LATT then takes the three vector lines after
// it, and ENDS closes the POTE section, so the run reaches STOP without error.
TEST(DirectiveLoop, LongerWordsDispatchOnTheirFirstFourCharacters) {
  auto run = run_directives("POTENTIALS\nENDS\nLATTICE\n1. 0 0\n0 1. 0\n0 0 1.\nSTOP\n");
  EXPECT_TRUE(shared::ltrue(testsupport::settings().directive_state.pote_given));
  EXPECT_TRUE(shared::ltrue(testsupport::settings().directive_state.latt_given));
  EXPECT_FALSE(shared::ltrue(testsupport::settings().directive_state.input_error));
}

// The lines after DEFE up to ENDSECTION are skipped without being dispatched. BASI therefore never
// sets basi_given, and REGI never raises the removal error.
TEST(DirectiveLoop, DefeSkipsItsSectionWithoutDispatching) {
  auto run = run_directives("DEFE\nBASI junk\nREGI\n\nENDSECTION\nSTOP\n");
  // The whole output is compared: the DEFE notice, the STOP line, then everything from the timing
  // table on. Nothing may appear between them.
  EXPECT_EQ(run.output,
            "\n Directive DEFE is not appropriate to KALMORT use and will be ignored.\n\n"
            " STOP directive encountered. execution terminating.\n" +
                run.output.substr(run.output.find("\nTiming information")));
  EXPECT_FALSE(shared::ltrue(testsupport::settings().directive_state.input_error));
  EXPECT_FALSE(shared::ltrue(testsupport::settings().directive_state.basi_given));
}

TEST(DirectiveLoop, LongUnidentifiedLineIsEchoedOverTwoRecords) {
  // The line is 4 + 86 + 1 = 91 characters. The echo splits it at column 80, so the second record
  // carries columns 81 to 91, that is "yyyyyyyyyyZ" (10 y and Z).
  const std::string line = "XXXX" + std::string(86, 'y') + "Z";  // last non-blank in column 91
  auto run = run_directives(line + "\nSTOP\n");
  auto lines = run.lines();
  // Five lines are expected: header, first 80 columns, header again, the remaining 11 columns,
  // then the STOP line.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], kUnidentified);
  EXPECT_EQ(lines[1], " " + line.substr(0, 80));
  EXPECT_EQ(lines[2], kUnidentified);
  EXPECT_EQ(lines[3], " " + line.substr(80));
  EXPECT_EQ(lines[4], " STOP directive encountered. execution terminating.");
}

// A line without words is skipped wherever it stands: before the first directive (a directive
// file that starts with an empty line, or with blanks), between directives and in any number.
// It is no error, prints nothing and never repeats the directive before it.
TEST(DirectiveLoop, LinesWithoutWordsAreSkippedWhereverTheyStand) {
  const std::string removed = "\n ERROR - Directive REGI is not appropriate to KALMORT use and should be removed.\n\n";
  const std::string ignored = "\n Directive TEMP is not appropriate to KALMORT use and will be ignored.\n\n";
  // Each case is named rather than keyed by its text, since several texts are only newlines and
  // blanks.
  struct Case {
    const char* name;
    std::string text;
    std::string output;  // printed before the STOP line
    bool error_flag;
  } cases[] = {
      {"an empty first line", "\nSTOP\n", "", false},
      {"a first line of blanks", "     \nSTOP\n", "", false},
      {"empty lines before a directive", "\n\n\nTEMP 300\nSTOP\n", ignored, false},
      {"empty lines between directives", "TEMP 300\n\n   \nSTOP\n", ignored, false},
      {"after a refused directive", "REGI\n\n   \nSTOP\n", removed, true},
      {"a hundred and fifty of them", std::string(150, '\n') + "TEMP 300\n" + std::string(150, '\n') + "STOP\n",
       ignored, false},
  };
  const std::string stop_line = " STOP directive encountered. execution terminating.\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The 150-line case shows that lines without words are not counted toward the hundred
    // unidentified lines that stop a run.
    auto run = run_directives(c.text);
    EXPECT_EQ(run.status, 0);
    ASSERT_GE(run.output.size(), c.output.size() + stop_line.size()) << run.output;
    EXPECT_EQ(run.output.substr(0, c.output.size() + stop_line.size()), c.output + stop_line);
    // Blank lines after REGI leave its error flag set, and the flag is set only in that case.
    EXPECT_EQ(shared::ltrue(testsupport::settings().directive_state.input_error), c.error_flag);
  }
}

// A hundred lines that are no directive say the input is no directive file: the run stops
// there rather than echo line after line of it. Fewer, among directives and lines without
// words (which are no unidentified lines), are each reported and the run reads on.
TEST(DirectiveLoop, AHundredUnidentifiedLinesStopTheRun) {
  // The message that ends the run once the hundredth unidentified line has been echoed.
  const std::string stop = "\n ERROR - READ 100 UNIDENTIFIED LINES: the input is not a directive file. Stopping...\n\n";
  // lines_of builds n lines "junk1 1 2" to "junkn 1 2", each followed by the given text. For
  // example, lines_of(2, "DIME\n\n") gives "junk1 1 2\nDIME\n\njunk2 1 2\nDIME\n\n".
  auto lines_of = [](int n, const std::string& between) {
    std::string text;
    for (int k = 1; k <= n; ++k) text += "junk" + std::to_string(k) + " 1 2\n" + between;
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    int unidentified;  // lines echoed as unidentified
    bool stopped;
  } cases[] = {
      {"ninety-nine", lines_of(99, "") + "STOP\n", 99, false},
      {"ninety-nine among directives and blank lines", lines_of(99, "\n   \nTEMP 300\n") + "STOP\n", 99, false},
      {"a hundred", lines_of(100, "") + "STOP\n", 100, true},
      {"a hundred, then more", lines_of(250, "") + "STOP\n", 100, true},
      {"a hundred among directives", lines_of(100, "DIME\n\n") + "STOP\n", 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = run_directives(c.text);
    std::size_t echoed = 0;
    // Each search resumes one character past the last match, so every header is counted once.
    for (auto at = run.output.find(kUnidentified); at != std::string::npos; at = run.output.find(kUnidentified, at + 1)) {
      ++echoed;
    }
    EXPECT_EQ(echoed, static_cast<std::size_t>(c.unidentified));
    // Every case holds at least 99 unidentified lines, so the error flag is set whether or not the
    // run stopped.
    EXPECT_TRUE(shared::ltrue(testsupport::settings().directive_state.input_error));
    EXPECT_EQ(run.stopped, c.stopped);
    // Status 1 goes with a stopped run, and 0 with one that reached STOP.
    EXPECT_EQ(run.status, c.stopped ? 1 : 0);
    if (c.stopped) {
      ASSERT_GE(run.output.size(), stop.size());
      // With 250 junk lines the count is still 100. The run stops right after echoing junk100 and
      // reads none of the lines after it.
      EXPECT_EQ(run.output.substr(run.output.size() - stop.size()), stop) << "the last line read is the 100th";
      EXPECT_NE(run.output.find("\n junk100 1 2\n"), std::string::npos);
    } else {
      // Below the limit the run reads on to STOP and never prints the limit message.
      EXPECT_NE(run.output.find(" STOP directive encountered."), std::string::npos);
      EXPECT_EQ(run.output.find("UNIDENTIFIED LINES"), std::string::npos);
    }
  }
}

// BASI comes first here, before any LATT. The two order errors are the first two output lines, in
// this order. The section is still read, so basi_given is set despite the errors.
TEST(DirectiveLoop, OrderChecksOfTheSectionDirectives) {
  auto run = run_directives("BASI\nNA  1. 1. 1.\nLEVEL 0\n1.\nENDS\nSTOP\n");
  auto lines = run.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], " ERROR - lattice vectors not defined before crystal basis.");
  EXPECT_EQ(lines[1], " ERROR - maximum core-shell separation not specified before basis vectors.");
  EXPECT_TRUE(shared::ltrue(testsupport::settings().directive_state.input_error));
  EXPECT_TRUE(shared::ltrue(testsupport::settings().directive_state.basi_given));

  // A fresh run reuses the result variable. The POLZ section comes before any BASI section, which
  // is its own order error.
  run = run_directives("POLZ\nENDS\nSTOP\n");
  EXPECT_EQ(run.lines()[0], " ERROR - polarizability section defined before BASI atom atom input section.");
  EXPECT_TRUE(shared::ltrue(testsupport::settings().directive_state.input_error));
}

TEST(DirectiveLoop, SymmetryFilesAnnounceThemselves) {
  testsupport::ScratchDir dir("announce");
  // fort.20 holds two copies of the fixture structure, so two structures are reported in turn.
  dir.write_file("fort.20", ifixture::p1_file() + ifixture::p1_file());
  auto run = run_directives("SYMM\nFDAT\nSTOP\n");
  auto lines = run.lines();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[1], " Symmetry Adapted");
  const auto fdat = std::find(lines.begin(), lines.end(), " Fdat format file read in");
  EXPECT_NE(fdat, lines.end());
  // The line two above the Fdat notice is empty; the test finds that notice by searching rather
  // than by a fixed index.
  EXPECT_EQ(*(fdat - 2), "");  // after the first structure's report
  EXPECT_TRUE(shared::ltrue(testsupport::settings().directive_state.symm_or_fdat));
}

TEST(DirectiveLoop, StopPrintsTheTimingTableAndReadsNoFurther) {
  // REGI follows STOP and is never read, so it raises no error. The loop returns instead of
  // stopping the run.
  auto run = run_directives("STOP\nREGI\n");
  EXPECT_FALSE(run.stopped);  // the loop returned
  EXPECT_FALSE(shared::ltrue(testsupport::settings().directive_state.input_error));
  auto lines = run.lines();
  // Exactly 18 lines, which fixes where each row of the table stands.
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[2], "Timing information");
  EXPECT_EQ(lines[4], "Program segment                              Time taken (CPU seconds)");
  const char* labels[9] = {"Time to set things up", "Reciprocal space part of Ewald sum",
                           "Real space part of Ewald sum", "Short range potential calculation",
                           "Energy calculation", "First derivative chain rule",
                           "Second derivative chain rule", "All other program sections",
                           "Total run time"};
  const int rows[9] = {6, 7, 8, 9, 13, 14, 15, 16, 17};
  for (int k = 0; k < 9; ++k) {
    const std::string& row = lines[static_cast<std::size_t>(rows[k])];
    // Each row is 61 characters: a 40-column label filled out with dots, then 21 columns of time.
    ASSERT_EQ(row.size(), 61u);
    std::string label = labels[k];
    // For example, "Total run time" is 14 characters, so it is followed by 26 dots.
    EXPECT_EQ(row.substr(0, 40), label + std::string(40 - label.size(), '.'));
  }
  EXPECT_EQ(lines[11], "Higher multipole energy calculation");
  // Nothing was timed, so the other sections took the whole run.
  EXPECT_EQ(lines[16].substr(40), lines[17].substr(40));
}

TEST(DirectiveLoop, EndOfFileWithoutStopFails) {
  // The file ends after a directive read in full and has no STOP line. The run stops with status
  // 1, and this message is the whole output.
  auto run = run_directives("DIME\n");
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output,
            "\n ERROR - the directive file (standard input) ended after line       1 before its STOP line;\n"
            " the last directive was DIME on line       1, read in full: end the file with a line STOP\n\n");
}

// The two messages of a directive file cut short: inside a directive's section, or after a
// directive read in full (I8 line numbers).
std::string ended_inside(int last, const std::string& word, int begun, const std::string& closer) {
  // 400 bytes hold the message with its short word, closer and two 8-column numbers. snprintf
  // truncates anything longer.
  char text[400];
  std::snprintf(text, sizeof text,
                "\n ERROR - the directive file (standard input) ended after line%8d before its STOP line,\n"
                " inside the %s section begun on line%8d: complete the section with %s and end the file with a line"
                " STOP\n\n",
                last, word.c_str(), begun, closer.c_str());
  return text;
}

// The message for a file cut after a completed directive names the line on which that directive
// began.
std::string ended_after(int last, const std::string& word, int line) {
  char text[400];
  std::snprintf(text, sizeof text,
                "\n ERROR - the directive file (standard input) ended after line%8d before its STOP line;\n"
                " the last directive was %s on line%8d, read in full: end the file with a line STOP\n\n",
                last, word.c_str(), line);
  return text;
}

// The relaxation example cut after every one of its lines before STOP: each cut says where the
// file ended and in or after which directive, by the line numbers of the file (worked out by hand
// from its layout below), and ends the run with status 1 and that message last.
TEST(DirectiveLoop, AFileCutShortSaysWhereAtEveryLine) {
  // 29 lines, numbered in the comments as the message counts them. Each cut runs the first `last`
  // lines of the file.
  const std::vector<std::string> file = {
      "TITL",                                   //  1
      "Rock salt cut short",                    //  2
      "ENDS",                                   //  3
      "CUTO 5.64 2.0",                          //  4
      "LATT",                                   //  5
      " 0.0 0.5 0.5",                           //  6
      " 0.5 0.0 0.5",                           //  7
      " 0.5 0.5 0.0",                           //  8
      "BASI",                                   //  9
      "NA_core             0.000000    0.000000    0.000000",  // 10
      "LEVEL 0",                                // 11
      " 1.0",                                   // 12
      "CL_core             0.500000    0.000000    0.000000",  // 13
      "LEVEL 0",                                // 14
      "-1.0",                                   // 15
      "ENDS",                                   // 16
      "ZVAL 1",                                 // 17
      "POTE",                                   // 18
      "SPEC",                                   // 19
      "NA 0.0 22.99",                           // 20
      "CL 0.0 35.453",                          // 21
      "ENDS",                                   // 22
      "BUCK NA_c CL_c",                         // 23
      " 1254.0 0.3078 0.0 11.28",               // 24
      "ENDS",                                   // 25
      "ENDS",                                   // 26
      "STAR VARN",                              // 27
      "MAXI 0",                                 // 28
      "STAR",                                   // 29
  };
  testsupport::ScratchDir dir("cut_short");  // the calculation of the last cut writes its files here
  const std::string ends = "its ENDS line";
  const std::string vectors = "its three lattice-vector lines";
  const std::string block = "the line STAR that ends its settings block";
  for (int last = 1; last <= static_cast<int>(file.size()); ++last) {
    std::string expected;
    // Sections closed by ENDS (TITL, BASI, POTE) stay open up to their ENDS. LATT stays open until
    // its third vector line. The STAR block stays open until the second STAR. One-line directives
    // such as CUTO and ZVAL end where they stand. For example, last = 6 gives ended_inside(6,
    // "LATT", 5, vectors), and last = 8 gives ended_after(8, "LATT", 5).
    if (last <= 2) expected = ended_inside(last, "TITL", 1, ends);
    else if (last == 3) expected = ended_after(last, "TITL", 1);
    else if (last == 4) expected = ended_after(last, "CUTO", 4);
    else if (last <= 7) expected = ended_inside(last, "LATT", 5, vectors);
    else if (last == 8) expected = ended_after(last, "LATT", 5);
    else if (last <= 15) expected = ended_inside(last, "BASI", 9, ends);
    else if (last == 16) expected = ended_after(last, "BASI", 9);
    else if (last == 17) expected = ended_after(last, "ZVAL", 17);
    else if (last <= 25) expected = ended_inside(last, "POTE", 18, ends);
    else if (last == 26) expected = ended_after(last, "POTE", 18);
    else if (last <= 28) expected = ended_inside(last, "STAR", 27, block);
    else expected = ended_after(last, "STAR", 27);
    std::string text;
    // Every kept line, including the last, ends with a newline, so the cut never falls inside a
    // line.
    for (int k = 0; k < last; ++k) text += file[static_cast<std::size_t>(k)] + "\n";
    SCOPED_TRACE(text);
    auto run = run_directives(text);
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.status, 1);
    ASSERT_GE(run.output.size(), expected.size()) << run.output;
    // The message must be the last text of the output, whatever the earlier directives printed.
    EXPECT_EQ(run.output.substr(run.output.size() - expected.size()), expected) << run.output;
  }
}

// The POTE section read from fort.13 (PT13) that ends before its final ENDS names that file.
TEST(DirectiveLoop, APotentialFileCutShortNamesItself) {
  testsupport::ScratchDir dir("pote_file_cut");
  dir.write_file("fort.13", "SPEC\nNA 0.0 22.99\nENDS\nBUCK NA_c NA_c\n 1.0 0.3 0.0 4.0\n");
  // The structure is complete and PT13 comes before POTE, so POTE is read from fort.13. The
  // message names that file and its line, not standard input.
  auto run = run_directives("CUTO 5.64 2.0\nLATT\n 0.0 0.5 0.5\n 0.5 0.0 0.5\n 0.5 0.5 0.0\nBASI\n"
                            "NA_core             0.000000    0.000000    0.000000\nLEVEL 0\n 0.0\nENDS\nPT13\nPOTE\nSTOP\n");
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("\n ERROR - the potential file fort.13 (PT13) ended after line       5 before the final ENDS"
                            " of its POTE section:\n end each potential block and the section with an ENDS line\n"),
            std::string::npos)
      << run.output;
}

// Standard input without a single word (empty, or blank lines only) is no directive file: the
// run says how the program is run. Once a directive has been read, the end of the file is the
// end of a directive file without STOP, whatever blank lines precede it.
TEST(DirectiveLoop, InputWithoutAWordShowsHowToRun) {
  const std::string how = ": KALMORT reads its directive file on standard input\n"
                          " and writes its report on standard output:  kalmort < file.dmain > file.out\n";
  const std::string end =
      "\n ERROR - the directive file (standard input) ended after line       5 before its STOP line;\n"
      " the last directive was DIME on line       3, read in full: end the file with a line STOP\n\n";
  struct Case {
    const char* name;
    std::string text;
    std::string output;
  } cases[] = {
      {"empty", "", " ERROR - standard input is empty" + how},
      {"one empty line", "\n", " ERROR - standard input is blank" + how},
      {"blanks, tabs and carriage returns", "   \n\n\t\t\n \r\n", " ERROR - standard input is blank" + how},
      {"a directive after blank lines", "\n\nDIME\n\n\n", end},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is compared whole: the usage text or the end-of-file message is the only output,
    // and the status is 1.
    auto run = run_directives(c.text);
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, c.output);
  }
}

}  // namespace
