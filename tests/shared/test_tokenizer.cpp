// Word readers: words, kinds, integers and reals exactly as the directive language defines
// them, including the bit pattern of every decimal fraction.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>

#include "fortio/units.hpp"
#include "support/capture.hpp"
#include "tokenizer.hpp"

namespace {

// Puts a line into the buffer as a record reader would (KALMORT's sizes).
void load(const std::string& line, int record_length = 120) {
  shared::configure_tokenizer(400, 200, 6, false, record_length);
  shared::Tokenizer& t = shared::tokenizer();
  const int n = std::min<int>(record_length, static_cast<int>(line.size()));
  for (int i = 0; i < n; ++i) t.workch[static_cast<std::size_t>(i)] = line[static_cast<std::size_t>(i)];
  int last = 0;
  shared::split_words(1, record_length, last);
}

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

TEST(Tokenizer, SplitsOnBlanksOnly) {
  load("  BASI  Na+ 1.5,2  x");
  const auto& w = shared::tokenizer().work;
  ASSERT_EQ(w.count, 4);
  EXPECT_EQ(w.start[0], 3);
  EXPECT_EQ(w.length[0], 4);
  EXPECT_EQ(w.start[2], 13);
  EXPECT_EQ(w.length[2], 5);  // "1.5,2" is one word
}

TEST(Tokenizer, KindsOfWords) {
  struct Case {
    const char* word;
    int kind;
  } cases[] = {{"12", 3}, {"-12", 3}, {"1-2", 3}, {"+", 3}, {"12.5", 4}, {".", 4},
               {"-.25", 4}, {"1.0E-3", 2}, {"&7", 2}, {"ABC", 2}, {"1,2", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    load(c.word);
    int kind = 0;
    shared::inpt(kind);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(shared::tokenizer().work.last_taken, 0);  // the word stays untaken
  }
}

TEST(Tokenizer, EmptyLineYieldsNothingAndKeepsCounting) {
  load("      ");
  int kind = 0, iv = 5;
  double x = 5.0;
  std::string text = "KEEP";
  shared::inpt(kind);
  EXPECT_EQ(kind, 1);
  shared::inpi(iv);
  shared::inpf(x);
  shared::inpa(text, 4, 0);
  EXPECT_EQ(iv, 0);
  EXPECT_EQ(x, 0.0);
  EXPECT_EQ(text, "KEEP");
  EXPECT_EQ(shared::tokenizer().work.last_taken, 3);
  shared::inpt(kind);
  EXPECT_EQ(kind, 1);
}

TEST(Tokenizer, TextModes) {
  load("AB");
  std::string t = "WXYZ";
  shared::inpa(t, 4, 0);
  EXPECT_EQ(t, "AB  ");
  load("AB");
  t = "WXYZ";
  shared::inpa(t, 4, 1);
  EXPECT_EQ(t, "ABYZ");
  load("TOOLONGWORD");
  t = "";
  shared::inpa(t, 4, 0);
  EXPECT_EQ(t, "TOOL");
}

TEST(Tokenizer, FieldModeTakesTheRestOfTheLine) {
  load("LABEL  C1 X");
  std::string first = "          ", field = "??????????";
  shared::inpa(first, 5, 0);
  shared::inpa(field, 10, 2);
  EXPECT_EQ(field, "C1 X      ");
  int kind = 0;
  shared::inpt(kind);
  EXPECT_EQ(kind, 1);  // 'X' counts as taken
  load("Na1   Core    1.0 2.0");
  std::string label(15, '?');
  shared::inpa(label, 15, 2);
  EXPECT_EQ(label, "Na1   Core    1");
  EXPECT_EQ(shared::tokenizer().work.last_taken, 3);  // "1.0" began inside the field
}

TEST(Tokenizer, IntegersFromTheLastDigitBackwards) {
  struct Case {
    const char* word;
    int value;
  } cases[] = {{"-12", -12}, {"&7", 7}, {"/7", 7}, {"+7", 7}, {"0007", 7}, {"+2", 2}, {"-0", 0},
               {"999999999", 999999999}, {"-999999999", -999999999}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    load(c.word);
    int v = -1;
    shared::inpi(v);
    EXPECT_EQ(v, c.value);
  }
}

TEST(Tokenizer, InvalidIntegersStop) {
  // A sign alone is no number: read as 0 it would put a value the file does not hold.
  for (const char* word : {"7-", "1.0", "12a", "1234567890", "0000000007", "+", "-", "&", "/"}) {
    SCOPED_TRACE(word);
    load(word);
    auto run = testsupport::capture("", [] {
      int v = 0;
      shared::inpi(v);
    });
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "\n Error - Invalid format for I variable\n\n");
    EXPECT_EQ(shared::tokenizer().work.error_type, 1);
  }
}

TEST(Tokenizer, RealsAreDigitsScaledByPowersOfATenth) {
  struct Case {
    const char* word;
    double value;
  } cases[] = {{"12.5", 125 * 0.1}, {".5", 0.5}, {"5.", 5.0}, {"1.", 1.0}, {"-.25", -25 * (0.1 * 0.1)},
               {"+3", 3.0}, {"+2.", 2.0}, {"-0.5", -5 * 0.1}, {"0.3", 3 * 0.1}, {"100", 100.0}, {"0.", 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    load(c.word);
    double x = -1;
    shared::inpf(x);
    EXPECT_EQ(bits(x), bits(c.value));
  }
  load("0.3");
  double x = 0;
  shared::inpf(x);
  EXPECT_EQ(bits(x), bits(0.3) + 1);  // one unit in the last place above 0.3
}

TEST(Tokenizer, TenthPowersHaveTheBitsOfRepeatedSquaring) {
  // 0.1d0**d for d = 1..15, computed by gfortran's integer power at run time.
  const std::uint64_t expected[15] = {
      0x3FB999999999999AULL, 0x3F847AE147AE147CULL, 0x3F50624DD2F1A9FDULL,
      0x3F1A36E2EB1C4330ULL, 0x3EE4F8B588E368F4ULL, 0x3EB0C6F7A0B5ED90ULL,
      0x3E7AD7F29ABCAF4EULL, 0x3E45798EE2308C3FULL, 0x3E112E0BE826D699ULL,
      0x3DDB7CDFD9D7BDC3ULL, 0x3DA5FD7FE179649CULL, 0x3D719799812DEA18ULL,
      0x3D3C25C26849768DULL, 0x3D06849B86A12BA4ULL, 0x3CD203AF9EE7561EULL};
  for (int d = 1; d <= 15; ++d) {
    SCOPED_TRACE(d);
    EXPECT_EQ(bits(shared::tenth_power(d)), expected[d - 1]);
  }
}

TEST(Tokenizer, InvalidRealsStop) {
  // A point or a sign alone is no number: read as 0 it would give a value the file does not hold.
  for (const char* word : {"1.2.3", "1.0E-3", "1.0D0", "3-", "&7", ".", "-", "+", "-.", "+.", ".."}) {
    SCOPED_TRACE(word);
    load(word);
    auto run = testsupport::capture("", [] {
      double x = 0;
      shared::inpf(x);
    });
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "\n Error - Invalid format for F variable\n\n");
  }
}

// The preprocessor's message names the word as written (not a value built from its last
// digits: "1e30" read from its end would give 30) and the form a number takes there; with the
// unit the line came from it also names the file and the line.
TEST(Tokenizer, PreprocessorMessageNamesTheWordAsWritten) {
  struct Case {
    const char* line;
    bool integer;
    const char* said;
  };
  const Case cases[] = {
      {"12x", false,
       "\n Error - Invalid format for F variable. Read: 12x\n"
       " a number here is digits with an optional sign and at most one decimal point (no exponent)\n\n"},
      {"1e30", false,
       "\n Error - Invalid format for F variable. Read: 1e30\n"
       " a number here is digits with an optional sign and at most one decimal point (no exponent)\n\n"},
      {"4.0", true, "\n Error - Invalid format for I variable. Read: 4.0\n an integer here is digits with an optional sign\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    shared::configure_tokenizer(1600, 800, 6, true, 80);
    shared::Tokenizer& t = shared::tokenizer();
    const std::string line = c.line;
    for (std::size_t i = 0; i < line.size(); ++i) t.workch[i] = line[i];
    int last = 0;
    shared::split_words(1, 80, last);
    auto run = testsupport::capture("", [&] {
      if (c.integer) {
        int n = 0;
        shared::inpi(n);
      } else {
        double x = 0;
        shared::inpf(x);
      }
    });
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.output, c.said);
  }

  // A line read from a file: its name and the line's number.
  testsupport::ScratchDir dir("tokenizer_source");
  dir.write_file("values.txt", "1.0 2.0\n3.0 NaN\n");
  shared::configure_tokenizer(1600, 800, 6, true, 80);
  fortio::open_unit(12, "values.txt");
  std::string record;
  fortio::read_record(12, record);
  fortio::read_record(12, record);
  shared::Tokenizer& t = shared::tokenizer();
  for (std::size_t i = 0; i < record.size(); ++i) t.workch[i] = record[i];
  int last = 0;
  shared::split_words(1, 80, last);
  t.source_unit = 12;
  auto run = testsupport::capture("", [] {
    shared::next_real();
    shared::next_real();
  });
  fortio::close_unit(12);
  EXPECT_EQ(run.output,
            "\n Error - Invalid format for F variable. Read: NaN\n"
            " In values.txt, line 2: a number here is digits with an optional sign and at most one decimal point"
            " (no exponent)\n\n");
}

TEST(Tokenizer, RecordLengthLimitsTheColumnsRead) {
  std::string line(85, ' ');
  line[0] = 'A';
  line[82] = 'B';
  load(line, 80);
  EXPECT_EQ(shared::tokenizer().work.count, 1);
  load(line, 120);
  EXPECT_EQ(shared::tokenizer().work.count, 2);
}

}  // namespace
