// Jacobi eigen-solver and its ordering: residuals and orthogonality on assorted symmetric
// matrices, the small worked cases, the threshold, the limits that stop the program, and
// the bucket ordering's splits, ties and degenerate midpoints; the LAPACK solution of the
// larger matrices against the rotations, and the canonical basis of repeated eigenvalues.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "eigen_solver.hpp"
#include "support/capture.hpp"

namespace {

using Matrix = std::vector<std::vector<double>>;  // rows of a dense symmetric matrix

// The options that make reign use one method at any order.
enum class Method { kJacobi, kLapack };
kalmort::ReignOptions use_method(Method m) {
  kalmort::ReignOptions options;
  options.lapack_order = m == Method::kJacobi ? kalmort::kReignMaxOrder + 1 : 1;
  return options;
}
const char* name(Method m) { return m == Method::kJacobi ? "Jacobi" : "LAPACK"; }
constexpr Method kMethods[] = {Method::kJacobi, Method::kLapack};

struct Solution {
  std::vector<double> e;  // eigenvalues, 1-based at e[j - 1]
  FArray<double, 2> v;    // eigenvectors as columns
  FArray<double, 2> a;    // what is left of the matrix
};

// Runs reign on a copy of the matrix stored with leading dimension lda; the upper triangle
// receives `upper` (the lower triangle the matrix itself) unless upper_from_matrix is set.
Solution solve(const kalmort::ReignOptions& options, const Matrix& m, int lda, bool upper_from_matrix = true,
               double upper = 0.0, int isort = 1) {
  const int n = static_cast<int>(m.size());
  Solution s{{}, FArray<double, 2>(lda, n), FArray<double, 2>(lda, n)};
  s.a.fill(-555.0);
  s.v.fill(-555.0);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) s.a(i, j) = (i < j && !upper_from_matrix) ? upper : m[i - 1][j - 1];
  FArray<double, 1> e(n);
  kalmort::reign(s.a.view(), s.v.view(), e.view(), lda, n, 0, isort, 0, options);
  s.e.assign(e.data(), e.data() + n);
  return s;
}

// The same with the program's options.
Solution solve(const Matrix& m, int lda, bool upper_from_matrix = true, double upper = 0.0, int isort = 1) {
  return solve(kalmort::ReignOptions{}, m, lda, upper_from_matrix, upper, isort);
}

Matrix random_symmetric(int n, unsigned seed, double scale) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Matrix m(n, std::vector<double>(n));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) m[i][j] = m[j][i] = scale * u(gen);
  return m;
}

// Q * diag(values) * Q^T with Q a product of reflections: a matrix with the eigenvalues we
// choose (repeated ones included) and no structure a rotation order could exploit.
Matrix with_eigenvalues(const std::vector<double>& values, unsigned seed) {
  const int n = static_cast<int>(values.size());
  Matrix q(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i) q[i][i] = 1.0;
  std::mt19937 gen(seed);
  std::normal_distribution<double> g;
  for (int r = 0; r < 3; ++r) {
    std::vector<double> w(n);
    double norm = 0.0;
    for (double& x : w) {
      x = g(gen);
      norm += x * x;
    }
    for (double& x : w) x /= std::sqrt(norm);
    for (int i = 0; i < n; ++i) {  // q := q (I - 2 w w^T)
      double d = 0.0;
      for (int k = 0; k < n; ++k) d += q[i][k] * w[k];
      for (int k = 0; k < n; ++k) q[i][k] -= 2.0 * d * w[k];
    }
  }
  Matrix m(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) m[i][j] += q[i][k] * values[k] * q[j][k];
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < i; ++j) m[j][i] = m[i][j];  // exactly symmetric
  return m;
}

TEST(Reign, EigenDecompositionOfAssortedMatrices) {
  struct Case {
    const char* name;
    Matrix m;
    int lda;
  } cases[] = {
      {"order 2", random_symmetric(2, 1, 1.0), 2},
      {"inertia-sized", random_symmetric(3, 2, 10.0), 3},
      {"order 5, spare rows", random_symmetric(5, 3, 1.0), 8},
      {"order 12", random_symmetric(12, 4, 1.0), 12},
      {"order 40", random_symmetric(40, 5, 1.0), 40},
      {"large entries", random_symmetric(10, 6, 1e6), 10},   // gaps far above 1
      {"small entries", random_symmetric(10, 7, 1e-4), 10},  // every gap below 1
      {"repeated eigenvalues", with_eigenvalues({1, 1, 1, 2, 2, 5, -3}, 8), 7},
      {"all equal but one", with_eigenvalues({4, 4, 4, 4, 4, 4, 4, 4, 4, 0.5}, 9), 10},
      {"widely spread", with_eigenvalues({1e-6, 1, 1e3, -1e5, 1e6}, 10), 5},
  };
  for (Method method : kMethods) {
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << ", " << name(method));
    const int n = static_cast<int>(c.m.size());
    const kalmort::ReignOptions use = use_method(method);
    const Solution s = solve(use, c.m, c.lda);
    double frobenius = 0.0;
    for (const auto& row : c.m)
      for (double x : row) frobenius += x * x;
    frobenius = std::sqrt(frobenius);

    // Ascending, except that values closer than the ordering tolerance keep any order.
    for (int j = 1; j < n; ++j) EXPECT_LE(s.e[j - 1], s.e[j] + 1e-9) << "ascending at " << j;
    double residual = 0.0, orthogonality = 0.0;
    for (int j = 1; j <= n; ++j) {
      for (int i = 1; i <= n; ++i) {
        double av = 0.0;  // (A V)(i, j)
        for (int k = 1; k <= n; ++k) av += c.m[i - 1][k - 1] * s.v(k, j);
        residual = std::max(residual, std::fabs(av - s.e[j - 1] * s.v(i, j)));
        double vtv = 0.0;  // (V^T V)(i, j)
        for (int k = 1; k <= n; ++k) vtv += s.v(k, i) * s.v(k, j);
        orthogonality = std::max(orthogonality, std::fabs(vtv - (i == j ? 1.0 : 0.0)));
      }
    }
    // The iteration stops once every off-diagonal element is below 1e-10 times the larger
    // of 1 and its diagonal gap (at most twice the norm), which bounds what is left of A V -
    // V Lambda; rounding adds a little in proportion to the norm.
    EXPECT_LT(residual, 1e-10 * std::sqrt(n) * std::max(1.0, 2.0 * frobenius) + 1e-14 * n * frobenius);
    EXPECT_LT(orthogonality, 1e-13);
    // Rows of V beyond the order are not part of the result.
    for (int i = n + 1; i <= c.lda; ++i)
      for (int j = 1; j <= n; ++j) EXPECT_EQ(s.v(i, j), -555.0);
  }
  }
}

TEST(Reign, ChosenEigenvaluesAreRecovered) {
  const std::vector<double> values = {3, -1, 0.25, 7, 3, -2};
  const Solution s = solve(with_eigenvalues(values, 21), 6);
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  for (int j = 0; j < 6; ++j) EXPECT_NEAR(s.e[j], sorted[j], 1e-13) << j;
}

TEST(Reign, UpperTriangleIsNeverRead) {
  // Garbage, even NaN, above the diagonal must leave the result bit for bit as it is.
  const Matrix m = random_symmetric(9, 31, 1.0);
  for (Method method : kMethods) {
    const kalmort::ReignOptions use = use_method(method);
    const Solution ref = solve(use, m, 9);
    for (double upper : {1e30, -7.0, std::numeric_limits<double>::quiet_NaN()}) {
      SCOPED_TRACE(testing::Message() << upper << ", " << name(method));
      const Solution s = solve(use, m, 9, false, upper);
      EXPECT_EQ(s.e, ref.e);
      EXPECT_EQ(s.v.storage(), ref.v.storage());
    }
  }
}

TEST(Reign, DiagonalMatrixNeedsNoRotation) {
  // Both methods: the canonical basis of the repeated -1 is the unit columns in index order.
  for (Method method : kMethods) {
    SCOPED_TRACE(name(method));
    const kalmort::ReignOptions use = use_method(method);
    const Solution s = solve(use, {{3, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, -1}}, 4);
    EXPECT_EQ(s.e, (std::vector<double>{-1, -1, 2, 3}));
    // V is the matching permutation of unit columns: 2, 4, 3, 1 (the two -1 keep index order,
    // their bucket never separates values closer than the ordering tolerance).
    const int column_of[] = {2, 4, 3, 1};
    for (int j = 1; j <= 4; ++j)
      for (int i = 1; i <= 4; ++i) EXPECT_EQ(s.v(i, j), i == column_of[j - 1] ? 1.0 : 0.0) << i << "," << j;
  }
}

TEST(Reign, OrderOne) {
  const Solution s = solve({{-4.5}}, 1);
  EXPECT_EQ(s.e, std::vector<double>{-4.5});
  EXPECT_EQ(s.v(1, 1), 1.0);
}

TEST(Reign, TwoByTwoRotations) {
  // [[1,1],[1,1]] has eigenvalues 0 and 2 with eigenvectors (-1,1)/sqrt2 and (1,1)/sqrt2;
  // one rotation of 45 degrees gives them, unsorted as (2, 0).
  // [[0,1],[1,2]] has eigenvalues 1 -+ sqrt2. The rotation turns by at most 45 degrees (here
  // 22.5), so the first column stays mostly along the first axis and D(1) keeps the
  // smaller value: unsorted and sorted agree.
  const double r = 1.0 / std::sqrt(2.0);
  const double c8 = std::cos(std::numbers::pi / 8), s8 = std::sin(std::numbers::pi / 8);
  struct Case {
    Matrix m;
    int isort;
    std::vector<double> e;
    double v[2][2];  // columns
  } cases[] = {
      {{{1, 1}, {1, 1}}, 1, {0.0, 2.0}, {{-r, r}, {r, r}}},
      {{{1, 1}, {1, 1}}, 0, {2.0, 0.0}, {{r, r}, {-r, r}}},
      {{{0, 1}, {1, 2}}, 0, {1 - std::sqrt(2.0), 1 + std::sqrt(2.0)}, {{c8, -s8}, {s8, c8}}},
      {{{0, 1}, {1, 2}}, 1, {1 - std::sqrt(2.0), 1 + std::sqrt(2.0)}, {{c8, -s8}, {s8, c8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "m11=" << c.m[0][0] << " isort=" << c.isort);
    const Solution s = solve(c.m, 2, true, 0.0, c.isort);
    ASSERT_EQ(s.e.size(), 2u);
    for (int j = 1; j <= 2; ++j) {
      EXPECT_NEAR(s.e[j - 1], c.e[j - 1], 1e-15);
      for (int i = 1; i <= 2; ++i) EXPECT_NEAR(s.v(i, j), c.v[j - 1][i - 1], 1e-15) << i << "," << j;
    }
  }
}

TEST(Reign, ThresholdIsStrict) {
  // With an equal diagonal the sweep measure is the off-diagonal element itself: 1e-10 is
  // not below the threshold and is rotated away; anything smaller is left. The rotation
  // gives D = (1 + |a|, 1 - |a|), which the ordering leaves as it is (closer than 1e-9).
  struct Case {
    double offdiag;
    bool rotated;
  } cases[] = {{1e-10, true}, {-1e-10, true}, {0.99e-10, false}, {0.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offdiag);
    const Solution s = solve({{1, c.offdiag}, {c.offdiag, 1}}, 2);
    if (c.rotated) {
      EXPECT_EQ(s.e[0], 1.0 + std::fabs(c.offdiag));
      EXPECT_EQ(s.e[1], 1.0 - std::fabs(c.offdiag));
      EXPECT_NEAR(s.v(1, 1), 1.0 / std::sqrt(2.0), 1e-15);
      EXPECT_NEAR(s.v(2, 1), std::copysign(1.0 / std::sqrt(2.0), c.offdiag), 1e-15);
    } else {
      EXPECT_EQ(s.e, (std::vector<double>{1.0, 1.0}));
      EXPECT_EQ(s.v(1, 1), 1.0);
      EXPECT_EQ(s.v(2, 1), 0.0);
    }
  }
}

TEST(Reign, LargestOrderIsAccepted) {
  // Order 1000 fills the private tables exactly; a diagonal matrix keeps it cheap while the
  // ordering still sorts a thousand values through its bucket stack.
  const int n = kalmort::kReignMaxOrder;
  for (Method method : kMethods) {
  SCOPED_TRACE(name(method));
  const kalmort::ReignOptions use = use_method(method);
  FArray<double, 2> a(n, n), v(n, n);
  FArray<double, 1> e(n);
  for (int i = 1; i <= n; ++i) a(i, i) = static_cast<double>((i * 397) % n) - 500.0;  // a permutation
  kalmort::reign(a.view(), v.view(), e.view(), n, n, 0, 1, 0, use);
  for (int j = 1; j <= n; ++j) {
    ASSERT_EQ(e(j), static_cast<double>(j - 1) - 500.0);
    // The unit column of the diagonal position holding that value.
    const int i = [&] {
      for (int k = 1; k <= n; ++k)
        if ((k * 397) % n == j - 1) return k;
      return 0;
    }();
    ASSERT_EQ(v(i, j), 1.0);
  }
  }
}

TEST(Reign, StopsTheProgramItCannotServe) {
  struct Case {
    const char* name;
    Matrix m;
    int n;  // order passed (the matrix itself when 0)
    int sweep_limit;  // 0: the routine's own limit
    std::string message;
  } cases[] = {
      {"order above the tables", {{1.0}}, 1001, 0,
       "\n ERROR - Matrix of order    1001 is too large for the eigen-solver REIGN, whose limit is 1000\n\n"},
      {"NaN off the diagonal", {{1, 0, 0}, {0, 2, 0}, {0, std::nan(""), 3}}, 0, 0,
       "\n ERROR - Matrix given to the eigen-solver REIGN holds a value that is not a finite number\n\n"},
      {"NaN on the diagonal", {{1, 0.5}, {0.5, std::nan("")}}, 0, 0,
       "\n ERROR - Matrix given to the eigen-solver REIGN holds a value that is not a finite number\n\n"},
      {"infinite element", {{1, 0}, {-INFINITY, 1}}, 0, 0,
       "\n ERROR - Matrix given to the eigen-solver REIGN holds a value that is not a finite number\n\n"},
      {"NaN of order one", {{std::nan("")}}, 0, 0,
       "\n ERROR - Matrix given to the eigen-solver REIGN holds a value that is not a finite number\n\n"},
      {"sweep limit", random_symmetric(6, 41, 1.0), 0, 1,
       "\n ERROR - Eigen-solver REIGN has not converged after      1 sweeps\n\n"},
  };
  for (Method method : kMethods) {
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << ", " << name(method));
    if (method == Method::kLapack && c.sweep_limit > 0) continue;  // the rotations' own limit
    const kalmort::ReignOptions use = use_method(method);
    const int size = static_cast<int>(c.m.size());
    FArray<double, 2> a(size, size), v(size, size);
    FArray<double, 1> e(size);
    for (int i = 1; i <= size; ++i)
      for (int j = 1; j <= size; ++j) a(i, j) = c.m[i - 1][j - 1];
    kalmort::ReignOptions options = use;
    options.sweep_limit = c.sweep_limit;
    const auto run = testsupport::capture("", [&] {
      kalmort::reign(a.view(), v.view(), e.view(), size, c.n ? c.n : size, 0, 1, 0, options);
    });
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, c.message);
  }
  }
}

TEST(Reign, SweepLimitLeavesRoomForSlowMatrices) {
  // Large entries make the threshold scheme slow: this order-60 matrix needs well over a
  // hundred sweeps (about 170), and must still be solved, not stopped.
  EXPECT_GT(kalmort::reign_max_sweeps(60), 1000);
  EXPECT_GE(kalmort::reign_max_sweeps(kalmort::kReignMaxOrder), 100000);
  const Matrix m = random_symmetric(60, 61, 1e6);
  const kalmort::ReignOptions use = use_method(Method::kJacobi);
  Solution s;
  kalmort::ReignOptions slow = use;
  slow.sweep_limit = 100;  // a limit of 100 would have stopped it
  auto run = testsupport::capture("", [&] { s = solve(slow, m, 60); });
  EXPECT_TRUE(run.stopped);
  run = testsupport::capture("", [&] { s = solve(use, m, 60); });
  ASSERT_FALSE(run.stopped) << run.output;
  double residual = 0.0;
  for (int j = 1; j <= 60; ++j) {
    for (int i = 1; i <= 60; ++i) {
      double av = 0.0;
      for (int k = 1; k <= 60; ++k) av += m[i - 1][k - 1] * s.v(k, j);
      residual = std::max(residual, std::fabs(av - s.e[j - 1] * s.v(i, j)));
    }
  }
  EXPECT_LT(residual, 1e-10 * 2.0 * 60 * 1e6);
}

// A nearly diagonal matrix: diagonal spread over [0, 10) with noise, off-diagonal elements of
// about COUPLING / sqrt(n).
Matrix nearly_diagonal(int n, unsigned seed, double coupling) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> g;
  Matrix m(n, std::vector<double>(n));
  for (int i = 0; i < n; ++i) {
    m[i][i] = 10.0 * i / n + 0.3 * g(gen);
    for (int j = 0; j < i; ++j) m[i][j] = m[j][i] = coupling * g(gen) / std::sqrt(n);
  }
  return m;
}

TEST(Reign, LapackGivesWhatTheRotationsGiveWhereThatIsDetermined) {
  // Distinct eigenvalues and eigenvectors each dominated by one coordinate: the rotations, which
  // turn by at most 45 degrees from the unit matrix, leave that coordinate positive, and the
  // canonical basis makes the largest component positive. Values agree to rounding, vectors to
  // the rotations' convergence threshold.
  struct Case {
    const char* name;
    Matrix m;
  } cases[] = {
      {"order 16", nearly_diagonal(16, 71, 0.01)},
      {"order 40", nearly_diagonal(40, 72, 0.03)},
      {"order 90", nearly_diagonal(90, 73, 0.003)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.m.size());
    Solution rotations, lapack;
    {
      const kalmort::ReignOptions use = use_method(Method::kJacobi);
      rotations = solve(use, c.m, n);
    }
    {
      const kalmort::ReignOptions use = use_method(Method::kLapack);
      lapack = solve(use, c.m, n);
    }
    for (int j = 1; j <= n; ++j) {
      EXPECT_NEAR(lapack.e[j - 1], rotations.e[j - 1], 1e-12) << j;
      for (int i = 1; i <= n; ++i) ASSERT_NEAR(lapack.v(i, j), rotations.v(i, j), 1e-8) << i << "," << j;
    }
  }
}

TEST(Reign, MethodFollowsTheOrder) {
  // Below the LAPACK order the rotations run and leave the lower triangle rotated to zero; from
  // it on, A is left as it was.
  for (int n : {kalmort::kReignLapackOrder - 1, kalmort::kReignLapackOrder}) {
    SCOPED_TRACE(n);
    const Matrix m = nearly_diagonal(n, 81, 0.1);
    const Solution s = solve(m, n);
    bool untouched = true;
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= i; ++j) untouched = untouched && s.a(i, j) == m[i - 1][j - 1];
    EXPECT_EQ(untouched, n >= kalmort::kReignLapackOrder);
  }
}

TEST(Reign, CanonicalBasisOfARepeatedEigenvalue) {
  // Eigenvalue 2 on the plane of (1, 1, 0, 0)/sqrt2 and (0, 0, 1, 0), 5 on (1, -1, 0, 0)/sqrt2,
  // -1 on (0, 0, 0, 1). The projector on the plane has diagonal (1/2, 1/2, 1, 0): the third
  // coordinate is picked first, giving (0, 0, 1, 0), then the first of the two equal ones,
  // giving (1, 1, 0, 0)/sqrt2. The lone vectors have their largest component positive, the
  // first of two equal ones for the eigenvalue 5.
  const kalmort::ReignOptions use = use_method(Method::kLapack);
  const Solution s = solve(use, {{3.5, -1.5, 0, 0}, {-1.5, 3.5, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, -1}}, 4);
  const double r = 1.0 / std::sqrt(2.0);
  const std::vector<double> values = {-1, 2, 2, 5};
  const double vectors[4][4] = {{0, 0, 0, 1}, {0, 0, 1, 0}, {r, r, 0, 0}, {r, -r, 0, 0}};
  for (int j = 1; j <= 4; ++j) {
    EXPECT_NEAR(s.e[j - 1], values[j - 1], 1e-14) << j;
    for (int i = 1; i <= 4; ++i) EXPECT_NEAR(s.v(i, j), vectors[j - 1][i - 1], 1e-14) << i << "," << j;
  }
}

TEST(Reign, CanonicalBasisDependsOnTheSubspaceOnly) {
  // Any orthonormal basis of each eigenspace, any signs: the same vectors come out.
  const int n = 7;
  const kalmort::ReignOptions use = use_method(Method::kLapack);
  const Solution s = solve(use, with_eigenvalues({1, 1, 1, 2, 2, 5, -3}, 91), n);
  const std::vector<std::vector<int>> clusters = {{1}, {2, 3, 4}, {5, 6}, {7}};  // -3, 1, 2, 5
  std::mt19937 gen(92);
  std::normal_distribution<double> g;
  for (int trial = 0; trial < 5; ++trial) {
    SCOPED_TRACE(trial);
    FArray<double, 2> mixed(n, n);
    for (const auto& cl : clusters) {
      // A random orthogonal k x k matrix (Gram-Schmidt of a Gaussian one), applied to the
      // cluster's columns.
      const int k = static_cast<int>(cl.size());
      std::vector<std::vector<double>> q(k, std::vector<double>(k));
      for (int a = 0; a < k; ++a) {
        for (double& x : q[a]) x = g(gen);
        for (int b = 0; b < a; ++b) {
          double d = 0.0;
          for (int c = 0; c < k; ++c) d += q[a][c] * q[b][c];
          for (int c = 0; c < k; ++c) q[a][c] -= d * q[b][c];
        }
        double norm = 0.0;
        for (double x : q[a]) norm += x * x;
        for (double& x : q[a]) x /= std::sqrt(norm);
      }
      for (int a = 0; a < k; ++a)
        for (int i = 1; i <= n; ++i) {
          double x = 0.0;
          for (int c = 0; c < k; ++c) x += q[a][c] * s.v(i, cl[c]);
          mixed(i, cl[a]) = x;
        }
    }
    std::vector<double> e = s.e;
    kalmort::reign_canonical_vectors(mixed.view(), FView<double, 1>(e.data(), {n}), n);
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) ASSERT_NEAR(mixed(i, j), s.v(i, j), 1e-12) << i << "," << j;
  }
  // A lone vector has its largest component positive.
  for (int j : {1, 7}) {
    int largest = 1;
    for (int i = 2; i <= n; ++i)
      if (std::fabs(s.v(i, j)) > std::fabs(s.v(largest, j))) largest = i;
    EXPECT_GT(s.v(largest, j), 0.0) << j;
  }
}

// Runs gvsort over the values with stack and split tables of exactly N entries.
struct Sorted {
  std::vector<int> ipt;
  std::vector<double> rmin, rmax;
  std::vector<int> istart, nentry;
};
Sorted sort_values(std::vector<double> values, double tol = 1e-9) {
  const int n = static_cast<int>(values.size());
  Sorted s{std::vector<int>(n), std::vector<double>(n), std::vector<double>(n), std::vector<int>(n),
           std::vector<int>(n)};
  std::vector<int> iwork(n);
  const std::array<long, 1> len{n};
  kalmort::gvsort(FView<double, 1>(values.data(), len), FView<int, 1>(s.ipt.data(), len),
                  FView<double, 1>(s.rmin.data(), len), FView<double, 1>(s.rmax.data(), len),
                  FView<int, 1>(s.istart.data(), len), FView<int, 1>(s.nentry.data(), len),
                  FView<int, 1>(iwork.data(), len), n, n, tol);
  return s;
}

std::vector<int> descending_indices(int n) {
  std::vector<int> v(n);
  for (int i = 0; i < n; ++i) v[i] = n - i;
  return v;
}

TEST(Gvsort, DescendingRunsSplitUpperBucketFirst) {
  // Twenty values 20..1: splits at 10.5, then 15.5 (upper bucket first), then 5.5; the last
  // state of each stack level shows the buckets that were ordered by exchange selection.
  std::vector<double> twenty(20);
  for (int i = 0; i < 20; ++i) twenty[i] = 20.0 - i;
  const Sorted s = sort_values(twenty);
  EXPECT_EQ(s.ipt, descending_indices(20));
  EXPECT_EQ(std::vector<int>(s.istart.begin(), s.istart.begin() + 3), (std::vector<int>{1, 6, 16}));
  EXPECT_EQ(std::vector<int>(s.nentry.begin(), s.nentry.begin() + 3), (std::vector<int>{5, 5, 5}));
  EXPECT_EQ(std::vector<double>(s.rmin.begin(), s.rmin.begin() + 3), (std::vector<double>{1, 6, 16}));
  EXPECT_EQ(std::vector<double>(s.rmax.begin(), s.rmax.begin() + 3), (std::vector<double>{5, 10, 20}));

  // Twelve values 12..1: one split at 6.5 into two buckets of six.
  std::vector<double> twelve(12);
  for (int i = 0; i < 12; ++i) twelve[i] = 12.0 - i;
  const Sorted t = sort_values(twelve);
  EXPECT_EQ(t.ipt, descending_indices(12));
  EXPECT_EQ(std::vector<int>(t.istart.begin(), t.istart.begin() + 2), (std::vector<int>{1, 7}));
  EXPECT_EQ(std::vector<int>(t.nentry.begin(), t.nentry.begin() + 2), (std::vector<int>{6, 6}));
}

TEST(Gvsort, TiesFollowTheRulesOfEachKindOfBucket) {
  struct Case {
    const char* name;
    std::vector<double> values;
    std::vector<int> ipt;
  } cases[] = {
      // A small bucket is ordered by exchange selection, which swaps equal values.
      {"exchange selection", {1, 1, 0}, {3, 2, 1}},
      {"exchange selection, longer", {2, 1, 2, 1, 0}, {5, 4, 2, 1, 3}},
      // Eight entries are still ordered by exchange selection (the two 1s come out swapped);
      // nine are split at the midpoint, which keeps them in index order.
      {"eight entries", {1, 1, 0, 0, 0, 0, 0, 2}, {3, 4, 5, 6, 7, 2, 1, 8}},
      {"nine entries", {1, 1, 0, 0, 0, 0, 0, 0, 0}, {3, 4, 5, 6, 7, 8, 9, 1, 2}},
      // Values closer than the tolerance in a bucket keep their index order, even when they
      // run the wrong way.
      {"within tolerance",
       {2, 1 + 8e-12, 1 + 7e-12, 1 + 6e-12, 1 + 5e-12, 1 + 4e-12, 1 + 3e-12, 1 + 2e-12, 1 + 1e-12, 1},
       {2, 3, 4, 5, 6, 7, 8, 9, 10, 1}},
      {"all within tolerance", {3e-10, 2e-10, 1e-10}, {1, 2, 3}},
      {"single value", {5}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sort_values(c.values).ipt, c.ipt);
  }
}

TEST(Gvsort, MidpointEqualToTheSmallestValueEndsTheSplit) {
  // Above 2^23 neighbouring doubles differ by more than the tolerance, and the midpoint of
  // 2^24 and its successor rounds (to even) back to 2^24: no value falls below it.
  const double x = 16777216.0;
  const double y = std::nextafter(x, 2 * x);
  const double z = std::nextafter(y, 2 * x);
  ASSERT_GE(y - x, 1e-9);
  ASSERT_EQ(0.5 * (x + y), x);
  ASSERT_EQ(0.5 * (y + z), z);  // the next pair rounds up instead, so it can be split

  std::vector<double> xy, yz;
  for (int i = 0; i < 10; ++i) {
    xy.push_back(i % 2 ? x : y);
    yz.push_back(i % 2 ? y : z);
  }
  // The first bucket cannot be split and counts as ordered: the positions stay as they were.
  EXPECT_EQ(sort_values(xy).ipt, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  // Here the split separates the two values, each group in index order.
  EXPECT_EQ(sort_values(yz).ipt, (std::vector<int>{2, 4, 6, 8, 10, 1, 3, 5, 7, 9}));
}

TEST(Gvsort, LargeRandomInputsAreOrderedPermutations) {
  std::mt19937 gen(77);
  for (int trial = 0; trial < 6; ++trial) {
    SCOPED_TRACE(trial);
    const int n = trial < 3 ? 1000 : 137;
    std::vector<double> values(n);
    std::uniform_real_distribution<double> u(-50.0, 50.0);
    std::uniform_int_distribution<int> small(-4, 4);
    for (double& x : values) x = trial % 2 ? u(gen) : small(gen);  // many exact ties
    if (trial == 5) values[7] = 1e300, values[8] = -1e300;
    const Sorted s = sort_values(values);
    std::vector<int> seen = s.ipt;
    std::sort(seen.begin(), seen.end());
    for (int i = 0; i < n; ++i) ASSERT_EQ(seen[i], i + 1);
    for (int j = 1; j < n; ++j) ASSERT_LE(values[s.ipt[j - 1] - 1], values[s.ipt[j] - 1]) << j;
  }
}

TEST(Gvsort, ValuesWithoutUsableMidpointStillTerminate) {
  // Infinities or NaN give a midpoint no value is below; the sort must still end with a
  // permutation.
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::vector<double>> inputs = {
      {inf, -inf, 1, 2, 3, 4, 5, 6, 7, 8, 9},
      {nan, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, inf},
  };
  for (const auto& values : inputs) {
    std::vector<int> seen = sort_values(values).ipt;
    std::sort(seen.begin(), seen.end());
    for (int i = 0; i < static_cast<int>(values.size()); ++i) EXPECT_EQ(seen[i], i + 1);
  }
}

}  // namespace
