// minimiser/potentials/damping.hpp — Tang–Toennies damping of the dispersion series and the
// damped Buckingham pair form that uses it.
#pragma once

#include "farray.hpp"
#include "potentials/pair_batch_workspace.hpp"

namespace kalmort {

// The exponential series of one damping chain: a call with NEW true starts it, a later call of
// the same chain with NEW false extends it to a higher order (f6, f8 and f10 of one pair from
// one series). The chain keeps it as a local value; nothing of it outlives the chain.
struct DampingSeries {
  double b = 0.0;       // β·X of the series
  double sum = 0.0;     // e^(−b)·Σ_{k=0..m} b^k/k!
  double last = 0.0;    // z_m = e^(−b)·b^m/m!
  double before = 0.0;  // z_(m−1), which gives the second derivative without dividing by b
  int order = 1;        // m
};

// Damping function of order NORD at b = BETA·X, with S = e^(−b)·Σ_{k=0..n} b^k/k! and its
// last term z = e^(−b)·bⁿ/n!:
//   MODE 0: F = 1, DF = D2F = 0;
//   MODE 1: F = 1 − S (the Tang–Toennies factor f_n(b));  MODE 2: F = −S;
//   modes 1 and 2: DF = dF/dX = BETA·z and D2F = d²F/dX² = BETA·(n/b − 1)·BETA·z, evaluated as
//   BETA²·(z_(n−1) − z_n) so that it keeps its finite limit at b = 0 (BETA² for n = 1, else 0).
// The series always includes the k = 1 term, so an order below 2 acts as order 1. NEW true
// starts SERIES afresh from BETA·X; NEW false extends SERIES (its b, last term and order, as the
// chain's earlier call left it) up to NORD, never shortens it, does not read X and reads BETA
// only for DF and D2F. Any other mode prints "Error in damping" and returns F = 1 with DF and
// D2F untouched. Modes 1 and 2 leave SERIES as the result was taken from it; modes 0 and the
// invalid ones leave it alone.
void damp(int mode, double beta, int nord, int fresh, double x, double& f, double& df,
          double& d2f, DampingSeries& series);

// Buckingham repulsion A·e^(−r/ρ) with the damped dispersion series
// −f6·C6/r⁶ − f8·C8/r⁸ − f10·C10/r¹⁰ (P1 = A, P2 = 1/ρ, P3 = C6, P5 = C8, P7 = C10). The damping
// constant of a pair is √(β1·β2) of the molecules of its two sites, read through
// SITES(CMAP(i), 1..2); a molecule without one takes its partner's, and a pair of two molecules
// without one keeps its dispersion undamped (f = 1, pair_damping_constant). Writes the
// dispersion and repulsion parts to gwork columns 21 and 22; tapered with the SPLI switch on.
void dbuc(PairBatchWorkspace& batch, FView<double, 2> rx, int ld, FView<double, 1> w, FView<int, 1> idx,
          FView<int, 2> sites, FView<int, 1> cmap, int n, int level, int bin, int pot);

}  // namespace kalmort
