// Formatted output against a table gfortran produced (tests/data/format_table.txt): every
// descriptor, rounding, overflow, scale factors, reversion and items running out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fortio/format.hpp"

namespace {

struct Case {
  std::string name;
  std::string layout;
  std::vector<fortio::Item> items;
  std::vector<std::string> texts;  // storage the text items point into
  std::vector<std::string> records;
};

std::string between_bars(const std::string& s) {
  const auto a = s.find('|');
  const auto b = s.rfind('|');
  return s.substr(a + 1, b - a - 1);
}

std::vector<Case> load_table() {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/format_table.txt");
  std::vector<Case> cases;
  Case c;
  std::vector<std::pair<char, std::string>> raw;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("case ", 0) == 0) {
      c = Case{};
      raw.clear();
      c.name = line.substr(5);
    } else if (line.rfind("layout ", 0) == 0 || line == "layout") {
      c.layout = line.size() > 7 ? line.substr(7) : "";
    } else if (line.rfind("item ", 0) == 0) {
      raw.emplace_back(line[5], line.substr(7));
    } else if (line.rfind("record ", 0) == 0) {
      c.records.push_back(between_bars(line));
    } else if (line == "end") {
      c.texts.reserve(raw.size());
      for (auto& [kind, value] : raw) {
        fortio::Item it;
        switch (kind) {
          case 'i':
            it.kind = fortio::Item::Kind::Integer;
            it.integer = std::atoll(value.c_str());
            break;
          case 'd':
            it.kind = fortio::Item::Kind::Real;
            it.real = std::strtod(value.c_str(), nullptr);
            break;
          case 'l':
            it.kind = fortio::Item::Kind::Logical;
            it.logical = value == "T";
            break;
          case 's':
            it.kind = fortio::Item::Kind::Text;
            c.texts.push_back(between_bars(value));
            break;
        }
        c.items.push_back(it);
      }
      // Text items point into c.texts, filled above without reallocation.
      std::size_t t = 0;
      for (std::size_t k = 0; k < raw.size(); ++k) {
        if (raw[k].first == 's') c.items[k].text = c.texts[t++];
      }
      cases.push_back(std::move(c));
    }
  }
  return cases;
}

TEST(FormatTable, MatchesGfortranRecordForRecord) {
  std::vector<Case> cases = load_table();
  ASSERT_GT(cases.size(), 200u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + "  layout: " + c.layout);
    std::vector<std::string> got = fortio::format_records(c.layout, c.items);
    EXPECT_EQ(got, c.records);
  }
}

TEST(FormatWrite, StoredLogicalWordsTestTheLowestBit) {
  EXPECT_EQ(fortio::format("3L2", fortio::Logical{-1}, fortio::Logical{0}, fortio::Logical{3}),
            (std::vector<std::string>{" T F T"}));
}

TEST(FormatWrite, ArraysExpandColumnByColumn) {
  FArray<double, 2> a(2, 2);
  a(1, 1) = 1;
  a(2, 1) = 2;
  a(1, 2) = 3;
  a(2, 2) = 4;
  EXPECT_EQ(fortio::format("4F4.1", a.view()), (std::vector<std::string>{" 1.0 2.0 3.0 4.0"}));
}

TEST(FormatWrite, LayoutsWithOuterParenthesesAreTheSameLayout) {
  EXPECT_EQ(fortio::format("(I3,2X,A)", 7, "x"), fortio::format("I3,2X,A", 7, "x"));
  EXPECT_EQ(fortio::format("(I2),(I3)", 1, 2), (std::vector<std::string>{" 1  2"}));
}

// A layout is found by its text, not by where the text lies: one buffer that holds a layout and
// then another of the same length (as a layout built at run time would) gives each its own
// records, and going back to the first gives its records again.
TEST(FormatWrite, ALayoutIsFoundByItsTextWhereverItLies) {
  char buffer[] = "(I4,F8.3)";
  const std::string_view text(buffer);
  EXPECT_EQ(fortio::format(text, 12, 1.5), (std::vector<std::string>{"  12   1.500"}));
  std::copy_n("(I2,E9.2)", sizeof buffer, buffer);
  EXPECT_EQ(fortio::format(text, 12, 1.5), (std::vector<std::string>{"12 0.15E+01"}));
  EXPECT_EQ(fortio::format("(I4,F8.3)", 12, 1.5), (std::vector<std::string>{"  12   1.500"}));
  EXPECT_EQ(fortio::format(text, 3, -2.26), (std::vector<std::string>{" 3-0.23E+01"}));
}

TEST(FormatWrite, EchoOfALongLineRestartsTheLayout) {
  const std::string line(95, 'x');
  auto recs = fortio::format(R"(1X,"E",/,1X,80A1)", fortio::Chars{line});
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[0], " E");
  EXPECT_EQ(recs[1], " " + std::string(80, 'x'));
  EXPECT_EQ(recs[2], " E");
  EXPECT_EQ(recs[3], " " + std::string(15, 'x'));
}

// A widening number: the layout's own field when the value fits, the field grown to the value
// otherwise (F keeps its decimals, I its digits), the E form for a value whose fixed form would
// need more than fifteen places before the point, and never asterisks. Expected texts by hand.
TEST(FormatWrite, WideningFieldsGrowInsteadOfFillingWithAsterisks) {
  struct WideCase {
    const char* layout;
    fortio::Wide value;
    const char* expected;  // between the bars of the layout's literal '|'
  } cases[] = {
      {"'|',F12.8,'|'", fortio::wide(-42.5), "|-42.50000000|"},            // fits: unchanged
      {"'|',F12.8,'|'", fortio::wide(-135.6), "|-135.60000000|"},          // one place more
      {"'|',F10.7,'|'", fortio::wide(116.25), "|116.2500000|"},
      {"'|',F10.7,'|'", fortio::wide(-10.5), "|-10.5000000|"},             // the sign needs the place
      {"'|',F10.5,'|'", fortio::wide(-1913.8857), "|-1913.88570|"},
      {"'|',F10.5,'|'", fortio::wide(0.25), "|   0.25000|"},
      {"'|',F6.2,'|'", fortio::wide(2.5e20), "|0.25E+21|"},                // beyond 10^15: E form, two digits
      {"'|',F8.3,'|'", fortio::wide(-1.0e300), "|-0.100+301|"},           // a three-digit exponent
      {"'|',I3,'|'", fortio::wide(1234), "|1234|"},
      {"'|',I3,'|'", fortio::wide(-56), "|-56|"},
      {"'|',I4.3,'|'", fortio::wide(123456), "|123456|"},
      {"'|',E9.3E1,'|'", fortio::wide(1.0e-20), "|0.100E-19|"},            // exponent digits of their own
      {"'|',E8.4,'|'", fortio::wide(-0.5), "|-0.5000E+00|"},
      {"'|',G8.3,'|'", fortio::wide(-1.0e99), "|-0.100+100|"},
      {"'|',F2.1,'|'", fortio::wide(std::nan("")), "|NaN|"},
  };
  for (const WideCase& c : cases) {
    SCOPED_TRACE(c.layout);
    EXPECT_EQ(fortio::format(c.layout, c.value), (std::vector<std::string>{c.expected}));
  }
  // The items after a widened field move along; a plain field of the same layout still fills
  // with asterisks.
  EXPECT_EQ(fortio::format("F6.1,A,I3", fortio::wide(12345.25), "|", fortio::wide(7)),
            (std::vector<std::string>{"12345.2|  7"}));
  EXPECT_EQ(fortio::format("F6.1,A,I3", 12345.25, "|", 7), (std::vector<std::string>{"******|  7"}));
  // The hand editor of a widening F field gives the text the engine writes.
  for (double v : {-135.6, 3.0, -1913.8857, 2.5e20}) {
    EXPECT_EQ(fortio::widened_fixed(v, 10, 5), fortio::format("F10.5", fortio::wide(v))[0]) << v;
  }
}

}  // namespace

namespace {

// The digits of F and E fields come from an exact decimal conversion, rounded as the C library
// rounds (to nearest, ties to even on the exact binary value): across magnitudes, decimals and
// the halfway cases of short decimals, F(w).d and E(w).d give the C library's "%.*f" and "%.*e"
// digits, laid out in the Fortran form (leading "0." for E, exponent of two digits).
std::string c_fixed(double v, int d) {
  char buf[600];
  std::snprintf(buf, sizeof buf, "%.*f", d, v);
  return std::string(buf) + (d == 0 ? "." : "");  // F(w).0 keeps its point
}

std::string c_exponent(double v, int d) {
  // 0.d1..dD E±XX from the C library's d1.d2..dD e±XX, one decimal fewer shifted.
  char buf[600];
  std::snprintf(buf, sizeof buf, "%.*e", d - 1, std::fabs(v));
  std::string digits;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') digits.push_back(*p);
  }
  int exponent = v == 0.0 ? 0 : std::atoi(p + 1) + 1;
  char out[64];
  std::snprintf(out, sizeof out, "%s0.%sE%c%02d", std::signbit(v) ? "-" : "", digits.c_str(), exponent < 0 ? '-' : '+',
                exponent < 0 ? -exponent : exponent);
  return out;
}

TEST(FormatWrite, FixedAndExponentDigitsAreTheCLibrarysRounding) {
  std::vector<double> values = {0.5, 1.5, 2.5, 0.125, 0.375, 1.0e-5, 123456.789, 2.675, 1.005, 0.045};
  unsigned long long state = 12345;
  auto next = [&state]() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 11;
  };
  for (int k = 0; k < 20000; ++k) {
    const double unit = static_cast<double>(next()) / 9007199254740992.0;  // [0, 1)
    const int power = static_cast<int>(next() % 40) - 20;
    double v = unit * std::pow(10.0, power);
    if (next() % 2) v = -v;
    if (next() % 4 == 0) v = std::round(v * 1000.0) / 1000.0 + 0.0005;  // near a halfway case
    values.push_back(v);
  }
  // Halfway cases of one and two decimals, exact in binary or the nearest double to them, and
  // values whose scaled digits fill a double's fraction.
  for (int k = 0; k < 2000; ++k) {
    const double whole = static_cast<double>(next() % 100000000);
    values.push_back((whole + 0.5) / 10.0);
    values.push_back((whole + 0.5) / 100.0);
    values.push_back(whole / 8.0 + 0.0625);
    values.push_back(std::ldexp(static_cast<double>(next()), -static_cast<int>(next() % 60)));
  }
  for (double v : values) {
    for (int d : {0, 1, 2, 3, 6, 8, 12, 15}) {
      const std::string f = fortio::format("F60." + std::to_string(d), v).front();
      EXPECT_EQ(f.substr(f.find_first_not_of(' ')), c_fixed(v, d)) << v << " F60." << d;
      if (d == 0) continue;
      const std::string e = fortio::format("E40." + std::to_string(d), v).front();
      EXPECT_EQ(e.substr(e.find_first_not_of(' ')), c_exponent(v, d)) << v << " E40." << d;
    }
  }
}

}  // namespace
