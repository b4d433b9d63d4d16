// shared/matrix.hpp — dense-matrix routines on real data: in-place inverse and linear solve
// with a pivot threshold, strided matrix product, strided dot product.
//
// The strided routines address a matrix X with row stride r and column stride c as
// X(1 + (i-1)*r + (j-1)*c), counting from the first element passed. A column-major array
// with leading dimension LDA has r = 1, c = LDA; r = LDA, c = 1 addresses its transpose.
#pragma once

#include <vector>

#include "farray.hpp"

namespace shared {

// The storage of an array from element (i, j) (or element i) to its end, as the strided
// routines see it when a caller hands them that element.
template <typename T>
FView<T, 1> from_element(FView<T, 2> a, long i, long j) {
  T* p = a.at(i, j);
  return FView<T, 1>(p, {a.size() - (p - a.data())});
}
template <typename T>
FView<T, 1> from_element(FView<T, 1> a, long i) {
  T* p = a.at(i);
  return FView<T, 1>(p, {a.size() - (p - a.data())});
}

// Replaces the leading N x N block of A (leading dimension LDA) by its inverse. WORK holds at
// least 2N reals: 1..N scratch, N+1..2N the row brought to position k at step k of the
// factorisation (k when none). A pivot of magnitude not above EPS, or a NaN in the matrix,
// reports a singular matrix and stops the program. The fifth, seventh and eighth arguments
// are not read. N <= 0 returns at once.
//
// Orders below kLapackFromOrder use Crout's factorisation (fminv_crout); larger ones LAPACK
// (fminv_lapack), which is faster from there on. Both give A^-1 to rounding.
void fminv(FView<double, 2> a, int n, int lda, FView<double, 1> work, double unused5, double eps,
           int unused7, int unused8);

// The order from which fminv and solve_symmetric hand the work to LAPACK: below it the call
// and set-up cost more than the plain loops save. Measured with bench/matrix_bench.cpp (one
// core, OpenBLAS): the two paths take the same time near order 12 to 16 for the inverse and
// the solve, symmetric or not; at 32 LAPACK takes half the time, at 654 a thirteenth.
inline constexpr int kLapackFromOrder = 16;

// Crout LU factorisation with row interchanges (partial pivoting by largest magnitude, the
// first of equal magnitudes kept), inversion of the triangular factors, and the interchanges
// undone on the columns. A pivot of magnitude not above EPS, or a NaN among the pivot
// candidates, is singular. Arguments as fminv's.
void fminv_crout(FView<double, 2> a, int n, int lda, FView<double, 1> work, double eps);

// The inverse through LAPACK. An exactly symmetric matrix is first tried by Cholesky
// (A = L*L^T, the inverse from the factor): when it is positive definite with every pivot
// L(k,k)^2 above EPS, that is the result and no interchanges are recorded. Any other matrix,
// and a symmetric one that fails there, is factorised with partial pivoting (P*A = L*U), whose
// pivots are Crout's: the singular-matrix test is made on them as in fminv_crout, so a matrix
// is only ever called singular where Crout's loops call it so (to rounding). The one
// difference: a positive definite matrix whose Cholesky pivots all exceed EPS is inverted even
// if an interchanged pivot would not have; for the thresholds the program passes (1e-30 and
// below, on matrices of order one) that needs a matrix singular to working precision anyway.
// Arguments as fminv's.
void fminv_lapack(FView<double, 2> a, int n, int lda, FView<double, 1> work, double eps);

// Solves A*X = B for the NRHS columns of B (leading dimension LDB), B overwritten by X. Meant
// for the symmetric matrices of the relaxation (the molecular block of the second-derivative
// matrix), where it takes the Cholesky factor; any other square matrix is solved by LU with
// partial pivoting. A is overwritten (by its factors or its inverse). The singular-matrix
// test and message are fminv's, with the same threshold EPS. Orders below kLapackFromOrder
// go through fminv_crout and a product (solve_crout), larger ones through LAPACK
// (solve_lapack). N <= 0 or NRHS <= 0 returns at once.
void solve_symmetric(FView<double, 2> a, int n, int lda, FView<double, 2> b, int nrhs, int ldb, double eps);
void solve_crout(FView<double, 2> a, int n, int lda, FView<double, 2> b, int nrhs, int ldb, double eps);
void solve_lapack(FView<double, 2> a, int n, int lda, FView<double, 2> b, int nrhs, int ldb, double eps);

// Solves A*X = B for a symmetric A held in full (both triangles), reading and writing only its
// lower triangle and diagonal: its strict upper triangle is left as it was, so that the caller
// can rebuild A from it (with the diagonal it kept) without a second copy of the matrix. Orders
// from kLapackFromOrder take the Cholesky factor, or, when A is not positive definite (a pivot
// not above EPS), the symmetric indefinite factorisation; the lower triangle is rebuilt from
// the upper one between the two. Smaller orders go through solve_crout on a copy. A NaN, or a
// pivot of the indefinite factorisation that is exactly zero or whose magnitude is not above
// EPS, is a singular matrix with fminv's message and stop. N <= 0 or NRHS <= 0 returns at once.
void solve_symmetric_lower(FView<double, 2> a, int n, int lda, FView<double, 2> b, int nrhs, int ldb, double eps);

// A matrix that fminv would invert, held instead in the form that serves its products: where
// only products W·g with its inverse W are needed (a Newton step), the factor of the matrix
// gives them by a solve at a third of the cost of the inverse, and the inverse itself is formed
// from the factor only when it is needed as a matrix.
//
// A multiple of the identity (a steepest-descent start) is held by its scale alone: its products
// need no matrix, and a crystal of thousands of sites then needs no (3N + 6)-square array for a
// gradient-only pass. The matrix is written out (form_inverse) only when something reads it as
// one, such as an update of the inverse Hessian.
struct FactoredInverse {
  enum class Kind { None, Inverse, Cholesky, Indefinite, ScaledIdentity };
  Kind kind = Kind::None;  // what the matrix holds: its inverse, or a factor of it (lower triangle)
  const double* data = nullptr;  // the matrix it describes
  int n = 0;
  int lda = 0;
  std::vector<int> pivots;  // the indefinite factorisation's interchanges
  double scale = 0.0;       // ScaledIdentity: the inverse is scale times the identity of order n
  bool factored() const { return kind == Kind::Cholesky || kind == Kind::Indefinite; }
  // The inverse is not yet written into the matrix: a factor, or the scale of an identity.
  bool pending() const { return factored() || kind == Kind::ScaledIdentity; }
};

// F records the inverse scale · I of order N (no matrix is written).
void scaled_identity_inverse(double scale, int n, FactoredInverse& f);

// Makes A (order N, leading dimension LDA) ready for products with its inverse, in place, with
// fminv's singular-matrix test and message (threshold EPS). An exactly symmetric matrix of order
// kLapackFromOrder or more is factorised: A = L·Lᵀ when positive definite with every pivot
// L(k,k)² above EPS, otherwise A = L·D·Lᵀ (the lower triangle rebuilt from the upper one
// between the two; a pivot of D exactly zero or of magnitude not above EPS is singular). Any
// other matrix is inverted by fminv. F records which (WORK as fminv's).
void factor_for_inverse(FView<double, 2> a, int n, int lda, FView<double, 1> work, double eps, FactoredInverse& f);
// factor_for_inverse in two steps, for a caller that has a use for the Cholesky factor before
// it knows whether there will be one: factor_cholesky is its Cholesky step alone (true with F
// recording the factor; false with A as it was and F untouched when A is of order below
// kLapackFromOrder, holds a NaN, is not exactly symmetric or is not positive definite), and
// factor_without_cholesky its remaining steps, for a matrix that factor_cholesky refused
// (the indefinite factorisation, or fminv's inverse), without trying Cholesky a second time.
bool factor_cholesky(FView<double, 2> a, int n, int lda, double eps, FactoredInverse& f);
void factor_without_cholesky(FView<double, 2> a, int n, int lda, FView<double, 1> work, double eps, FactoredInverse& f);
// X := A⁻¹·B for a vector B (X and B may be the same storage), from what F records about A.
void apply_inverse(FView<double, 2> a, const FactoredInverse& f, FView<const double, 1> b, FView<double, 1> x);
// Replaces a factor in A by the inverse itself (both triangles), or writes a scaled identity
// into the whole of A (zeros everywhere else); nothing when A already holds the inverse. F then
// records the inverse.
void form_inverse(FView<double, 2> a, FactoredInverse& f);

// C(i, j) := sum over k = 1..NAC of A(i, k) * B(k, j) for i = 1..NAR, j = 1..NBC, with the
// strides (NA, IAD), (NB, IBD), (NC, ICD) of A, B and C. C must not overlap A or B. NAC <= 0
// zeroes those elements of C; NAR <= 0 or NBC <= 0 writes nothing.
void mxma(FView<double, 1> a, int na, int iad, FView<double, 1> b, int nb, int ibd,
          FView<double, 1> c, int nc, int icd, int nar, int nac, int nbc);

// Sum over i = 0..N-1 of X(1 + i*INCX) * Y(1 + i*INCY); 0 when N <= 0. A negative increment
// steps backwards from the first element passed, into storage of the caller's array that
// lies before it.
double sdot(int n, FView<double, 1> x, int incx, FView<double, 1> y, int incy);

}  // namespace shared
