// minimiser/potentials/analytic_forms.hpp — the closed-form short-range pair potentials
// (Buckingham, modified Buckingham, Lennard-Jones, Morse and its Coulomb-subtracted twin,
// harmonic spring, Coulomb, van der Waals, Hulburt–Hirschfelder, the cubic spline segments and
// the harmonic core–shell series) and the bin helpers every pair evaluator shares.
//
// Batch contract: for the n pairs of one range bin, pair k at batch position i = IDX(k) with
// r² = RX(i,1), x = 1/r = RX(i,2) and weight w = W(i), an evaluator adds w·V to gwork column 1,
// w·g to column 2 (LEVEL >= 1) and w·h to column 3 (LEVEL >= 2) at row k, where
// g = (1/r) dV/dr and h = (1/r) dg/dr = (d²V/dr² − g)/r². The parameters are P1..P8 at
// (BIN, POT) of the potential store, in internal units.
#pragma once

#include "farray.hpp"
#include "potentials/pair_batch_workspace.hpp"

namespace kalmort {

// A·exp(−r/ρ) − C/r⁶; P1 = A, P2 = 1/ρ, P3 = C. Writes the dispersion and repulsion parts to
// gwork columns 21 and 22. Tapered when the SPLI switch is on.
void buck(PairBatchWorkspace& batch, FView<double, 2> rx, int ld, FView<double, 1> w, FView<int, 1> idx, int n, int level,
          int bin, int pot);
// A·exp(−r/ρ) − C/r^N; P1 = A, P2 = 1/ρ, P3 = C, P4 = N. Tapered.
void modi(PairBatchWorkspace& batch, FView<double, 2> rx, int ld, FView<double, 1> w, FView<int, 1> idx, int n, int level,
          int bin, int pot);
// A/r^N − B/r^M; P1 = A, P2 = B, P3 = N, P4 = M. Tapered.
void lenn(PairBatchWorkspace& batch, FView<double, 2> rx, int ld, FView<double, 1> w, FView<int, 1> idx, int n, int level,
          int bin, int pot);
// A·((1 − exp(−B(r − C)))² − 1); P1 = A, P2 = B, P3 = C.
void mors(PairBatchWorkspace& batch, FView<double, 2> rx, int ld, FView<double, 1> w, FView<int, 1> idx, int n, int level,
          int bin, int pot);
// Cubic segment P1·r³ + P2·r² + P3·r + P4 of the spline potential.
void cubi(PairBatchWorkspace& batch, FView<double, 2> rx, int ld, FView<double, 1> w, FView<int, 1> idx, int n, int level,
          int bin, int pot);
// Morse minus the charge term P4/r (P4 = D·qi·qj).
void morq(PairBatchWorkspace& batch, FView<double, 2> rx, int ld, FView<double, 1> w, FView<int, 1> idx, int n, int level,
          int bin, int pot);
// ½K(r − r0)² − P3/r; P1 = K, P2 = r0, P3 = A·qi·qj.
void spri(PairBatchWorkspace& batch, FView<double, 2> rx, int ld, FView<double, 1> w, FView<int, 1> idx, int n, int level,
          int bin, int pot);
// P1/r, P1 = A·qi·qj. Tapered.
void coul(PairBatchWorkspace& batch, FView<double, 2> rx, int ld, FView<double, 1> w, FView<int, 1> idx, int n, int level,
          int bin, int pot);
// A/r^N; P1 = A, P2 = N.
void vdwa(PairBatchWorkspace& batch, FView<double, 2> rx, int ld, FView<double, 1> w, FView<int, 1> idx, int n, int level,
          int bin, int pot);
// A·((1 − e^−y)² + D·y³·e^−2y·(1 + E·y)) − F − P7/r with y = B(r − C); P1..P6 = A..F,
// P7 = qi·qj.
void hulb(PairBatchWorkspace& batch, FView<double, 2> rx, int ld, FView<double, 1> w, FView<int, 1> idx, int n, int level,
          int bin, int pot);
// Harmonic core–shell entry H in s = r²: K1·s/2 + K2·s²/24 + K3·s³/720 (the divisors are the
// series constants HSER). Reads only column 1 of RX.
void harm(PairBatchWorkspace& batch, FView<double, 2> rx, int ld, FView<double, 1> w, FView<int, 1> idx, int n, int level,
          int h);

// The steps every evaluator of a bin shares. They work in fixed columns of `vtmpc`, as
// contiguous per-pair arrays in bin order.
namespace pairbin {

inline constexpr int kR = 1;     // r of each pair of the bin
inline constexpr int kX = 2;     // 1/r
inline constexpr int kW = 3;     // pair weight
inline constexpr int kArg = 4;   // argument of the bin's exponentials
inline constexpr int kExp = 5;   // the exponentials
inline constexpr int kS = 11;    // taper S, dS/dr, d²S/dr² (with the SPLI switch on)
inline constexpr int kS1 = 12;
inline constexpr int kS2 = 13;

// Column c of the batch scratch `vtmpc`, 512 contiguous values.
inline double* column(PairBatchWorkspace& batch, int c) { return batch.vtmpc.column.data() + static_cast<long>(c - 1) * kBatch; }

// Gathers r, 1/r and the weight of the bin's n pairs into the columns kR, kX, kW.
void gather(PairBatchWorkspace& batch, FView<double, 2> rx, FView<double, 1> w, FView<int, 1> idx, int n);
// Gathers as above and forms the exponentials e^(−b·(r − r0)) of the bin in column kExp.
void gather_exp(PairBatchWorkspace& batch, FView<double, 2> rx, FView<double, 1> w, FView<int, 1> idx, int n, double b,
                double r0);
// With the SPLI switch on, the taper of the bin's distances over the repulsion–dispersion
// window into columns kS..kS2; returns whether the switch is on. Both are the settings the
// batch procedure points BATCH at.
bool taper(PairBatchWorkspace& batch, int n);

// What a form reports for one pair: V, g = (1/r) dV/dr, h = (1/r) dg/dr, and for BUCK and DBUC
// the dispersion and repulsion parts of V.
struct Terms {
  double v, g, h;
  double disp = 0.0, rep = 0.0;
};

// The loop of `accumulate` for one derivative level and taper setting.
template <int Level, bool Tapered, bool Parts, class Form>
inline void accumulate_loop(PairBatchWorkspace& batch, int n, Form& form) {
  const double* __restrict x = column(batch, kX);
  const double* __restrict w = column(batch, kW);
  const double* __restrict s = column(batch, kS);
  const double* __restrict s1 = column(batch, kS1);
  const double* __restrict s2 = column(batch, kS2);
  double* __restrict energy = batch.gwork.column.data();
  double* __restrict first = energy + kBatch;
  double* __restrict second = energy + 2 * kBatch;
  double* __restrict disp = energy + 20 * kBatch;
  double* __restrict rep = energy + 21 * kBatch;
  for (int k = 0; k < n; ++k) {
    const Terms t = form(k);
    const double wk = w[k];
    double v = t.v, g = t.g, h = t.h, d = t.disp, p = t.rep;
    if constexpr (Tapered) {
      const double xk = x[k];
      const double u = xk * xk;
      h = s[k] * t.h + u * s2[k] * t.v + s1[k] * xk * (2.0 * t.g - u * t.v);
      g = s[k] * t.g + s1[k] * xk * t.v;
      v = s[k] * t.v;
      d = s[k] * t.disp;
      p = s[k] * t.rep;
    }
    energy[k] += wk * v;
    if constexpr (Level >= 1) first[k] += wk * g;
    if constexpr (Level >= 2) second[k] += wk * h;
    if constexpr (Parts) {
      disp[k] += wk * d;
      rep[k] += wk * p;
    }
  }
}

// Adds the terms form(k) of pair k = 0..n−1 of the bin, weighted, to gwork: w·V to column 1,
// w·g to column 2 (LEVEL >= 1), w·h to column 3 (LEVEL >= 2) and, with Parts, the dispersion
// and repulsion parts to columns 21 and 22. With `tapered` the term is S·V and its coefficients
//   g_t = S·g + S'·x·V,  h_t = S·h + u·S''·V + S'·x·(2g − u·V)   (x = 1/r, u = x²),
// the exact radial derivatives of the product.
template <bool Parts, class Form>
inline void accumulate(PairBatchWorkspace& batch, int n, int level, bool tapered, Form&& form) {
  const int l = level >= 2 ? 2 : level;
  if (tapered) {
    if (l == 0) accumulate_loop<0, true, Parts>(batch, n, form);
    if (l == 1) accumulate_loop<1, true, Parts>(batch, n, form);
    if (l == 2) accumulate_loop<2, true, Parts>(batch, n, form);
  } else {
    if (l == 0) accumulate_loop<0, false, Parts>(batch, n, form);
    if (l == 1) accumulate_loop<1, false, Parts>(batch, n, form);
    if (l == 2) accumulate_loop<2, false, Parts>(batch, n, form);
  }
}

}  // namespace pairbin

}  // namespace kalmort
