// shared/fortio/format.cpp — the output half of the layout engine and the numeric editors.
#include "fortio/format.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include "fortio/layout.hpp"
#include "fortio/units.hpp"

namespace fortio {
namespace {

// A field of asterisks, counted in the unit table (overflow_fields): a record written with more
// of them than before holds a number that did not fit.
std::string stars(int w) {
  count_overflow_field();
  return std::string(static_cast<std::size_t>(w < 0 ? 0 : w), '*');
}

std::string right_justify(const std::string& s, int w) {
  if (w <= 0) return s;  // minimal width
  if (static_cast<int>(s.size()) > w) return stars(w);
  std::string out;
  out.reserve(static_cast<std::size_t>(w));
  out.append(static_cast<std::size_t>(w) - s.size(), ' ');
  out += s;
  return out;
}

// Infinity and NaN as gfortran prints them in a real field.
std::string edit_special(double value, int w) {
  if (std::isnan(value)) return (w > 0 && w < 3) ? stars(w) : right_justify("NaN", w);
  const bool neg = value < 0;
  std::string word;
  if (w <= 0 || w >= (neg ? 9 : 8)) {
    word = neg ? "-Infinity" : "Infinity";
  } else if (w >= (neg ? 4 : 3)) {
    word = neg ? "-Inf" : "Inf";
  } else {
    return stars(w);
  }
  return right_justify(word, w);
}

// Decimal digits of |value| rounded (correctly, ties to even as the C library does on exact
// binary values) to `sig` significant digits, and the exponent x with value = 0.d1d2... × 10^x.
void significant_digits(double value, int sig, std::string& digits, int& exponent) {
  if (value == 0.0 || sig <= 0) {
    digits.assign(static_cast<std::size_t>(sig > 0 ? sig : 0), '0');
    exponent = 0;
    return;
  }
  char buf[512];
  // The shortest exact conversion of the standard library rounds as printf does; a precision
  // beyond its room goes to printf itself.
  const auto done = std::to_chars(buf, buf + sizeof buf - 1, std::fabs(value), std::chars_format::scientific, sig - 1);
  if (done.ec == std::errc{}) {
    *done.ptr = '\0';
  } else {
    std::snprintf(buf, sizeof buf, "%.*e", sig - 1, std::fabs(value));
  }
  digits.clear();
  const char* p = buf;
  for (; *p && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') digits.push_back(*p);
  }
  // The decimal exponent after the 'e': a sign and at least two digits.
  int x = 0;
  const char* q = *p == 'e' ? p + 1 : p;
  const bool negative = *q == '-';
  if (*q == '-' || *q == '+') ++q;
  for (; *q >= '0' && *q <= '9'; ++q) x = 10 * x + (*q - '0');
  exponent = (negative ? -x : x) + 1;
}

std::string integer_edit(long long value, int w, int m) {
  std::string digits;
  unsigned long long mag = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                     : static_cast<unsigned long long>(value);
  if (!(mag == 0 && m == 0)) digits = std::to_string(mag);
  if (m > 0 && static_cast<int>(digits.size()) < m) {
    digits.insert(0, static_cast<std::size_t>(m) - digits.size(), '0');
  }
  if (value < 0) digits.insert(0, "-");
  if (w == 0 && digits.empty()) digits = "0";
  return right_justify(digits, w);
}

std::string fixed_edit(double value, int w, int d, int scale) {
  if (!std::isfinite(value)) return edit_special(value, w);
  const bool neg = std::signbit(value);
  const double mag = std::fabs(value);
  // Digits of |value| × 10^scale with d decimals, as one digit string with the point d from the
  // right. The scale only moves the point, so the rounding is that of the unscaled value.
  std::string all;
  const int places = d + scale;
  char buf[512];
  if (places >= 0) {
    const auto done = std::to_chars(buf, buf + sizeof buf - 1, mag, std::chars_format::fixed, places);
    if (done.ec == std::errc{}) {
      *done.ptr = '\0';
    } else {
      std::snprintf(buf, sizeof buf, "%.*f", places, mag);
    }
    for (const char* p = buf; *p; ++p) {
      if (*p != '.') all.push_back(*p);
    }
  } else {
    std::snprintf(buf, sizeof buf, "%.0f", mag * std::pow(10.0, places));
    all = buf;
  }
  // Strip leading zeros, keep at least d + 1 digits so the integer part can show its "0".
  std::size_t first = all.find_first_not_of('0');
  if (first == std::string::npos) first = all.size();
  all.erase(0, first);
  if (static_cast<int>(all.size()) < d + 1) {
    all.insert(0, static_cast<std::size_t>(d + 1) - all.size(), '0');
  }
  std::string int_part = all.substr(0, all.size() - static_cast<std::size_t>(d));
  std::string frac_part = all.substr(all.size() - static_cast<std::size_t>(d));
  std::string sign = neg ? "-" : "";
  std::string with_zero = sign + int_part + "." + frac_part;
  if (w <= 0 || static_cast<int>(with_zero.size()) <= w) return right_justify(with_zero, w);
  if (int_part == "0" && d > 0) {
    std::string without = sign + "." + frac_part;
    if (static_cast<int>(without.size()) <= w) return right_justify(without, w);
  }
  return stars(w);
}

std::string exponent_edit(double value, int w, int d, int e, int scale, char letter) {
  if (!std::isfinite(value)) return edit_special(value, w);
  const bool neg = std::signbit(value);
  const int sig = scale <= 0 ? d + scale : d + 1;
  if (sig <= 0) return stars(w);
  std::string digits;
  int exponent = 0;
  significant_digits(value, sig, digits, exponent);
  const int shown = value == 0.0 ? 0 : exponent - scale;

  std::string lead;     // the part before the point, "0" or the scale's digits
  std::string mantissa; // after the point
  if (scale <= 0) {
    lead = "0";
    mantissa = std::string(static_cast<std::size_t>(-scale), '0') + digits;
  } else {
    lead = digits.substr(0, static_cast<std::size_t>(scale));
    mantissa = digits.substr(static_cast<std::size_t>(scale));
  }

  std::string exp_text;
  const int mag = shown < 0 ? -shown : shown;
  const char exp_sign = shown < 0 ? '-' : '+';
  if (e > 0) {
    std::string ed = std::to_string(mag);
    if (static_cast<int>(ed.size()) > e) return stars(w);
    exp_text = std::string(1, letter) + exp_sign + std::string(static_cast<std::size_t>(e) - ed.size(), '0') + ed;
  } else if (mag <= 99) {
    // The letter, the sign and two digits.
    const char text[4] = {letter, exp_sign, static_cast<char>('0' + mag / 10), static_cast<char>('0' + mag % 10)};
    exp_text.assign(text, 4);
  } else if (mag <= 999) {
    // The sign and three digits, without the letter.
    const char text[4] = {exp_sign, static_cast<char>('0' + mag / 100), static_cast<char>('0' + mag / 10 % 10),
                          static_cast<char>('0' + mag % 10)};
    exp_text.assign(text, 4);
  } else {
    return stars(w);
  }

  const std::string sign = neg ? "-" : "";
  std::string full;
  full.reserve(sign.size() + lead.size() + 1 + mantissa.size() + exp_text.size());
  full.append(sign).append(lead).append(1, '.').append(mantissa).append(exp_text);
  if (w <= 0 || static_cast<int>(full.size()) <= w) return right_justify(full, w);
  if (lead == "0") {
    std::string shorter = sign + "." + mantissa + exp_text;
    if (static_cast<int>(shorter.size()) <= w) return right_justify(shorter, w);
  }
  return stars(w);
}

std::string general_edit(double value, int w, int d, int e, int scale) {
  if (!std::isfinite(value)) return edit_special(value, w);
  const int blanks = e > 0 ? e + 2 : 4;
  if (value == 0.0) {
    // Zero takes the fixed form with d - 1 decimals.
    const int dd = d > 0 ? d - 1 : 0;
    return fixed_edit(value, w - blanks, dd, 0) + std::string(static_cast<std::size_t>(blanks), ' ');
  }
  std::string digits;
  int exponent = 0;
  significant_digits(value, d, digits, exponent);
  // exponent x: rounded value = 0.d1.. × 10^x; fixed form when 0.1 <= rounded < 10^d.
  if (exponent >= 0 && exponent <= d) {
    const int decimals = d - exponent;
    return fixed_edit(value, w - blanks, decimals, 0) + std::string(static_cast<std::size_t>(blanks), ' ');
  }
  return exponent_edit(value, w, d, e, scale, 'E');
}

// The largest magnitude a widening F field shows in fixed form: fifteen places before the
// point, every digit a double holds; beyond it the fixed form would print digits that are not
// there, and the E form takes over.
constexpr double kWidestFixed = 1.0e15;

// EDIT as it is when it fits (no asterisks), else WIDE.
template <typename Edit, typename Widen>
std::string fitted_or_wide(Edit edit, Widen widen) {
  const long before = overflow_fields();
  std::string s = edit();
  if (overflow_fields() == before) return s;
  restore_overflow_fields(before);
  return widen();
}

// The value of a widening field that its descriptor's width cannot hold, at the width it needs.
std::string wide_fixed(double value, int d, int scale) {
  if (!std::isfinite(value)) return edit_special(value, 0);
  if (std::fabs(value) * std::pow(10.0, scale) < kWidestFixed) return fixed_edit(value, 0, d, scale);
  return exponent_edit(value, 0, d > 0 ? d : 1, -1, 0, 'E');
}

// An E or D field at the width it needs: with its scale factor when the digits allow it.
std::string wide_exponent(double value, int d, int scale, char letter) {
  return fitted_or_wide([&] { return exponent_edit(value, 0, d, -1, scale, letter); },
                        [&] { return exponent_edit(value, 0, d > 0 ? d : 1, -1, 0, letter); });
}

// A field edited by hand: its asterisks wait for the write that prints them.
template <typename Edit>
std::string by_hand(Edit edit) {
  const long before = overflow_fields();
  std::string s = edit();
  if (overflow_fields() != before) {
    restore_overflow_fields(before);
    note_pending_overflow();
  }
  return s;
}

}  // namespace

std::string edit_integer(long long value, int w, int m) {
  return by_hand([&] { return integer_edit(value, w, m); });
}

std::string edit_fixed(double value, int w, int d, int scale) {
  return by_hand([&] { return fixed_edit(value, w, d, scale); });
}

std::string edit_exponent(double value, int w, int d, int e, int scale, char letter) {
  return by_hand([&] { return exponent_edit(value, w, d, e, scale, letter); });
}

std::string edit_general(double value, int w, int d, int e, int scale) {
  return by_hand([&] { return general_edit(value, w, d, e, scale); });
}

std::string widened_fixed(double value, int w, int d) {
  return fitted_or_wide([&] { return fixed_edit(value, w, d, 0); }, [&] { return wide_fixed(value, d, 0); });
}

namespace {

// One write statement's progress through its layout.
class Writer {
 public:
  Writer(const std::vector<Item>& items, std::vector<std::string>& records)
      : items_(items), records_(records) {}

  void run(const Layout& layout) {
    if (!layout.has_data && !items_.empty()) {
      std::fprintf(stderr, "layout without data descriptors given %zu items\n", items_.size());
      std::abort();
    }
    std::size_t start = 0;
    while (true) {
      if (!run_list(layout.nodes, start)) break;      // items ran out at a data descriptor
      if (next_ >= items_.size()) break;              // layout finished with the items
      end_record();                                   // reversion: new record
      start = static_cast<std::size_t>(layout.reversion);
    }
    end_record();
  }

 private:
  // Returns false when output stops because the items ran out at a data descriptor.
  bool run_list(const std::vector<Node>& nodes, std::size_t start) {
    for (std::size_t i = start; i < nodes.size(); ++i) {
      const Node& n = nodes[i];
      switch (n.type) {
        case Node::Type::Literal:
          put(n.text);
          break;
        case Node::Type::Skip:
          pos_ += static_cast<std::size_t>(n.count);
          break;
        case Node::Type::Slash:
          for (int r = 0; r < n.repeat; ++r) end_record();
          break;
        case Node::Type::Scale:
          scale_ = n.count;
          break;
        case Node::Type::Colon:
          if (next_ >= items_.size()) return false;
          break;
        case Node::Type::Group:
          for (int r = 0; r < n.repeat; ++r) {
            if (!run_list(n.children, 0)) return false;
          }
          break;
        case Node::Type::Data:
          for (int r = 0; r < n.repeat; ++r) {
            if (next_ >= items_.size()) return false;
            put(edit(n, items_[next_++]));
          }
          break;
      }
    }
    return true;
  }

  std::string edit(const Node& n, const Item& it) {
    if (!it.widens) return edit_as_given(n, it);
    return fitted_or_wide([&] { return edit_as_given(n, it); }, [&] { return edit_wide(n, it); });
  }

  std::string edit_as_given(const Node& n, const Item& it) {
    switch (n.code) {
      case 'I':
        require(it, Item::Kind::Integer, n);
        return integer_edit(it.integer, n.w, n.d < 0 ? 1 : n.d);
      case 'F':
        return fixed_edit(real_of(it, n), n.w, n.d, scale_);
      case 'E':
        return exponent_edit(real_of(it, n), n.w, n.d, n.e, scale_, 'E');
      case 'D':
        return exponent_edit(real_of(it, n), n.w, n.d, n.e, scale_, 'D');
      case 'G':
        switch (it.kind) {
          case Item::Kind::Integer: return integer_edit(it.integer, n.w, 1);
          case Item::Kind::Text: return edit_text(it.text, n.w);
          case Item::Kind::Logical: return edit_logical(it.logical, n.w);
          case Item::Kind::Real: return general_edit(it.real, n.w, n.d, n.e, scale_);
        }
        break;
      case 'A':
        require(it, Item::Kind::Text, n);
        return edit_text(it.text, n.w);
      case 'L':
        require(it, Item::Kind::Logical, n);
        return edit_logical(it.logical, n.w);
    }
    std::abort();
  }

  // A widening number its descriptor's width cannot hold, at the width it needs.
  std::string edit_wide(const Node& n, const Item& it) {
    if (it.kind == Item::Kind::Integer) return integer_edit(it.integer, 0, n.code == 'I' && n.d > 0 ? n.d : 1);
    switch (n.code) {
      case 'F': return wide_fixed(it.real, n.d, scale_);
      case 'D': return wide_exponent(it.real, n.d, scale_, 'D');
      default: return wide_exponent(it.real, n.d, scale_, 'E');
    }
  }

  static std::string edit_text(std::string_view s, int w) {
    if (w < 0) return std::string(s);
    if (static_cast<int>(s.size()) >= w) return std::string(s.substr(0, static_cast<std::size_t>(w)));
    return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + std::string(s);
  }

  static std::string edit_logical(bool v, int w) {
    return std::string(static_cast<std::size_t>(w > 1 ? w - 1 : 0), ' ') + (v ? "T" : "F");
  }

  static double real_of(const Item& it, const Node& n) {
    require(it, Item::Kind::Real, n);
    return it.real;
  }

  static void require(const Item& it, Item::Kind kind, const Node& n) {
    if (it.kind != kind) {
      std::fprintf(stderr, "item of the wrong type for descriptor %c%d\n", n.code, n.w);
      std::abort();
    }
  }

  void put(const std::string& s) {
    if (pos_ > record_.size()) record_.append(pos_ - record_.size(), ' ');
    record_.replace(pos_, std::min(s.size(), record_.size() - pos_), s);
    pos_ += s.size();
  }

  void end_record() {
    records_.push_back(record_);
    record_.clear();
    pos_ = 0;
  }

  const std::vector<Item>& items_;
  std::vector<std::string>& records_;
  std::string record_;
  std::size_t pos_ = 0;
  std::size_t next_ = 0;
  int scale_ = 0;
};

}  // namespace

std::vector<std::string> format_records(std::string_view layout, const std::vector<Item>& items) {
  std::vector<std::string> records;
  Writer(items, records).run(parsed_layout(layout));
  return records;
}

void write_items(int unit, std::string_view layout, const std::vector<Item>& items) {
  const long before = overflow_fields();
  const std::vector<std::string> records = format_records(layout, items);
  // Asterisks of this write's fields, or of a field edited by hand that this write prints.
  if (take_pending_overflow() || overflow_fields() != before) note_overflow(unit);
  for (const std::string& r : records) write_record(unit, r);
}

std::string list_integer(int value) { return " " + integer_edit(value, 11, -1); }

void write_list_integer(int unit, int value) { write_record(unit, list_integer(value)); }

}  // namespace fortio
