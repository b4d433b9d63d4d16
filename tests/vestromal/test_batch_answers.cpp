// tests/vestromal/test_batch_answers.cpp — VESTROMAL in batch mode, its answers read from
// fort.22, run as a user runs it: a refused answer is named on standard error when the run fails
// on what follows from it, a failed run leaves no directive file or fort.20 behind, and the
// structure file's name is read however it is indented and however long it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/process_run.hpp"
#include "vestromal_process.hpp"

namespace {

namespace fs = std::filesystem;

// The rock-salt set of tests/data/structures: its fort.22 answers, in order, the structure file
// (line 1), the bond-length table, the contact distance, no bond-centre sites (line 4), three
// Y answers (standardise at line 5, types, foreshorten), subgroup 0, the multipole file (lines 9
// and 10: Y, rocksalt.dma), the definition file (Y, rocksalt.mols), no paste file, and the
// potential file (lines 14 and 15: Y, rocksalt.pote).
const std::vector<std::string> kRockSaltFiles = {"rocksalt.res", "rocksalt.cutoff", "rocksalt.dma", "rocksalt.mols",
                                                 "rocksalt.pote"};

std::vector<std::string> rock_salt_answers() {
  std::istringstream in(vprocess::structure_file("rocksalt.fort22"));
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

struct BatchRun {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
  fs::path dir;
  std::string file(const std::string& name) const {
    std::ifstream in(dir / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// VESTROMAL in `dir` with `mode` on standard input, standard error kept apart.
BatchRun run_vestromal(const fs::path& dir, const std::string& mode) {
  std::ofstream(dir / "mode.txt") << mode;
  BatchRun r;
  r.dir = dir;
  r.status = testsupport::run_in(dir, VESTROMAL_BIN, "mode.txt", r.out, dir / "stderr.txt");
  r.err = r.file("stderr.txt");
  return r;
}

// A batch run in a fresh directory holding the rock-salt set and these answers as fort.22.
BatchRun rock_salt_batch_run(const std::string& name, const std::vector<std::string>& answers) {
  const fs::path dir = vprocess::directory_with(name, kRockSaltFiles);
  std::ofstream(dir / "fort.22") << joined(answers);
  return run_vestromal(dir, "x\n");
}

// A line of fort.22 damaged, the run left to fail on what follows from it. Standard error, which
// shows the message the run stopped on, names the refused answer with its question and the
// reason; the listing holds the same; fort.23 keeps the dialogue as it was.
TEST(BatchAnswers, TheRefusedAnswerIsNamedWithTheFailureItLeadsTo) {
  struct Case {
    const char* name;
    int line;                // the damaged line of fort.22
    const char* answer;      // what it holds now
    const char* failure;     // the message the run stops on
    const char* question;
    const char* reason;
  } cases[] = {
      // The name is refused, the f/r question takes the next lines, and fort.22 runs out.
      {"multipole file name", 10, "rocksalt.dmx", " Error - unable to read file fort.22 : end of file",
       "File name for dma file", "This file does not exist"},
      // A letter the standardise question does not take: every later answer moves up one
      // question, and "Y" reaches the subgroup number.
      {"standardise answer", 5, "Q", " Error - unable to read file fort.22 : Bad integer for item 1 in list input, on line 10",
       "Do you want to standardise bond lengths to hydrogen?", "Answer must be (Y/N)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> answers = rock_salt_answers();
    answers[static_cast<std::size_t>(c.line - 1)] = c.answer;
    const BatchRun r = rock_salt_batch_run("batch_refused_" + std::to_string(c.line), answers);
    const fs::path& dir = r.dir;
    EXPECT_EQ(r.status, 1);
    const std::string cause = " The cause: line " + std::to_string(c.line) +
                              " of fort.22 was refused, and the questions after it took the lines that followed.\n"
                              "   question: " + c.question + "\n"
                              "   answer:   " + c.answer + "\n"
                              "   refused:  " + c.reason + "\n";
    EXPECT_EQ(r.err.rfind(std::string(c.failure) + "\n" + cause, 0), 0u) << r.err;
    EXPECT_NE(r.out.find(cause), std::string::npos) << r.out;
    EXPECT_NE(r.file("fort.21").find(std::string(c.failure) + "\n\n\n" + cause), std::string::npos);
    EXPECT_NE(r.file("fort.23").find(std::string(c.reason) + "\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "rocksalt.dmain"));
    EXPECT_FALSE(fs::exists(dir / "fort.20"));
    fs::remove_all(dir);
  }
}

// The same answers, undamaged, run to the end: nothing refused, nothing of the kind said.
TEST(BatchAnswers, AnswersThatFitSayNothingOfARefusal) {
  const BatchRun r = rock_salt_batch_run("batch_fitting", rock_salt_answers());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.find("The cause"), std::string::npos);
  EXPECT_EQ(r.file("fort.21").find("The cause"), std::string::npos);
  EXPECT_NE(r.file("rocksalt.dmain").find("\nSTOP\n"), std::string::npos);
  fs::remove_all(r.dir);
}

// A potential file that does not exist, then "f": the run ends when the directive file is half
// written. In batch mode the screen and standard error say which line finished it and why; in
// either mode no directive file and no fort.20 are written, and those of an earlier run (a
// directive file edited by hand, say) stay as they were, with no ".old" copy.
TEST(BatchAnswers, FinishingOnAMissingPotentialFileLeavesNoHalfWrittenOutputs) {
  struct Case {
    const char* name;
    std::string mode;  // standard input
    bool batch;
  };
  std::vector<std::string> answers = rock_salt_answers();
  answers.resize(14);  // up to the "Y" of the potential file question
  answers.push_back("nosuch.pote");
  answers.push_back("f");
  // At the keyboard the bond-length table is not asked for: rocksalt.cutoff is its default.
  std::vector<std::string> typed = answers;
  typed.erase(typed.begin() + 1);
  const Case cases[] = {{"batch", "x\n", true}, {"interactive", "i\n" + joined(typed), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = vprocess::directory_with(std::string("finish_") + c.name, kRockSaltFiles);
    if (c.batch) std::ofstream(dir / "fort.22") << joined(answers);
    const std::string earlier_directives = "TITL\n an earlier run's directives, edited by hand\nENDS\nSTOP\n";
    const std::string earlier_interface = "an earlier run's interface file\n";
    std::ofstream(dir / "rocksalt.dmain") << earlier_directives;
    std::ofstream(dir / "fort.20") << earlier_interface;
    const BatchRun r = run_vestromal(dir, c.mode);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.file("rocksalt.dmain"), earlier_directives);
    EXPECT_EQ(r.file("fort.20"), earlier_interface);
    EXPECT_FALSE(fs::exists(dir / "rocksalt.dmain.old"));
    EXPECT_TRUE(fs::exists(dir / "fort.21"));
    if (c.batch) {
      const std::string message =
          " ERROR - line 16 of fort.22 answers f (finish) to: Do you want to finish or try again (f/r)?\n"
          " The cause: line 15 of fort.22 was refused, and the questions after it took the lines that followed.\n"
          "   question: Enter filename for intermolecular potential input file.\n"
          "   answer:   nosuch.pote\n"
          "   refused:  This file does not exist\n"
          " fort.23 holds the whole dialogue.\n";
      EXPECT_EQ(r.err, message);
      EXPECT_NE(r.out.find(message.substr(0, message.find('\n'))), std::string::npos) << r.out;
    } else {
      // The user typed f at the keyboard, after "This file does not exist" on the screen.
      EXPECT_NE(r.out.find("This file does not exist\nDo you want to finish or try again (f/r)?\n"), std::string::npos);
      EXPECT_EQ(r.out.find("The cause"), std::string::npos);
    }
    fs::remove_all(dir);
  }
}

// The structure file's name as fort.22 or a user at the prompt may give it: indented, and as a
// path of more than 80 characters. Each run reads that file and writes the same directives as
// the plain name does (the title, which holds the name, aside), in the directory it runs in.
TEST(BatchAnswers, AStructureNameIndentedOrLongerThan80CharactersIsRead) {
  const BatchRun plain = rock_salt_batch_run("name_plain", rock_salt_answers());
  ASSERT_EQ(plain.status, 0) << plain.out;
  auto after_title = [](const std::string& directives) { return directives.substr(directives.find("\nENDS\n")); };
  const std::string expected = after_title(plain.file("rocksalt.dmain"));

  struct Case {
    const char* name;
    bool indented;
    bool long_path;
    bool interactive;
  } cases[] = {
      {"indented in fort.22", true, false, false},
      {"long path in fort.22", false, true, false},
      {"indented long path at the prompt", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = vprocess::directory_with(std::string("name_") + (c.indented ? "i" : "") + (c.long_path ? "l" : "") +
                                                      (c.interactive ? "p" : ""),
                                                  kRockSaltFiles);
    std::string structure = "rocksalt.res";
    fs::path written = dir / "rocksalt.dmain";
    if (c.long_path) {
      const fs::path sub = dir / "a_folder_whose_name_alone_is_long" / "and_another_folder_below_it_to_pass_eighty";
      fs::create_directories(sub);
      fs::copy_file(dir / "rocksalt.res", sub / "rocksalt.res");
      structure = sub.string() + "/rocksalt.res";
      ASSERT_GT(structure.size(), 80u);
    }
    std::vector<std::string> answers = rock_salt_answers();
    answers[0] = (c.indented ? "   " : "") + structure;
    BatchRun r;
    if (c.interactive) {
      // The interactive modes ask for the bond-length table only when no default is found
      // beside the structure file.
      answers.erase(answers.begin() + 1);
      fs::copy_file(dir / "rocksalt.cutoff", fs::path(structure).parent_path() / "cutoff");
      r = run_vestromal(dir, "i\n" + joined(answers));
    } else {
      std::ofstream(dir / "fort.22") << joined(answers);
      r = run_vestromal(dir, "x\n");
    }
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(fs::exists(written));
    std::ifstream in(written);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(after_title(text.str()), expected);
    // The title names the directive file as it is written, in the run's directory.
    EXPECT_NE(text.str().find(" rocksalt.dmain "), std::string::npos) << text.str().substr(0, 300);
    // Nothing is written beside a structure file in another directory.
    if (c.long_path) {
      EXPECT_FALSE(fs::exists(fs::path(structure).parent_path() / "rocksalt.dmain"));
    }
    if (c.interactive) {
      EXPECT_EQ(r.file("fort.22").substr(0, structure.size() + 1), structure + "\n");  // journalled without the indent
    }
    fs::remove_all(dir);
  }
  fs::remove_all(plain.dir);
}

}  // namespace
