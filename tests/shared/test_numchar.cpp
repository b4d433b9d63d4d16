// Label digit fields and FDAT mantissas: the five-character field both ways, and the
// normalisation, rounding and digit counts of the mantissa conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "numchar.hpp"

namespace {

TEST(Numchar, NumberToFieldCases) {
  struct Case {
    int n;
    const char* field;
  } cases[] = {{42, "42___"},    {0, "0____"},     {12345, "12345"}, {100, "100__"},
               {105, "105__"},   {7, "7____"},     {10000, "10000"}, {99999, "99999"},
               {1000, "1000_"},  {90001, "90001"}, {10, "10___"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    std::string text = "#####XYZ";  // a longer text keeps its characters beyond the field
    int n = c.n;
    shared::numchar(n, text, 1);
    EXPECT_EQ(text, std::string(c.field) + "XYZ");
    EXPECT_EQ(n, c.n);
  }
}

TEST(Numchar, FieldToNumberCases) {
  struct Case {
    const char* field;
    int n;
  } cases[] = {
      {"42___", 42}, {"12345", 12345}, {"0____", 0},  {"100__", 100}, {"105__", 105},
      {"_____", 47},                     // '_' (95) less '0' (48): the field must start with a digit
      {"7_3__", 7},                      // only the digits before the first "_" count
      {"73_45", 73},  {"0042_", 42},  {"9____", 9},  {"123456789", 12345},  // characters past 5 are not read
      {"5_", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    std::string text = c.field;
    if (text.size() < 5) text.resize(5, '_');
    int n = -1;
    shared::numchar(n, text, 2);
    EXPECT_EQ(n, c.n);
  }
}

TEST(Numchar, EveryLabelNumberSurvivesTheRoundTrip) {
  for (int n = 0; n <= 99999; ++n) {
    std::string text(5, ' ');
    int in = n;
    shared::numchar(in, text, 1);
    // The field is the plain decimal form padded with "_" to five characters.
    const std::string digits = std::to_string(n);
    ASSERT_EQ(text, digits + std::string(5 - digits.size(), '_')) << n;
    int back = -1;
    shared::numchar(back, text, 2);
    ASSERT_EQ(back, n);
  }
}

TEST(Numchar, OtherModesDoNothing) {
  for (int mode : {0, 3, -1}) {
    std::string text = "12___";
    int n = 77;
    shared::numchar(n, text, mode);
    EXPECT_EQ(text, "12___");
    EXPECT_EQ(n, 77);
  }
}

TEST(Fdati, WorkedAndBoundaryCases) {
  struct Case {
    double x;
    int ndig_in;
    int ndec;
    int mode;
    int ival;
    int ndig_out;
  } cases[] = {
      // Given significant digits (mode 1): X ~ IVAL * 10^-NDIG(out).
      {12.3, 3, 0, 1, 123, 1},
      {-0.00123, 3, 0, 1, -123, 5},
      {0.0, 6, 0, 1, 0, 20},          // zero never normalises: E = -14
      {1.0, 6, 0, 1, 100000, 5},      // 1 is outside [0.1, 1): one step down
      {0.1, 3, 0, 1, 100, 3},         // already normalised: E = 0
      {-5.0, 2, 0, 1, -50, 1},
      {1e15, 3, 0, 1, 10000, -11},    // fourteen steps leave b = 10
      {1e-16, 3, 0, 1, 10, 17},       // fourteen steps leave b = 0.01
      {0.375, 2, 0, 1, 38, 2},        // 37.5 exactly: the half goes away from zero
      {-0.375, 2, 0, 1, -38, 2},
      {0.5, 0, 0, 1, 1, 0},           // NINT(0.5) = 1
      // Given decimals (any other mode): NDIG(out) = significant digits of IVAL.
      {0.123456, 9, 5, 2, 12346, 5},
      {-2.5, 9, 0, 2, -3, 1},         // NINT(2.5) = 3 away from zero
      {0.125, 9, 2, 0, 13, 2},        // 12.5 exactly rounds up, not to even
      {0.0, 9, 4, 2, 0, -10},
      {123.456, 9, 3, 2, 123456, 6},
      {0.0025, 9, 4, 7, 25, 2},       // 0.0025 = 0.25 * 10^-2: E = -2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "x=" << c.x << " mode=" << c.mode);
    int ival = -999;
    int ndig = c.ndig_in;
    shared::fdati(c.x, ival, ndig, c.ndec, c.mode);
    EXPECT_EQ(ival, c.ival);
    EXPECT_EQ(ndig, c.ndig_out);
  }
}

TEST(Fdati, MantissaAndDigitCountReproduceTheValue) {
  // Over a wide range of magnitudes the pair (IVAL, NDIG) must stand for X to the number of
  // significant digits (mode 1) or decimals (mode 2) asked for, and E must be the count of
  // integer digits of |X| (negative for leading zeros after the point).
  std::mt19937 gen(2024);
  std::uniform_real_distribution<double> mant(1.0, 10.0);
  std::uniform_int_distribution<int> expo(-12, 12);
  for (int t = 0; t < 2000; ++t) {
    const double x = (t % 2 ? -1.0 : 1.0) * mant(gen) * std::pow(10.0, expo(gen));
    const int e = static_cast<int>(std::floor(std::log10(std::fabs(x)))) + 1;

    int ival = 0;
    int ndig = 6;
    shared::fdati(x, ival, ndig, 0, 1);
    ASSERT_EQ(ndig, 6 - e) << x;
    ASSERT_GE(std::abs(ival), 100000) << x;
    ASSERT_LE(std::abs(ival), 1000000) << x;
    ASSERT_NEAR(ival * std::pow(10.0, -ndig), x, 0.5000001e-5 * std::fabs(x)) << x;

    if (std::fabs(x) < 1e5) {
      const int ndec = 3;
      shared::fdati(x, ival, ndig, ndec, 2);
      ASSERT_EQ(ndig, ndec + e) << x;
      ASSERT_NEAR(ival * 1e-3, x, 0.5000001e-3) << x;
    }
  }
}

}  // namespace
