// shared/integer_power.hpp — x^p for the exponent of a pair potential: by multiplication when p
// is a whole number, as the exponents of Lennard-Jones and dispersion terms nearly always are.
#pragma once

#include <cmath>
#include <limits>

namespace shared {

namespace power_detail {

// A value held as an unevaluated sum hi + lo of two doubles, |lo| ≤ half a unit in the last
// place of hi: about 106 bits.
struct Pair {
  double hi;
  double lo;
};

// The exact product a·b as p + e.
inline Pair exact_product(double a, double b) {
  const double p = a * b;
#ifdef FP_FAST_FMA
  return {p, std::fma(a, b, -p)};
#else
  // Each factor split into two halves of 26 bits, whose products are exact in a double.
  constexpr double kSplit = 134217729.0;  // 2^27 + 1
  const double ca = kSplit * a, cb = kSplit * b;
  const double ah = ca - (ca - a), al = a - ah;
  const double bh = cb - (cb - b), bl = b - bh;
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
#endif
}

// (a.hi + a.lo)(b.hi + b.lo) to about 104 bits (the product of the two low parts is below that).
inline Pair double_length_product(Pair a, Pair b) {
  const Pair p = exact_product(a.hi, b.hi);
  const double e = p.lo + (a.hi * b.lo + a.lo * b.hi);
  const double hi = p.hi + e;
  return {hi, e - (hi - p.hi)};
}

}  // namespace power_detail

// x^n by repeated squaring, carried in double-length arithmetic (about 104 bits) and rounded
// once at the end: the double nearest the exact power but for the rarest ties. For the powers of
// pair potentials (n up to 64, x about 10⁻³ to 10³), far from overflow and underflow.
inline double power_double_length(double x, unsigned n) {
  using power_detail::Pair;
  Pair result{1.0, 0.0};
  Pair base{x, 0.0};
  while (true) {
    if (n & 1u) result = power_detail::double_length_product(result, base);
    n >>= 1;
    if (n == 0) return result.hi;
    base = power_detail::double_length_product(base, base);
  }
}

// x^n by repeated squaring in the 64-bit significand of the extended type where long double is
// that type (x86-64), about four times as fast as std::pow: its few roundings stay about 2^-62
// of the power, so the one rounding to double gives the nearest double, and std::pow's result,
// for all but about one power in a thousand (then one unit in the last place apart). Elsewhere
// the double-length product above.
inline double power_by_squaring(double x, unsigned n) {
  if constexpr (std::numeric_limits<long double>::digits == 64) {
    long double result = 1.0L;
    long double base = x;
    while (true) {
      if (n & 1u) result *= base;
      n >>= 1;
      if (n == 0) return static_cast<double>(result);
      base *= base;
    }
  } else {
    return power_double_length(x, n);
  }
}

// The power x^p of one exponent P read from the input, for many x: a whole P from 0 to
// kMaxWhole by multiplication, any other P (a fractional or negative power) by std::pow. Made
// once per potential, outside the loop over the pairs.
class Power {
 public:
  static constexpr double kMaxWhole = 64.0;

  explicit Power(double p) : p_(p), whole_(p >= 0.0 && p <= kMaxWhole && p == std::floor(p) ? static_cast<int>(p) : -1) {}

  double operator()(double x) const {
    return whole_ >= 0 ? power_by_squaring(x, static_cast<unsigned>(whole_)) : std::pow(x, p_);
  }

 private:
  double p_;
  int whole_;  // P when it is a whole number in range, else −1
};

}  // namespace shared
