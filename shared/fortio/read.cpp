// shared/fortio/read.cpp — the input half of the layout engine.
#include "fortio/read.hpp"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "fortio/format.hpp"
#include "fortio/layout.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"

namespace fortio {

bool convert_integer(std::string_view field, int& value) {
  std::string s;
  for (char c : field) {
    if (c != ' ') s.push_back(c);
  }
  if (s.empty()) {
    value = 0;
    return true;
  }
  std::size_t i = 0;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    i = 1;
  }
  if (i >= s.size()) return false;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    v = v * 10 + (s[i] - '0');
    if (v > 2147483648LL) return false;
  }
  if (neg) v = -v;
  if (v > 2147483647LL || v < -2147483648LL) return false;
  value = static_cast<int>(v);
  return true;
}

bool convert_real(std::string_view field, int d, int scale, double& value) {
  std::string s;
  for (char c : field) {
    if (c != ' ') s.push_back(c);
  }
  if (s.empty()) {
    value = 0.0;
    return true;
  }
  std::size_t i = 0;
  std::string sign;
  if (s[i] == '+' || s[i] == '-') {
    if (s[i] == '-') sign = "-";
    ++i;
  }
  std::string int_digits, frac_digits;
  bool point = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      (point ? frac_digits : int_digits).push_back(c);
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (int_digits.empty() && frac_digits.empty()) return false;
  bool has_exponent = false;
  long exponent = 0;
  if (i < s.size()) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    if (c == 'E' || c == 'D' || c == 'Q') ++i;
    else if (c != '+' && c != '-') return false;
    bool eneg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      eneg = s[i] == '-';
      ++i;
    }
    if (i >= s.size()) return false;
    for (; i < s.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
      exponent = exponent * 10 + (s[i] - '0');
      if (exponent > 100000) return false;
    }
    if (eneg) exponent = -exponent;
    has_exponent = true;
  }
  // Without a point the last d digits are decimals; without an exponent the scale factor
  // divides the value by 10^scale.
  std::string digits = int_digits + frac_digits;
  long shift = point ? -static_cast<long>(frac_digits.size()) : -static_cast<long>(d);
  if (!has_exponent) shift -= scale;
  std::string text = sign + digits + "e" + std::to_string(shift + exponent);
  value = std::strtod(text.c_str(), nullptr);
  return true;
}

namespace {

class Reader {
 public:
  // `line_of_record`, when given, tells the line of the file the record read last stands on; a
  // malformed field is then named by that line instead of its record within the read.
  Reader(std::function<int(std::string&)> next_record, std::vector<Target> targets,
         const ItemSource* more = nullptr, std::function<int()> line_of_record = {})
      : next_record_(std::move(next_record)), targets_(std::move(targets)), more_(more),
        line_of_record_(std::move(line_of_record)) {}

  ReadOutcome run(const Layout& layout) {
    if (!advance()) return outcome_;
    if (!layout.has_data && have_next()) {
      return {2, "layout has no fields for the items"};
    }
    std::size_t start = 0;
    while (true) {
      int r = run_list(layout.nodes, start);
      if (r < 0) return outcome_;                  // failure
      if (r == 0 || !have_next()) {                // items filled
        outcome_ = ReadOutcome{};
        break;
      }
      if (!advance()) return outcome_;             // reversion: next record
      start = static_cast<std::size_t>(layout.reversion);
    }
    return outcome_;
  }

 private:
  bool advance() {
    int st = next_record_(record_);
    ++records_read_;
    pos_ = 0;
    if (st != 0) {
      outcome_.status = st;
      outcome_.message = read_failure_reason(st, "end of file after " + std::to_string(records_read_ - 1) + " records");
      return false;
    }
    return true;
  }

  // True when an item is waiting to be filled. Items that depend on values read earlier in
  // this read are asked for only now, after those values are in place.
  bool have_next() {
    while (next_ >= targets_.size()) {
      if (!more_) return false;
      TargetList further;
      if (!(*more_)(further)) return false;
      targets_.insert(targets_.end(), further.targets.begin(), further.targets.end());
    }
    return true;
  }

  std::string field(int w) {
    std::string f;
    for (int k = 0; k < w; ++k) {
      std::size_t p = pos_ + static_cast<std::size_t>(k);
      f.push_back(p < record_.size() ? record_[p] : ' ');
    }
    pos_ += static_cast<std::size_t>(w);
    return f;
  }

  // 1 layout finished, 0 items filled, -1 failure.
  int run_list(const std::vector<Node>& nodes, std::size_t start) {
    for (std::size_t i = start; i < nodes.size(); ++i) {
      const Node& n = nodes[i];
      switch (n.type) {
        case Node::Type::Literal:
          pos_ += n.text.size();
          break;
        case Node::Type::Skip:
          pos_ += static_cast<std::size_t>(n.count);
          break;
        case Node::Type::Slash:
          // A record that is not there only matters when a further item needs it.
          for (int r = 0; r < n.repeat && !eof_pending_; ++r) {
            if (!advance()) eof_pending_ = true;
          }
          break;
        case Node::Type::Scale:
          scale_ = n.count;
          break;
        case Node::Type::Colon:
          if (!have_next()) return 0;
          break;
        case Node::Type::Group:
          for (int r = 0; r < n.repeat; ++r) {
            int res = run_list(n.children, 0);
            if (res <= 0) return res;
          }
          break;
        case Node::Type::Data:
          for (int r = 0; r < n.repeat; ++r) {
            if (!have_next()) return 0;
            if (eof_pending_) return -1;
            if (!fill(n, targets_[next_++])) return -1;
          }
          break;
      }
    }
    return 1;
  }

  bool fill(const Node& n, const Target& t) {
    switch (t.kind) {
      case Target::Kind::Integer: {
        if (n.code != 'I' && n.code != 'G') return mismatch(n);
        std::string f = field(n.w);
        if (!convert_integer(f, *t.integer)) return malformed(f, n);
        return true;
      }
      case Target::Kind::Real: {
        if (n.code != 'F' && n.code != 'E' && n.code != 'D' && n.code != 'G') return mismatch(n);
        std::string f = field(n.w);
        if (!convert_real(f, n.d, scale_, *t.real)) return malformed(f, n);
        return true;
      }
      case Target::Kind::Text: {
        if (n.code != 'A' && n.code != 'G') return mismatch(n);
        const int len = t.character ? 1 : static_cast<int>(t.text->size());
        const int w = n.w < 0 ? len : n.w;
        std::string f = field(w);
        std::string value;
        if (w >= len) {
          value = f.substr(static_cast<std::size_t>(w - len));
        } else {
          value = f + std::string(static_cast<std::size_t>(len - w), ' ');
        }
        if (t.character) {
          *t.character = value.empty() ? ' ' : value[0];
        } else {
          *t.text = value;
        }
        return true;
      }
    }
    return false;
  }

  bool mismatch(const Node& n) {
    outcome_.status = 3;
    outcome_.message = std::string("field ") + n.code + std::to_string(n.w) +
                       " does not suit item " + std::to_string(next_);
    return false;
  }

  bool malformed(const std::string& f, const Node& n) {
    outcome_.status = 4;
    const char* expected = n.code == 'I' ? " (an integer)" : n.code == 'A' ? "" : " (a number)";
    const std::string where = line_of_record_ ? " on line " + std::to_string(line_of_record_())
                                              : " in record " + std::to_string(records_read_);
    outcome_.message = "invalid value '" + f + "' for field " + n.code + std::to_string(n.w) + expected + where;
    return false;
  }

  std::function<int(std::string&)> next_record_;
  std::vector<Target> targets_;
  const ItemSource* more_ = nullptr;
  ReadOutcome outcome_;
  std::string record_;
  std::size_t pos_ = 0;
  std::size_t next_ = 0;
  int records_read_ = 0;
  int scale_ = 0;
  bool eof_pending_ = false;
  std::function<int()> line_of_record_;
};

}  // namespace

ReadOutcome read_items(int unit, std::string_view layout, const std::vector<Target>& targets) {
  Reader r([unit](std::string& rec) { return read_record(unit, rec); }, targets, nullptr,
           [unit] { return records_read(unit); });
  return r.run(parsed_layout(layout));
}

ReadOutcome read_items(int unit, std::string_view layout, const ItemSource& more) {
  Reader r([unit](std::string& rec) { return read_record(unit, rec); }, {}, &more, [unit] { return records_read(unit); });
  return r.run(parsed_layout(layout));
}

namespace {

// An internal read: the records of a text stand for the file.
ReadOutcome read_records(const std::vector<std::string>& records, std::string_view layout,
                         std::vector<Target> targets, const ItemSource* more) {
  std::size_t k = 0;
  Reader r(
      [&records, &k](std::string& rec) {
        if (k >= records.size()) return kEndOfFile;
        rec = records[k++];
        return 0;
      },
      std::move(targets), more);
  return r.run(parsed_layout(layout));
}

}  // namespace

ReadOutcome read_text(const std::vector<std::string>& records, std::string_view layout,
                      const std::vector<Target>& targets) {
  return read_records(records, layout, targets, nullptr);
}

ReadOutcome read_text(const std::vector<std::string>& records, std::string_view layout,
                      const ItemSource& more) {
  return read_records(records, layout, {}, &more);
}

std::string read_failure_reason(int status, std::string end_of_file) {
  if (status == kEndOfFile) return end_of_file;
  return status == kCannotOpen ? "the file cannot be opened" : "read error";
}

void fail_read(int unit, const ReadOutcome& outcome) {
  const std::string name = unit_file_name(unit);
  // gfortran's reason for a malformed list value counts items, not lines: the line it stands on
  // is added, so that the user can find it.
  std::string reason = outcome.message;
  if (outcome.status == kBadListRead && records_read(unit) > 0) reason += ", on line " + std::to_string(records_read(unit));
  for (int u : {6, failure_copy_unit()}) {
    if (u != 0) write(u, R"(/," Error - unable to read file ",A," : ",A,/)", name, reason);
  }
  note_fatal_message_shown();
  stop(kFatal);
}

void fail_open(const std::string& file_name) {
  for (int u : {6, failure_copy_unit()}) {
    if (u != 0) write(u, R"(/," Error - unable to open file ",A," : no such file",/)", file_name);
  }
  note_fatal_message_shown();
  stop(kFatal);
}

}  // namespace fortio

namespace fortio {
namespace {

// gfortran's IOSTAT for a value a list-directed read cannot take; the plain form reports a
// malformed value as the fixed-column reads do.
constexpr int kBadListValue = kBadListRead;
constexpr int kMalformedValue = 4;
constexpr int kNoUnit = -1;  // a list reader of one record with no unit behind it

bool blank(char c) { return c == ' ' || c == '\t'; }
bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// One integer constant of list input: optional sign and digits, within 32 bits; the reasons
// are gfortran's.
ReadOutcome list_integer_value(std::string_view token, int item, int& value) {
  const std::string bad = "Bad integer for item " + std::to_string(item) + " in list input";
  const std::string overflow = "Integer overflow while reading item " + std::to_string(item);
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  if (i >= token.size()) return {kBadListValue, bad};
  long long v = 0;
  for (; i < token.size(); ++i) {
    if (!digit(token[i])) return {kBadListValue, bad};
    v = v * 10 + (token[i] - '0');
    if (v > 2147483648LL) return {kBadListValue, overflow};
  }
  if (negative) v = -v;
  if (v > 2147483647LL) return {kBadListValue, overflow};
  value = static_cast<int>(v);
  return {};
}

// The values of one list-directed read, taken from the unit's records as the items ask for
// them: a value is the text between separators; the end of a record separates like a blank.
class ListReader {
 public:
  ListReader(int unit, ListForm form, const std::string_view* first) : unit_(unit), form_(form), first_(first) {}

  // The values of the first record alone (no unit behind it): reads reals until the record
  // ends or a slash ends the values.
  ReadOutcome run_record(int first_item, RecordValues& out) {
    record_ = std::string(*first_);
    pos_ = 0;
    double v = 0.0;
    const Target real{Target::Kind::Real, nullptr, &v, nullptr, nullptr};
    for (int item = first_item;; ++item) {
      if (repeat_left_ > 0) {
        --repeat_left_;
        if (repeat_null_) {
          out.values.emplace_back();
        } else if (ReadOutcome r = assign(real, repeat_value_, item); r.status != 0) {
          return r;
        } else {
          out.values.emplace_back(v);
        }
        continue;
      }
      while (pos_ < record_.size() && blank(record_[pos_])) ++pos_;
      if (pos_ >= record_.size()) return {};
      bool null = false;
      const ReadOutcome r = next_value(real, item, null);
      if (r.status == kEndOfFile) return {};  // a separator was the record's last character
      if (r.status != 0) return r;
      if (ended_) {
        out.ended = true;
        return {};
      }
      if (null) {
        out.values.emplace_back();
        continue;
      }
      if (ReadOutcome a = assign(real, token_, item); a.status != 0) return a;
      out.values.emplace_back(v);
    }
  }

  ReadOutcome run(const std::vector<Target>& targets) {
    if (first_) {
      record_ = std::string(*first_);
      pos_ = 0;
    } else if (ReadOutcome r = next_record(); r.status != 0) {
      return r;
    }
    for (std::size_t k = 0; k < targets.size(); ++k) {
      const int item = static_cast<int>(k) + 1;
      if (repeat_left_ > 0) {
        --repeat_left_;
        if (!repeat_null_) {
          if (ReadOutcome r = assign(targets[k], repeat_value_, item); r.status != 0) return r;
        }
        continue;
      }
      bool null = false;
      if (ReadOutcome r = next_value(targets[k], item, null); r.status != 0) return r;
      if (ended_) return {};  // a slash: the items left keep their values
      if (null) continue;
      if (ReadOutcome r = assign(targets[k], token_, item); r.status != 0) return r;
    }
    return {};
  }

 private:
  bool fortran() const { return form_ == ListForm::Fortran; }
  bool separator(char c) const { return blank(c) || c == ',' || (fortran() && (c == '/' || c == ';')); }

  ReadOutcome next_record() {
    if (unit_ == kNoUnit) return {kEndOfFile, "end of record"};
    const int st = read_record(unit_, record_);
    pos_ = 0;
    if (st == 0) return {};
    if (st == kEndOfFile && !fortran()) {
      return {st, "end of file after record " + std::to_string(records_read(unit_)) + ", before all values were read"};
    }
    return {st, read_failure_reason(st, "end of file")};
  }

  // Moves to the next character that is not a blank, over as many records as it takes.
  ReadOutcome skip_blanks() {
    while (true) {
      while (pos_ < record_.size() && blank(record_[pos_])) ++pos_;
      if (pos_ < record_.size()) return {};
      if (ReadOutcome r = next_record(); r.status != 0) return r;
    }
  }

  std::string where(int item) const {
    return "record " + std::to_string(records_read(unit_)) + ", value " + std::to_string(item);
  }

  // The next value of the read, into token_. A comma where a value should begin is a null
  // value (the one comma that may follow a value's blanks is its separator; a semicolon only
  // separates on the value's own record, as gfortran has it); a slash ends the read. In the
  // Fortran form a value may start with a repeat count r* (digits and a star), and a value
  // for a character item may be a string between apostrophes or quotes.
  ReadOutcome next_value(const Target& target, int item, bool& null) {
    if (ReadOutcome r = skip_blanks(); r.status != 0) return r;
    if (record_[pos_] == ',' && comma_allowed_) {
      ++pos_;
      comma_allowed_ = false;
      if (ReadOutcome r = skip_blanks(); r.status != 0) return r;
    }
    const char c = record_[pos_];
    if (c == ',' || (fortran() && c == ';')) {
      if (!fortran()) return {kMalformedValue, where(item) + ": a value is missing between two commas"};
      ++pos_;
      null = true;
      comma_allowed_ = false;
      return {};
    }
    if (c == '/') {
      if (!fortran()) return {kMalformedValue, where(item) + ": malformed value \"/\""};
      ended_ = true;
      return {};
    }
    if (!fortran()) {
      take_word();
      if (token_.find('*') != std::string::npos) {
        return {kMalformedValue, where(item) + ": malformed value \"" + token_ + "\" (repeat counts are not read)"};
      }
      end_value();
      return {};
    }
    // r*c: r copies of c; r* alone: r null values.
    std::size_t p = pos_;
    while (p < record_.size() && digit(record_[p])) ++p;
    const bool repeated = p > pos_ && p < record_.size() && record_[p] == '*';
    if (repeated) {
      int repeat = 0;
      ReadOutcome r = list_integer_value(std::string_view(record_).substr(pos_, p - pos_), item, repeat);
      if (r.status != 0 || repeat < 1) {
        return {kBadListValue, "Bad repeat count in item " + std::to_string(item) + " of list input"};
      }
      pos_ = p + 1;
      repeat_left_ = repeat - 1;
    }
    const bool quoted = target.kind == Target::Kind::Text && pos_ < record_.size() &&
                        (record_[pos_] == '\'' || record_[pos_] == '"');
    if (quoted) {
      if (ReadOutcome r = delimited_string(record_[pos_]); r.status != 0) return r;
    } else {
      take_word();
    }
    end_value();
    if (repeated) {
      repeat_null_ = token_.empty() && !quoted;
      repeat_value_ = token_;
      null = repeat_null_;
    }
    return {};
  }

  // The characters from the position up to the next separator or the end of the record.
  void take_word() {
    const std::size_t start = pos_;
    while (pos_ < record_.size() && !separator(record_[pos_])) ++pos_;
    token_ = record_.substr(start, pos_ - start);
  }

  // A string between two `quote` characters, possibly over several records (a record's end
  // adds nothing to it); a doubled quote stands for one.
  ReadOutcome delimited_string(char quote) {
    token_.clear();
    ++pos_;
    while (true) {
      if (pos_ >= record_.size()) {
        if (ReadOutcome r = next_record(); r.status != 0) return r;
        continue;
      }
      const char c = record_[pos_++];
      if (c != quote) {
        token_.push_back(c);
      } else if (pos_ < record_.size() && record_[pos_] == quote) {
        token_.push_back(quote);
        ++pos_;
      } else {
        return {};
      }
    }
  }

  // The value's own separator: blanks, then at most one comma (or, in the Fortran form, one
  // semicolon) on the same record.
  void end_value() {
    while (pos_ < record_.size() && blank(record_[pos_])) ++pos_;
    comma_allowed_ = true;
    if (pos_ < record_.size() && (record_[pos_] == ',' || (fortran() && record_[pos_] == ';'))) {
      ++pos_;
      comma_allowed_ = false;
    }
  }

  ReadOutcome assign(const Target& t, const std::string& token, int item) {
    switch (t.kind) {
      case Target::Kind::Integer: {
        if (fortran()) return list_integer_value(token, item, *t.integer);
        if (!convert_integer(token, *t.integer)) {
          return {kMalformedValue, where(item) + ": malformed integer \"" + token + "\""};
        }
        return {};
      }
      case Target::Kind::Real: {
        double v = 0.0;
        if (!convert_real(token, 0, 0, v) || !std::isfinite(v)) {
          if (fortran()) return {kBadListValue, "Bad real number in item " + std::to_string(item) + " of list input"};
          return {kMalformedValue, where(item) + ": malformed number \"" + token + "\""};
        }
        *t.real = v;
        return {};
      }
      case Target::Kind::Text:
        if (!fortran()) break;
        // Cut to the variable's length or padded with blanks.
        if (t.character) {
          *t.character = token.empty() ? ' ' : token[0];
        } else {
          std::string v = token.substr(0, t.text->size());
          v.resize(t.text->size(), ' ');
          *t.text = v;
        }
        return {};
    }
    return {2, "list-directed input of text is not supported"};
  }

  int unit_;
  ListForm form_;
  const std::string_view* first_;
  std::string record_;
  std::size_t pos_ = 0;
  std::string token_;
  bool comma_allowed_ = false;  // the last value may still take its separating comma
  bool ended_ = false;
  int repeat_left_ = 0;
  bool repeat_null_ = false;
  std::string repeat_value_;
};

}  // namespace

ReadOutcome read_list_items(int unit, const std::vector<Target>& targets, ListForm form,
                            const std::string_view* first_record) {
  ListReader reader(unit, form, first_record);
  return reader.run(targets);
}

ReadOutcome list_record_values(std::string_view record, int first_item, RecordValues& out) {
  ListReader reader(kNoUnit, ListForm::Fortran, &record);
  return reader.run_record(first_item, out);
}

ReadOutcome read_list_integer_status(int unit, int& value) {
  TargetList list;
  list.add(value);
  return read_list_items(unit, list.targets, ListForm::Fortran);
}

void read_list_integer(int unit, int& value) {
  ReadOutcome r = read_list_integer_status(unit, value);
  if (r.status != 0) fail_read(unit, r);
}

}  // namespace fortio
