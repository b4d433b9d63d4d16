// shared/fortio/read.cpp — the input half of the layout engine.
#include "fortio/read.hpp"

#include <cctype>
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
  Reader(std::function<int(std::string&)> next_record, std::vector<Target> targets,
         const ItemSource* more = nullptr)
      : next_record_(std::move(next_record)), targets_(std::move(targets)), more_(more) {}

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
      outcome_.message = st == kEndOfFile ? "end of file after " + std::to_string(records_read_ - 1) + " records"
                         : st == kCannotOpen        ? "the file cannot be opened"
                                          : "read error";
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
    outcome_.message = "invalid value '" + f + "' for field " + n.code + std::to_string(n.w) +
                       " in record " + std::to_string(records_read_);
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
};

}  // namespace

ReadOutcome read_items(int unit, std::string_view layout, const std::vector<Target>& targets) {
  Reader r([unit](std::string& rec) { return read_record(unit, rec); }, targets);
  return r.run(parsed_layout(layout));
}

ReadOutcome read_items(int unit, std::string_view layout, const ItemSource& more) {
  Reader r([unit](std::string& rec) { return read_record(unit, rec); }, {}, &more);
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

void fail_read(int unit, const ReadOutcome& outcome) {
  write(6, R"(/," Error - unable to read file ",A," : ",A,/)", unit_file_name(unit), outcome.message);
  stop(kFatal);
}

void fail_open(const std::string& file_name) {
  write(6, R"(/," Error - unable to open file ",A," : no such file",/)", file_name);
  stop(kFatal);
}

}  // namespace fortio

namespace fortio {
namespace {

bool list_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/' || c == ';'; }

// One integer constant of list input: optional sign and digits, within 32 bits.
ReadOutcome list_integer_value(std::string_view token, int& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  if (i >= token.size()) return {4, "Bad integer for item 1 in list input"};
  long long v = 0;
  for (; i < token.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(token[i]))) return {4, "Bad integer for item 1 in list input"};
    v = v * 10 + (token[i] - '0');
    if (v > 2147483648LL) return {4, "Integer overflow while reading item 1"};
  }
  if (negative) v = -v;
  if (v > 2147483647LL) return {4, "Integer overflow while reading item 1"};
  value = static_cast<int>(v);
  return {};
}

}  // namespace

ReadOutcome read_list_integer_status(int unit, int& value) {
  std::string record;
  int records = 0;
  while (true) {
    const int st = read_record(unit, record);
    if (st != 0) {
      return {st, st == kEndOfFile ? "end of file after " + std::to_string(records) + " records"
                                   : st == 2 ? "the file cannot be opened" : "read error"};
    }
    ++records;
    std::size_t p = record.find_first_not_of(" \t");
    if (p == std::string::npos) continue;  // a blank record holds no value
    if (record[p] == ',' || record[p] == '/') return {};  // null value: unchanged
    std::size_t end = p;
    while (end < record.size() && !list_separator(record[end])) ++end;
    std::string_view token(record.data() + p, end - p);
    const std::size_t star = token.find('*');
    if (star != std::string_view::npos) {
      int repeat = 0;
      ReadOutcome r = list_integer_value(token.substr(0, star), repeat);
      if (r.status != 0 || repeat < 1 || token[0] == '+' || token[0] == '-') {
        return {4, "Bad repeat count in item 1 of list input"};
      }
      token.remove_prefix(star + 1);
      if (token.empty()) return {};  // r* is r null values
    }
    return list_integer_value(token, value);
  }
}

void read_list_integer(int unit, int& value) {
  ReadOutcome r = read_list_integer_status(unit, value);
  if (r.status != 0) fail_read(unit, r);
}

}  // namespace fortio
