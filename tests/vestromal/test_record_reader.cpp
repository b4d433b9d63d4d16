// The record reader: records of at most 80 characters into the word buffer, character classes,
// continuation records appended after the words already there, end of file rebuilding the words
// from what the buffer still holds.
#include <gtest/gtest.h>

#include "structure/record_reader.hpp"
#include "tokenizer.hpp"
#include "vestromal_fixture.hpp"
#include "support/vestromal_test_run.hpp"

namespace {

using namespace vtest;

// Rebuilds each word from the tokenizer's work buffer; start positions are 1-based, hence the
// minus one.
std::vector<std::string> words() {
  const shared::Tokenizer& t = shared::tokenizer();
  std::vector<std::string> out;
  for (int k = 0; k < t.work.count; ++k) {
    out.push_back(t.workch.substr(static_cast<std::size_t>(t.work.start[k] - 1), static_cast<std::size_t>(t.work.length[k])));
  }
  return out;
}

// One call of input: the buffer position passed in, the sign of the status and the position it
// returns, the words then held, and the classes it set.
struct Step {
  int position_in;
  int status_sign;  // -1 end of file, 0 read
  int position_out;
  std::vector<std::string> words;
  std::vector<int> classes;  // classes of positions position_in + 1 onwards
};

struct Case {
  const char* name;
  std::string file;
  std::vector<Step> steps;
};

TEST(RecordReader, EdgeCasesOfTheRecordBuffer) {
  const std::string eighty(80, 'x');
  // In "continuation" the second call starts at position 4, so "CD EF" lands after "AB =" and ends
  // at 9; in "eighty characters" the record's last two characters are cut, so the position stops
  // at 80.
  const Case cases[] = {
      {"blank record", "   \n", {{0, 0, 0, {}, {1, 1, 1, 1}}}},
      {"eighty characters", eighty + "yz\n", {{0, 0, 80, {eighty}, {0, 0}}}},
      {"continuation", "AB =\nCD EF\n",
       {{0, 0, 4, {"AB", "="}, {0, 0, 1, 3, 1}}, {4, 0, 9, {"AB", "=", "CD", "EF"}, {0, 0, 1, 0, 0}}}},
      {"classes", "1.2 !a+ x\n", {{0, 0, 9, {"1.2", "!a+", "x"}, {5, 0, 5, 1, 4, 0, 2}}}},
      {"end of file rebuilds from the old buffer", "OLD WORDS here\n",
       {{0, 0, 14, {"OLD", "WORDS", "here"}, {}}, {0, -1, 14, {"OLD", "WORDS", "here"}, {0, 0, 0, 1}}}},
      {"words never run across records", "AB\nCD\n", {{0, 0, 2, {"AB"}, {}}, {2, 0, 4, {"AB", "CD"}, {0, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh directory and tokenizer, so no words carry over between cases;
    // the steps within a case share one buffer.
    testsupport::ScratchDir dir("record_reader");
    configure_vestromal_tokenizer();
    dir.write_file("fort.41", c.file);
    for (const Step& s : c.steps) {
      // Starts at 99 so that a call leaving the status unset reads as neither 0 nor end of file.
      int status = 99;
      int position = s.position_in;
      input(test_run(), 41, status, position);
      EXPECT_EQ(status < 0 ? -1 : status, s.status_sign);
      EXPECT_EQ(position, s.position_out);
      EXPECT_EQ(words(), s.words);
      for (std::size_t k = 0; k < s.classes.size(); ++k) {
        // Only the positions past position_in are checked, the ones this record wrote.
        EXPECT_EQ(test_run().shelxw(s.position_in + 1 + static_cast<long>(k)), s.classes[k]) << "position " << k + 1;
      }
    }
  }
}

TEST(RecordReader, BlankRecordLeavesTheTextReaderTargetAlone) {
  testsupport::ScratchDir dir("record_reader_blank");
  configure_vestromal_tokenizer();
  dir.write_file("fort.41", "\n");
  int status = 0;
  int position = 0;
  input(test_run(), 41, status, position);
  std::string target = "keep";
  // A blank record gives no words, so the reader has nothing to put into the target.
  shared::inpa(target, 4, 0);
  EXPECT_EQ(target, "keep");
  EXPECT_EQ(shared::tokenizer().work.records_read, 1);
}

TEST(RecordReader, BufferHoldsSixteenHundredCharactersAndNoMore) {
  testsupport::ScratchDir dir("record_reader_full");
  configure_vestromal_tokenizer();
  std::string file;
  // Each record is 79 letters and an "=", 80 positions.
  for (int r = 0; r < 21; ++r) file += std::string(79, static_cast<char>('a' + r)) + "=\n";
  dir.write_file("fort.41", file);
  int status = 0;
  int position = 0;
  // Each call passes back the position of the one before, so the records append.
  for (int r = 0; r < 21; ++r) input(test_run(), 41, status, position);
  // Twenty records fill the 1600 positions; the twenty-first finds no room and changes nothing.
  EXPECT_EQ(position, 1600);
  EXPECT_EQ(shared::tokenizer().work.count, 20);
  // Class 3 here is the twentieth record's "=", as with "=" at position 4 in the continuation
  // case.
  EXPECT_EQ(test_run().shelxw(1600), 3);
}

}  // namespace
