// Dense-matrix routines: the inverse and its pivot record and threshold, the strided product
// against a plain triple loop in every stride arrangement, and the strided dot product.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "logical.hpp"
#include "matrix.hpp"
#include "report_output.hpp"
#include "support/capture.hpp"

namespace {

using Matrix = std::vector<std::vector<double>>;  // rows of a dense matrix, 0-based

// Column-major storage of a square matrix with leading dimension lda (rows below n filled
// with a sentinel), as a caller of fminv holds it.
FArray<double, 2> stored(const Matrix& m, int lda, double filler = -777.0) {
  const int n = static_cast<int>(m.size());
  FArray<double, 2> a(lda, n);
  a.fill(filler);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) a(i, j) = m[i - 1][j - 1];
  return a;
}

// Inverts in a work vector of 2N and returns the pivot record as integers.
std::vector<int> invert(FArray<double, 2>& a, int n, double eps) {
  FArray<double, 1> work(2 * n);
  shared::fminv(a.view(), n, static_cast<int>(a.extent(1)), work.view(), 0.0, eps, 0, 1);
  std::vector<int> pivots;
  for (int k = 1; k <= n; ++k) pivots.push_back(static_cast<int>(work(n + k)));
  return pivots;
}

Matrix random_matrix(int n, unsigned seed, double diag_scale) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Matrix m(n, std::vector<double>(n));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) m[i][j] = u(gen) * (i == j ? diag_scale : 1.0);
  return m;
}

// Pivot rows of Gaussian elimination with partial pivoting by largest magnitude (first row
// on ties), computed independently of the Crout order of operations.
std::vector<int> partial_pivoting_rows(Matrix m) {
  const int n = static_cast<int>(m.size());
  std::vector<int> rows;
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i)
      if (std::fabs(m[i][k]) > std::fabs(m[p][k])) p = i;
    rows.push_back(p + 1);
    std::swap(m[k], m[p]);
    for (int i = k + 1; i < n; ++i) {
      const double f = m[i][k] / m[k][k];
      for (int j = k; j < n; ++j) m[i][j] -= f * m[k][j];
    }
  }
  return rows;
}

// Switches the report on as KALMORT does at start-up, and back to the process's start when the
// test ends.
struct ReportGuard {
  ReportGuard() { shared::report_output().output_on = true; }
  ~ReportGuard() { shared::report_output() = shared::ReportOutput{}; }
};

TEST(Fminv, RandomMatricesNeedingInterchanges) {
  // Small diagonals force row interchanges; the product with the original must be the unit
  // matrix both ways round, and the pivots those of partial pivoting.
  struct Case {
    int n;
    int lda;
    unsigned seed;
  } cases[] = {{2, 2, 1}, {3, 3, 2}, {3, 5, 3}, {4, 4, 4}, {6, 9, 5}, {9, 9, 6}, {17, 20, 7}, {40, 40, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n=" << c.n << " lda=" << c.lda);
    const Matrix m = random_matrix(c.n, c.seed, 1e-3);
    FArray<double, 2> a = stored(m, c.lda);
    const std::vector<int> pivots = invert(a, c.n, 1e-100);

    EXPECT_EQ(pivots, partial_pivoting_rows(m));
    bool interchanged = false;
    for (int k = 1; k <= c.n; ++k) interchanged = interchanged || pivots[k - 1] != k;
    EXPECT_TRUE(interchanged);

    double worst = 0.0;
    for (int i = 1; i <= c.n; ++i) {
      for (int j = 1; j <= c.n; ++j) {
        double left = 0.0, right = 0.0;  // (A * A^-1)(i,j) and (A^-1 * A)(i,j)
        for (int k = 1; k <= c.n; ++k) {
          left += m[i - 1][k - 1] * a(k, j);
          right += a(i, k) * m[k - 1][j - 1];
        }
        const double unit = i == j ? 1.0 : 0.0;
        worst = std::max({worst, std::fabs(left - unit), std::fabs(right - unit)});
      }
    }
    EXPECT_LT(worst, 1e-11);
    // Rows beyond the order are not part of the matrix and stay as they were.
    for (int i = c.n + 1; i <= c.lda; ++i)
      for (int j = 1; j <= c.n; ++j) EXPECT_EQ(a(i, j), -777.0);
  }
}

TEST(Fminv, WorkedExamples) {
  struct Case {
    const char* name;
    Matrix m;
    Matrix inverse;
    std::vector<int> pivots;
  } cases[] = {
      {"permutation", {{0, 2}, {1, 0}}, {{0, 1}, {0.5, 0}}, {2, 2}},
      {"diagonal", {{2, 0, 0}, {0, 4, 0}, {0, 0, 8}}, {{0.5, 0, 0}, {0, 0.25, 0}, {0, 0, 0.125}}, {1, 2, 3}},
      {"one by one", {{5}}, {{0.2}}, {1}},
      // Exact in binary: [[1,2],[3,4]]^-1 = [[-2,1],[1.5,-0.5]], first pivot row 2.
      {"two by two", {{1, 2}, {3, 4}}, {{-2, 1}, {1.5, -0.5}}, {2, 2}},
      // Equal magnitudes in the pivot column: the first row is kept.
      {"tie", {{-1, 1}, {1, 1}}, {{-0.5, 0.5}, {0.5, 0.5}}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.m.size());
    FArray<double, 2> a = stored(c.m, n);
    EXPECT_EQ(invert(a, n, 1e-100), c.pivots);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) EXPECT_NEAR(a(i, j), c.inverse[i - 1][j - 1], 1e-15) << i << "," << j;
  }
}

TEST(Fminv, OrderZeroOrLessReturnsAtOnce) {
  FArray<double, 2> a(1, 1);
  a(1, 1) = 0.0;  // would be singular if it were looked at
  FArray<double, 1> work(2);
  work.fill(9.0);
  for (int n : {0, -3}) {
    const auto run = testsupport::capture("", [&] { shared::fminv(a.view(), n, 1, work.view(), 0.0, 1e-100, 0, 1); });
    EXPECT_FALSE(run.stopped);
    EXPECT_EQ(a(1, 1), 0.0);
    EXPECT_EQ(work(1), 9.0);
  }
}

TEST(Fminv, PivotThreshold) {
  // A pivot of magnitude at most EPS is singular; just above it the matrix is inverted.
  struct Case {
    Matrix m;
    double eps;
    bool singular;
  } cases[] = {
      {{{1, 0}, {0, 1e-5}}, 1e-4, true},
      {{{1, 0}, {0, 1e-5}}, 1e-6, false},
      {{{1, 0}, {0, 0.5}}, 0.5, true},  // equal to the threshold is not above it
      {{{1, 0}, {0, -0.5}}, 0.4999, false},
      {{{1, 0}, {0, 1e-300}}, 0.0, false},  // EPS = 0 accepts any non-zero pivot
      {{{1, 2}, {0, 0}}, 0.0, true},       // and rejects an exactly zero pivot column
      {{{1, 2}, {2, 4}}, 1e-100, true},    // second pivot 2 - 1*2 = 0 exactly
      // A NaN among the pivot candidates stops, wherever it stands in the column.
      {{{std::nan(""), 1}, {1, 1}}, 1e-100, true},
      {{{1, 1}, {std::nan(""), 1}}, 1e-100, true},
      {{{1, 1}, {1, std::nan("")}}, 1e-100, true},  // reaches the second pivot
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "eps=" << c.eps << " m11=" << c.m[0][0] << " m22=" << c.m[1][1]);
    FArray<double, 2> a = stored(c.m, 2);
    const auto run = testsupport::capture("", [&] { invert(a, 2, c.eps); });
    EXPECT_EQ(run.stopped, c.singular);
    if (c.singular) {
      EXPECT_EQ(run.status, 1);
    }
  }
}

TEST(Fminv, SingularMatrixMessageNamesTheOrder) {
  ReportGuard guard;
  // Rows 2 and 3 are multiples of row 1 in the first two columns: after the first step the
  // whole second pivot column is exactly zero.
  FArray<double, 2> a = stored({{1, 2, 0}, {2, 4, 1}, {3, 6, 5}}, 3);
  const auto run = testsupport::capture("", [&] { invert(a, 3, 1e-100); });
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "\n ERROR - Singular matrix in FMINV.\nArray dimension=        3 squared\n");
}

TEST(Fminv, MessageFollowsTheOutputSwitchAndTheProgram) {
  ReportGuard guard;
  bool& output_switch = shared::report_output().output_on;
  output_switch = false;
  FArray<double, 2> a = stored({{0, 0}, {0, 0}}, 2);
  auto run = testsupport::capture("", [&] { invert(a, 2, 0.0); });
  EXPECT_TRUE(run.stopped);  // the stop does not depend on the switch
  EXPECT_EQ(run.output, "");

  output_switch = true;
  run = testsupport::capture("", [&] { invert(a, 2, 0.0); });
  EXPECT_EQ(run.output, "\n ERROR - Singular matrix in FMINV.\nArray dimension=        2 squared\n");

  // The preprocessor's copy writes its own message on its listing file, switch or not.
  testsupport::ScratchDir dir("fminv");
  output_switch = false;
  shared::report_output().listing_unit = 21;
  run = testsupport::capture("", [&] { invert(a, 2, 0.0); });
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(dir.read_file("fort.21"), "\n ERROR - SINGULAR MATRIX IN FMINV\n\n");
}

// Element (i, j) of a strided matrix, as the product routine addresses it.
long at(int i, int j, int row_stride, int col_stride) {
  return 1 + static_cast<long>(i - 1) * row_stride + static_cast<long>(j - 1) * col_stride;
}

TEST(Mxma, MatchesTripleLoopInEveryStrideArrangement) {
  // Each operand is stored either column-major (row stride 1, column stride = leading
  // dimension) or as its transpose (the strides swapped), in storage with spare rows.
  struct Case {
    int nar, nac, nbc;
    bool a_transposed, b_transposed, c_transposed;
  } cases[] = {
      {3, 4, 2, false, false, false}, {3, 4, 2, true, false, false}, {3, 4, 2, false, true, false},
      {3, 4, 2, false, false, true},  {3, 4, 2, true, true, true},   {1, 5, 1, true, false, false},
      {5, 1, 4, false, true, true},   {7, 6, 8, true, true, false},
  };
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nar << "x" << c.nac << "x" << c.nbc << " T=" << c.a_transposed
                                    << c.b_transposed << c.c_transposed);
    Matrix am(c.nar, std::vector<double>(c.nac)), bm(c.nac, std::vector<double>(c.nbc));
    for (auto& r : am) for (auto& x : r) x = u(gen);
    for (auto& r : bm) for (auto& x : r) x = u(gen);

    // Storage with leading dimension one larger than needed.
    const int lda = (c.a_transposed ? c.nac : c.nar) + 1;
    const int ldb = (c.b_transposed ? c.nbc : c.nac) + 1;
    const int ldc = (c.c_transposed ? c.nbc : c.nar) + 1;
    const int na = c.a_transposed ? lda : 1, iad = c.a_transposed ? 1 : lda;
    const int nb = c.b_transposed ? ldb : 1, ibd = c.b_transposed ? 1 : ldb;
    const int nc = c.c_transposed ? ldc : 1, icd = c.c_transposed ? 1 : ldc;
    FArray<double, 1> a(lda * (c.a_transposed ? c.nar : c.nac));
    FArray<double, 1> b(ldb * (c.b_transposed ? c.nac : c.nbc));
    FArray<double, 1> cc(ldc * (c.c_transposed ? c.nar : c.nbc));
    for (int i = 1; i <= c.nar; ++i)
      for (int k = 1; k <= c.nac; ++k) a(at(i, k, na, iad)) = am[i - 1][k - 1];
    for (int k = 1; k <= c.nac; ++k)
      for (int j = 1; j <= c.nbc; ++j) b(at(k, j, nb, ibd)) = bm[k - 1][j - 1];
    cc.fill(123.0);

    shared::mxma(a.view(), na, iad, b.view(), nb, ibd, cc.view(), nc, icd, c.nar, c.nac, c.nbc);

    std::vector<bool> written(cc.size() + 1, false);
    for (int i = 1; i <= c.nar; ++i) {
      for (int j = 1; j <= c.nbc; ++j) {
        double s = 0.0;
        for (int k = 1; k <= c.nac; ++k) s += am[i - 1][k - 1] * bm[k - 1][j - 1];
        EXPECT_NEAR(cc(at(i, j, nc, icd)), s, 1e-13) << i << "," << j;
        written[at(i, j, nc, icd)] = true;
      }
    }
    for (long k = 1; k <= cc.size(); ++k) {
      if (!written[k]) {
        EXPECT_EQ(cc(k), 123.0) << "element " << k << " outside C was written";
      }
    }
  }
}

TEST(Mxma, OrdinaryProductOfColumnMajorArrays) {
  // A = [[1,2,3],[4,5,6]], B = [[7,8],[9,10],[11,12]]: AB = [[58,64],[139,154]].
  FArray<double, 1> a(6), b(6), c(4);
  const double av[] = {1, 4, 2, 5, 3, 6}, bv[] = {7, 9, 11, 8, 10, 12};
  for (int k = 1; k <= 6; ++k) {
    a(k) = av[k - 1];
    b(k) = bv[k - 1];
  }
  shared::mxma(a.view(), 1, 2, b.view(), 1, 3, c.view(), 1, 2, 2, 3, 2);
  EXPECT_EQ(c(1), 58.0);
  EXPECT_EQ(c(2), 139.0);
  EXPECT_EQ(c(3), 64.0);
  EXPECT_EQ(c(4), 154.0);
}

TEST(Mxma, EmptySumsAndEmptyResults) {
  struct Case {
    int nar, nac, nbc;
    double expected_in_range;  // value of C(1..NAR, 1..NBC) afterwards (nothing written: 5)
  } cases[] = {{2, 0, 3, 0.0}, {2, -1, 3, 0.0}, {0, 3, 3, 5.0}, {2, 3, 0, 5.0}, {-1, 3, 2, 5.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nar << "x" << c.nac << "x" << c.nbc);
    FArray<double, 1> a(9), b(9), cc(12);
    a.fill(1.0);
    b.fill(1.0);
    cc.fill(5.0);
    shared::mxma(a.view(), 1, 3, b.view(), 1, 3, cc.view(), 1, 3, c.nar, c.nac, c.nbc);
    for (int i = 1; i <= 3; ++i) {
      for (int j = 1; j <= 4; ++j) {
        const bool in_range = i <= c.nar && j <= c.nbc;
        EXPECT_EQ(cc(at(i, j, 1, 3)), in_range ? c.expected_in_range : 5.0) << i << "," << j;
      }
    }
  }
}

TEST(Sdot, IncrementsForwardBackwardAndZero) {
  // A negative increment steps backwards from the element passed, so these views start at
  // the last or middle element of their array and reach the earlier ones by stepping back.
  double xs[] = {1, 2, 3}, ys[] = {4, 5, 6}, spread[] = {1, -9, 2, -9, 3};
  struct Case {
    const char* name;
    int n;
    double* x;
    double* x_end;
    int incx;
    double* y;
    int incy;
    double expected;
  } cases[] = {
      {"plain", 3, xs, xs + 3, 1, ys, 1, 32.0},
      {"y fixed", 3, xs, xs + 3, 1, ys, 0, 24.0},  // 6 * 4
      {"x every other", 3, spread, spread + 5, 2, ys, 1, 32.0},
      {"x backwards from its last", 3, xs + 2, xs + 3, -1, ys, 1, 3 * 4 + 2 * 5 + 1 * 6.0},
      {"x backwards every other", 3, spread + 4, spread + 5, -2, ys, 1, 3 * 4 + 2 * 5 + 1 * 6.0},
      {"both backwards", 3, xs + 2, xs + 3, -1, ys + 2, -1, 32.0},
      {"y backwards two", 2, xs, xs + 3, 1, ys + 2, -2, 1 * 6 + 2 * 4.0},
      {"one term", 1, xs + 1, xs + 3, -1, ys + 1, -1, 10.0},
      {"empty", 0, xs, xs + 3, 1, ys, 1, 0.0},
      {"negative count", -2, xs, xs + 3, 1, ys, 1, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FView<double, 1> x(c.x, {static_cast<long>(c.x_end - c.x)});
    FView<double, 1> y(c.y, {static_cast<long>(ys + 3 - c.y)});
    EXPECT_EQ(shared::sdot(c.n, x, c.incx, y, c.incy), c.expected);
  }
}

}  // namespace
