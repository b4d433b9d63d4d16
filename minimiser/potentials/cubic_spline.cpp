// minimiser/potentials/cubic_spline.cpp — natural cubic spline set-up of the SPLP potential.
#include "potentials/cubic_spline.hpp"

#include <array>

#include "fortio/format.hpp"
#include "logical.hpp"
#include "matrix.hpp"
#include "potentials/pair_forms.hpp"
#include "potentials/potential_blocks.hpp"
#include "run_settings/print_control.hpp"

namespace kalmort {

namespace {

// Rows j0.. of column POT of a range table, as the spline routine's one-dimensional arrays.
FView<double, 1> from_range(FTable<double, kMaxRanges, kMaxPotentials>& table, int j0, int pot) {
  return shared::from_element(FView<double, 1>(table.data(), {table.size()}),
                              static_cast<long>(pot - 1) * kMaxRanges + j0);
}

}  // namespace

void tridi(FView<double, 1> t, FView<double, 1> y, int m) {
  // Forward elimination of the sub-diagonal (it equals the super-diagonal T(M+i)).
  for (long i = 2; i <= m; ++i) {
    const double e = t(m + i - 1);
    const double factor = e / t(i - 1);
    t(i) -= factor * e;
    y(i) -= factor * y(i - 1);
  }
  // Back substitution.
  y(m) /= t(m);
  for (long i = m - 1; i >= 1; --i) y(i) = (y(i) - t(m + i) * y(i + 1)) / t(i);
}

void spline(FView<double, 1> a, FView<double, 1> b, FView<double, 1> c, FView<double, 1> d,
            FView<double, 1> x, FView<double, 1> wrk, int n) {
  const double e_first = a(1);
  const double e_last = a(n);
  // Second derivatives M(k) of the spline at the knots, carried in C: zero at both ends (the
  // natural end conditions) and from the tridiagonal continuity equations of slope inside:
  //   h(k)·M(k−1) + 2(h(k) + h(k+1))·M(k) + h(k+1)·M(k+1) = 6(s(k+1) − s(k)).
  const int m = n - 2;
  for (long k = 2; k <= n - 1; ++k) {
    const double hk = x(k) - x(k - 1);
    const double hk1 = x(k + 1) - x(k);
    const double sk = (a(k) - a(k - 1)) / hk;
    const double sk1 = (a(k + 1) - a(k)) / hk1;
    wrk(k - 1) = 2.0 * (hk + hk1);
    if (k <= n - 2) wrk(m + k - 1) = hk1;
    c(k) = 6.0 * (sk1 - sk);
  }
  if (m >= 1) tridi(wrk, shared::from_element(c, 2), m);
  c(1) = 0.0;
  c(n) = 0.0;
  // Cubic of each interval [X(k−1), X(k)] in powers of r, last interval first so that the
  // energies and second derivatives of the lower knot are still in place when it is needed.
  for (long k = n; k >= 2; --k) {
    const double x0 = x(k - 1);
    const double x1 = x(k);
    const double h = x1 - x0;
    const double s = (a(k) - a(k - 1)) / h;              // slope of the chord
    const double l = (x1 * a(k - 1) - x0 * a(k)) / h;    // intercept of the chord
    const double m0 = c(k - 1);
    const double m1 = c(k);
    const double g = 1.0 / (6.0 * h);
    const double t = (x1 * m0 - x0 * m1 + h * (m1 + m0)) * g;
    a(k) = (m1 - m0) * g;
    b(k) = 3.0 * (x1 * m0 - x0 * m1) * g;
    c(k) = s - (x0 + x1) * t + a(k) * x0 * x1;
    d(k) = l + x0 * x1 * t;
  }
  // Straight continuations with the end slopes of the first and last cubics.
  const double x1 = x(1);
  const double xn = x(n);
  const double slope_first = (3.0 * a(2) * x1 + 2.0 * b(2)) * x1 + c(2);
  const double slope_last = (3.0 * a(n) * xn + 2.0 * b(n)) * xn + c(n);
  a(1) = 0.0;
  b(1) = 0.0;
  c(1) = slope_first;
  d(1) = e_first - slope_first * x1;
  a(n + 1) = 0.0;
  b(n + 1) = 0.0;
  c(n + 1) = slope_last;
  d(n + 1) = e_last - slope_last * xn;
}

void splfix(PoteReaderState& potin, int& err) {
  const bool out = output_on();
  const int pot = potin.ipcur;
  const int j = potin.ircur;
  const int n = potin.nlines;
  int& jl = potin.nrcur;
  if (j >= kMaxRanges) {
    if (out)
      fortio::write(6,
                    R"(/," ERROR - THE CUBIC SPLINE MUST NOT EXCEED THE MAXIMUM"," NUMBER OF RANGES -1, MAXIMUM NUMBER OF RANGES IS ",I4,/)",
                    kMaxRanges);
    err = 2;
    return;
  }
  if (n < 3) {
    if (out)
      fortio::write(6,
                    R"(/," ERROR - THE CUBIC SPLINE MUST HAVE AT LEAST 3 RANGES,"," THE NUMBER INPUT IS ",I4,/)",
                    n);
    err = 2;
    return;
  }
  err = 1;
  const int j0 = j - n + 1;
  std::array<double, 2 * kMaxRanges> wrk{};
  spline(from_range(potin.model.pair_potentials.p1, j0, pot), from_range(potin.model.pair_potentials.p2, j0, pot), from_range(potin.model.pair_potentials.p3, j0, pot),
         from_range(potin.model.pair_potentials.p4, j0, pot), from_range(potin.model.pair_potentials.range, j0, pot),
         FView<double, 1>(wrk.data(), {static_cast<long>(wrk.size())}), n);

  if (!shared::ltrue(potin.lsplo)) {
    // No range below the first knot: the cubics and the upper line move down one range.
    potin.model.pair_potentials.itype(jl, pot) = 0;
    for (int k = j0; k <= jl; ++k) {
      const bool inside = k + 1 <= kMaxRanges;
      for (int p = 1; p <= 4; ++p) potin.model.pair_potentials.param(p)(k, pot) = inside ? potin.model.pair_potentials.param(p)(k + 1, pot) : 0.0;
      potin.model.pair_potentials.range(k, pot) = inside ? potin.model.pair_potentials.range(k + 1, pot) : 0.0;
    }
    jl -= 1;
  }

  const double rext = potin.pval[4];  // PVAL(5)
  if (rext <= 1e-12) return;
  if (potin.model.pair_potentials.range(jl, pot) < rext) {
    // The straight line above the last knot becomes a range of its own, up to REXT.
    jl += 1;
    potin.model.pair_potentials.range(jl, pot) = rext;
    potin.model.pair_potentials.itype(jl, pot) = pairform::kSplp;
    return;
  }
  if (out)
    fortio::write(6,
                  R"(/," ERROR - THE MAXIMUM FOR THE LINEAR EXTENSION OF"," THE CUBIC SPLINE IS LESS THAN THE LAST RANGE",/)");
  err = 2;
}

}  // namespace kalmort
