// Every reader of both programs takes a number only with a digit, and reads the model files'
// lines whole, run as a user runs the programs: a word that is no number ('.', '-', '+') where
// a number stands is refused with the word, the file and the line, whichever file and reader it
// meets, and the forms the guides allow ('1.', '.5', '-0.5', '+2') still read, to the energy of
// the file as first written; potential and bond-table lines longer than 80 characters give the
// directive file of the same lines written short; the potential lines VESTROMAL accepts are the
// lines KALMORT reads to the same potential.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/program_run.hpp"
#include "support/report_text.hpp"
#include "support/text_edit.hpp"

namespace {

namespace fs = std::filesystem;

using testsupport::example_text;
using testsupport::number_after;
using testsupport::ProgramRun;
using testsupport::read_text_file;
using testsupport::replaced;
using testsupport::run_program;

const char* const kTotal = " Total lattice energy....................=";

// The line number (from 1) of the first line of TEXT that holds PIECE.
int line_holding(const std::string& text, const std::string& piece) {
  const auto at = text.find(piece);
  EXPECT_NE(at, std::string::npos) << piece;
  int line = 1;
  for (std::size_t k = 0; k < at && at != std::string::npos; ++k) line += text[k] == '\n' ? 1 : 0;
  return line;
}

// What every refusal of a word that is no number says: the word as written, its file and line.
std::string refusal_of(const std::string& word, const std::string& file, int line) {
  return "Read: " + word + "\n In " + file + ", line " + std::to_string(line) + ": ";
}

// KALMORT, on the rock-salt example: a word without a digit in each of its readers (the directive
// file's one-line directives, the basis, the multipoles, the potential section read inline or
// from fort.13) is refused, naming the word and where it stands, and no calculation is done.
TEST(NumbersHaveDigits, KalmortRefusesAWordWithoutADigitInEveryReader) {
  const std::string example = example_text("rocksalt/rocksalt_relax.dmain");
  const std::string chlorine = "BUCK CL_c CL_c\n 3488.0 0.3078 40.0 11.28\n";
  struct Case {
    const char* name;
    std::string from, to;  // the line as the example has it, and as damaged
    std::string word;
  };
  const std::vector<Case> cases = {
      {"a Buckingham C written as a point", " 3488.0 0.3078 40.0 11.28", " 3488.0 0.3078 . 11.28", "."},
      {"a Lennard-Jones exponent written as a sign", chlorine, "LENN CL_c CL_c 12 -\n 3488.0 40.0 11.28\n", "-"},
      {"a coordinate written as a sign",
       "CL_core             0.500000    0.000000    0.000000", "CL_core             0.500000    -    0.000000", "-"},
      {"a charge written as a sign", "LEVEL 0\n-1.0\n", "LEVEL 0\n-\n", "-"},
      {"a cut-off written as a plus", "CUTO 5.64 2.0", "CUTO 5.64 +", "+"},
      {"Z written as a plus", "ZVAL 1", "ZVAL +", "+"},
      {"a point and a sign", " 1254.0 0.3078 0.0 11.28", " 1254.0 0.3078 -. 11.28", "-."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string damaged = replaced(example, c.from, c.to);
    // The damaged word stands on the line of the replacement that holds it.
    const int word_line = line_holding(damaged, c.to) + line_holding(c.to, c.word) - 1;
    const ProgramRun r = run_program(damaged, {}, {"fort.12"}, c.name);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(" Error - Invalid format for "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(refusal_of(c.word, "standard input", word_line)), std::string::npos) << r.output;
    EXPECT_EQ(r.files.at("fort.12"), "") << "no result of a calculation";
  }

  // The potential section read from fort.13 names that file and its line.
  const auto begin = example.find("POTE\n") + 5;
  const auto end = example.find("STAR VARN");
  const std::string section = replaced(example.substr(begin, end - begin), " 3488.0 0.3078 40.0", " 3488.0 . 40.0");
  const std::string via_unit13 = example.substr(0, begin - 5) + "PT13\nPOTE\n" + example.substr(end);
  const ProgramRun r = run_program(via_unit13, {{"fort.13", section}}, {}, "fort13");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find(refusal_of(".", "fort.13", line_holding(section, " 3488.0 . 40.0"))), std::string::npos)
      << r.output;
}

// The forms a number may take still read as they always did: the relaxed energy of rock salt
// written with them is the energy of the example as shipped.
TEST(NumbersHaveDigits, KalmortReadsEveryFormTheGuideAllows) {
  const std::string example = example_text("rocksalt/rocksalt_relax.dmain");
  const ProgramRun plain = run_program(example, {}, {}, "plain");
  ASSERT_EQ(plain.status, 0) << plain.output;
  std::string forms = replaced(example, " 1254.0 0.3078 0.0 11.28", " +1254. .3078 0. 11.28");
  forms = replaced(forms, "LEVEL 0\n-1.0\n", "LEVEL 0\n-1.\n");
  forms = replaced(forms, "LEVEL 0\n 1.0\n", "LEVEL 0\n +1\n");
  forms = replaced(forms, "ZVAL 1", "ZVAL +1");
  const ProgramRun r = run_program(forms, {}, {}, "forms");
  ASSERT_EQ(r.status, 0) << r.output;
  const double energy = number_after(plain.output, kTotal);
  ASSERT_NE(energy, 0.0);
  EXPECT_EQ(number_after(r.output, kTotal), energy);
}

// VESTROMAL run in batch mode on the rock-salt set of the test data, with one file replaced.
struct VestromalRun {
  int status = -1;
  std::string screen;
  std::string dmain;  // rocksalt.dmain as written ("" when none)
};

const std::map<std::string, std::string>& rocksalt_files() {
  static const std::map<std::string, std::string> files = [] {
    std::map<std::string, std::string> f;
    const fs::path data = fs::path(TEST_DATA_DIR) / "structures";
    for (const char* name : {"rocksalt.res", "rocksalt.cutoff", "rocksalt.dma", "rocksalt.mols", "rocksalt.pote"}) {
      f[name] = read_text_file(data / name);
    }
    f["fort.22"] = read_text_file(data / "rocksalt.fort22");
    return f;
  }();
  return files;
}

VestromalRun run_vestromal(const std::map<std::string, std::string>& changed, const std::string& tag) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const fs::path dir = fs::temp_directory_path() / ("model_words_" + std::string(info->name()) + "_" + tag + "_" +
                                                    std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::map<std::string, std::string> files = rocksalt_files();
  for (const auto& [name, text] : changed) files[name] = text;
  for (const auto& [name, text] : files) std::ofstream(dir / name) << text;
  std::ofstream(dir / "batch.txt") << "x\n";
  VestromalRun r;
  r.status = testsupport::run_in(dir, VESTROMAL_BIN, "batch.txt", r.screen);
  if (fs::exists(dir / "rocksalt.dmain")) r.dmain = read_text_file(dir / "rocksalt.dmain");
  fs::remove_all(dir);
  return r;
}

// The directive file without its title, which names the run's date.
std::string without_title(const std::string& dmain) {
  const auto ends = dmain.find("\nENDS\n");
  return ends == std::string::npos ? dmain : dmain.substr(ends);
}

// VESTROMAL: the same in each of its readers (the SHELX coordinates, the bond-length table, the
// potential file, the contact distance answered in fort.22). Nothing is written for KALMORT.
TEST(NumbersHaveDigits, VestromalRefusesAWordWithoutADigitInEveryReader) {
  const auto& f = rocksalt_files();
  struct Case {
    const char* name;
    std::string file, from, to, word;
  };
  const std::vector<Case> cases = {
      {"a SHELX coordinate", "rocksalt.res", "CL1   2   0.50000   0.50000", "CL1   2   .   0.50000", "."},
      {"a bond length", "rocksalt.cutoff", "Na Cl 1.0", "Na Cl -", "-"},
      {"a potential's C", "rocksalt.pote", "3488.000000  0.30780000  40.000000", "3488.000000  0.30780000  +", "+"},
      {"the contact distance", "fort.22", "  4.0000", "  .", "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string damaged = replaced(f.at(c.file), c.from, c.to);
    const VestromalRun r = run_vestromal({{c.file, damaged}}, c.file);
    EXPECT_EQ(r.status, 1) << r.screen;
    EXPECT_NE(r.screen.find(" Error - Invalid format for F variable. " + refusal_of(c.word, c.file, line_holding(damaged, c.to))),
              std::string::npos)
        << r.screen;
    EXPECT_EQ(r.dmain, "");
  }
}

// The forms a number may take, in the potential file and the bond-length table, give the
// directive file of the files as shipped.
TEST(NumbersHaveDigits, VestromalReadsEveryFormTheGuideAllows) {
  const auto& f = rocksalt_files();
  const VestromalRun plain = run_vestromal({}, "plain");
  ASSERT_EQ(plain.status, 0) << plain.screen;
  const VestromalRun forms =
      run_vestromal({{"rocksalt.pote", replaced(f.at("rocksalt.pote"), "1254.000000  0.30780000  0.000000  0.0  15.0",
                                                "+1254. .3078 0.  0 15.")},
                     {"rocksalt.cutoff", replaced(f.at("rocksalt.cutoff"), "Na Cl 1.0", "Na Cl +1.")}},
                    "forms");
  ASSERT_EQ(forms.status, 0) << forms.screen;
  EXPECT_EQ(without_title(forms.dmain), without_title(plain.dmain));
}

// Lines of the potential file and the bond-length table are read whole: a Buckingham line of
// five values of twenty characters (100 characters), the same values after 60 blanks, and a
// bond-length line padded to 100 characters give the directive file of the short lines.
TEST(ModelFileLines, VestromalReadsLongLinesWhole) {
  const auto& f = rocksalt_files();
  const VestromalRun plain = run_vestromal({}, "plain");
  ASSERT_EQ(plain.status, 0) << plain.screen;
  ASSERT_NE(plain.dmain.find("BUCK  Cl01    Cl01"), std::string::npos) << plain.dmain;
  char wide[200];
  std::snprintf(wide, sizeof wide, "%20.12f%20.12f%20.12f%20.12f%20.12f", 3488.0, 0.3078, 40.0, 0.0, 15.0);
  const std::string line = "  3488.000000  0.30780000  40.000000  0.0  15.0";
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
  };
  const std::vector<Case> cases = {
      {"values of twenty characters", {{"rocksalt.pote", replaced(f.at("rocksalt.pote"), line, wide)}}},
      {"values after sixty blanks", {{"rocksalt.pote", replaced(f.at("rocksalt.pote"), line, std::string(60, ' ') + line)}}},
      {"a bond length after ninety blanks",
       {{"rocksalt.cutoff", replaced(f.at("rocksalt.cutoff"), "Na Cl 1.0", "Na Cl" + std::string(90, ' ') + "1.0")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VestromalRun r = run_vestromal(c.files, c.name[0] == 'v' ? "pote" : "cutoff");
    ASSERT_EQ(r.status, 0) << r.screen;
    EXPECT_EQ(without_title(r.dmain), without_title(plain.dmain));
  }
}

// A bond-length line whose code matches no element joins nothing: a batch run, whose user sees
// only the screen, says so there as well as in fort.21 and fort.23.
TEST(ModelFileLines, ABondTableCodeOfNoElementIsNamedOnTheScreenOfABatchRun) {
  const auto& f = rocksalt_files();
  const VestromalRun r = run_vestromal({{"rocksalt.cutoff", f.at("rocksalt.cutoff") + "C C 1.70\n"}}, "code");
  ASSERT_EQ(r.status, 0) << r.screen;
  EXPECT_NE(r.screen.find(" Warning - bond-length table, line    2: \"C \" is not an element code;"), std::string::npos)
      << r.screen;
}

// The potential lines VESTROMAL accepts are the lines KALMORT reads to the same potential: the
// chlorine pair in KALMORT's own four-value form is the pair of the five-value line, and in two
// pieces over successive ranges (written in either order of its types, with a limit of three
// decimals) it is the same potential over the same distances: the lattice energy, evaluated by
// KALMORT on each directive file, is the energy of the file as shipped.
TEST(ModelFileLines, PotentialLinesVestromalAcceptsAreReadByKalmortToTheSamePotential) {
  const auto& f = rocksalt_files();
  const std::string line = "  3488.000000  0.30780000  40.000000  0.0  15.0";
  const std::string values = "  3488.000000  0.30780000  40.000000";
  const VestromalRun plain = run_vestromal({}, "plain");
  ASSERT_EQ(plain.status, 0) << plain.screen;
  auto energy_of = [](const VestromalRun& v, const std::string& tag) {
    const std::string single = replaced(replaced(v.dmain, "MAXI 1000", "MAXI 0"), "\nSYMM\n", "\n");
    const ProgramRun r = run_program(single, {}, {}, tag);
    EXPECT_EQ(r.status, 0) << r.output;
    return number_after(r.output, kTotal);
  };
  const double shipped = energy_of(plain, "plain");
  ASSERT_NE(shipped, 0.0);
  struct Case {
    const char* name;
    std::string pote;
  };
  const std::vector<Case> cases = {
      {"four values", replaced(f.at("rocksalt.pote"), line, values + "  15.0")},
      {"two pieces", replaced(f.at("rocksalt.pote"), line + "\nENDS\n",
                              values + "  0.0  4.125\nENDS\nBUCK Cl01 Cl01\n" + values + "  4.125  15.0\nENDS\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VestromalRun r = run_vestromal({{"rocksalt.pote", c.pote}}, c.name[0] == 'f' ? "four" : "two");
    ASSERT_EQ(r.status, 0) << r.screen;
    if (c.name[0] == 't') {
      // Both pieces in the chlorine block, the limit where they meet as the file gives it.
      EXPECT_NE(r.dmain.find("     0.00     4.125\nBUCK  Cl01    Cl01"), std::string::npos) << r.dmain;
      EXPECT_NE(r.dmain.find("     4.125    15.00\n"), std::string::npos) << r.dmain;
    }
    EXPECT_EQ(energy_of(r, c.name[0] == 'f' ? "four" : "two"), shipped);
  }
}

}  // namespace
