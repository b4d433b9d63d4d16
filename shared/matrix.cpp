// shared/matrix.cpp — inverse, strided product and strided dot product.
#include "matrix.hpp"

#include <cmath>
#include <utility>

#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "logical.hpp"

namespace shared {
namespace {

[[noreturn]] void report_singular(int n) {
  const FminvReport& r = fminv_report();
  if (r.listing_unit != 0) {
    fortio::write(r.listing_unit, R"(/," ERROR - SINGULAR MATRIX IN FMINV",/)");
  } else if (r.output_switch == nullptr || ltrue(*r.output_switch)) {
    fortio::write(6, R"(/," ERROR - Singular matrix in FMINV.",/,"Array dimension= ",I8," squared")", n);
  }
  fortio::stop(fortio::kFatal);
}

// Element k of a strided vector, k counted from the first element passed; k < 1 lies before
// it in the caller's array.
double element(FView<double, 1> x, long k) { return k >= 1 ? x.flat(k) : x.data()[k - 1]; }

}  // namespace

FminvReport& fminv_report() {
  static FminvReport r;
  return r;
}

void fminv(FView<double, 2> a_in, int n, int lda, FView<double, 1> work, double /*unused5*/,
           double eps, int /*unused7*/, int /*unused8*/) {
  if (n <= 0) return;
#ifdef FARRAY_BOUNDS_CHECK
  const long last = static_cast<long>(n - 1) * lda + n;
  if (lda < n || a_in.size() < last) farray_detail::bounds_failure(0, last, 1, a_in.size());
#endif
  // The caller's storage seen with leading dimension LDA.
  FView<double, 2> a(a_in.data(), {static_cast<long>(lda), static_cast<long>(n)});

  // Crout factorisation P*A = L*U: L lower triangular keeping the pivots (its diagonal is
  // stored as reciprocals), U unit upper triangular above the diagonal.
  for (int k = 1; k <= n; ++k) {
    // Column k of L, rows k..N: A(i,k) - sum over m < k of L(i,m)*U(m,k). These are the pivot
    // candidates.
    mxma(from_element(a, k, 1), 1, lda, from_element(a, 1, k), 1, lda, from_element(work, k), 1, 1,
         n - k + 1, k - 1, 1);
    for (int i = k; i <= n; ++i) a(i, k) -= work(i);

    int p = k;
    double big = std::fabs(a(k, k));
    bool not_a_number = std::isnan(big);
    for (int i = k + 1; i <= n; ++i) {
      not_a_number = not_a_number || std::isnan(a(i, k));
      if (std::fabs(a(i, k)) > big) {  // strictly larger: the first of equal magnitudes stays
        big = std::fabs(a(i, k));
        p = i;
      }
    }
    work(n + k) = p;
    // A NaN among the candidates has no magnitude to compare: it counts as singular rather
    // than spreading through the whole inverse.
    if (not_a_number || big <= eps) report_singular(n);
    if (p != k) {
      for (int j = 1; j <= n; ++j) std::swap(a(k, j), a(p, j));
    }

    // Row k of U, columns k+1..N: (A(k,j) - sum over m < k of L(k,m)*U(m,j)) / L(k,k).
    a(k, k) = 1.0 / a(k, k);
    if (k < n) {
      mxma(from_element(a, k, 1), 1, lda, from_element(a, 1, k + 1), 1, lda, from_element(work, k + 1),
           1, 1, 1, k - 1, n - k);
      for (int j = k + 1; j <= n; ++j) a(k, j) = (a(k, j) - work(j)) * a(k, k);
    }
  }

  // L^-1 in place, row by row: X(i,j) = -(sum over m = j..i-1 of L(i,m)*X(m,j)) / L(i,i) for
  // j < i, X(i,i) = 1/L(i,i) (already stored). Row i's results wait in WORK until the row
  // of L they are computed from has been used.
  for (int i = 2; i <= n; ++i) {
    for (int j = 1; j < i; ++j) {
      double s = 0.0;
      for (int m = j; m < i; ++m) s += a(i, m) * a(m, j);
      work(j) = -s * a(i, i);
    }
    for (int j = 1; j < i; ++j) a(i, j) = work(j);
  }

  // U^-1 in place (unit upper triangular), columns from the last, rows from the bottom:
  // Y(i,j) = -(U(i,j) + sum over m = i+1..j-1 of U(i,m)*Y(m,j)); columns left of j still
  // hold U.
  for (int j = n; j >= 2; --j) {
    for (int i = j - 1; i >= 1; --i) {
      double s = a(i, j);
      for (int m = i + 1; m < j; ++m) s += a(i, m) * a(m, j);
      a(i, j) = -s;
    }
  }

  // (P*A)^-1 = U^-1 * L^-1, row by row: row i needs row i of both factors and the rows of
  // L^-1 below it, so each finished row is written back over its own factors.
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      double s = j <= i ? a(i, j) : 0.0;
      for (int m = (j > i ? j : i + 1); m <= n; ++m) s += a(i, m) * a(m, j);
      work(j) = s;
    }
    for (int j = 1; j <= n; ++j) a(i, j) = work(j);
  }

  // A^-1 = (P*A)^-1 * P: the row interchanges of the factorisation become column
  // interchanges, undone last to first.
  for (int k = n; k >= 1; --k) {
    const int p = static_cast<int>(work(n + k));
    if (p != k) {
      for (int i = 1; i <= n; ++i) std::swap(a(i, k), a(i, p));
    }
  }
}

void mxma(FView<double, 1> a, int na, int iad, FView<double, 1> b, int nb, int ibd,
          FView<double, 1> c, int nc, int icd, int nar, int nac, int nbc) {
  if (nar <= 0 || nbc <= 0) return;
  for (long j = 1; j <= nbc; ++j) {
    for (long i = 1; i <= nar; ++i) {
      double s = 0.0;
      for (long k = 1; k <= nac; ++k) {
        s += a.flat(1 + (i - 1) * na + (k - 1) * iad) * b.flat(1 + (k - 1) * nb + (j - 1) * ibd);
      }
      c.flat(1 + (i - 1) * nc + (j - 1) * icd) = s;
    }
  }
}

double sdot(int n, FView<double, 1> x, int incx, FView<double, 1> y, int incy) {
  double s = 0.0;
  for (long i = 0; i < n; ++i) s += element(x, 1 + i * incx) * element(y, 1 + i * incy);
  return s;
}

}  // namespace shared
