// shared/tokenizer.hpp — the free-format word readers both programs read their input with.
//
// A record reader (each program has its own) puts a line into the line buffer and splits it
// into words: maximal runs of non-blank characters. The word readers below hand the words out
// one at a time as text, integer or real, or tell the kind of the next word without taking it.
// Each program configures the buffer sizes and its message unit once at start-up.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shared {

// The word table (`work`), one field per word of the block.
struct WordTable {
  int last_taken = 0;       // word 1: number of the last word handed out (0 after a fresh line)
  int count = 0;            // word 2: number of words in the buffer
  int error_type = 0;       // word 3: 0, or 1 after an invalid integer
  std::vector<int> start;   // words 4..: start column of word k (index k - 1)
  std::vector<int> length;  // following words: length of word k
  int record_length = 120;  // record length L: characters taken from each record
  int records_read = 0;     // number of records read so far
  bool word_read = false;   // a record read so far held a word (KALMORT: the directive file is
                            // more than blank lines)
};

struct Tokenizer {
  std::string workch;   // the line buffer: character i is column i (index i - 1)
  WordTable work;
  int max_words = 0;
  int message_unit = 6;          // where invalid-number messages go
  bool long_real_message = false;  // the message names the word read, its file and line
  bool echo_line_on_error = false;  // an invalid-number message is followed by the line read
  int screen_unit = 0;  // a second unit for invalid-number messages (the screen), 0 for none
  // The unit the line in the buffer was read from, 0 when not known. With the long message an
  // invalid number is then named by its file and line.
  int source_unit = 0;
};

// The program's tokenizer.
Tokenizer& tokenizer();

// Sets the buffer sizes and message unit (KALMORT: 400 characters, 200 words, unit 6,
// record length 120; VESTROMAL: 1600 characters, 800 words, its listing unit, 80).
void configure_tokenizer(int line_chars, int max_words, int message_unit, bool long_real_message,
                         int record_length);

// Splits columns first..last (1-based) of the line buffer into words appended to the table.
// Returns the column of the last non-blank character, or `first - 1`'s caller value when
// the columns hold only blanks (the caller passes it in `last_nonblank`).
void split_words(int first, int last, int& last_nonblank);

// Next word as text: NCHAR characters of TEXT are filled; MODE 0 and 1 take one word (MODE 1
// leaves the unfilled characters of TEXT as they were), MODE 2 takes the rest of the line.
void inpa(std::string& text, int nchar, int mode);

// Kind of the next word, which stays untaken: 1 none, 2 text, 3 integer, 4 real.
void inpt(int& kind);

// Word K (1 to the word count) of the line in the buffer, as written; valid until the next
// record is read.
std::string_view word_text(int k);

// Next word as an integer (0 when no word is left). An invalid word (a sign alone among them:
// a number has a digit) stops the program with a message naming the word, and its file and
// line when the record reader gave the unit.
void inpi(int& ival);

// Next word as a real (0.0 when no word is left). An invalid word (a point or a sign alone
// among them: a number has a digit) stops the program as inpi's does.
void inpf(double& x);

// The next word as a real or an integer, returned (0 when no word is left).
double next_real();
int next_int();

// 0.1 raised to the power d by square-and-multiply, the scaling of a decimal fraction.
double tenth_power(int d);

}  // namespace shared
