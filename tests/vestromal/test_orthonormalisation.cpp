// tests/vestromal/test_orthonormalisation.cpp — reduction of characters into representations
// and the orthonormalisation of projected functions, with the uniform translations in front.
#include <cmath>
#include <complex>
#include <vector>

#include "structure/basis_function_block.hpp"
#include "symmetry/orthonormalisation.hpp"
#include "symmetry_fixture.hpp"
#include "support/vestromal_test_run.hpp"

namespace {

using vestromal::orteig;

// A function set of n rows and `columns` columns (real and imaginary parts).
struct FunctionSet {
  int n;
  std::vector<double> re, im;
  FunctionSet(int rows, int columns)
      : n(rows), re(static_cast<std::size_t>(rows * columns)), im(static_cast<std::size_t>(rows * columns)) {}
  FView<double, 2> xr() { return FView<double, 2>(re.data(), {n, static_cast<long>(re.size()) / n}); }
  FView<double, 2> xi() { return FView<double, 2>(im.data(), {n, static_cast<long>(im.size()) / n}); }
  std::complex<double> at(int i, int j) { return {xr()(i, j), xi()(i, j)}; }
};

void reset_blocks() {
  symtest::reset_symmetry_blocks();
  test_run().basxq = vestromal::PointGroupFunctions{};
}

// Hermitian Gram matrix of columns 1..found is the identity.
void expect_orthonormal(FunctionSet& s, int found) {
  for (int a = 1; a <= found; ++a) {
    for (int b = 1; b <= found; ++b) {
      std::complex<double> dot = 0.0;
      for (int i = 1; i <= s.n; ++i) dot += std::conj(s.at(i, a)) * s.at(i, b);
      EXPECT_NEAR(std::abs(dot - (a == b ? 1.0 : 0.0)), 0.0, 1e-10) << a << "," << b;
    }
  }
}

// An orthonormal basis of k vectors in R^n from fixed pseudo-random numbers (Gram–Schmidt
// written here), and the projector onto their span.
std::vector<std::vector<double>> subspace(int n, int k) {
  std::vector<std::vector<double>> q;
  unsigned state = 12345;
  while (static_cast<int>(q.size()) < k) {
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& x : v) {
      state = state * 1103515245u + 12345u;
      x = static_cast<double>((state >> 8) % 2001) / 1000.0 - 1.0;
    }
    for (const auto& u : q) {
      double c = 0.0;
      for (int i = 0; i < n; ++i) c += u[static_cast<std::size_t>(i)] * v[static_cast<std::size_t>(i)];
      for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] -= c * u[static_cast<std::size_t>(i)];
    }
    double norm = 0.0;
    for (double x : v) norm += x * x;
    for (double& x : v) x /= std::sqrt(norm);
    q.push_back(v);
  }
  return q;
}

TEST(Repcha, ReductionsRoundToTheNearestCountHalvesAwayFromZero) {
  struct Case {
    const char* name;
    std::vector<int> sizes;
    std::vector<double> chr;  // one representation
    std::vector<double> func_char;
    int expected;
  };
  const Case cases[] = {
      {"P1, the three functions x, y, z", {1}, {1}, {3}, 3},
      // Point group 32: classes E, 2C3, 3C2; the vector character (3, 0, -1).
      {"32, A1 in x, y, z", {1, 2, 3}, {1, 1, 1}, {3, 0, -1}, 0},
      {"32, A2 in x, y, z", {1, 2, 3}, {1, 1, -1}, {3, 0, -1}, 1},
      {"32, E in x, y, z", {1, 2, 3}, {2, -1, 0}, {3, 0, -1}, 1},
      {"0.49999 gives 0", {1}, {1}, {0.49999}, 0},
      {"0.5 gives 1", {1}, {1}, {0.5}, 1},
      {"-0.5 gives -1", {1}, {1}, {-0.5}, -1},
      {"-0.49999 gives 0", {1}, {1}, {-0.49999}, 0},
      {"2.5 gives 3", {1}, {1}, {2.5}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_blocks();
    test_run().symmi.nclass = static_cast<int>(c.sizes.size());
    test_run().symmi.nrep = 1;
    test_run().symmi.nsym = 0;
    double chr_store[12 * 12] = {};
    FView<double, 2> chr(chr_store, {12, 12});
    for (int k = 1; k <= test_run().symmi.nclass; ++k) {
      test_run().symmi.class_size(k) = c.sizes[static_cast<std::size_t>(k - 1)];
      test_run().symmi.nsym += test_run().symmi.class_size(k);
      chr(k, 1) = c.chr[static_cast<std::size_t>(k - 1)];
      test_run().symmi.func_char(k) = c.func_char[static_cast<std::size_t>(k - 1)];
    }
    vestromal::repcha(test_run(), chr);
    EXPECT_EQ(test_run().symmi.rep_count(1), c.expected);
  }
}

// Point group 32 with print level 3 for the functions: the character and the counts.
TEST(Repcha, PrintsTheCharacterAndCountsAtLevelThree) {
  for (int level : {2, 3}) {
    const auto out = symtest::run_in_scratch("repcha", [&] {
      reset_blocks();
      test_run().prcntl.functions = level;
      test_run().symmi.nsym = 6;
      test_run().symmi.nclass = 3;
      test_run().symmi.nrep = 3;
      const int sizes[3] = {1, 2, 3};
      const double table[3][3] = {{1, 1, 1}, {1, 1, -1}, {2, -1, 0}};  // A1, A2, E
      double chr_store[12 * 12] = {};
      FView<double, 2> chr(chr_store, {12, 12});
      for (int k = 1; k <= 3; ++k) {
        test_run().symmi.class_size(k) = sizes[k - 1];
        for (int r = 1; r <= 3; ++r) chr(k, r) = table[r - 1][k - 1];
      }
      test_run().symmi.func_char(1) = 3;
      test_run().symmi.func_char(2) = 0;
      test_run().symmi.func_char(3) = -1;
      vestromal::repcha(test_run(), chr);
    });
    ASSERT_FALSE(out.stopped);
    if (level == 2) {
      EXPECT_EQ(out.listing, "");
    } else {
      EXPECT_EQ(out.listing, "\n CHARACTER   3.0000  0.0000 -1.0000\n\n\n REPS           0       1       1\n\n");
    }
  }
}

// A projector onto a k-dimensional subspace of R^6 (columns = projected unit vectors) gives k
// orthonormal functions spanning the subspace; the first is the first non-zero column.
TEST(Orteig, ProjectorOfRankKGivesKOrthonormalFunctions) {
  for (int k : {0, 1, 3, 5, 6}) {
    SCOPED_TRACE("rank " + std::to_string(k));
    reset_blocks();
    const auto q = subspace(6, k);
    FunctionSet s(6, 6);
    for (int a = 1; a <= 6; ++a)
      for (int b = 1; b <= 6; ++b)
        for (const auto& u : q) s.xr()(a, b) += u[static_cast<std::size_t>(a - 1)] * u[static_cast<std::size_t>(b - 1)];
    const FunctionSet projector = s;
    int found = -1;
    orteig(test_run(), s.xr(), s.xi(), 6, found, 1, 0);
    ASSERT_EQ(found, k);
    expect_orthonormal(s, found);
    for (int j = 1; j <= found; ++j) {
      // In the subspace: P f = f.
      for (int a = 1; a <= 6; ++a) {
        double pf = 0.0;
        for (int b = 1; b <= 6; ++b) pf += projector.re[static_cast<std::size_t>((b - 1) * 6 + a - 1)] * s.xr()(b, j);
        EXPECT_NEAR(pf, s.xr()(a, j), 1e-10);
      }
    }
    if (k > 0) {
      double norm = 0.0;
      for (int a = 0; a < 6; ++a) norm += projector.re[static_cast<std::size_t>(a)] * projector.re[static_cast<std::size_t>(a)];
      for (int a = 1; a <= 6; ++a)
        EXPECT_NEAR(s.xr()(a, 1), projector.re[static_cast<std::size_t>(a - 1)] / std::sqrt(norm), 1e-12);
    }
  }
}

TEST(Orteig, HandCases) {
  const double r = 1.0 / std::sqrt(2.0);
  struct Case {
    const char* name;
    std::vector<std::vector<double>> columns;  // 3 columns of 3
    std::vector<std::vector<double>> expected;
  };
  const Case cases[] = {
      {"a column of squared norm 1e-8 counts as zero", {{1e-4, 0, 0}, {0, 1, 0}, {0, 0, 0}}, {{0, 1, 0}}},
      {"equal columns: the second is dropped", {{1, 1, 0}, {1, 1, 0}, {0, 0, 3}}, {{r, r, 0}, {0, 0, 1}}},
      {"survivors in column order, orthogonalised", {{0, 0, 0}, {2, 0, 0}, {1, 1, 0}}, {{1, 0, 0}, {0, 1, 0}}},
      {"components below 1e-16 are noise", {{1, 1e-17, 0}, {0, 0, 0}, {0, 0, 0}}, {{1, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_blocks();
    FunctionSet s(3, 3);
    for (int j = 1; j <= 3; ++j)
      for (int i = 1; i <= 3; ++i) s.xr()(i, j) = c.columns[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(i - 1)];
    int found = -1;
    orteig(test_run(), s.xr(), s.xi(), 3, found, 1, 0);
    ASSERT_EQ(found, static_cast<int>(c.expected.size()));
    for (int j = 1; j <= found; ++j) {
      for (int i = 1; i <= 3; ++i) {
        const double e = c.expected[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(i - 1)];
        if (e == 0.0) {
          EXPECT_EQ(s.xr()(i, j), 0.0) << i << "," << j;
        } else {
          EXPECT_NEAR(s.xr()(i, j), e, 1e-15) << i << "," << j;
        }
      }
    }
  }
}

// A complex projector v v† onto one complex function: one function, v up to a phase.
TEST(Orteig, ComplexProjectorGivesTheComplexFunction) {
  reset_blocks();
  const std::complex<double> v[3] = {{0.6, 0.0}, {0.0, 0.48}, {0.384, 0.512}};  // |v| = 1
  FunctionSet s(3, 3);
  for (int a = 1; a <= 3; ++a) {
    for (int b = 1; b <= 3; ++b) {
      const std::complex<double> p = v[a - 1] * std::conj(v[b - 1]);
      s.xr()(a, b) = p.real();
      s.xi()(a, b) = p.imag();
    }
  }
  int found = -1;
  orteig(test_run(), s.xr(), s.xi(), 3, found, 1, 0);
  ASSERT_EQ(found, 1);
  expect_orthonormal(s, 1);
  std::complex<double> overlap = 0.0;
  for (int i = 1; i <= 3; ++i) overlap += std::conj(v[i - 1]) * s.at(i, 1);
  EXPECT_NEAR(std::abs(overlap), 1.0, 1e-12);
}

// Sets of M equivalent members (blocks of x, y, z): the uniform translations of the
// representation along its linear functions lead the set.
TEST(Orteig, UniformTranslationsLeadTheSet) {
  const double r2 = 1.0 / std::sqrt(2.0);
  struct Case {
    const char* name;
    int lin_rep[3];        // representation of the linear functions x, y, z
    int dim;               // of representation 1
    int members;
    std::vector<int> projected;  // unit displacements the projector keeps (rows, 1-based)
    std::vector<std::vector<double>> leading;  // expected first functions
    int found;
  };
  const Case cases[] = {
      // x alone in representation 1, two members: (x, x)/√2 first, then the displaced x of
      // member 2 made orthogonal to it, (-x, x)/√2.
      {"one linear function", {1, 2, 2}, 1, 2, {1, 4}, {{r2, 0, 0, r2, 0, 0}, {-r2, 0, 0, r2, 0, 0}}, 2},
      // x and y both in representation 1 (two copies): both uniform translations lead.
      {"two copies", {1, 1, 2}, 1, 2, {1, 2, 4, 5}, {{r2, 0, 0, r2, 0, 0}, {0, r2, 0, 0, r2, 0}}, 4},
      // x, y partners of a two-dimensional representation: only the first is inserted; the
      // displaced first column (y of member 1 would come next) follows in column order.
      {"two partners", {1, 1, 2}, 2, 2, {1, 2, 4, 5}, {{r2, 0, 0, r2, 0, 0}, {0, 1, 0, 0, 0, 0}}, 4},
      // One member: the translations are the linear functions themselves.
      {"one member", {2, 1, 2}, 1, 1, {2}, {{0, 1, 0}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_blocks();
    test_run().symmi.nrep = 2;
    test_run().symmi.rep_dim(1) = c.dim;
    test_run().symmi.rep_dim(2) = 1;
    test_run().symmi.rep_kind(1) = test_run().symmi.rep_kind(2) = 1;
    for (int i = 1; i <= 3; ++i) {
      test_run().basxq.lin_fn(i, i) = 1.0;
      test_run().basxq.lin_fn_rep(i) = c.lin_rep[i - 1];
      ++test_run().basxq.lin_fn_count(c.lin_rep[i - 1]);
    }
    const int n = 3 * c.members;
    FunctionSet s(n, n + 3);
    for (int row : c.projected) s.xr()(row, row) = 1.0;
    int found = -1;
    orteig(test_run(), s.xr(), s.xi(), n, found, 1, 1);
    ASSERT_EQ(found, c.found);
    expect_orthonormal(s, found);
    for (std::size_t j = 0; j < c.leading.size(); ++j)
      for (int i = 1; i <= n; ++i)
        EXPECT_NEAR(s.xr()(i, static_cast<int>(j) + 1), c.leading[j][static_cast<std::size_t>(i - 1)], 1e-12)
            << "function " << j + 1 << " row " << i;
  }
}

// A complex pair whose linear function is (x + iy)/√2, stored as x (first of the pair) and y
// (second): the inserted translation is that complex function, every block divided by √M.
TEST(Orteig, ComplexUniformTranslation) {
  reset_blocks();
  test_run().symmi.nrep = 3;
  test_run().symmi.rep_dim(1) = test_run().symmi.rep_dim(2) = test_run().symmi.rep_dim(3) = 1;
  test_run().symmi.rep_kind(1) = test_run().symmi.rep_kind(2) = 2;
  test_run().symmi.rep_kind(3) = 1;
  for (int i = 1; i <= 3; ++i) test_run().basxq.lin_fn(i, i) = 1.0;
  test_run().basxq.lin_fn_rep(1) = 1;
  test_run().basxq.lin_fn_rep(2) = 2;
  test_run().basxq.lin_fn_rep(3) = 3;
  test_run().basxq.lin_fn_count(1) = test_run().basxq.lin_fn_count(2) = test_run().basxq.lin_fn_count(3) = 1;
  // Two members; the projector onto (x + iy) displacements of each member separately.
  FunctionSet s(6, 9);
  for (int m = 0; m < 2; ++m) {
    const std::complex<double> v[2] = {{0.5, 0.0}, {0.0, 0.5}};  // (x + iy)/√2 · (x - iy)/√2 parts
    for (int a = 0; a < 2; ++a) {
      for (int b = 0; b < 2; ++b) {
        const std::complex<double> p = 2.0 * v[a] * std::conj(v[b]);
        s.xr()(3 * m + a + 1, 3 * m + b + 1) = p.real();
        s.xi()(3 * m + a + 1, 3 * m + b + 1) = p.imag();
      }
    }
  }
  int found = -1;
  orteig(test_run(), s.xr(), s.xi(), 6, found, 1, 1);
  ASSERT_EQ(found, 2);
  expect_orthonormal(s, 2);
  for (int m = 0; m < 2; ++m) {
    EXPECT_NEAR(s.xr()(3 * m + 1, 1), 0.5, 1e-12);
    EXPECT_NEAR(s.xi()(3 * m + 2, 1), 0.5, 1e-12);
    EXPECT_EQ(s.xi()(3 * m + 1, 1), 0.0);
    EXPECT_EQ(s.xr()(3 * m + 2, 1), 0.0);
  }
}

// A linear function of length 2 (inconsistent input) gives an overlap of 2 with a unit
// column: 1 - 2² < 0 is refused.
TEST(Orteig, NegativeScaleStopsTheRun) {
  const auto out = symtest::run_in_scratch("orteig", [] {
    reset_blocks();
    test_run().symmi.nrep = 1;
    test_run().symmi.rep_dim(1) = 1;
    test_run().symmi.rep_kind(1) = 1;
    test_run().basxq.lin_fn(1, 1) = 2.0;
    test_run().basxq.lin_fn_rep(1) = 1;
    test_run().basxq.lin_fn_count(1) = 1;
    test_run().basxq.lin_fn_rep(2) = test_run().basxq.lin_fn_rep(3) = 2;
    FunctionSet s(3, 6);
    s.xr()(1, 1) = 1.0;
    int found = -1;
    orteig(test_run(), s.xr(), s.xi(), 3, found, 1, 1);
  });
  EXPECT_TRUE(out.stopped);
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.listing, "\n ERROR SCALE LT ZERO. SCALE = -0.30000000E+01\n");
}

}  // namespace
