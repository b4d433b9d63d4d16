// shared/tokenizer.cpp — word readers over the line buffer.
#include "tokenizer.hpp"

#include <algorithm>

#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"

namespace shared {

Tokenizer& tokenizer() {
  // One per process, as standard input is: the word readers of every section take the words of
  // the line the input stream is at, wherever in the program they are called. Nothing of it
  // outlives a run's meaning: each program's run starts with configure_tokenizer, which empties
  // the line and the word table and sets every field again, so a second run in one process
  // starts from the same clean tokenizer.
  static Tokenizer t;
  return t;
}

void configure_tokenizer(int line_chars, int max_words, int message_unit, bool long_real_message,
                         int record_length) {
  Tokenizer& t = tokenizer();
  t.workch.assign(static_cast<std::size_t>(line_chars), ' ');
  t.max_words = max_words;
  t.work = WordTable{};
  t.work.start.assign(static_cast<std::size_t>(max_words), 0);
  t.work.length.assign(static_cast<std::size_t>(max_words), 0);
  t.work.record_length = record_length;
  t.message_unit = message_unit;
  t.long_real_message = long_real_message;
  t.echo_line_on_error = false;
  t.screen_unit = 0;
  t.source_unit = 0;
}

void split_words(int first, int last, int& last_nonblank) {
  Tokenizer& t = tokenizer();
  WordTable& w = t.work;
  bool open = false;
  for (int col = first; col <= last; ++col) {
    if (t.workch[static_cast<std::size_t>(col - 1)] == ' ') {
      open = false;
      continue;
    }
    last_nonblank = col;
    if (open) {
      ++w.length[static_cast<std::size_t>(w.count - 1)];
      continue;
    }
    // A word beyond the table's capacity is not recorded: the table holds at most
    // max_words words, which a record of the configured length can never exceed.
    if (w.count >= t.max_words) continue;
    ++w.count;
    w.start[static_cast<std::size_t>(w.count - 1)] = col;
    w.length[static_cast<std::size_t>(w.count - 1)] = 1;
    open = true;
  }
}

void inpa(std::string& text, int nchar, int mode) {
  Tokenizer& t = tokenizer();
  WordTable& w = t.work;
  if (static_cast<int>(text.size()) < nchar) text.resize(static_cast<std::size_t>(nchar), ' ');
  const int k = ++w.last_taken;
  if (k > w.count) return;
  const int start = w.start[static_cast<std::size_t>(k - 1)];
  int copied = 0;
  if (mode <= 1) {
    copied = std::min(nchar, w.length[static_cast<std::size_t>(k - 1)]);
    for (int i = 0; i < copied; ++i) text[static_cast<std::size_t>(i)] = t.workch[static_cast<std::size_t>(start - 1 + i)];
  } else {
    // The rest of the line from word k, blanks between words included.
    const int end = w.start[static_cast<std::size_t>(w.count - 1)] + w.length[static_cast<std::size_t>(w.count - 1)] - 1;
    copied = std::min(nchar, end - start + 1);
    for (int i = 0; i < copied; ++i) text[static_cast<std::size_t>(i)] = t.workch[static_cast<std::size_t>(start - 1 + i)];
    const int last_col = start + copied - 1;
    int taken = k;
    while (taken < w.count && w.start[static_cast<std::size_t>(taken)] <= last_col) ++taken;
    w.last_taken = taken;
  }
  if (copied < nchar && mode != 1) {
    for (int i = copied; i < nchar; ++i) text[static_cast<std::size_t>(i)] = ' ';
  }
}

void inpt(int& kind) {
  Tokenizer& t = tokenizer();
  const WordTable& w = t.work;
  const int k = w.last_taken + 1;
  if (k > w.count) {
    kind = 1;
    return;
  }
  const int start = w.start[static_cast<std::size_t>(k - 1)];
  const int len = w.length[static_cast<std::size_t>(k - 1)];
  bool point = false;
  for (int i = 0; i < len; ++i) {
    const char c = t.workch[static_cast<std::size_t>(start - 1 + i)];
    if (c == '.') {
      point = true;
    } else if (!((c >= '0' && c <= '9') || c == '+' || c == '-')) {
      kind = 2;
      return;
    }
  }
  kind = point ? 4 : 3;
}

std::string_view word_text(int k) {
  const Tokenizer& t = tokenizer();
  const std::size_t i = static_cast<std::size_t>(k - 1);
  return std::string_view(t.workch).substr(static_cast<std::size_t>(t.work.start[i] - 1),
                                           static_cast<std::size_t>(t.work.length[i]));
}

namespace {

// The units an invalid-number message goes to: the message unit and, when the program names
// one, the screen as well.
std::vector<int> message_units(const Tokenizer& t) {
  std::vector<int> units{t.message_unit};
  if (t.screen_unit != 0 && t.screen_unit != t.message_unit) units.push_back(t.screen_unit);
  if (t.message_unit == 6 || t.screen_unit == 6) fortio::note_fatal_message_shown();
  return units;
}

// The line the invalid word came from, up to its last word, so that the user can find it.
void echo_line(const Tokenizer& t, int unit) {
  if (!t.echo_line_on_error || t.work.count == 0) return;
  const std::size_t k = static_cast<std::size_t>(t.work.count - 1);
  const std::size_t end = static_cast<std::size_t>(t.work.start[k] + t.work.length[k] - 1);
  fortio::write(unit, R"(" Line read: ",A,/)", t.workch.substr(0, end));
}

// The long message: the word as written, where it stands and the form a number of that kind
// takes. A value built from part of the word ("1e30" read from its end gives 30)
// would send the user looking for a number the file does not hold.
void preprocessor_message(const Tokenizer& t, int unit, const char* kind, const char* form) {
  // The word being read is word `last_taken`.
  fortio::write(unit, R"(/," Error - Invalid format for ",A," variable. Read: ",A)", kind, word_text(t.work.last_taken));
  if (t.source_unit != 0) {
    fortio::write(unit, R"(" In ",A,", line ",I0,": ",A)", fortio::unit_file_name(t.source_unit),
                  fortio::records_read(t.source_unit), form);
  } else {
    fortio::write(unit, R"(1X,A)", form);
  }
  fortio::write(unit, "");
}

constexpr const char* kIntegerForm = "an integer here is digits with an optional sign";
constexpr const char* kRealForm =
    "a number here is digits with an optional sign and at most one decimal point (no exponent)";

[[noreturn]] void invalid_integer() {
  Tokenizer& t = tokenizer();
  t.work.error_type = 1;
  for (int unit : message_units(t)) {
    if (t.long_real_message) {
      preprocessor_message(t, unit, "I", kIntegerForm);
      continue;
    }
    fortio::write(unit, R"(/," Error - Invalid format for I variable",/)");
    echo_line(t, unit);
  }
  fortio::stop(fortio::kFatal);
}

[[noreturn]] void invalid_real() {
  Tokenizer& t = tokenizer();
  for (int unit : message_units(t)) {
    if (t.long_real_message) {
      preprocessor_message(t, unit, "F", kRealForm);
    } else {
      fortio::write(unit, R"(/," Error - Invalid format for F variable",/)");
    }
    echo_line(t, unit);
  }
  fortio::stop(fortio::kFatal);
}

}  // namespace

void inpi(int& ival) {
  Tokenizer& t = tokenizer();
  WordTable& w = t.work;
  ival = 0;
  const int k = ++w.last_taken;
  if (k > w.count) return;
  const int start = w.start[static_cast<std::size_t>(k - 1)];
  const int len = w.length[static_cast<std::size_t>(k - 1)];
  // From the last character to the first: digits build the value, a sign ends the scan.
  long long value = 0;
  long long place = 1;
  int digits = 0;
  for (int i = len - 1; i >= 0; --i) {
    const char c = t.workch[static_cast<std::size_t>(start - 1 + i)];
    if (c >= '0' && c <= '9') {
      // A 32-bit integer holds every value of nine digits; more would overflow silently.
      if (++digits > 9) invalid_integer();
      value += (c - '0') * place;
      place *= 10;
      continue;
    }
    if ((c == '-' || c == '+' || c == '&' || c == '/') && i == 0) {
      if (c == '-') value = -value;
      break;
    }
    invalid_integer();
  }
  // A sign alone is no number: read as 0 it would put a value the file does not hold.
  if (digits == 0) invalid_integer();
  ival = static_cast<int>(value);
}

double tenth_power(int d) {
  double result = 1.0;
  double x = 0.1;
  unsigned int u = static_cast<unsigned int>(d < 0 ? -d : d);
  if (d < 0) x = 1.0 / x;
  while (u != 0) {
    if (u & 1U) result *= x;
    u >>= 1U;
    if (u != 0) x *= x;
  }
  return result;
}

void inpf(double& x) {
  Tokenizer& t = tokenizer();
  WordTable& w = t.work;
  x = 0.0;
  const int k = ++w.last_taken;
  if (k > w.count) return;
  const int start = w.start[static_cast<std::size_t>(k - 1)];
  const int len = w.length[static_cast<std::size_t>(k - 1)];
  double n = 0.0;
  double place = 1.0;
  int decimals = 0;
  int digits = 0;
  bool point = false;
  bool negative = false;
  for (int i = len - 1; i >= 0; --i) {
    const char c = t.workch[static_cast<std::size_t>(start - 1 + i)];
    if (c >= '0' && c <= '9') {
      n += (c - '0') * place;
      place *= 10.0;
      ++digits;
      continue;
    }
    if (c == '.' && !point) {
      point = true;
      decimals = len - 1 - i;
      continue;
    }
    if ((c == '-' || c == '+') && i == 0) {
      negative = c == '-';
      break;
    }
    invalid_real();
  }
  // A point or a sign alone ('.', '-', '+', '-.') is no number: read as 0 it would give a
  // potential, a coordinate or a charge the file does not hold.
  if (digits == 0) invalid_real();
  x = n * tenth_power(decimals);
  if (negative) x = -x;
}

double next_real() {
  double x = 0.0;
  inpf(x);
  return x;
}

int next_int() {
  int i = 0;
  inpi(i);
  return i;
}

}  // namespace shared
