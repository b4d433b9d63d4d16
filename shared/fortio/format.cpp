// shared/fortio/format.cpp — the output half of the layout engine and the numeric editors.
#include "fortio/format.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <system_error>

#include "fortio/layout.hpp"
#include "fortio/units.hpp"

namespace fortio {
namespace {

// The editors append their field to OUT. A report of a large crystal edits some hundred
// thousand fields: they build their digits in per-thread scratch strings, whose room lasts from
// one field to the next, rather than in new strings each time.

// A field of asterisks, counted in the unit table (overflow_fields): a record written with more
// of them than before holds a number that did not fit.
void append_stars(std::string& out, int w) {
  count_overflow_field();
  out.append(static_cast<std::size_t>(w < 0 ? 0 : w), '*');
}

void append_right(std::string& out, std::string_view s, int w) {
  if (w <= 0) {  // minimal width
    out.append(s);
    return;
  }
  if (static_cast<int>(s.size()) > w) {
    append_stars(out, w);
    return;
  }
  out.append(static_cast<std::size_t>(w) - s.size(), ' ');
  out.append(s);
}

// Infinity and NaN as gfortran prints them in a real field.
void edit_special(std::string& out, double value, int w) {
  if (std::isnan(value)) {
    if (w > 0 && w < 3) {
      append_stars(out, w);
    } else {
      append_right(out, "NaN", w);
    }
    return;
  }
  const bool neg = value < 0;
  if (w <= 0 || w >= (neg ? 9 : 8)) {
    append_right(out, neg ? "-Infinity" : "Infinity", w);
  } else if (w >= (neg ? 4 : 3)) {
    append_right(out, neg ? "-Inf" : "Inf", w);
  } else {
    append_stars(out, w);
  }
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

// Per-thread scratch of the editors (none of them calls another while it holds its own).
struct EditScratch {
  std::string digits;  // digit strings
  std::string text;    // the field before justification
};

EditScratch& scratch() {
  thread_local EditScratch s;
  return s;
}

void integer_edit(std::string& out, long long value, int w, int m) {
  const unsigned long long mag = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                           : static_cast<unsigned long long>(value);
  char digits[24];
  int n = 0;
  if (!(mag == 0 && m == 0)) {
    const auto done = std::to_chars(digits, digits + sizeof digits, mag);
    n = static_cast<int>(done.ptr - digits);
  }
  std::string& text = scratch().text;
  text.clear();
  if (value < 0) text.push_back('-');
  if (m > n) text.append(static_cast<std::size_t>(m - n), '0');
  text.append(digits, static_cast<std::size_t>(n));
  if (w == 0 && text.empty()) text.push_back('0');
  append_right(out, text, w);
}

// The digits of |value| × 10^places rounded to a whole number, into ALL, for most report values:
// the product rounded to the nearest whole number in double arithmetic. Below 2^50 every half
// k + 1/2 is a double, and rounding the exact product to a double never carries it across one:
// the product lies below (above) a half exactly when the exact value does. So unless the product
// is a half itself, its nearest whole number is the exact value's, the digits the C library
// gives. False, with ALL untouched, for a half (an exact tie, which the library rounds to even,
// or a value rounded onto it) and for larger products: those go to the library.
bool whole_number_digits(double mag, int places, std::string& all) {
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (places < 0 || places > 22) return false;
  const double x = mag * kPow10[places];
  if (!(x < 0x1p50)) return false;
  const double below = std::floor(x);
  const double fraction = x - below;  // exact
  if (fraction == 0.5) return false;
  char buf[24];
  const auto rounded = static_cast<unsigned long long>(below) + (fraction > 0.5 ? 1ULL : 0ULL);
  all.assign(buf, std::to_chars(buf, buf + sizeof buf, rounded).ptr);
  return true;
}

void fixed_edit(std::string& out, double value, int w, int d, int scale) {
  if (!std::isfinite(value)) {
    edit_special(out, value, w);
    return;
  }
  const bool neg = std::signbit(value);
  const double mag = std::fabs(value);
  // Digits of |value| × 10^scale with d decimals, as one digit string with the point d from the
  // right. The scale only moves the point, so the rounding is that of the unscaled value.
  std::string& all = scratch().digits;
  all.clear();
  const int places = d + scale;
  if (!whole_number_digits(mag, places, all)) {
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
  }
  // Strip leading zeros, keep at least d + 1 digits so the integer part can show its "0".
  std::size_t first = all.find_first_not_of('0');
  if (first == std::string::npos) first = all.size();
  all.erase(0, first);
  if (static_cast<int>(all.size()) < d + 1) {
    all.insert(0, static_cast<std::size_t>(d + 1) - all.size(), '0');
  }
  const std::size_t int_digits = all.size() - static_cast<std::size_t>(d);
  const std::string_view int_part(all.data(), int_digits);
  const std::string_view frac_part(all.data() + int_digits, static_cast<std::size_t>(d));
  std::string& text = scratch().text;
  text.clear();
  if (neg) text.push_back('-');
  text.append(int_part).append(1, '.').append(frac_part);
  if (w <= 0 || static_cast<int>(text.size()) <= w) {
    append_right(out, text, w);
    return;
  }
  if (int_part == "0" && d > 0) {
    // Without the leading "0" when only that keeps the field in its width.
    text.clear();
    if (neg) text.push_back('-');
    text.append(1, '.').append(frac_part);
    if (static_cast<int>(text.size()) <= w) {
      append_right(out, text, w);
      return;
    }
  }
  append_stars(out, w);
}

void exponent_edit(std::string& out, double value, int w, int d, int e, int scale, char letter) {
  if (!std::isfinite(value)) {
    edit_special(out, value, w);
    return;
  }
  const bool neg = std::signbit(value);
  const int sig = scale <= 0 ? d + scale : d + 1;
  if (sig <= 0) {
    append_stars(out, w);
    return;
  }
  std::string& digits = scratch().digits;
  int exponent = 0;
  significant_digits(value, sig, digits, exponent);
  const int shown = value == 0.0 ? 0 : exponent - scale;

  // The exponent: the letter (unless three digits take its place), the sign, the digits.
  char exp_text[24];
  int exp_length = 0;
  const int mag = shown < 0 ? -shown : shown;
  const char exp_sign = shown < 0 ? '-' : '+';
  if (e > 0) {
    char ed[12];
    const int nd = static_cast<int>(std::to_chars(ed, ed + sizeof ed, mag).ptr - ed);
    if (nd > e) {
      append_stars(out, w);
      return;
    }
    if (e + 2 > static_cast<int>(sizeof exp_text)) {  // more exponent digits than any field shows
      append_stars(out, w);
      return;
    }
    exp_text[exp_length++] = letter;
    exp_text[exp_length++] = exp_sign;
    for (int k = nd; k < e; ++k) exp_text[exp_length++] = '0';
    for (int k = 0; k < nd; ++k) exp_text[exp_length++] = ed[k];
  } else if (mag <= 99) {
    exp_text[exp_length++] = letter;
    exp_text[exp_length++] = exp_sign;
    exp_text[exp_length++] = static_cast<char>('0' + mag / 10);
    exp_text[exp_length++] = static_cast<char>('0' + mag % 10);
  } else if (mag <= 999) {
    exp_text[exp_length++] = exp_sign;
    exp_text[exp_length++] = static_cast<char>('0' + mag / 100);
    exp_text[exp_length++] = static_cast<char>('0' + mag / 10 % 10);
    exp_text[exp_length++] = static_cast<char>('0' + mag % 10);
  } else {
    append_stars(out, w);
    return;
  }
  const std::string_view exponent_part(exp_text, static_cast<std::size_t>(exp_length));

  // The part before the point ("0", or the scale's digits) and the mantissa after it.
  const std::size_t lead = scale <= 0 ? 0 : std::min(static_cast<std::size_t>(scale), digits.size());
  const bool lead_is_zero = scale <= 0 || (lead == 1 && digits[0] == '0');
  std::string& text = scratch().text;
  text.clear();
  if (neg) text.push_back('-');
  if (scale <= 0) {
    text.push_back('0');
    text.push_back('.');
    text.append(static_cast<std::size_t>(-scale), '0');
    text.append(digits);
  } else {
    text.append(digits, 0, lead);
    text.push_back('.');
    text.append(digits, lead, std::string::npos);
  }
  text.append(exponent_part);
  if (w <= 0 || static_cast<int>(text.size()) <= w) {
    append_right(out, text, w);
    return;
  }
  if (lead_is_zero) {
    // Without the leading "0" when only that keeps the field in its width.
    text.erase(neg ? 1 : 0, 1);
    if (static_cast<int>(text.size()) <= w) {
      append_right(out, text, w);
      return;
    }
  }
  append_stars(out, w);
}

void general_edit(std::string& out, double value, int w, int d, int e, int scale) {
  if (!std::isfinite(value)) {
    edit_special(out, value, w);
    return;
  }
  const int blanks = e > 0 ? e + 2 : 4;
  if (value == 0.0) {
    // Zero takes the fixed form with d - 1 decimals.
    const int dd = d > 0 ? d - 1 : 0;
    fixed_edit(out, value, w - blanks, dd, 0);
    out.append(static_cast<std::size_t>(blanks), ' ');
    return;
  }
  int exponent = 0;
  significant_digits(value, d, scratch().digits, exponent);
  // exponent x: rounded value = 0.d1.. × 10^x; fixed form when 0.1 <= rounded < 10^d.
  if (exponent >= 0 && exponent <= d) {
    const int decimals = d - exponent;
    fixed_edit(out, value, w - blanks, decimals, 0);
    out.append(static_cast<std::size_t>(blanks), ' ');
    return;
  }
  exponent_edit(out, value, w, d, e, scale, 'E');
}

// The largest magnitude a widening F field shows in fixed form: fifteen places before the
// point, every digit a double holds; beyond it the fixed form would print digits that are not
// there, and the E form takes over.
constexpr double kWidestFixed = 1.0e15;

// EDIT (appending to OUT) as it is when it fits (no asterisks), else WIDE in its place.
template <typename Edit, typename Widen>
void fitted_or_wide(std::string& out, Edit edit, Widen widen) {
  const long before = overflow_fields();
  const std::size_t at = out.size();
  edit();
  if (overflow_fields() == before) return;
  restore_overflow_fields(before);
  out.resize(at);
  widen();
}

// The value of a widening field that its descriptor's width cannot hold, at the width it needs.
void wide_fixed(std::string& out, double value, int d, int scale) {
  if (!std::isfinite(value)) {
    edit_special(out, value, 0);
  } else if (std::fabs(value) * std::pow(10.0, scale) < kWidestFixed) {
    fixed_edit(out, value, 0, d, scale);
  } else {
    exponent_edit(out, value, 0, d > 0 ? d : 1, -1, 0, 'E');
  }
}

// An E or D field at the width it needs: with its scale factor when the digits allow it.
void wide_exponent(std::string& out, double value, int d, int scale, char letter) {
  fitted_or_wide(
      out, [&] { exponent_edit(out, value, 0, d, -1, scale, letter); },
      [&] { exponent_edit(out, value, 0, d > 0 ? d : 1, -1, 0, letter); });
}

// A field edited by hand: its asterisks wait for the write that prints them.
template <typename Edit>
std::string by_hand(Edit edit) {
  const long before = overflow_fields();
  std::string s;
  edit(s);
  if (overflow_fields() != before) {
    restore_overflow_fields(before);
    note_pending_overflow();
  }
  return s;
}

}  // namespace

std::string edit_integer(long long value, int w, int m) {
  return by_hand([&](std::string& out) { integer_edit(out, value, w, m); });
}

std::string edit_fixed(double value, int w, int d, int scale) {
  return by_hand([&](std::string& out) { fixed_edit(out, value, w, d, scale); });
}

std::string edit_exponent(double value, int w, int d, int e, int scale, char letter) {
  return by_hand([&](std::string& out) { exponent_edit(out, value, w, d, e, scale, letter); });
}

std::string edit_general(double value, int w, int d, int e, int scale) {
  return by_hand([&](std::string& out) { general_edit(out, value, w, d, e, scale); });
}

std::string widened_fixed(double value, int w, int d) {
  std::string out;
  fitted_or_wide(out, [&] { fixed_edit(out, value, w, d, 0); }, [&] { wide_fixed(out, value, d, 0); });
  return out;
}

namespace {

// The record buffers of the writes in progress on this thread: a write that a failed record
// stops may print its message while the first is still open, so each level has its own.
class RecordBuffers {
 public:
  std::string& acquire() {
    if (depth_ == buffers_.size()) buffers_.emplace_back();
    std::string& b = buffers_[depth_++];
    b.clear();
    return b;
  }
  void release() { --depth_; }

 private:
  std::deque<std::string> buffers_;  // never moved: an open write keeps its reference
  std::size_t depth_ = 0;
};

RecordBuffers& record_buffers() {
  thread_local RecordBuffers buffers;
  return buffers;
}

// One write statement's progress through its layout. Each finished record goes to SINK.
template <typename Sink>
class Writer {
 public:
  Writer(std::span<const Item> items, Sink& sink) : items_(items), sink_(sink), record_(record_buffers().acquire()) {}
  ~Writer() { record_buffers().release(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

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
          to_position();
          record_.append(n.text);
          pos_ = record_.size();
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
            to_position();
            edit(n, items_[next_++]);
          }
          break;
      }
    }
    return true;
  }

  // The record reaches the column of the next field: blanks over the columns skipped. Fields
  // only ever move forward, so the next field is appended.
  void to_position() {
    if (pos_ > record_.size()) record_.append(pos_ - record_.size(), ' ');
  }

  void edit(const Node& n, const Item& it) {
    if (!it.widens) {
      edit_as_given(n, it);
    } else {
      fitted_or_wide(record_, [&] { edit_as_given(n, it); }, [&] { edit_wide(n, it); });
    }
    pos_ = record_.size();
  }

  void edit_as_given(const Node& n, const Item& it) {
    std::string& out = record_;
    switch (n.code) {
      case 'I':
        require(it, Item::Kind::Integer, n);
        return integer_edit(out, it.integer, n.w, n.d < 0 ? 1 : n.d);
      case 'F':
        return fixed_edit(out, real_of(it, n), n.w, n.d, scale_);
      case 'E':
        return exponent_edit(out, real_of(it, n), n.w, n.d, n.e, scale_, 'E');
      case 'D':
        return exponent_edit(out, real_of(it, n), n.w, n.d, n.e, scale_, 'D');
      case 'G':
        switch (it.kind) {
          case Item::Kind::Integer: return integer_edit(out, it.integer, n.w, 1);
          case Item::Kind::Text: return edit_text(out, it.text, n.w);
          case Item::Kind::Logical: return edit_logical(out, it.logical, n.w);
          case Item::Kind::Real: return general_edit(out, it.real, n.w, n.d, n.e, scale_);
        }
        break;
      case 'A':
        require(it, Item::Kind::Text, n);
        return edit_text(out, it.text, n.w);
      case 'L':
        require(it, Item::Kind::Logical, n);
        return edit_logical(out, it.logical, n.w);
    }
    std::abort();
  }

  // A widening number its descriptor's width cannot hold, at the width it needs.
  void edit_wide(const Node& n, const Item& it) {
    std::string& out = record_;
    if (it.kind == Item::Kind::Integer) return integer_edit(out, it.integer, 0, n.code == 'I' && n.d > 0 ? n.d : 1);
    switch (n.code) {
      case 'F': return wide_fixed(out, it.real, n.d, scale_);
      case 'D': return wide_exponent(out, it.real, n.d, scale_, 'D');
      default: return wide_exponent(out, it.real, n.d, scale_, 'E');
    }
  }

  static void edit_text(std::string& out, std::string_view s, int w) {
    if (w < 0) {
      out.append(s);
    } else if (static_cast<int>(s.size()) >= w) {
      out.append(s.substr(0, static_cast<std::size_t>(w)));
    } else {
      out.append(static_cast<std::size_t>(w) - s.size(), ' ');
      out.append(s);
    }
  }

  static void edit_logical(std::string& out, bool v, int w) {
    out.append(static_cast<std::size_t>(w > 1 ? w - 1 : 0), ' ');
    out.push_back(v ? 'T' : 'F');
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

  void end_record() {
    sink_(record_);
    record_.clear();
    pos_ = 0;
  }

  std::span<const Item> items_;
  Sink& sink_;
  std::string& record_;
  std::size_t pos_ = 0;
  std::size_t next_ = 0;
  int scale_ = 0;
};

}  // namespace

std::vector<std::string> format_records(std::string_view layout, std::span<const Item> items) {
  std::vector<std::string> records;
  auto keep = [&records](const std::string& record) { records.push_back(record); };
  Writer<decltype(keep)>(items, keep).run(parsed_layout(layout));
  return records;
}

void write_items(int unit, std::string_view layout, std::span<const Item> items) {
  const long before = overflow_fields();
  // Each record is written as it is finished.
  auto to_unit = [unit](const std::string& record) { write_record(unit, record); };
  Writer<decltype(to_unit)>(items, to_unit).run(parsed_layout(layout));
  // Asterisks of this write's fields, or of a field edited by hand that this write prints.
  if (take_pending_overflow() || overflow_fields() != before) note_overflow(unit);
}

void write_items_to_report_and_screen(std::string_view layout, std::span<const Item> items) {
  write_items(6, layout, items);
  if (!standard_error_is_standard_output()) write_items(0, layout, items);
}

std::string list_integer(int value) {
  std::string out = " ";
  integer_edit(out, value, 11, -1);
  return out;
}

void write_list_integer(int unit, int value) { write_record(unit, list_integer(value)); }

}  // namespace fortio
