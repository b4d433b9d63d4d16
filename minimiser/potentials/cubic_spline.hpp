// minimiser/potentials/cubic_spline.hpp — the tabulated SPLP potential: a natural cubic spline
// through the knots of a POTE block, stored as one cubic in absolute r per distance range, with
// optional straight-line continuations below the first and above the last knot.
#pragma once

#include "farray.hpp"

namespace kalmort {

struct PoteReaderState;  // the POTE reader's state (potentials/potential_blocks.hpp)

// Set-up of a complete SPLP potential, called by the POTE reader before its print-out and unit
// conversion. Reads from `potin`: POT = IPCUR, the range of the last knot j = IRCUR, the number
// of knots n = NLINES, the potential's last range index jl = NRCUR (updated here), the keep
// flag LSPLO and the extension limit REXT = PVAL(5). The knots are in ranges j−n+1..j of POT:
// separations in RANGE, energies in P1 (Å, eV). Leaves P1..P4 = A, B, C, D of
// A·r³ + B·r² + C·r + D in every range. ERR = 1 on success, 2 after printing an error
// (too many ranges, fewer than 3 knots, an extension limit not beyond the last knot).
void splfix(PoteReaderState& potin, int& err);

// Natural cubic spline through (X(i), A(i)), i = 1..N, X strictly increasing. On exit A, B, C,
// D (N+1 elements each) hold the coefficients of A·r³ + B·r² + C·r + D: index 1 the straight
// line continuing the spline below X(1), index k = 2..N the cubic of [X(k−1), X(k)], index N+1
// the straight line above X(N). WRK holds at least 2N−5 reals.
void spline(FView<double, 1> a, FView<double, 1> b, FView<double, 1> c, FView<double, 1> d,
            FView<double, 1> x, FView<double, 1> wrk, int n);

// Solves the symmetric tridiagonal system of order M with diagonal T(1..M) and off-diagonal
// T(M+1..2M−1) by elimination without pivoting; Y holds the right-hand side on entry and the
// solution on exit, T is overwritten.
void tridi(FView<double, 1> t, FView<double, 1> y, int m);

}  // namespace kalmort
