// shared/numchar.cpp — label digit fields and FDAT mantissas.
#include "numchar.hpp"

#include <climits>
#include <cmath>
#include <cstddef>

namespace shared {
namespace {

constexpr int kFieldWidth = 5;

// 10.0 raised to an integer power by square-and-multiply, the reciprocal for a negative power
// (how a compiled real**integer is evaluated; exact for |k| <= 22).
double power_of_ten(int k) {
  unsigned n = k < 0 ? 0u - static_cast<unsigned>(k) : static_cast<unsigned>(k);
  double x = 10.0;
  double y = (n & 1u) ? x : 1.0;
  while ((n >>= 1) != 0) {
    x *= x;
    if (n & 1u) y *= x;
  }
  return k < 0 ? 1.0 / y : y;
}

// Nearest integer to a non-negative magnitude, halves going up. A magnitude beyond the
// integer range is held at the largest integer, and NaN gives 0, so that a value the layout
// cannot hold never produces an undefined conversion.
int nearest(double magnitude) {
  if (std::isnan(magnitude)) return 0;
  const double r = std::round(magnitude);
  if (r >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(r);
}

}  // namespace

void numchar(int& n, std::string& text, int mode) {
  if (mode == 1) {
    // The five decimal digits of N, most significant first; leading zeros are dropped but
    // the last digit always stays, so that 0 is written as "0".
    char digits[kFieldWidth];
    long v = n;
    for (int k = kFieldWidth - 1; k >= 0; --k) {
      long d = v % 10;
      if (d < 0) d = -d;
      digits[k] = static_cast<char>('0' + d);
      v /= 10;
    }
    int first = 0;
    while (first < kFieldWidth - 1 && digits[first] == '0') ++first;
    std::size_t pos = 0;
    for (int k = first; k < kFieldWidth; ++k) text[pos++] = digits[k];
    while (pos < static_cast<std::size_t>(kFieldWidth)) text[pos++] = '_';
  } else if (mode == 2) {
    int k = 1;
    while (k <= kFieldWidth && text[static_cast<std::size_t>(k - 1)] != '_') ++k;
    // k is the position of the first "_" (6 when there is none). A field that starts with
    // "_" or has a single digit is read from its first character alone.
    const int last = k <= 2 ? 1 : k - 1;
    int value = 0;
    for (int i = 1; i <= last; ++i) value = 10 * value + (text[static_cast<std::size_t>(i - 1)] - '0');
    n = value;
  }
}

void fdati(double x, int& ival, int& ndig, int ndec, int mode) {
  const int sign = x < 0.0 ? -1 : 1;
  const double a = std::fabs(x);

  // Bring b = a * 10^(-E) into [0.1, 1) by at most fourteen steps of a factor ten. Zero never
  // gets there and ends with E = -14; values of 10^14 or more, or below 10^-14, stay partly
  // unnormalised.
  double b = a;
  int steps = 0;
  for (int i = 0; i < 14; ++i) {
    if (b >= 0.1 && b < 1.0) continue;
    b = a < 0.1 ? b * 10.0 : b * 0.1;
    ++steps;
  }
  const int e = a < 0.1 ? -steps : steps;

  if (mode == 1) {
    ival = sign * nearest(b * power_of_ten(ndig));
    ndig -= e;
  } else {
    ival = sign * nearest(a * power_of_ten(ndec));
    ndig = ndec + e;
  }
}

}  // namespace shared
