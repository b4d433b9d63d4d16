// shared/fortio/list_input.cpp — list-directed input of a list of items.
#include "fortio/list_input.hpp"

#include <cctype>
#include <cmath>
#include <string>

#include "fortio/units.hpp"

namespace fortio {
namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }
bool separator(char c) { return blank(c) || c == ',' || c == ';' || c == '/'; }

// Where a list-directed read stands: one record at a time, the unit's later records on demand.
class ListCursor {
 public:
  ListCursor(int unit, const std::string_view* backspaced) : unit_(unit) {
    if (backspaced) {
      record_ = std::string(*backspaced);
      have_record_ = true;
    }
  }

  // The character at the position, or '\n' at the end of the record.
  char peek() const { return pos_ < record_.size() ? record_[pos_] : '\n'; }
  void step() { ++pos_; }
  bool at_end_of_record() const { return pos_ >= record_.size(); }

  // Moves to the start of the next record; false (with the status) when there is none.
  bool next_record(int& status) {
    status = read_record(unit_, record_);
    pos_ = 0;
    have_record_ = status == 0;
    return have_record_;
  }
  bool have_record() const { return have_record_; }

 private:
  int unit_;
  std::string record_;
  std::size_t pos_ = 0;
  bool have_record_ = false;
};

enum class Scan { Value, Null, Slash, EndOfFile, Failed };

class ListRead {
 public:
  ListRead(int unit, const std::string_view* backspaced, const std::vector<Target>& targets)
      : cursor_(unit, backspaced), targets_(targets) {}

  ReadOutcome run() {
    if (!cursor_.have_record() && !cursor_.next_record(status_)) return end_of_file();
    std::size_t item = 0;
    while (item < targets_.size()) {
      if (repeat_ > 0) {
        // The rest of an r*c or r* group.
        --repeat_;
        if (!repeat_null_ && !assign(item)) return failure_;
        ++item;
        continue;
      }
      switch (skip_to_value()) {
        case Scan::EndOfFile:
          return end_of_file();
        case Scan::Slash:
          return {};
        case Scan::Null:
          ++item;
          continue;
        case Scan::Failed:
          return failure_;
        case Scan::Value:
          break;
      }
      if (!take_value(item)) return failure_;
      ++item;
    }
    return {};
  }

 private:
  // Passes blanks, record ends and one comma after a value; stops at the start of a value, at
  // a null value (a comma with no value before it, consumed) or at a slash.
  Scan skip_to_value() {
    while (true) {
      if (cursor_.at_end_of_record()) {
        if (!cursor_.next_record(status_)) return status_ == kEndOfFile ? Scan::EndOfFile : read_failure();
        continue;
      }
      const char c = cursor_.peek();
      if (blank(c)) {
        cursor_.step();
      } else if (c == ',' || c == ';') {
        cursor_.step();
        if (separated_) return Scan::Null;  // no value since the last separator
        separated_ = true;
      } else if (c == '/') {
        return Scan::Slash;
      } else {
        return Scan::Value;
      }
    }
  }

  Scan read_failure() {
    failure_ = {status_, "read error"};
    return Scan::Failed;
  }

  // The value that starts at the cursor: an optional repeat count, then a constant or a
  // delimited string.
  bool take_value(std::size_t item) {
    separated_ = false;
    const char first = cursor_.peek();
    if (first == '\'' || first == '"') {
      if (!delimited_string(first)) return false;
      return assign(item);
    }
    token_.clear();
    while (!cursor_.at_end_of_record() && !separator(cursor_.peek())) {
      token_.push_back(cursor_.peek());
      cursor_.step();
    }
    const std::size_t star = token_.find('*');
    if (star != std::string::npos && star > 0 && all_digits(token_.substr(0, star))) {
      int count = 0;
      if (!convert_integer(token_.substr(0, star), count) || count < 1) {
        return fail(item, "Bad repeat count in item ");
      }
      token_.erase(0, star + 1);
      repeat_null_ = token_.empty();
      repeat_ = count - 1;
      if (repeat_null_) return true;
    }
    return assign(item);
  }

  // A string between two `quote` characters, possibly over several records; a doubled quote
  // stands for one.
  bool delimited_string(char quote) {
    token_.clear();
    cursor_.step();
    while (true) {
      if (cursor_.at_end_of_record()) {
        if (!cursor_.next_record(status_)) {
          failure_ = status_ == kEndOfFile ? end_of_file() : ReadOutcome{status_, "read error"};
          return false;
        }
        continue;
      }
      const char c = cursor_.peek();
      cursor_.step();
      if (c != quote) {
        token_.push_back(c);
      } else if (cursor_.peek() == quote) {
        token_.push_back(quote);
        cursor_.step();
      } else {
        return true;
      }
    }
  }

  static bool all_digits(const std::string& s) {
    for (char c : s) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
  }

  // Stores the current token into item `item`.
  bool assign(std::size_t item) {
    const Target& t = targets_[item];
    switch (t.kind) {
      case Target::Kind::Integer: {
        int v = 0;
        if (!integer_constant(token_, v)) return fail(item, "Bad integer for item ", " in list input");
        *t.integer = v;
        return true;
      }
      case Target::Kind::Real: {
        double v = 0.0;
        if (!real_constant(token_, v)) return fail(item, "Bad real number in item ");
        *t.real = v;
        return true;
      }
      case Target::Kind::Text:
        if (t.character) {
          *t.character = token_.empty() ? ' ' : token_[0];
        } else {
          const std::size_t n = t.text->size();
          std::string v = token_.substr(0, n);
          v.resize(n, ' ');
          *t.text = v;
        }
        return true;
    }
    return true;
  }

  static bool integer_constant(const std::string& s, int& v) {
    if (s.empty()) return false;
    std::size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    if (i >= s.size() || !all_digits(s.substr(i))) return false;
    return convert_integer(s, v);
  }

  static bool real_constant(const std::string& s, double& v) {
    if (s.empty() || s.find(' ') != std::string::npos) return false;
    if (!convert_real(s, 0, 0, v)) return false;
    return std::isfinite(v);
  }

  bool fail(std::size_t item, const char* reason, const char* tail = " of list input") {
    failure_ = {5010, std::string(reason) + std::to_string(item + 1) + tail};
    return false;
  }

  static ReadOutcome end_of_file() { return {kEndOfFile, "end of file"}; }

  ListCursor cursor_;
  const std::vector<Target>& targets_;
  std::string token_;
  bool separated_ = true;  // a separator (or the start of the read) since the last value
  int repeat_ = 0;          // items still to take from an r*c or r* group
  bool repeat_null_ = false;
  int status_ = 0;
  ReadOutcome failure_;
};

}  // namespace

ReadOutcome list_input(int unit, const std::string_view* backspaced, const std::vector<Target>& targets) {
  ListRead read(unit, backspaced, targets);
  return read.run();
}

void list_items_or_stop(int unit, const std::vector<Target>& targets) {
  const ReadOutcome r = list_input(unit, nullptr, targets);
  if (r.status != 0) fail_read(unit, r);
}

}  // namespace fortio
