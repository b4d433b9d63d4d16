// shared/matrix.hpp — small dense-matrix routines on real data: in-place inverse with a pivot
// threshold, strided matrix product, strided dot product.
//
// The strided routines address a matrix X with row stride r and column stride c as
// X(1 + (i-1)*r + (j-1)*c), counting from the first element passed. A column-major array
// with leading dimension LDA has r = 1, c = LDA; r = LDA, c = 1 addresses its transpose.
#pragma once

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

// Replaces the leading N x N block of A (leading dimension LDA) by its inverse: Crout LU
// factorisation with row interchanges (partial pivoting by largest magnitude), inversion of
// the triangular factors, and the interchanges undone on the columns. WORK holds at least
// 2N reals: 1..N row products, N+1..2N the pivot row of each step. A pivot of magnitude not
// above EPS, or a NaN among the pivot candidates, reports a singular matrix and stops the
// program. The fifth, seventh and
// eighth arguments are not read. N <= 0 returns at once.
void fminv(FView<double, 2> a, int n, int lda, FView<double, 1> work, double unused5, double eps,
           int unused7, int unused8);

// How fminv reports a singular matrix; each program sets it once at start-up.
struct FminvReport {
  // KALMORT: the message goes to unit 6 while this logical word (the output switch) is true;
  // a null pointer prints it always.
  const int* output_switch = nullptr;
  // VESTROMAL: its listing unit. When not 0 the preprocessor's message goes there instead,
  // whatever any switch.
  int listing_unit = 0;
};
FminvReport& fminv_report();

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
