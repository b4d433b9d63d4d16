// shared/eigen_solver.cpp — cyclic threshold Jacobi method and the bucket ordering
// of its eigenvalues; LAPACK for the larger matrices, and the canonical basis of its vectors.
#include "eigen_solver.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "lapack.hpp"

namespace kalmort {
namespace {

// A sweep measure below this ends the iteration.
constexpr double kThreshold = 1e-10;
// Pairs whose weighted size is below this fraction of the sweep measure wait for a later
// sweep, so that each sweep spends its rotations on the largest elements.
constexpr double kSkipFraction = 0.3;
// Eigenvalues closer than this are not ordered among themselves.
constexpr double kSortTolerance = 1e-9;
// Buckets of at most this many entries are ordered by exchange selection instead of split.
constexpr int kSmallBucket = 8;

// Size of an off-diagonal element relative to the gap between the diagonal elements it
// couples (an absolute size when the gap is below 1): small means the rotation that would
// remove it hardly turns the eigenvectors.
double weighted(double offdiag, double gap) {
  const double g = std::fabs(gap);
  return g > 1.0 ? std::fabs(offdiag) / g : std::fabs(offdiag);
}

// Relative margin within which two squared row weights count as equal when the canonical
// basis picks its pivot row: symmetry-equivalent coordinates differ there by rounding only.
constexpr double kPivotTie = 1e-8;

// True when the diagonal or the strict lower triangle of the N x N matrix holds a value that
// is not a finite number.
bool not_finite(FView<double, 2> a, int n) {
  for (int c = 1; c <= n; ++c) {
    for (int r = c; r <= n; ++r) {
      if (!std::isfinite(a(r, c))) return true;
    }
  }
  return false;
}

[[noreturn]] void not_finite_stop() {
  // NaN compares false with everything, so such a matrix would otherwise either pass unnoticed
  // or keep the iteration going without end.
  fortio::write(6, R"(/," ERROR - Matrix given to the eigen-solver REIGN holds a value",)"
                   R"(" that is not a finite number",/)");
  fortio::stop(fortio::kFatal);
}

// The divide-and-conquer solution: the lower triangle is copied into V, which receives the
// eigenvectors, and the basis is made canonical.
void lapack_solution(FView<double, 2> a, FView<double, 2> v, FView<double, 1> e, int lda, int n) {
  for (int j = 1; j <= n; ++j) {
    for (int i = j; i <= n; ++i) v(i, j) = a(i, j);
  }
  const int info = shared::lapack::syevd_lower(n, v.data(), lda, e.data());
  if (info != 0) {
    fortio::write(6, R"(/," ERROR - Eigen-solver REIGN (LAPACK DSYEVD) has failed, INFO =",I8,/)", info);
    fortio::stop(fortio::kFatal);
  }
  reign_canonical_vectors(v, e, n);
}

// One run of eigenvalues taken as equal: columns FIRST..FIRST+K-1 of V replaced by the canonical
// basis of their span (see reign_canonical_vectors).
void canonical_cluster(FView<double, 2> v, int n, int first, int k) {
  // Row i of the cluster's vectors as a k-vector, and what is left of it once the directions
  // already picked are taken out: q(c, i) and r(c, i), c = 1..k.
  std::vector<double> q(static_cast<std::size_t>(k) * n), r;
  auto at = [k](std::vector<double>& x, int c, int i) -> double& {
    return x[static_cast<std::size_t>(i - 1) * k + static_cast<std::size_t>(c - 1)];
  };
  for (int c = 1; c <= k; ++c) {
    for (int i = 1; i <= n; ++i) at(q, c, i) = v(i, first + c - 1);
  }
  r = q;
  std::vector<double> g(static_cast<std::size_t>(k) * k);  // picked directions, one per column
  for (int s = 1; s <= k; ++s) {
    // Squared weight of every row in what is left: the diagonal of the remaining projector.
    double largest = 0.0;
    for (int i = 1; i <= n; ++i) {
      double w = 0.0;
      for (int c = 1; c <= k; ++c) w += at(r, c, i) * at(r, c, i);
      largest = std::max(largest, w);
    }
    int pivot = 1;
    double weight = 0.0;
    for (int i = 1; i <= n; ++i) {
      double w = 0.0;
      for (int c = 1; c <= k; ++c) w += at(r, c, i) * at(r, c, i);
      if (w >= largest * (1.0 - kPivotTie)) {
        pivot = i;
        weight = w;
        break;
      }
    }
    const double norm = std::sqrt(weight);
    double* gs = &g[static_cast<std::size_t>(s - 1) * k];
    for (int c = 1; c <= k; ++c) gs[c - 1] = at(r, c, pivot) / norm;
    // Take the picked direction out of every row.
    for (int i = 1; i <= n; ++i) {
      double d = 0.0;
      for (int c = 1; c <= k; ++c) d += at(r, c, i) * gs[c - 1];
      for (int c = 1; c <= k; ++c) at(r, c, i) -= d * gs[c - 1];
    }
  }
  // The new vectors: the old ones combined along the picked directions.
  for (int s = 1; s <= k; ++s) {
    const double* gs = &g[static_cast<std::size_t>(s - 1) * k];
    for (int i = 1; i <= n; ++i) {
      double x = 0.0;
      for (int c = 1; c <= k; ++c) x += at(q, c, i) * gs[c - 1];
      v(i, first + s - 1) = x;
    }
  }
}

}  // namespace

void reign_canonical_vectors(FView<double, 2> v, FView<double, 1> e, int n) {
  double scale = 0.0;
  for (int j = 1; j <= n; ++j) scale = std::max(scale, std::fabs(e(j)));
  const double tol = kReignDegenerate * scale;
  for (int first = 1; first <= n;) {
    int last = first;
    while (last < n && e(last + 1) - e(last) <= tol) ++last;
    canonical_cluster(v, n, first, last - first + 1);
    first = last + 1;
  }
}

void reign(FView<double, 2> a_in, FView<double, 2> v_in, FView<double, 1> e, int lda, int n,
           int /*ivec*/, int isort, int /*iflag*/, const ReignOptions& options) {
  if (n > kReignMaxOrder) {
    fortio::write(6,
                  R"(/," ERROR - Matrix of order",I8," is too large for the eigen-solver REIGN,",)"
                  R"(" whose limit is",I5,/)",
                  n, kReignMaxOrder);
    fortio::stop(fortio::kFatal);
  }
  if (n <= 0) return;
#ifdef FARRAY_BOUNDS_CHECK
  const long last = static_cast<long>(n - 1) * lda + n;
  if (lda < n || a_in.size() < last) farray_detail::bounds_failure(0, last, 1, a_in.size());
  if (v_in.size() < last) farray_detail::bounds_failure(0, last, 1, v_in.size());
  if (e.size() < n) farray_detail::bounds_failure(0, n, 1, e.size());
#endif
  // The caller's storage seen with leading dimension LDA.
  FView<double, 2> a(a_in.data(), {static_cast<long>(lda), static_cast<long>(n)});
  FView<double, 2> v(v_in.data(), {static_cast<long>(lda), static_cast<long>(n)});
  if (n >= options.lapack_order) {
    if (not_finite(a, n)) not_finite_stop();
    lapack_solution(a, v, e, lda, n);
    return;
  }

  // Private tables: the running diagonal, and for the ordering two real and four integer
  // tables (the bucket bounds, the permutation, bucket starts, bucket sizes, split buffer).
  std::array<double, kReignMaxOrder> diag_store, low_store, high_store;
  std::array<int, kReignMaxOrder> perm_store, start_store, count_store, split_store;
  const std::array<long, 1> len{n};
  FView<double, 1> d(diag_store.data(), len);

  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) v(i, j) = i == j ? 1.0 : 0.0;
    d(j) = a(j, j);
  }

  const int max_sweeps = options.sweep_limit > 0 ? options.sweep_limit : reign_max_sweeps(n);
  for (int sweeps = 0;; ++sweeps) {
    // Sweep measure: the largest weighted off-diagonal element of the lower triangle.
    bool finite = true;
    for (int i = 1; i <= n; ++i) finite = finite && std::isfinite(d(i));
    double mu = 0.0;
    for (int c = 1; c < n; ++c) {
      for (int r = c + 1; r <= n; ++r) {
        finite = finite && std::isfinite(a(r, c));
        const double w = weighted(a(r, c), d(r) - d(c));
        if (w > mu) mu = w;
      }
    }
    if (!finite) not_finite_stop();
    if (mu < kThreshold) break;
    if (sweeps >= max_sweeps) {
      fortio::write(6, R"(/," ERROR - Eigen-solver REIGN has not converged after",I7," sweeps",/)",
                    sweeps);
      fortio::stop(fortio::kFatal);
    }

    const double skip = kSkipFraction * mu;
    for (int q = 2; q <= n; ++q) {
      for (int p = 1; p < q; ++p) {
        const double apq = a(q, p);
        const double gap = d(p) - d(q);
        const bool rotate = std::fabs(gap) > 1.0 ? std::fabs(apq) >= skip * std::fabs(gap)
                                                 : std::fabs(apq) >= skip;
        if (!rotate) continue;

        // The 2x2 block [[D(p), a], [a, D(q)]] has eigenvalues m +- r with m its mean and
        // r = sqrt(h^2 + a^2), h half the gap; r takes the sign of h so that D(p) keeps the
        // larger value when it was the larger, and the rotation angle stays within 45
        // degrees. tan(theta) = a*tau with tau = 1/(h + r).
        const double h = 0.5 * gap;
        const double mean = 0.5 * (d(p) + d(q));
        double r = std::sqrt(h * h + apq * apq);
        if (h < 0.0) r = -r;
        d(p) = mean + r;
        d(q) = mean - r;
        const double tau = 1.0 / (h + r);
        const double c = std::sqrt(1.0 / (apq * apq * tau * tau + 1.0));
        const double s = apq * tau * c;

        for (int i = 1; i <= n; ++i) {
          const double vp = v(i, p);
          const double vq = v(i, q);
          v(i, p) = c * vp + s * vq;
          v(i, q) = c * vq - s * vp;
        }
        // Rows and columns p and q of the matrix, kept in the lower triangle: element (k, p)
        // or (p, k) pairs with element (k, q) or (q, k), whichever lies below the diagonal.
        auto turn = [c, s](double& x, double& y) {
          const double x0 = x;
          x = c * x0 + s * y;
          y = c * y - s * x0;
        };
        for (int k = 1; k < p; ++k) turn(a(p, k), a(q, k));
        for (int k = p + 1; k < q; ++k) turn(a(k, p), a(q, k));
        for (int k = q + 1; k <= n; ++k) turn(a(k, p), a(k, q));
        a(q, p) = 0.0;
      }
    }
  }

  if (isort == 0) {
    for (int j = 1; j <= n; ++j) e(j) = d(j);
    return;
  }
  FView<int, 1> ipt(perm_store.data(), len);
  gvsort(d, ipt, FView<double, 1>(low_store.data(), len), FView<double, 1>(high_store.data(), len),
         FView<int, 1>(start_store.data(), len), FView<int, 1>(count_store.data(), len),
         FView<int, 1>(split_store.data(), len), n, n, kSortTolerance);
  for (int j = 1; j <= n; ++j) e(j) = d(ipt(j));
  // Permute the eigenvector columns alike, through A as a second copy.
  for (int j = 1; j <= n; ++j) {
    if (ipt(j) == j) continue;
    for (int i = 1; i <= n; ++i) a(i, j) = v(i, ipt(j));
  }
  for (int j = 1; j <= n; ++j) {
    if (ipt(j) == j) continue;
    for (int i = 1; i <= n; ++i) v(i, j) = a(i, j);
  }
}

void gvsort(FView<double, 1> e, FView<int, 1> ipt, FView<double, 1> rmin, FView<double, 1> rmax,
            FView<int, 1> istart, FView<int, 1> nentry, FView<int, 1> iwork, int n, int /*n_ipt*/,
            double tol) {
  if (n <= 0) return;
  // Bucket sort by repeated halving of the value range: a bucket is a run of positions of
  // IPT with the smallest and largest value it holds. Each split keeps the order of its
  // entries, so values closer than TOL keep the order of their indices.
  double lo = e(1), hi = e(1);
  for (int i = 1; i <= n; ++i) {
    ipt(i) = i;
    if (e(i) < lo) lo = e(i);
    if (e(i) > hi) hi = e(i);
  }
  int top = 1;
  istart(1) = 1;
  nentry(1) = n;
  rmin(1) = lo;
  rmax(1) = hi;

  while (top > 0) {
    const int first = istart(top);
    const int count = nentry(top);
    if (rmax(top) - rmin(top) < tol) {
      --top;
      continue;
    }

    if (count > kSmallBucket) {
      // Values below the midpoint stay at the front in their order; the others pass
      // through IWORK and follow them, also in their order.
      const double mid = 0.5 * (rmin(top) + rmax(top));
      int nlow = 0, nhigh = 0;
      double low_max = 0.0, high_min = 0.0;
      for (int pos = first; pos < first + count; ++pos) {
        const int k = ipt(pos);
        if (e(k) < mid) {
          if (nlow == 0 || e(k) > low_max) low_max = e(k);
          ipt(first + nlow) = k;
          ++nlow;
        } else {
          if (nhigh == 0 || e(k) < high_min) high_min = e(k);
          ++nhigh;
          iwork(nhigh) = k;
        }
      }
      if (nlow == 0 || nhigh == 0) {
        // No progress: the midpoint has come out equal to the smallest value (two values one
        // unit in the last place apart) or the range holds no usable midpoint (infinite or
        // NaN values). The positions are untouched; the bucket counts as ordered.
        --top;
        continue;
      }
      for (int i = 1; i <= nhigh; ++i) ipt(first + nlow + i - 1) = iwork(i);
      // The lower part stays as this bucket; the upper part goes on top of the stack and is
      // therefore finished first.
      const double old_max = rmax(top);
      nentry(top) = nlow;
      rmax(top) = low_max;
      ++top;
      istart(top) = first + nlow;
      nentry(top) = nhigh;
      rmin(top) = high_min;
      rmax(top) = old_max;
      continue;
    }

    // Exchange selection: the candidate for each position is swapped with every later entry
    // that is strictly smaller, so the smallest remaining value ends there.
    for (int pos = first; pos < first + count - 1; ++pos) {
      int cand = ipt(pos);
      for (int j = pos + 1; j < first + count; ++j) {
        if (e(ipt(j)) < e(cand)) {
          const int t = ipt(j);
          ipt(j) = cand;
          cand = t;
        }
      }
      ipt(pos) = cand;
    }
    --top;
  }
}

}  // namespace kalmort
