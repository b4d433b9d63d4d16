// minimiser/potentials/damping.hpp — Tang–Toennies damping of the dispersion series and the
// damped Buckingham pair form that uses it.
#pragma once

#include "farray.hpp"
#include "potentials/pair_batch_workspace.hpp"

namespace kalmort {

// Damping function of order NORD at b = BETA·X, with S = e^(−b)·Σ_{k=0..n} b^k/k! and its
// last term z = e^(−b)·bⁿ/n!:
//   MODE 0: F = 1, DF = D2F = 0;
//   MODE 1: F = 1 − S (the Tang–Toennies factor f_n(b));  MODE 2: F = −S;
//   modes 1 and 2: DF = dF/dX = BETA·z and D2F = d²F/dX² = BETA·(n/b − 1)·BETA·z, evaluated as
//   BETA²·(z_(n−1) − z_n) so that it keeps its finite limit at b = 0 (BETA² for n = 1, else 0).
// The series always includes the k = 1 term, so an order below 2 acts as order 1. NEW true
// starts the series afresh from BETA·X; NEW false extends the series kept from the previous call
// (its b, last term and order) up to NORD, never shortens it, does not read X and reads BETA
// only for DF and D2F. Any other mode prints "Error in damping" and returns F = 1 with DF and
// D2F untouched. The kept series is the routine's only state; every call in modes 1 and 2
// replaces it.
void damp(int mode, double beta, int nord, int fresh, double x, double& f, double& df,
          double& d2f);

// Buckingham repulsion A·e^(−r/ρ) with the damped dispersion series
// −f6·C6/r⁶ − f8·C8/r⁸ − f10·C10/r¹⁰ (P1 = A, P2 = 1/ρ, P3 = C6, P5 = C8, P7 = C10). The damping
// constant of a pair is √(β1·β2) of the molecules of its two sites, read through
// SITES(CMAP(i), 1..2); a molecule without one has 0 and its pairs get no dispersion. Writes the
// dispersion and repulsion parts to gwork columns 21 and 22; tapered with the SPLI switch on.
void dbuc(PairBatchWorkspace& batch, FView<double, 2> rx, int ld, FView<double, 1> w, FView<int, 1> idx,
          FView<int, 2> sites, FView<int, 1> cmap, int n, int level, int bin, int pot);

}  // namespace kalmort
