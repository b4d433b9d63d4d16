// minimiser/potentials/joined_buckingham.cpp — set-up and evaluation of BUC4 and BUC7.
#include "potentials/joined_buckingham.hpp"

#include <array>
#include <cmath>

#include "fortio/format.hpp"
#include "logical.hpp"
#include "matrix.hpp"
#include "potentials/analytic_forms.hpp"
#include "potentials/pair_batch_workspace.hpp"
#include "potentials/potential_blocks.hpp"
#include "run_settings/print_control.hpp"

namespace kalmort {

namespace {

constexpr int kBuc4 = 5;
constexpr int kBuc7 = 12;

// Hermite interpolation on two nodes a < b, matching the value and the first m − 1 derivatives
// at each (fa[j], fb[j] = j-th derivative): the polynomial of degree 2m − 1 in powers of r,
// coefficient of r^k in p[k]. Built from the confluent divided differences on the node sequence
// a (m times), b (m times) and expanded from its Newton form.
template <int M>
std::array<double, 2 * M> hermite_two_nodes(double a, double b, const std::array<double, M>& fa,
                                            const std::array<double, M>& fb) {
  constexpr int kN = 2 * M;
  std::array<double, kN> z{};
  for (int i = 0; i < kN; ++i) z[i] = i < M ? a : b;
  // dd[i] holds f[z_i .. z_(i+order)] while the table is built column by column.
  std::array<double, kN> dd{};
  std::array<double, kN> newton{};
  for (int i = 0; i < kN; ++i) dd[i] = i < M ? fa[0] : fb[0];
  newton[0] = dd[0];
  double factorial = 1.0;
  for (int order = 1; order < kN; ++order) {
    factorial *= order;
    for (int i = 0; i + order < kN; ++i) {
      const double zi = z[i];
      const double zj = z[i + order];
      if (zi == zj) {
        dd[i] = (zi == a ? fa[order] : fb[order]) / factorial;  // repeated node: f^(order)/order!
      } else {
        dd[i] = (dd[i + 1] - dd[i]) / (zj - zi);
      }
    }
    newton[order] = dd[0];
  }
  // p(r) = newton[0] + (r − z0)(newton[1] + (r − z1)(newton[2] + ...)), expanded inwards-out.
  std::array<double, kN> p{};
  p[0] = newton[kN - 1];
  int degree = 0;
  for (int k = kN - 2; k >= 0; --k) {
    // p := p·(r − z_k) + newton[k]
    for (int j = degree + 1; j >= 1; --j) p[j] = p[j - 1] - z[k] * p[j];
    p[0] = -z[k] * p[0] + newton[k];
    ++degree;
  }
  return p;
}

// Value and derivatives 0..3 of Σ c[k]·r^k (k = 0..deg).
template <std::size_t N>
std::array<double, 4> poly_derivatives(const std::array<double, N>& c, double r) {
  std::array<double, 4> d{};
  for (int order = 0; order < 4; ++order) {
    double sum = 0.0;
    for (int k = static_cast<int>(N) - 1; k >= order; --k) {
      double factor = 1.0;
      for (int j = 0; j < order; ++j) factor *= k - j;
      sum = sum * r + factor * c[k];
    }
    // Horner over the falling powers gives Σ factor·c[k]·r^(k−order).
    d[order] = sum;
  }
  return d;
}

// Segment 1..4 of a joined form in range BIN: 4 minus the number of following ranges (up to
// three) that still hold the form's code. A bonded form keeps its code with the bond label only
// on its fourth range, so the code is compared after the label is dropped.
int joined_segment(const PairPotentials& potentials, int bin, int pot, int code) {
  int m = 0;
  for (int b = bin + 1; b <= bin + 3 && b <= kMaxRanges; ++b) {
    const int t = potentials.itype(b, pot);
    const int decoded = t > 1000 ? t / 1000 : t;
    if (decoded != code) break;
    ++m;
  }
  return 4 - m;
}

using namespace pairbin;

// Segment 1: the Buckingham repulsion A·e^(−r/ρ) of range j0 (P2 = 1/ρ).
void repulsion_segment(PairBatchWorkspace& batch, FView<double, 2> rx, FView<double, 1> w, FView<int, 1> idx, int n,
                       int level, int j0, int pot) {
  const PairPotentials& potentials = batch.model->pair_potentials;
  const double a = potentials.p1(j0, pot);
  const double b = potentials.p2(j0, pot);
  gather_exp(batch, rx, w, idx, n, b, 0.0);
  const double* __restrict x = column(batch, kX);
  const double* __restrict e = column(batch, kExp);
  accumulate<false>(batch, n, level, false, [&](int k) {
    const double xk = x[k];
    const double er = a * e[k];
    return Terms{er, -b * xk * er, xk * xk * (b * b * er + b * xk * er)};
  });
}

// Segment 4: the pure dispersion −C/r⁶ with the C of range j0.
void dispersion_segment(PairBatchWorkspace& batch, FView<double, 2> rx, FView<double, 1> w, FView<int, 1> idx, int n,
                        int level, int j0, int pot) {
  const PairPotentials& potentials = batch.model->pair_potentials;
  const double c = potentials.p3(j0, pot);
  gather(batch, rx, w, idx, n);
  const double* __restrict x = column(batch, kX);
  accumulate<false>(batch, n, level, false, [&](int k) {
    const double u = x[k] * x[k];
    const double x6 = u * u * u;
    return Terms{-c * x6, 6.0 * c * x6 * u, -48.0 * c * x6 * u * u};
  });
}

// A joining polynomial Σ c[p]·r^p: each term c·r^p gives g = p·c·r^(p−2) and
// h = p(p−2)·c·r^(p−4), the r¹ term c·x and −c·x³.
template <int N>
void polynomial_segment(PairBatchWorkspace& batch, FView<double, 2> rx, FView<double, 1> w, FView<int, 1> idx, int n,
                        int level, const std::array<double, N>& c) {
  gather(batch, rx, w, idx, n);
  const double* __restrict r = column(batch, kR);
  const double* __restrict x = column(batch, kX);
  accumulate<false>(batch, n, level, false, [&](int k) {
    const double rk = r[k];
    const double xk = x[k];
    // Σ_{p≥2} c_p·r^(p−2), Σ p·c_p·r^(p−2) and Σ p(p−2)·c_p·r^(p−2) by Horner's rule.
    double vk = 0.0;
    double gk = 0.0;
    double hk = 0.0;
    for (int p = N - 1; p >= 2; --p) {
      vk = vk * rk + c[p];
      gk = gk * rk + p * c[p];
      hk = hk * rk + p * (p - 2) * c[p];
    }
    return Terms{(vk * rk + c[1]) * rk + c[0], gk + c[1] * xk, (hk - c[1] * xk) * xk * xk};
  });
}

// What a joined Buckingham form is built from: A, ρ (itself, before the conversion to 1/ρ) and C
// of the form's first range, and the ends r1 < r2 < r3 of its first three ranges.
struct JoinedInput {
  double a, rho, c, r1, r2, r3;
};
JoinedInput joined_input(const PoteReaderState& potin) {
  const PairPotentials& p = potin.model.pair_potentials;
  const int pot = potin.ipcur;
  const int j0 = potin.ircur;
  return {p.p1(j0, pot), p.p2(j0, pot), p.p3(j0, pot), p.range(j0, pot), p.range(j0 + 1, pot), p.range(j0 + 2, pot)};
}

}  // namespace

void setbc4(PoteReaderState& potin) {
  const int pot = potin.ipcur;
  const int j0 = potin.ircur;
  const auto [a, rho, c, r1, r2, r3] = joined_input(potin);

  // Range 3: the cubic whose value, slope and curvature at r3 are those of −C/r⁶ and whose
  // slope at r2 is zero.
  const double cr8 = c / std::pow(r3, 8);
  const double a3 = (14.0 * r2 - 16.0 * r3) * cr8 / ((r3 - r2) * (r3 - r2));
  const double b3 = -21.0 * cr8 - 3.0 * r3 * a3;
  const double c3 = -(3.0 * a3 * r2 + 2.0 * b3) * r2;
  const double d3 = -((r3 * a3 + b3) * r3 + c3) * r3 - c / std::pow(r3, 6);

  // Range 2: the quintic matching the exponential at r1 and the cubic at r2 in value, slope
  // and curvature.
  const double e1 = a * std::exp(-r1 / rho);
  const std::array<double, 3> at_r1{e1, -e1 / rho, e1 / (rho * rho)};
  const std::array<double, 3> at_r2{((a3 * r2 + b3) * r2 + c3) * r2 + d3, 0.0,
                                    6.0 * a3 * r2 + 2.0 * b3};
  const auto q = hermite_two_nodes<3>(r1, r2, at_r1, at_r2);

  potin.model.pair_potentials.p1(j0 + 1, pot) = q[5];  // A5
  potin.model.pair_potentials.p2(j0 + 1, pot) = q[4];  // B5
  potin.model.pair_potentials.p3(j0 + 1, pot) = q[3];  // C5
  potin.model.pair_potentials.p4(j0 + 1, pot) = q[2];  // D5
  potin.model.pair_potentials.p1(j0 + 3, pot) = q[1];  // E5
  potin.model.pair_potentials.p2(j0 + 3, pot) = q[0];  // F5
  potin.model.pair_potentials.p1(j0 + 2, pot) = a3;
  potin.model.pair_potentials.p2(j0 + 2, pot) = b3;
  potin.model.pair_potentials.p3(j0 + 2, pot) = c3;
  potin.model.pair_potentials.p4(j0 + 2, pot) = d3;
}

void setbc7(PoteReaderState& potin) {
  const int pot = potin.ipcur;
  const int j0 = potin.ircur;
  const auto [a, rho, c, r1, r2, r3] = joined_input(potin);

  // Row of the condition "d-th derivative at r" on the coefficients of r^(deg), ..., r^0.
  auto condition_row = [](FArray<double, 2>& m, int row, int deg, double r, int d) {
    for (int col = 1; col <= deg + 1; ++col) {
      const int k = deg + 1 - col;  // power of r multiplied by this column's coefficient
      double factor = 1.0;
      for (int j = 0; j < d; ++j) factor *= k - j;
      m(row, col) = (k >= d) ? factor * std::pow(r, k - d) : 0.0;
    }
  };
  FArray<double, 1> work(16);

  // Range 3: the quartic whose value and first three derivatives at r3 are those of −C/r⁶ and
  // whose slope at r2 is zero.
  FArray<double, 2> m4(5, 5);
  for (int d = 0; d < 4; ++d) condition_row(m4, d + 1, 4, r3, d);
  condition_row(m4, 5, 4, r2, 1);
  FArray<double, 1> rhs4(5);
  rhs4(1) = -c / std::pow(r3, 6);
  rhs4(2) = 6.0 * c / std::pow(r3, 7);
  rhs4(3) = -42.0 * c / std::pow(r3, 8);
  rhs4(4) = 336.0 * c / std::pow(r3, 9);
  rhs4(5) = 0.0;
  shared::fminv(m4.view(), 5, 5, work.view(), 0.0, 1e-200, 0, 0);
  FArray<double, 1> quartic(5);  // A4 .. E4
  shared::mxma(FView<double, 1>(m4.data(), {25}), 1, 5, rhs4.view(), 1, 5, quartic.view(), 1, 5,
               5, 5, 1);

  // Range 2: the septic matching the exponential at r1 and the quartic at r2 in value and the
  // first three derivatives.
  const std::array<double, 5> qc{quartic(5), quartic(4), quartic(3), quartic(2), quartic(1)};
  const auto q2 = poly_derivatives(qc, r2);
  const double e1 = a * std::exp(-r1 / rho);
  FArray<double, 2> m8(8, 8);
  for (int d = 0; d < 4; ++d) {
    condition_row(m8, d + 1, 7, r1, d);
    condition_row(m8, d + 5, 7, r2, d);
  }
  FArray<double, 1> rhs8(8);
  rhs8(1) = e1;
  rhs8(2) = -e1 / rho;
  rhs8(3) = e1 / (rho * rho);
  rhs8(4) = -e1 / (rho * rho * rho);
  rhs8(5) = q2[0];
  rhs8(6) = 0.0;
  rhs8(7) = q2[2];
  rhs8(8) = q2[3];
  shared::fminv(m8.view(), 8, 8, work.view(), 0.0, 1e-200, 0, 0);
  FArray<double, 1> septic(8);  // A7 .. H7
  shared::mxma(FView<double, 1>(m8.data(), {64}), 1, 8, rhs8.view(), 1, 8, septic.view(), 1, 8,
               8, 8, 1);

  for (int k = 1; k <= 8; ++k) potin.model.pair_potentials.param(k)(j0 + 1, pot) = septic(k);
  for (int k = 1; k <= 5; ++k) potin.model.pair_potentials.param(k)(j0 + 2, pot) = quartic(k);

  if (!output_on()) return;
  // The joins as the septic reproduces them, then the septic across its range, in eV and Å.
  std::array<double, 8> sc{};
  for (int k = 0; k < 8; ++k) sc[k] = septic(8 - k);
  const auto s1 = poly_derivatives(sc, r1);
  const auto s2 = poly_derivatives(sc, r2);
  fortio::write(6, "4E16.8", s1[0], s1[1], s1[2], s1[3], s2[0], s2[1], s2[2], s2[3]);
  const double step = (r2 - r1) * 0.01;
  double r = r1;
  for (int i = 0; i <= 100; ++i) {
    fortio::write(6, "2E16.8", r, poly_derivatives(sc, r)[0]);
    r += step;
  }
}

void buc4(PairBatchWorkspace& batch, FView<double, 2> rx, int /*ld*/, FView<double, 1> w, FView<int, 1> idx, int n,
          int level, int bin, int pot) {
  const PairPotentials& potentials = batch.model->pair_potentials;
  const int segment = joined_segment(potentials, bin, pot, kBuc4);
  const int j0 = bin - segment + 1;
  switch (segment) {
    case 1:
      repulsion_segment(batch, rx, w, idx, n, level, j0, pot);
      break;
    case 2: {
      // Quintic: A5..D5 in range j0+1, E5 and F5 in range j0+3; lowest power first here.
      const std::array<double, 6> q{potentials.p2(j0 + 3, pot), potentials.p1(j0 + 3, pot),
                                    potentials.p4(j0 + 1, pot), potentials.p3(j0 + 1, pot),
                                    potentials.p2(j0 + 1, pot), potentials.p1(j0 + 1, pot)};
      polynomial_segment<6>(batch, rx, w, idx, n, level, q);
      break;
    }
    case 3: {
      const std::array<double, 4> q{potentials.p4(j0 + 2, pot), potentials.p3(j0 + 2, pot),
                                    potentials.p2(j0 + 2, pot), potentials.p1(j0 + 2, pot)};
      polynomial_segment<4>(batch, rx, w, idx, n, level, q);
      break;
    }
    default:
      dispersion_segment(batch, rx, w, idx, n, level, j0, pot);
      break;
  }
}

void buc7(PairBatchWorkspace& batch, FView<double, 2> rx, int /*ld*/, FView<double, 1> w, FView<int, 1> idx, int n,
          int level, int bin, int pot) {
  const PairPotentials& potentials = batch.model->pair_potentials;
  const int segment = joined_segment(potentials, bin, pot, kBuc7);
  const int j0 = bin - segment + 1;
  switch (segment) {
    case 1:
      repulsion_segment(batch, rx, w, idx, n, level, j0, pot);
      break;
    case 2: {
      std::array<double, 8> q{};  // A7..H7 in P1..P8 of range j0+1; lowest power first here
      for (int k = 0; k < 8; ++k) q[k] = potentials.param(8 - k)(j0 + 1, pot);
      polynomial_segment<8>(batch, rx, w, idx, n, level, q);
      break;
    }
    case 3: {
      std::array<double, 5> q{};  // A4..E4 in P1..P5 of range j0+2
      for (int k = 0; k < 5; ++k) q[k] = potentials.param(5 - k)(j0 + 2, pot);
      polynomial_segment<5>(batch, rx, w, idx, n, level, q);
      break;
    }
    default:
      dispersion_segment(batch, rx, w, idx, n, level, j0, pot);
      break;
  }
}

}  // namespace kalmort
