// shared/matrix.cpp — inverse and solve (Crout's loops for small orders, LAPACK above),
// strided product and strided dot product.
#include "matrix.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "lapack.hpp"
#include "logical.hpp"
#include "report_output.hpp"

namespace shared {
namespace {

[[noreturn]] void report_singular(int n) {
  const ReportOutput& r = report_output();
  if (r.listing_unit != 0) {
    fortio::write(r.listing_unit, R"(/," ERROR - SINGULAR MATRIX IN FMINV",/)");
    if (r.screen_unit != 0) {
      fortio::write(r.screen_unit, R"(/," ERROR - SINGULAR MATRIX IN FMINV",/)");
      fortio::note_fatal_message_shown();
    }
  } else if (r.output_on) {
    fortio::write(6, R"(/," ERROR - Singular matrix in FMINV.",/,"Array dimension= ",I8," squared")", n);
  }
  fortio::stop(fortio::kFatal);
}

// Element k of a strided vector, k counted from the first element passed; k < 1 lies before
// it in the caller's array.
double element(FView<double, 1> x, long k) { return k >= 1 ? x.flat(k) : x.data()[k - 1]; }

// The leading ROWS x COLS block of a caller's storage with leading dimension LD, checked
// against the storage handed over in the test build.
FView<double, 2> block(FView<double, 2> a, int rows, int cols, int ld) {
#ifdef FARRAY_BOUNDS_CHECK
  const long last = static_cast<long>(cols - 1) * ld + rows;
  if (ld < rows || a.size() < last) farray_detail::bounds_failure(0, last, 1, a.size());
#else
  (void)rows;
#endif
  return FView<double, 2>(a.data(), {static_cast<long>(ld), static_cast<long>(cols)});
}

bool has_nan(FView<double, 2> a, int n) {
  for (int j = 1; j <= n; ++j) {
    const double* col = a.at(1, j);
    for (int i = 0; i < n; ++i) {
      if (std::isnan(col[i])) return true;
    }
  }
  return false;
}

bool nan_on_diagonal(FView<double, 2> a, int n) {
  for (int k = 1; k <= n; ++k) {
    if (std::isnan(a(k, k))) return true;
  }
  return false;
}

bool exactly_symmetric(FView<double, 2> a, int n) {
  // Square tiles of the upper triangle against their mirrors: the mirror of a column is a row,
  // a new cache line (and at the stage's orders a new page) at every element, so a tile's
  // columns and its mirror's are taken together while both stay in the cache.
  constexpr int kTile = 64;
  for (int j0 = 1; j0 <= n; j0 += kTile) {
    const int j1 = std::min(n, j0 + kTile - 1);
    for (int i0 = 1; i0 < j1; i0 += kTile) {
      for (int j = j0; j <= j1; ++j) {
        const int i1 = std::min(j - 1, i0 + kTile - 1);
        for (int i = i0; i <= i1; ++i) {
          if (a(i, j) != a(j, i)) return false;
        }
      }
    }
  }
  return true;
}

// The Cholesky factor of a symmetric A in its lower triangle, when A is positive definite with
// every pivot L(k,k)^2 clearly above EPS. Otherwise A is put back as it was (the strict upper
// triangle is never touched by the factorisation, the diagonal is kept aside) and false is
// returned, and the LU factorisation decides. The pivot is the square of the factor's diagonal,
// a few units in the last place from the eliminated diagonal element itself; the margin sends
// a pivot that close to EPS to the LU test, which sees the element as Crout's loops do.
bool cholesky_or_restore(FView<double, 2> a, int n, int lda, double eps) {
  std::vector<double> diagonal(static_cast<std::size_t>(n));
  for (int k = 1; k <= n; ++k) diagonal[static_cast<std::size_t>(k - 1)] = a(k, k);
  bool accepted = lapack::potrf_lower(n, a.data(), lda) == 0;
  const double threshold = eps * (1.0 + 16.0 * std::numeric_limits<double>::epsilon());
  for (int k = 1; accepted && k <= n; ++k) accepted = a(k, k) * a(k, k) > threshold;
  if (accepted) return true;
  for (int j = 1; j <= n; ++j) {
    a(j, j) = diagonal[static_cast<std::size_t>(j - 1)];
    for (int i = j + 1; i <= n; ++i) a(i, j) = a(j, i);
  }
  return false;
}

// LU factorisation with partial pivoting of A in place; stops as singular on a pivot of
// magnitude not above EPS, the test Crout's loops make on the same pivots.
std::vector<int> lu_or_stop(FView<double, 2> a, int n, int lda, double eps) {
  std::vector<int> pivots;
  lapack::getrf(n, a.data(), lda, pivots);
  for (int k = 1; k <= n; ++k) {
    const double p = a(k, k);
    if (std::isnan(p) || std::fabs(p) <= eps) report_singular(n);
  }
  return pivots;
}

}  // namespace

void fminv(FView<double, 2> a, int n, int lda, FView<double, 1> work, double /*unused5*/, double eps,
           int /*unused7*/, int /*unused8*/) {
  if (n < kLapackFromOrder) {
    fminv_crout(a, n, lda, work, eps);
  } else {
    fminv_lapack(a, n, lda, work, eps);
  }
}

void fminv_crout(FView<double, 2> a_in, int n, int lda, FView<double, 1> work, double eps) {
  if (n <= 0) return;
  // The caller's storage seen with leading dimension LDA.
  FView<double, 2> a = block(a_in, n, n, lda);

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

void fminv_lapack(FView<double, 2> a_in, int n, int lda, FView<double, 1> work, double eps) {
  if (n <= 0) return;
  FView<double, 2> a = block(a_in, n, n, lda);
  // A NaN would pass through the factorisation into every element of the result; Crout's
  // loops meet it among their pivot candidates and stop, and so does this path.
  if (has_nan(a, n)) report_singular(n);

  // The molecular matrix of a relaxation is symmetric and, near a minimum, positive definite:
  // its Cholesky factor costs half an LU factorisation and its inverse half an LU inverse.
  // Only an exactly symmetric matrix is taken for one; any other goes to LU, which inverts
  // whatever it is given.
  if (exactly_symmetric(a, n) && cholesky_or_restore(a, n, lda, eps)) {
    lapack::potri_lower(n, a.data(), lda);
    for (int j = 2; j <= n; ++j) {
      for (int i = 1; i < j; ++i) a(i, j) = a(j, i);
    }
    for (int k = 1; k <= n; ++k) work(n + k) = k;
    return;
  }

  const std::vector<int> pivots = lu_or_stop(a, n, lda, eps);
  for (int k = 1; k <= n; ++k) work(n + k) = pivots[static_cast<std::size_t>(k - 1)];
  // Only an exactly zero pivot fails here, which the test above lets through only for a
  // negative EPS; no inverse exists then, so it stops as singular too.
  if (lapack::getri(n, a.data(), lda, pivots) != 0) report_singular(n);
}

void solve_symmetric(FView<double, 2> a, int n, int lda, FView<double, 2> b, int nrhs, int ldb, double eps) {
  if (n < kLapackFromOrder) {
    solve_crout(a, n, lda, b, nrhs, ldb, eps);
  } else {
    solve_lapack(a, n, lda, b, nrhs, ldb, eps);
  }
}

void solve_crout(FView<double, 2> a_in, int n, int lda, FView<double, 2> b_in, int nrhs, int ldb, double eps) {
  if (n <= 0 || nrhs <= 0) return;
  FView<double, 2> a = block(a_in, n, n, lda);
  FView<double, 2> b = block(b_in, n, nrhs, ldb);
  FArray<double, 1> work(2 * n);
  fminv_crout(a, n, lda, work.view(), eps);
  // X = A^-1 * B, one column at a time through WORK.
  for (int j = 1; j <= nrhs; ++j) {
    mxma(from_element(a, 1, 1), 1, lda, from_element(b, 1, j), 1, ldb, work.view(), 1, n, n, n, 1);
    for (int i = 1; i <= n; ++i) b(i, j) = work(i);
  }
}

void solve_lapack(FView<double, 2> a_in, int n, int lda, FView<double, 2> b_in, int nrhs, int ldb, double eps) {
  if (n <= 0 || nrhs <= 0) return;
  FView<double, 2> a = block(a_in, n, n, lda);
  FView<double, 2> b = block(b_in, n, nrhs, ldb);
  if (has_nan(a, n)) report_singular(n);
  if (exactly_symmetric(a, n) && cholesky_or_restore(a, n, lda, eps)) {
    lapack::potrs_lower(n, nrhs, a.data(), lda, b.data(), ldb);
    return;
  }
  const std::vector<int> pivots = lu_or_stop(a, n, lda, eps);
  // A zero pivot (possible only for a negative EPS) has no solution: singular as above.
  for (int k = 1; k <= n; ++k) {
    if (a(k, k) == 0.0) report_singular(n);
  }
  lapack::getrs(n, nrhs, a.data(), lda, pivots, b.data(), ldb);
}

void solve_symmetric_lower(FView<double, 2> a_in, int n, int lda, FView<double, 2> b_in, int nrhs, int ldb,
                           double eps) {
  if (n <= 0 || nrhs <= 0) return;
  FView<double, 2> a = block(a_in, n, n, lda);
  FView<double, 2> b = block(b_in, n, nrhs, ldb);
  if (n < kLapackFromOrder) {
    FArray<double, 2> copy(n, n);
    for (int j = 1; j <= n; ++j) {
      for (int i = 1; i <= n; ++i) copy(i, j) = i >= j ? a(i, j) : a(j, i);
    }
    solve_crout(copy.view(), n, n, b, nrhs, ldb, eps);
    return;
  }
  for (int j = 1; j <= n; ++j) {
    for (int i = j; i <= n; ++i) {
      if (std::isnan(a(i, j))) report_singular(n);
    }
  }
  if (cholesky_or_restore(a, n, lda, eps)) {
    lapack::potrs_lower(n, nrhs, a.data(), lda, b.data(), ldb);
    return;
  }
  std::vector<int> pivots;
  if (lapack::sytrf_lower(n, a.data(), lda, pivots) != 0) report_singular(n);
  for (int k = 1; k <= n; ++k) {
    // A 1 × 1 pivot block on the diagonal (a 2 × 2 block is marked by negative pivots).
    if (pivots[static_cast<std::size_t>(k - 1)] > 0 && std::fabs(a(k, k)) <= eps) report_singular(n);
  }
  lapack::sytrs_lower(n, nrhs, a.data(), lda, pivots, b.data(), ldb);
}

bool factor_cholesky(FView<double, 2> a_in, int n, int lda, double eps, FactoredInverse& f) {
  if (n < kLapackFromOrder) return false;
  FView<double, 2> a = block(a_in, n, n, lda);
  // A NaN off the diagonal differs from its mirror (a NaN equals nothing, itself included), so
  // the symmetry check refuses it: only the diagonal is searched beforehand, which spares a
  // large matrix a whole pass.
  if (nan_on_diagonal(a, n) || !exactly_symmetric(a, n) || !cholesky_or_restore(a, n, lda, eps)) return false;
  f.kind = FactoredInverse::Kind::Cholesky;
  f.data = a_in.data();
  f.n = n;
  f.lda = lda;
  f.pivots.clear();
  return true;
}

void factor_for_inverse(FView<double, 2> a_in, int n, int lda, FView<double, 1> work, double eps, FactoredInverse& f) {
  if (factor_cholesky(a_in, n, lda, eps, f)) return;
  factor_without_cholesky(a_in, n, lda, work, eps, f);
}

void factor_without_cholesky(FView<double, 2> a_in, int n, int lda, FView<double, 1> work, double eps,
                             FactoredInverse& f) {
  f.kind = FactoredInverse::Kind::Inverse;
  f.data = a_in.data();
  f.n = n;
  f.lda = lda;
  f.pivots.clear();
  if (n <= 0) return;
  FView<double, 2> a = block(a_in, n, n, lda);
  if (n < kLapackFromOrder || has_nan(a, n) || !exactly_symmetric(a, n)) {
    fminv(a_in, n, lda, work, 0.0, eps, 0, 1);
    return;
  }
  if (lapack::sytrf_lower(n, a.data(), lda, f.pivots) != 0) report_singular(n);
  for (int k = 1; k <= n; ++k) {
    // A 1 × 1 pivot block on the diagonal (a 2 × 2 block is marked by negative pivots).
    if (f.pivots[static_cast<std::size_t>(k - 1)] > 0 && std::fabs(a(k, k)) <= eps) report_singular(n);
  }
  f.kind = FactoredInverse::Kind::Indefinite;
}

void scaled_identity_inverse(double scale, int n, FactoredInverse& f) {
  f.kind = FactoredInverse::Kind::ScaledIdentity;
  f.data = nullptr;
  f.n = n;
  f.lda = n;
  f.pivots.clear();
  f.scale = scale;
}

void apply_inverse(FView<double, 2> a_in, const FactoredInverse& f, FView<const double, 1> b, FView<double, 1> x) {
  const int n = f.n;
  if (n <= 0) return;
  if (f.kind == FactoredInverse::Kind::ScaledIdentity) {
    // As the product with the written-out matrix forms it: the zeros add nothing.
    for (int i = 1; i <= n; ++i) x(i) = f.scale * b(i);
    return;
  }
  FView<double, 2> a = block(a_in, n, n, f.lda);
  std::vector<double> v(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) v[static_cast<std::size_t>(i - 1)] = b(i);
  if (f.kind == FactoredInverse::Kind::Cholesky) {
    lapack::potrs_lower(n, 1, a.data(), f.lda, v.data(), n);
  } else if (f.kind == FactoredInverse::Kind::Indefinite) {
    lapack::sytrs_lower(n, 1, a.data(), f.lda, f.pivots, v.data(), n);
  } else {
    // The inverse itself: the product column by column.
    std::fill(v.begin(), v.end(), 0.0);
    for (int j = 1; j <= n; ++j) {
      const double bj = b(j);
      for (int i = 1; i <= n; ++i) v[static_cast<std::size_t>(i - 1)] += a(i, j) * bj;
    }
  }
  for (int i = 1; i <= n; ++i) x(i) = v[static_cast<std::size_t>(i - 1)];
}

void form_inverse(FView<double, 2> a_in, FactoredInverse& f) {
  if (f.kind == FactoredInverse::Kind::ScaledIdentity) {
    double* p = a_in.data();
    std::fill(p, p + a_in.size(), 0.0);
    const int n = static_cast<int>(std::min<long>({static_cast<long>(f.n), a_in.extent(1), a_in.extent(2)}));
    for (int i = 1; i <= n; ++i) a_in(i, i) = f.scale;
    f.kind = FactoredInverse::Kind::Inverse;
    f.data = a_in.data();
    f.lda = static_cast<int>(a_in.extent(1));
    return;
  }
  if (!f.factored()) return;
  const int n = f.n;
  FView<double, 2> a = block(a_in, n, n, f.lda);
  const int info = f.kind == FactoredInverse::Kind::Cholesky ? lapack::potri_lower(n, a.data(), f.lda)
                                                              : lapack::sytri_lower(n, a.data(), f.lda, f.pivots);
  if (info != 0) report_singular(n);
  for (int j = 2; j <= n; ++j) {
    for (int i = 1; i < j; ++i) a(i, j) = a(j, i);
  }
  f.kind = FactoredInverse::Kind::Inverse;
  f.pivots.clear();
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
