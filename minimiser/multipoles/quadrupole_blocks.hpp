// minimiser/multipoles/quadrupole_blocks.hpp — the six blocks of the quadrupole–quadrupole
// kernel. The driver `qudqud` prepares a batch (projections, powers of 1/R, taper) and calls the
// blocks in order; each adds the terms of its share of the 25 quadrupole component pairs.
//
// Block arguments: A's and B's multipole sets (25), X1R and X2R (3, n) holding e · a_k and
// e · b_k, XXX (3, 3, n) the cosines a_i · b_j, the scratch WORK (LDV, 16) with R⁻ᵏ in column k
// (k = 1..9) and the taper S, S' in columns 11, 12, GRAD (16, n), SEC (136, n), the number of
// pairs N, the derivative order, the caller's leading dimension LD (not used), the column length
// LDV of WORK, and the linear-molecule words of A's and B's molecules.
//
// A block adds each pair's untapered energy K P R⁻⁵ over its terms to column 10 of WORK, the
// tapered first derivatives to GRAD (order ≥ 1) and the untapered second derivatives to SEC
// (order ≥ 2), and touches nothing else. A term whose component on a site other than Q20 meets
// a molecule flagged linear is left out.
#pragma once

#include "farray.hpp"

namespace kalmort {

// Q20 with Q20, and Q21c, Q21s with the other site's Q20.
void qudqud1(FView<double, 1> qa, FView<double, 1> qb, FView<double, 2> x1r, FView<double, 2> x2r,
             FView<double, 3> xxx, FView<double, 2> work, FView<double, 2> grad,
             FView<double, 2> sec, int n, int order, int ld, int ldv, int lina, int linb);
// Q22c, Q22s with the other site's Q20.
void qudqud2(FView<double, 1> qa, FView<double, 1> qb, FView<double, 2> x1r, FView<double, 2> x2r,
             FView<double, 3> xxx, FView<double, 2> work, FView<double, 2> grad,
             FView<double, 2> sec, int n, int order, int ld, int ldv, int lina, int linb);
// Q21c with Q21c.
void qudqud3(FView<double, 1> qa, FView<double, 1> qb, FView<double, 2> x1r, FView<double, 2> x2r,
             FView<double, 3> xxx, FView<double, 2> work, FView<double, 2> grad,
             FView<double, 2> sec, int n, int order, int ld, int ldv, int lina, int linb);
// Q21c with Q21s, Q22c and Q22s, both ways.
void qudqud4(FView<double, 1> qa, FView<double, 1> qb, FView<double, 2> x1r, FView<double, 2> x2r,
             FView<double, 3> xxx, FView<double, 2> work, FView<double, 2> grad,
             FView<double, 2> sec, int n, int order, int ld, int ldv, int lina, int linb);
// Q21s with Q21s, and with Q22c and Q22s both ways.
void qudqud5(FView<double, 1> qa, FView<double, 1> qb, FView<double, 2> x1r, FView<double, 2> x2r,
             FView<double, 3> xxx, FView<double, 2> work, FView<double, 2> grad,
             FView<double, 2> sec, int n, int order, int ld, int ldv, int lina, int linb);
// Q22c, Q22s with Q22c, Q22s.
void qudqud6(FView<double, 1> qa, FView<double, 1> qb, FView<double, 2> x1r, FView<double, 2> x2r,
             FView<double, 3> xxx, FView<double, 2> work, FView<double, 2> grad,
             FView<double, 2> sec, int n, int order, int ld, int ldv, int lina, int linb);

}  // namespace kalmort
