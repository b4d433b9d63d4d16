// Powers of pair potentials by multiplication: for every whole exponent taken so (0 to 64) and a
// table of distances, each way of taking a whole power gives the double nearest the exact power
// (to a hundredth of a unit in the last place), within a unit in the last place of the library's
// std::pow, and a fractional or negative exponent is still the power it names. The exact power is
// the extended-precision library power, written independently of the code tested.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "integer_power.hpp"

namespace {

const double kX[] = {1.0e-3, 0.137, 0.5, 0.7071067811865476, 1.0, 1.0 + 0x1p-52, 1.3, 2.9, 7.25, 31.4, 1.0e3};

// |got − exact| in units in the last place of the double nearest EXACT.
long double ulps(double got, long double exact) {
  const double nearest = static_cast<double>(exact);
  const double unit = std::nextafter(std::fabs(nearest), INFINITY) - std::fabs(nearest);
  return std::fabs(static_cast<long double>(got) - exact) / unit;
}

TEST(IntegerPower, WholePowersAreTheNearestDouble) {
  const struct {
    const char* name;
    std::function<double(double, unsigned)> power;
  } ways[] = {
      {"the kernels' way", shared::power_by_squaring},
      {"double length", shared::power_double_length},
      {"through Power", [](double x, unsigned n) { return shared::Power(n)(x); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    for (unsigned n = 0; n <= static_cast<unsigned>(shared::Power::kMaxWhole); ++n) {
      for (double x : kX) {
        const long double exact = std::pow(static_cast<long double>(x), static_cast<long double>(n));
        const double got = way.power(x, n);
        EXPECT_LE(ulps(got, exact), 0.51L) << x << "^" << n << " = " << got;
        const double library = std::pow(x, static_cast<double>(n));
        EXPECT_LE(std::fabs(got - library), std::nextafter(std::fabs(library), INFINITY) - std::fabs(library))
            << x << "^" << n << " = " << got << ", std::pow " << library;
      }
    }
  }
  // Exact cases: powers of two and of one.
  EXPECT_EQ(shared::power_by_squaring(0.5, 12), 1.0 / 4096.0);
  EXPECT_EQ(shared::power_by_squaring(2.0, 64), 0x1p64);
  EXPECT_EQ(shared::power_by_squaring(1.0, 63), 1.0);
  EXPECT_EQ(shared::power_by_squaring(3.7, 0), 1.0);
}

TEST(IntegerPower, OtherExponentsAreThePowerTheyName) {
  // Fractional, negative, just off a whole number, and past the whole powers taken by
  // multiplication: the library power, to within a unit in the last place.
  const double exponents[] = {5.5, 9.5, 12.000001, -6.0, -1.0, 65.0, 0.25};
  for (double p : exponents) {
    const shared::Power power(p);
    for (double x : kX) {
      const long double exact = std::pow(static_cast<long double>(x), static_cast<long double>(p));
      EXPECT_LE(ulps(power(x), exact), 1.0L) << x << "^" << p;
    }
  }
}

}  // namespace
