// minimiser/potentials/taper.cpp — cut-off taper and batch exponential.
#include "potentials/taper.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "compile_time_math.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"

namespace kalmort {

void spline_cutoff(FView<double, 1> r, double r1, double r2, FView<double, 1> s,
                   FView<double, 1> s1, FView<double, 1> s2, int order, int n, int /*ld*/) {
  if (order != 3 && order != 5) {
    fortio::write(6, "A,I2,A", "Subroutine spline_cutoff called with invalid order ", order,
                  ". Exiting.");
    fortio::stop(fortio::kFatal);
  }
  if (n <= 0) return;
#ifdef FARRAY_BOUNDS_CHECK
  (void)r(n);
  (void)s(n);
  (void)s1(n);
  (void)s2(n);
#endif
  const double* __restrict rr = r.data();
  double* __restrict sv = s.data();
  double* __restrict sd = s1.data();
  double* __restrict sdd = s2.data();
  // f = 1/(R1 − R2) turns the distance into t = (R − R2)·f and d/dR into f·d/dt. When R1 = R2
  // no distance lies strictly inside the window, so the infinite f is never used.
  const double f = 1.0 / (r1 - r2);
  for (int k = 0; k < n; ++k) {
    const double rk = rr[k];
    if (rk <= r1) {  // full interaction
      sv[k] = 1.0;
      sd[k] = 0.0;
      sdd[k] = 0.0;
    } else if (rk <= r2) {
      const double t = (rk - r2) * f;
      if (order == 3) {
        // Cubic switch: S = 3t² − 2t³, S' = 6t(1 − t)·f, S'' = (6 − 12t)·f².
        sv[k] = t * t * (3.0 - 2.0 * t);
        sd[k] = 6.0 * t * (1.0 - t) * f;
        sdd[k] = (6.0 - 12.0 * t) * f * f;
      } else {
        // Quintic switch: S = −8t³ + 21t⁴ − 12t⁵ with its exact derivatives in R.
        const double t2 = t * t;
        sv[k] = t2 * t * (-8.0 + t * (21.0 - 12.0 * t));
        sd[k] = t2 * (-24.0 + t * (84.0 - 60.0 * t)) * f;
        sdd[k] = t * (-48.0 + t * (252.0 - 240.0 * t)) * f * f;
      }
    } else {  // beyond the window, or not a number
      sv[k] = 0.0;
      sd[k] = 0.0;
      sdd[k] = 0.0;
    }
  }
}

namespace {

// e^x for the bin's exponentials, a few times faster than the library call and within two
// units in the last place of it. With x = (64m + j)·ln2/64 + t, |t| <= ln2/128:
//   e^x = 2^m · 2^(j/64) · e^t,
// 2^(j/64) from a table and e^t from its Taylor series to t⁵ (the next term is below 4e-17).
// Arguments outside the normal range of the result, and NaN, go to the library. Two
// exponentials are formed at once in the two lanes of a vector register.
// The table is computed when the program is compiled where the compiler can (read-only data).
struct ExpTable {
  double two_j64[64];
};
KALMORT_EXP_TABLE ExpTable exp_table = [] {
  ExpTable t{};
  for (int j = 0; j < 64; ++j) t.two_j64[j] = std::exp2(j / 64.0);
  return t;
}();

using Pair = double __attribute__((vector_size(16)));
using PairBits = std::uint64_t __attribute__((vector_size(16)));

constexpr double kInvStep = 92.33248261689366;               // 64/ln2
constexpr double kStepHi = 6.93147180369123816490e-01 / 64;  // ln2/64 with trailing zero bits,
constexpr double kStepLo = 1.90821492927058770002e-10 / 64;  // so that k·kStepHi is exact
constexpr double kShift = 6755399441055744.0;                // 1.5·2^52: rounds to an integer
// Bits of x·64/ln2 + kShift are 2^51 + k; adding this and shifting right by 6 gives m + 1023,
// the biased exponent of 2^m.
constexpr std::uint64_t kBias = (1023ULL << 6) - (1ULL << 51);

inline bool in_fast_range(double x) { return x > -708.0 && x < 709.0; }

inline Pair exp_pair(Pair x) {
  const Pair shifted = x * kInvStep + kShift;
  const PairBits bits = std::bit_cast<PairBits>(shifted);
  const Pair kd = shifted - kShift;
  const Pair t = (x - kd * kStepHi) - kd * kStepLo;
  const Pair p = 1.0 + t * (1.0 + t * (0.5 + t * (1.0 / 6 + t * (1.0 / 24 + t * (1.0 / 120)))));
  const Pair scale = std::bit_cast<Pair>(((bits + kBias) >> 6) << 52);
  const Pair table = {exp_table.two_j64[bits[0] & 63], exp_table.two_j64[bits[1] & 63]};
  return table * p * scale;
}

inline double exp_one(double x) {
  if (!in_fast_range(x)) return std::exp(x);
  return exp_pair(Pair{x, 0.0})[0];
}

}  // namespace

const double* exp_table_two_j64() { return exp_table.two_j64; }

void vexp(FView<double, 1> x, int isgn, FView<double, 1> y, int incy, int n) {
  if (n <= 0) return;
  const long step = std::abs(isgn);
  const double sign = static_cast<double>(isgn);
  if (step == 1 && incy == 1) {
#ifdef FARRAY_BOUNDS_CHECK
    (void)x(n);
    (void)y(n);
#endif
    // The exponentials of a whole bin, contiguous in and out (the short-range forms).
    const double* __restrict in = x.data();
    double* __restrict out = y.data();
    int i = 0;
    for (; i + 1 < n; i += 2) {
      const double a = sign * in[i];
      const double b = sign * in[i + 1];
      if (in_fast_range(a) && in_fast_range(b)) {
        const Pair e = exp_pair(Pair{a, b});
        out[i] = e[0];
        out[i + 1] = e[1];
      } else {
        out[i] = exp_one(a);
        out[i + 1] = exp_one(b);
      }
    }
    if (i < n) out[i] = exp_one(sign * in[i]);
    return;
  }
  for (long i = 0; i < n; ++i) y(1 + i * incy) = exp_one(sign * x(1 + i * step));
}

}  // namespace kalmort
