// The two ways of inverting and solving: Crout's loops and LAPACK must give the same inverse and
// the same solution (to rounding of the matrix's condition) on symmetric matrices of every kind
// the relaxation meets, and stop on the same singular matrices with the same message.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "farray.hpp"
#include "lapack.hpp"
#include "matrix.hpp"
#include "report_output.hpp"
#include "support/capture.hpp"
#include "support/matrix_compare.hpp"

namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// A random orthogonal matrix (Gram–Schmidt on random columns, twice for orthogonality to
// rounding).
FArray<double, 2> random_orthogonal(int n, std::mt19937& gen) {
  std::normal_distribution<double> g(0.0, 1.0);
  FArray<double, 2> q(n, n);
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) q(i, j) = g(gen);
    for (int pass = 0; pass < 2; ++pass) {
      for (int k = 1; k < j; ++k) {
        double d = 0.0;
        for (int i = 1; i <= n; ++i) d += q(i, k) * q(i, j);
        for (int i = 1; i <= n; ++i) q(i, j) -= d * q(i, k);
      }
    }
    double norm = 0.0;
    for (int i = 1; i <= n; ++i) norm += q(i, j) * q(i, j);
    norm = std::sqrt(norm);
    for (int i = 1; i <= n; ++i) q(i, j) /= norm;
  }
  return q;
}

// A symmetric test matrix Q·diag(λ)·Qᵀ (exactly symmetric: the upper triangle is mirrored) and
// its inverse Q·diag(1/λ)·Qᵀ computed independently of either path.
struct Symmetric {
  FArray<double, 2> a;
  FArray<double, 2> inverse;
  double condition = 1.0;  // max |λ| / min |λ|
};

// N eigenvalues spread geometrically from 1 down to LOWEST, every third one negated when
// INDEFINITE.
std::vector<double> spectrum(int n, double lowest, bool indefinite) {
  std::vector<double> lambda;
  for (int k = 0; k < n; ++k) {
    const double l = std::pow(lowest, static_cast<double>(k) / (n - 1));
    lambda.push_back(indefinite && k % 3 == 1 ? -l : l);
  }
  return lambda;
}

Symmetric symmetric_matrix(const std::vector<double>& eigenvalues, unsigned seed) {
  const int n = static_cast<int>(eigenvalues.size());
  std::mt19937 gen(seed);
  const FArray<double, 2> q = random_orthogonal(n, gen);
  Symmetric s{FArray<double, 2>(n, n), FArray<double, 2>(n, n), 1.0};
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= j; ++i) {
      long double v = 0.0L, w = 0.0L;
      for (int k = 1; k <= n; ++k) {
        const long double lambda = eigenvalues[static_cast<std::size_t>(k - 1)];
        v += static_cast<long double>(q(i, k)) * lambda * q(j, k);
        w += static_cast<long double>(q(i, k)) / lambda * q(j, k);
      }
      s.a(i, j) = s.a(j, i) = static_cast<double>(v);
      s.inverse(i, j) = s.inverse(j, i) = static_cast<double>(w);
    }
  }
  double big = 0.0, small = std::numeric_limits<double>::infinity();
  for (double l : eigenvalues) {
    big = std::max(big, std::fabs(l));
    small = std::min(small, std::fabs(l));
  }
  s.condition = big / small;
  return s;
}

// Largest element of X - Y relative to the largest element of Y.
double relative_difference(const FArray<double, 2>& x, const FArray<double, 2>& y) {
  return testsupport::largest_difference(x, y) / testsupport::largest(y);
}

using Invert = void (*)(FView<double, 2>, int, int, FView<double, 1>, double);
using Solve = void (*)(FView<double, 2>, int, int, FView<double, 2>, int, int, double);

FArray<double, 2> inverted(Invert invert, const FArray<double, 2>& a0, std::vector<int>* pivots = nullptr,
                           double eps = 1e-100) {
  FArray<double, 2> a = a0;
  const int n = static_cast<int>(a.extent(1));
  FArray<double, 1> work(2 * n);
  invert(a.view(), n, n, work.view(), eps);
  if (pivots) {
    pivots->clear();
    for (int k = 1; k <= n; ++k) pivots->push_back(static_cast<int>(work(n + k)));
  }
  return a;
}

// Solution of A·X = B by one path, with A stored in spare rows (leading dimension N + 3) and B
// likewise, as a caller holding larger tables passes them.
FArray<double, 2> solved(Solve solve, const FArray<double, 2>& a0, const FArray<double, 2>& b0) {
  const int n = static_cast<int>(a0.extent(1));
  const int nrhs = static_cast<int>(b0.extent(2));
  FArray<double, 2> a(n + 3, n), b(n + 3, nrhs);
  a.fill(-5.0);
  b.fill(-7.0);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) a(i, j) = a0(i, j);
  for (int j = 1; j <= nrhs; ++j)
    for (int i = 1; i <= n; ++i) b(i, j) = b0(i, j);
  solve(a.view(), n, n + 3, b.view(), nrhs, n + 3, 1e-100);
  FArray<double, 2> x(n, nrhs);
  for (int j = 1; j <= nrhs; ++j) {
    for (int i = 1; i <= n; ++i) x(i, j) = b(i, j);
    for (int i = n + 1; i <= n + 3; ++i) EXPECT_EQ(b(i, j), -7.0) << "a spare row of B was written";
  }
  return x;
}

FArray<double, 2> random_columns(int n, int nrhs, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  FArray<double, 2> b(n, nrhs);
  for (long k = 0; k < b.size(); ++k) b.data()[k] = u(gen);
  return b;
}

// A⁻¹·B from the independent inverse.
FArray<double, 2> product(const FArray<double, 2>& inverse, const FArray<double, 2>& b) {
  const int n = static_cast<int>(b.extent(1));
  const int nrhs = static_cast<int>(b.extent(2));
  FArray<double, 2> x(n, nrhs);
  for (int j = 1; j <= nrhs; ++j) {
    for (int i = 1; i <= n; ++i) {
      long double s = 0.0L;
      for (int k = 1; k <= n; ++k) s += static_cast<long double>(inverse(i, k)) * b(k, j);
      x(i, j) = static_cast<double>(s);
    }
  }
  return x;
}

// Switches the report on as KALMORT does at start-up (fminv's message follows it), and back to
// the process's start when the test ends.
struct ReportOn {
  ReportOn() { shared::report_output().output_on = true; }
  ~ReportOn() { shared::report_output() = shared::ReportOutput{}; }
};

TEST(LapackAndCrout, AgreeOnSymmetricMatrices) {
  // Eigenvalue spectra: well conditioned positive definite, badly conditioned positive definite
  // (condition 1e10), indefinite (both signs, as the Hessian away from a minimum), and badly
  // conditioned indefinite. Both paths must reach the known inverse and the known solution to
  // the accuracy the condition allows, and each other.
  struct Case {
    const char* name;
    int n;
    double lowest;    // smallest |λ|; the others spread geometrically up to 1
    bool indefinite;  // every third eigenvalue negative
    bool cholesky;    // LAPACK's path takes the Cholesky factor (no interchanges recorded)
  } cases[] = {
      {"well conditioned", 40, 0.1, false, true},
      {"badly conditioned", 40, 1e-10, false, true},
      {"indefinite", 40, 0.1, true, false},
      {"badly conditioned indefinite", 33, 1e-10, true, false},
      {"at the crossover", shared::kLapackFromOrder, 1e-3, false, true},
  };
  unsigned seed = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Symmetric s = symmetric_matrix(spectrum(c.n, c.lowest, c.indefinite), ++seed);
    // Perturbation theory: relative error of an inverse up to about n·ε·κ.
    const double tolerance = 4.0 * c.n * kEpsilon * s.condition;

    std::vector<int> pivots;
    const FArray<double, 2> by_crout = inverted(shared::fminv_crout, s.a);
    const FArray<double, 2> by_lapack = inverted(shared::fminv_lapack, s.a, &pivots);
    EXPECT_LT(relative_difference(by_crout, s.inverse), tolerance);
    EXPECT_LT(relative_difference(by_lapack, s.inverse), tolerance);
    EXPECT_LT(relative_difference(by_lapack, by_crout), tolerance);
    // The result is symmetric to the last bit on LAPACK's path (the triangle is mirrored).
    for (int j = 1; j <= c.n; ++j)
      for (int i = 1; i < j; ++i)
        if (c.cholesky) {
          ASSERT_EQ(by_lapack(i, j), by_lapack(j, i));
        }
    bool interchanged = false;
    for (int k = 1; k <= c.n; ++k) interchanged = interchanged || pivots[static_cast<std::size_t>(k - 1)] != k;
    EXPECT_EQ(interchanged, !c.cholesky);

    const FArray<double, 2> b = random_columns(c.n, 6, seed);
    const FArray<double, 2> x = product(s.inverse, b);
    const FArray<double, 2> x_crout = solved(shared::solve_crout, s.a, b);
    const FArray<double, 2> x_lapack = solved(shared::solve_lapack, s.a, b);
    EXPECT_LT(relative_difference(x_crout, x), tolerance);
    EXPECT_LT(relative_difference(x_lapack, x), tolerance);
    EXPECT_LT(relative_difference(x_lapack, x_crout), tolerance);
  }
}

TEST(LapackAndCrout, AgreeOnGeneralMatrices) {
  // Not symmetric (one element off): LAPACK's path is LU with partial pivoting, whose pivot
  // rows are those Crout's loops choose.
  std::mt19937 gen(17);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int n : {16, 30}) {
    SCOPED_TRACE(n);
    FArray<double, 2> a(n, n);
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= j; ++i) a(i, j) = a(j, i) = u(gen) * (i == j ? 1e-3 : 1.0);
    a(n, 1) += 0.25;
    std::vector<int> crout_pivots, lapack_pivots;
    const FArray<double, 2> x = inverted(shared::fminv_crout, a, &crout_pivots);
    const FArray<double, 2> y = inverted(shared::fminv_lapack, a, &lapack_pivots);
    EXPECT_EQ(lapack_pivots, crout_pivots);
    EXPECT_LT(relative_difference(y, x), 1e-11);
    const FArray<double, 2> b = random_columns(n, 3, 5);
    EXPECT_LT(relative_difference(solved(shared::solve_lapack, a, b), solved(shared::solve_crout, a, b)), 1e-11);
  }
}

TEST(LapackAndCrout, FminvAndTheSolveTakeLapackFromTheCrossover) {
  // Below the crossover fminv is Crout's loops to the last bit, from it on LAPACK's path; so is
  // the solve.
  for (int n : {shared::kLapackFromOrder - 1, shared::kLapackFromOrder}) {
    SCOPED_TRACE(n);
    std::vector<double> lambda;
    for (int k = 0; k < n; ++k) lambda.push_back(k % 2 ? 2.0 + k : -1.0 - k);
    const FArray<double, 2> a = symmetric_matrix(lambda, 9).a;
    const bool lapack = n >= shared::kLapackFromOrder;
    FArray<double, 2> by_fminv = a;
    FArray<double, 1> work(2 * n);
    shared::fminv(by_fminv.view(), n, n, work.view(), 0.0, 1e-100, 0, 1);
    const FArray<double, 2> expected = inverted(lapack ? shared::fminv_lapack : shared::fminv_crout, a);
    EXPECT_EQ(relative_difference(by_fminv, expected), 0.0);

    const FArray<double, 2> b = random_columns(n, 2, 4);
    const FArray<double, 2> x = solved(shared::solve_symmetric, a, b);
    EXPECT_EQ(relative_difference(x, solved(lapack ? shared::solve_lapack : shared::solve_crout, a, b)), 0.0);
  }
}

// An N x N identity with a 2 x 2 block at rows and columns 9 and 10, so that LAPACK's path
// meets the block's pivots in the middle of a factorisation.
FArray<double, 2> embedded(double m11, double m12, double m21, double m22, int n = 18) {
  FArray<double, 2> a(n, n);
  a.fill(0.0);
  for (int k = 1; k <= n; ++k) a(k, k) = 1.0;
  a(9, 9) = m11;
  a(9, 10) = m12;
  a(10, 9) = m21;
  a(10, 10) = m22;
  return a;
}

TEST(LapackAndCrout, SameSingularMatricesAndThreshold) {
  // Crout's threshold cases, each inside a larger matrix: the LAPACK path stops exactly where
  // Crout's loops stop. The symmetric ones pass through the Cholesky attempt first; a rejected
  // Cholesky pivot is decided again by the partial-pivoting pivots, which are Crout's.
  const double nan = std::nan("");
  struct Case {
    const char* name;
    double m11, m12, m21, m22;
    double eps;
    bool singular;
  } cases[] = {
      {"pivot below the threshold", 1, 0, 0, 1e-5, 1e-4, true},
      {"pivot above the threshold", 1, 0, 0, 1e-5, 1e-6, false},
      {"pivot equal to the threshold", 1, 0, 0, 0.5, 0.5, true},
      {"negative pivot, not positive definite", 1, 0, 0, -0.5, 0.4999, false},
      {"zero threshold, tiny pivot", 1, 0, 0, 1e-300, 0.0, false},
      {"zero threshold, zero pivot column", 1, 2, 0, 0, 0.0, true},
      {"symmetric, exactly dependent rows", 1, 2, 2, 4, 1e-100, true},
      {"positive definite, Cholesky pivot 1e-5 but interchanged pivots 1e-3 and 9e-3", 1e-5, 1e-3, 1e-3, 1, 5e-5,
       false},
      {"positive definite, interchanged pivot 9e-3 below the threshold", 1e-5, 1e-3, 1e-3, 1, 1e-2, true},
      {"NaN on the diagonal", nan, 1, 1, 1, 1e-100, true},
      {"NaN below", 1, 1, nan, 1, 1e-100, true},
      // Multiplied only by zeros in the elimination: Crout's sums still carry it to a pivot.
      {"NaN above, zero below", 1, nan, 0, 1, 1e-100, true},
      {"NaN in the last pivot", 1, 1, 1, nan, 1e-100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FArray<double, 2> a0 = embedded(c.m11, c.m12, c.m21, c.m22);
    const int n = static_cast<int>(a0.extent(1));
    for (Invert invert : {shared::fminv_crout, shared::fminv_lapack}) {
      FArray<double, 2> a = a0;
      FArray<double, 1> work(2 * n);
      const auto run = testsupport::capture("", [&] { invert(a.view(), n, n, work.view(), c.eps); });
      EXPECT_EQ(run.stopped, c.singular) << (invert == shared::fminv_crout ? "Crout" : "LAPACK");
      if (!c.singular && !run.stopped) {
        EXPECT_LT(relative_difference(a, inverted(shared::fminv_crout, a0, nullptr, c.eps)), 1e-12);
      }
    }
    for (Solve solve : {shared::solve_crout, shared::solve_lapack}) {
      FArray<double, 2> a = a0;
      FArray<double, 2> b(n, 1);
      b.fill(1.0);
      const auto run = testsupport::capture("", [&] { solve(a.view(), n, n, b.view(), 1, n, c.eps); });
      EXPECT_EQ(run.stopped, c.singular) << (solve == shared::solve_crout ? "Crout" : "LAPACK");
    }
  }
}

TEST(LapackAndCrout, SingularMatrixStopsWithTheMessage) {
  ReportOn report;
  // Orders on LAPACK's side of the crossover: a symmetric matrix with a zero row and column and
  // a general one with a zero column (singular to every rounding: an exact dependence among
  // columns leaves a pivot of rounding size, which a threshold of 1e-100 accepts in both paths),
  // through fminv and through the solve.
  const int n = 20;
  FArray<double, 2> zero_row(n, n), zero_column(n, n);
  std::mt19937 gen(23);
  std::uniform_int_distribution<int> small(-4, 4);
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= j; ++i) zero_row(i, j) = zero_row(j, i) = (i == j ? 10.0 : small(gen));
    for (int i = 1; i <= n; ++i) zero_column(i, j) = small(gen) + (i == j ? 20.0 : 0.0);
  }
  for (int k = 1; k <= n; ++k) zero_row(7, k) = zero_row(k, 7) = 0.0;
  for (int i = 1; i <= n; ++i) zero_column(i, 3) = 0.0;
  const std::string message = "\n ERROR - Singular matrix in FMINV.\nArray dimension=       20 squared\n";
  for (const FArray<double, 2>* m : {&zero_row, &zero_column}) {
    FArray<double, 2> a = *m;
    FArray<double, 1> work(2 * n);
    auto run = testsupport::capture("", [&] { shared::fminv(a.view(), n, n, work.view(), 0.0, 1e-100, 0, 1); });
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, message);

    a = *m;
    FArray<double, 2> b(n, 6);
    b.fill(1.0);
    run = testsupport::capture("", [&] { shared::solve_symmetric(a.view(), n, n, b.view(), 6, n, 1e-100); });
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.output, message);
  }
}

// The solve on the lower triangle: the known solution on positive definite and indefinite
// matrices, on both sides of the crossover, with the strict upper triangle left as it was (the
// elastic constants rebuild the molecular block from it), and the singular-matrix stop.
TEST(LapackAndCrout, SolveOnTheLowerTriangleKeepsTheUpperOne) {
  ReportOn report;
  struct Case {
    const char* name;
    int n;
    double lowest;
    bool indefinite;
  } cases[] = {
      {"positive definite", 40, 0.1, false},
      {"badly conditioned positive definite", 40, 1e-10, false},
      {"indefinite", 40, 0.1, true},
      {"badly conditioned indefinite", 33, 1e-10, true},
      {"below the crossover, indefinite", 10, 0.05, true},
  };
  unsigned seed = 41;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Symmetric s = symmetric_matrix(spectrum(c.n, c.lowest, c.indefinite), ++seed);
    const double tolerance = 4.0 * c.n * kEpsilon * s.condition;
    const FArray<double, 2> b = random_columns(c.n, 6, seed);
    const FArray<double, 2> x = product(s.inverse, b);
    EXPECT_LT(relative_difference(solved(shared::solve_symmetric_lower, s.a, b), x), tolerance);
    FArray<double, 2> a = s.a;
    FArray<double, 2> bb = b;
    shared::solve_symmetric_lower(a.view(), c.n, c.n, bb.view(), 6, c.n, 1e-100);
    for (int j = 1; j <= c.n; ++j) {
      for (int i = 1; i < j; ++i) ASSERT_EQ(a(i, j), s.a(i, j)) << i << " " << j;
    }
  }
  // Singular: a zero row and column, positive definite otherwise, then indefinite.
  const int n = 20;
  for (bool indefinite : {false, true}) {
    SCOPED_TRACE(indefinite);
    std::vector<double> lambda;
    for (int k = 0; k < n; ++k) lambda.push_back(indefinite && k % 2 == 1 ? -1.0 - k : 1.0 + k);
    FArray<double, 2> a = symmetric_matrix(lambda, 77).a;
    for (int k = 1; k <= n; ++k) a(5, k) = a(k, 5) = 0.0;
    FArray<double, 2> b(n, 6);
    b.fill(1.0);
    const auto run = testsupport::capture("", [&] { shared::solve_symmetric_lower(a.view(), n, n, b.view(), 6, n, 1e-100); });
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.output, "\n ERROR - Singular matrix in FMINV.\nArray dimension=       20 squared\n");
  }
}

TEST(LapackAndCrout, OrderOrColumnsZeroReturnAtOnce) {
  FArray<double, 2> a(1, 1), b(1, 1);
  a(1, 1) = 0.0;  // singular if looked at
  b(1, 1) = 3.0;
  for (Solve solve : {shared::solve_symmetric, shared::solve_crout, shared::solve_lapack}) {
    const auto run = testsupport::capture("", [&] {
      solve(a.view(), 0, 1, b.view(), 1, 1, 1e-100);
      solve(a.view(), 1, 1, b.view(), 0, 1, 1e-100);
    });
    EXPECT_FALSE(run.stopped);
    EXPECT_EQ(b(1, 1), 3.0);
  }
}

TEST(LapackAndCrout, BlasRunsOnOneThread) {
  // Reproducible last digits need one summation order: the BLAS must not split the work over
  // the cores. Where the library can say how many threads it uses, it must say one.
  shared::lapack::use_one_thread();
  using GetThreads = int (*)();
  auto get = reinterpret_cast<GetThreads>(dlsym(RTLD_DEFAULT, "openblas_get_num_threads"));
  if (get == nullptr) GTEST_SKIP() << "the BLAS in use has no thread count";
  EXPECT_EQ(get(), 1);
}

// A BLAS that shares a program's OpenMP threads runs calls too small to pay for waking them on
// one thread, and leaves the count the program chose (which is also the count of the program's
// own parallel loops) as it was, whether the call was small or large; the results are those of
// the mathematics either way.
TEST(LapackAndCrout, SmallCallsLeaveTheChosenThreadCount) {
  using GetThreads = int (*)();
  const auto blas_threads = reinterpret_cast<GetThreads>(dlsym(RTLD_DEFAULT, "openblas_get_num_threads"));
  const auto omp_threads = reinterpret_cast<GetThreads>(dlsym(RTLD_DEFAULT, "omp_get_max_threads"));
  if (blas_threads == nullptr || omp_threads == nullptr) GTEST_SKIP() << "no OpenMP BLAS with a thread count";
  const int omp_before = omp_threads();
  if (shared::lapack::use_threads(3) != 3) {
    shared::lapack::use_threads(1);
    GTEST_SKIP() << "the BLAS in use does not share the program's threads";
  }
  struct Restore {
    int omp;
    ~Restore() {
      shared::lapack::use_threads(1);
      using SetThreads = void (*)(int);
      if (auto set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"))) set(omp);
    }
  } restore{omp_before};
  for (int n : {6, 300}) {
    SCOPED_TRACE(n);
    // diag(1 .. n) turned by a Householder reflection I - 2vvᵀ/vᵀv: eigenvalues 1 .. n.
    std::vector<double> v(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) v[static_cast<std::size_t>(k)] = 1.0 + 0.37 * k - 0.002 * k * k;
    double vv = 0.0;
    for (double x : v) vv += x * x;
    std::vector<double> a(static_cast<std::size_t>(n) * n), w(static_cast<std::size_t>(n));
    // H D H = D - 2 (v uᵀ + u vᵀ) / vᵀv + 4 (vᵀu) v vᵀ / (vᵀv)² with u = D v.
    double vu = 0.0;
    for (int k = 0; k < n; ++k) vu += (k + 1.0) * v[k] * v[k];
    for (int c = 0; c < n; ++c) {
      for (int r = 0; r < n; ++r) {
        const double u_r = (r + 1.0) * v[r], u_c = (c + 1.0) * v[c];
        a[static_cast<std::size_t>(c) * n + r] = (r == c ? r + 1.0 : 0.0) - 2.0 * (v[r] * u_c + u_r * v[c]) / vv +
                                                 4.0 * vu * v[r] * v[c] / (vv * vv);
      }
    }
    ASSERT_EQ(shared::lapack::syevd_lower(n, a.data(), n, w.data()), 0);
    for (int k = 0; k < n; ++k) EXPECT_NEAR(w[static_cast<std::size_t>(k)], k + 1.0, 1e-10 * n) << k;
    EXPECT_EQ(blas_threads(), 3);
    EXPECT_EQ(omp_threads(), 3);
  }
}

}  // namespace

// The Hessian held for the minimiser's products: W·b from the factor (by a solve) and the
// inverse formed from it later must both be the known inverse's, for positive definite and
// indefinite matrices at orders on both sides of the crossover and for a matrix that is not
// exactly symmetric (inverted at once, as fminv does); the matrix is held in spare rows, as the
// stage's leading dimension may exceed the order. A singular matrix stops with fminv's message.
// The Cholesky route takes only an exactly symmetric matrix: one element of the upper
// triangle off by a unit in the last place, wherever it lies (next to the diagonal, in the first
// row, in the last column, on either side of a boundary of 64 rows or columns, far from the
// diagonal), sends a positive definite matrix of order 150 elsewhere, untouched.
TEST(FactoredInverse, CholeskyRefusesAnyElementOutOfSymmetry) {
  const int n = 150;
  const Symmetric s = symmetric_matrix(spectrum(n, 0.1, false), 150);
  const int places[][2] = {{1, 2}, {1, n}, {64, 65}, {63, 64}, {65, 128}, {64, 129}, {n - 1, n}, {3, 97}, {128, 129}};
  for (int nudged = -1; nudged < static_cast<int>(std::size(places)); ++nudged) {
    FArray<double, 2> a(n, n);
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) a(i, j) = s.a(i, j);
    if (nudged >= 0) {
      const int i = places[nudged][0], j = places[nudged][1];
      SCOPED_TRACE(std::to_string(i) + " " + std::to_string(j));
      a(i, j) = std::nextafter(a(i, j), std::numeric_limits<double>::infinity());
    }
    const FArray<double, 2> held = a;
    shared::FactoredInverse f;
    const bool taken = shared::factor_cholesky(a.view(), n, n, 1e-100, f);
    EXPECT_EQ(taken, nudged < 0) << "nudged element " << nudged;
    if (!taken) {
      for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) ASSERT_EQ(a(i, j), held(i, j)) << i << " " << j;
    }
  }
}

// A NaN anywhere sends the matrix away from the Cholesky route untouched: on the diagonal (the
// first, a middle and the last pivot), above or below it, and in an element and its mirror
// alike (a NaN equals nothing, itself included).
TEST(FactoredInverse, CholeskyRefusesANaNAnywhere) {
  const int n = 150;
  const Symmetric s = symmetric_matrix(spectrum(n, 0.1, false), 151);
  struct Place {
    int i, j;
    bool mirrored;
  };
  const Place places[] = {{1, 1, false}, {77, 77, false}, {n, n, false}, {1, 2, false}, {2, 1, false},
                          {64, 129, false}, {n, 1, false}, {n - 1, n, false}, {3, 97, true}, {n, 1, true}};
  for (const Place& p : places) {
    SCOPED_TRACE(std::to_string(p.i) + " " + std::to_string(p.j) + (p.mirrored ? " and its mirror" : ""));
    FArray<double, 2> a(n, n);
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) a(i, j) = s.a(i, j);
    a(p.i, p.j) = std::nan("");
    if (p.mirrored) a(p.j, p.i) = std::nan("");
    const FArray<double, 2> held = a;
    shared::FactoredInverse f;
    EXPECT_FALSE(shared::factor_cholesky(a.view(), n, n, 1e-100, f));
    EXPECT_EQ(f.kind, shared::FactoredInverse::Kind::None);
    for (int j = 1; j <= n; ++j) {
      for (int i = 1; i <= n; ++i) {
        const bool nan_here = std::isnan(held(i, j));
        ASSERT_EQ(std::isnan(a(i, j)), nan_here) << i << " " << j;
        if (!nan_here) {
          ASSERT_EQ(a(i, j), held(i, j)) << i << " " << j;
        }
      }
    }
  }
}

TEST(FactoredInverse, ProductsAndInverseFromTheFactor) {
  ReportOn report;
  using Kind = shared::FactoredInverse::Kind;
  struct Case {
    const char* name;
    int n;
    double lowest;
    bool indefinite;
    bool symmetric;  // exactly: otherwise one element of the upper triangle is nudged
    Kind kind;       // what the matrix holds after the factorisation
  } cases[] = {
      {"below the crossover", 9, 0.1, false, true, Kind::Inverse},
      {"positive definite", 40, 1e-3, false, true, Kind::Cholesky},
      {"indefinite", 37, 1e-3, true, true, Kind::Indefinite},
      {"not exactly symmetric", 30, 1e-3, false, false, Kind::Inverse},
  };
  unsigned seed = 40;
  // In one call, and in the two steps of a caller that wants the Cholesky factor first: a
  // matrix the first step refuses must come back from it untouched, and the second step must
  // finish the work as the one call does.
  for (const bool two_steps : {false, true})
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(two_steps ? "two steps" : "one call");
    Symmetric s = symmetric_matrix(spectrum(c.n, c.lowest, c.indefinite), ++seed);
    if (!c.symmetric) s.a(1, 2) += 1e-15 * std::fabs(s.a(1, 2));
    const double tolerance = 8.0 * c.n * kEpsilon * s.condition;
    const int ld = c.n + 3;
    FArray<double, 2> a(ld, c.n);
    a.fill(-5.0);
    for (int j = 1; j <= c.n; ++j)
      for (int i = 1; i <= c.n; ++i) a(i, j) = s.a(i, j);
    FArray<double, 1> work(2 * ld);
    shared::FactoredInverse f;
    if (!two_steps) {
      shared::factor_for_inverse(a.view(), c.n, ld, work.view(), 1e-100, f);
    } else if (!shared::factor_cholesky(a.view(), c.n, ld, 1e-100, f)) {
      EXPECT_NE(c.kind, Kind::Cholesky);
      EXPECT_EQ(f.kind, Kind::None);
      for (int j = 1; j <= c.n; ++j) {
        for (int i = 1; i <= ld; ++i) ASSERT_EQ(a(i, j), i <= c.n ? s.a(i, j) : -5.0) << i << " " << j;
      }
      shared::factor_without_cholesky(a.view(), c.n, ld, work.view(), 1e-100, f);
    }
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.factored(), c.kind == Kind::Cholesky || c.kind == Kind::Indefinite);

    const FArray<double, 2> b = random_columns(c.n, 1, seed);
    const FArray<double, 2> expected = product(s.inverse, b);
    FArray<double, 2> x(c.n, 1);
    shared::apply_inverse(a.view(), f, FView<const double, 1>(b.data(), {c.n}), FView<double, 1>(x.data(), {c.n}));
    EXPECT_LT(relative_difference(x, expected), tolerance);

    shared::form_inverse(a.view(), f);
    EXPECT_EQ(f.kind, Kind::Inverse);
    FArray<double, 2> w(c.n, c.n);
    for (int j = 1; j <= c.n; ++j)
      for (int i = 1; i <= c.n; ++i) w(i, j) = a(i, j);
    EXPECT_LT(relative_difference(w, s.inverse), tolerance);
    for (int j = 1; j <= c.n; ++j)
      for (int i = c.n + 1; i <= ld; ++i) EXPECT_EQ(a(i, j), -5.0) << "a spare row was written";
    // The product from the inverse itself agrees with the one from the factor.
    FArray<double, 2> y(c.n, 1);
    shared::apply_inverse(a.view(), f, FView<const double, 1>(b.data(), {c.n}), FView<double, 1>(y.data(), {c.n}));
    EXPECT_LT(relative_difference(y, expected), tolerance);
  }

  const int n = 24;
  Symmetric s = symmetric_matrix(spectrum(n, 0.1, true), 77);
  for (int k = 1; k <= n; ++k) s.a(5, k) = s.a(k, 5) = 0.0;
  FArray<double, 1> work(2 * n);
  shared::FactoredInverse f;
  const auto run =
      testsupport::capture("", [&] { shared::factor_for_inverse(s.a.view(), n, n, work.view(), 1e-100, f); });
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "\n ERROR - Singular matrix in FMINV.\nArray dimension=       24 squared\n");
}
