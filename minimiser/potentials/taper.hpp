// minimiser/potentials/taper.hpp — the cut-off taper that switches a pair term smoothly off
// between two radii, and the batch exponential of the exponential pair forms.
#pragma once

#include "farray.hpp"

namespace kalmort {

// Taper factor S(R) of N distances with its first and second radial derivatives: 1 up to and
// including R1, 0 beyond R2 (and for a distance that is not a number), and in between the
// polynomial of ORDER in t = (R − R2)/(R1 − R2), which runs from 1 at R1 to 0 at R2:
//   order 3: S = 3t² − 2t³ (value and slope continuous at both radii; every caller uses it);
//   order 5: S = −8t³ + 21t⁴ − 12t⁵.
// Another order prints its message and stops the run. Elements 1..N of S, S1 = dS/dR and
// S2 = d²S/dR² are written, nothing when N <= 0; LD is the caller's column length (not used).
void spline_cutoff(FView<double, 1> r, double r1, double r2, FView<double, 1> s,
                   FView<double, 1> s1, FView<double, 1> s2, int order, int n, int ld);

// Y(1 + (i−1)·INCY) = exp(ISGN · X(1 + (i−1)·|ISGN|)) for i = 1..N: ISGN is both the sign of
// the argument and the stride through X. N <= 0 writes nothing.
void vexp(FView<double, 1> x, int isgn, FView<double, 1> y, int incy, int n);

// The 64 powers 2^(j/64), j = 0..63, that vexp scales by: constant data computed when the
// program is compiled (a test checks them against the library's exp2).
const double* exp_table_two_j64();

}  // namespace kalmort
