// tests/vestromal/representation_checks.cpp — defining properties of the basis functions and
// representation matrices.
#include "representation_checks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>

#include "structure/basis_function_block.hpp"
#include "structure/symmetry_blocks.hpp"
#include "support/vestromal_test_run.hpp"

namespace symtest {


namespace {

// Absolute tolerance for every comparison in this file; stored values are compared after sums of a
// few products.
constexpr double kTol = 1e-10;

// Takes zero-based row i and column j and shifts them to the one-based indices of `sym_op`; only
// the 3×3 rotation part of operator g is read.
double rot(int i, int j, int g) { return test_run().symmf.sym_op(i + 1, j + 1, g); }

// Cofactor expansion along the first row, giving +1 or −1 for an orthogonal rotation.
double det(int g) {
  return rot(0, 0, g) * (rot(1, 1, g) * rot(2, 2, g) - rot(1, 2, g) * rot(2, 1, g)) -
         rot(0, 1, g) * (rot(1, 0, g) * rot(2, 2, g) - rot(1, 2, g) * rot(2, 0, g)) +
         rot(0, 2, g) * (rot(1, 0, g) * rot(2, 1, g) - rot(1, 1, g) * rot(2, 0, g));
}

const char* name(FunctionSpace s) {
  return s == FunctionSpace::Linear ? "linear" : s == FunctionSpace::Quadratic ? "quadratic" : "rotation";
}

constexpr FunctionSpace kSpaces[3] = {FunctionSpace::Linear, FunctionSpace::Quadratic, FunctionSpace::Rotation};

}  // namespace

int space_size(FunctionSpace s) { return s == FunctionSpace::Quadratic ? 6 : 3; }

std::vector<double> image(FunctionSpace s, int g, const std::vector<double>& c) {
  std::vector<double> out(static_cast<std::size_t>(space_size(s)), 0.0);
  if (s != FunctionSpace::Quadratic) {
    // An axial vector picks up det R, so inversion leaves it unchanged: R = −I, det −1, image =
    // (−1)(−I)c = c.
    const double sign = s == FunctionSpace::Rotation ? det(g) : 1.0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) out[static_cast<std::size_t>(i)] += sign * rot(i, j, g) * c[static_cast<std::size_t>(j)];
    return out;
  }
  const double r2 = std::sqrt(2.0);
  // Off-diagonal coefficients are divided by √2 so that c·c equals the squared Frobenius norm of
  // Q; c[3] is the yz entry, c[4] the xz entry and c[5] the xy entry.
  double q[3][3] = {{c[0], c[5] / r2, c[4] / r2}, {c[5] / r2, c[1], c[3] / r2}, {c[4] / r2, c[3] / r2, c[2]}};
  double p[3][3] = {};  // R Q Rᵀ
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) p[i][j] += rot(i, k, g) * q[k][l] * rot(j, l, g);
  // Repacking with the same √2 factors and order makes the map orthogonal on c whenever R is
  // orthogonal.
  out = {p[0][0], p[1][1], p[2][2], r2 * p[1][2], r2 * p[0][2], r2 * p[0][1]};
  return out;
}

std::vector<double> stored_function(FunctionSpace s, int k) {
  std::vector<double> f;
  // Row a of column k, one-based, for a up to the space's length.
  for (int a = 1; a <= space_size(s); ++a) {
    f.push_back(s == FunctionSpace::Linear      ? test_run().basxq.lin_fn(a, k)
                : s == FunctionSpace::Quadratic ? test_run().basxq.quad_fn(a, k)
                                                : test_run().basxq.rot_fn(a, k));
  }
  return f;
}

int stored_rep(FunctionSpace s, int k) {
  return s == FunctionSpace::Linear      ? test_run().basxq.lin_fn_rep(k)
         : s == FunctionSpace::Quadratic ? test_run().basxq.quad_fn_rep(k)
                                         : test_run().basxq.rot_fn_rep(k);
}

int stored_count(FunctionSpace s, int rep) {
  return s == FunctionSpace::Linear      ? test_run().basxq.lin_fn_count(rep)
         : s == FunctionSpace::Quadratic ? test_run().basxq.quad_fn_count(rep)
                                         : test_run().basxq.rot_fn_count(rep);
}

double rep_matrix(int r, int e, int f, int g) {
  const int d = test_run().symmi.rep_dim(r);
  // Each operator of representation r takes d·d words starting at rep_mat_start(r), with column f
  // major; for d = 2, g = 3, e = 2, f = 1 the offset is 2·4 + 0 + 1 = 9.
  return test_run().crrep.mat_store(test_run().symmi.rep_mat_start(r) + (g - 1) * d * d + (f - 1) * d + (e - 1));
}

std::array<Multiset, 3> realified_counts() {
  std::array<Multiset, 3> out;
  for (int s = 0; s < 3; ++s) {
    for (int h = 1; h <= test_run().symmi.nrep; ++h) {
      const int d = test_run().symmi.rep_dim(h);
      const int count = stored_count(kSpaces[s], h);
      // Kind 2 marks the first member of a conjugate pair; the pair enters once as dimension 2
      // with the first member's count, and the partner is skipped.
      if (test_run().symmi.rep_kind(h) == 2) {
        out[static_cast<std::size_t>(s)].push_back({2, count});
        ++h;  // its partner
      } else {
        // A count that is not a multiple of d is recorded as −1, so it can never match a true
        // multiplicity.
        out[static_cast<std::size_t>(s)].push_back({d, count % d == 0 ? count / d : -1});
      }
    }
    // Sorting makes the multiset independent of the order in which representations are numbered.
    std::sort(out[static_cast<std::size_t>(s)].begin(), out[static_cast<std::size_t>(s)].end());
  }
  return out;
}

void check_representations(const std::string& where) {
  SCOPED_TRACE(where);
  const int n = test_run().symmi.nsym;
  const int nrep = test_run().symmi.nrep;

  // The matrices: orthogonal, a representation, with the group's characters; stored one
  // representation after another from position 1 without gaps.
  int used = 0;
  for (int r = 1; r <= nrep; ++r) {
    const int d = test_run().symmi.rep_dim(r);
    // One-dimensional representations have no stored matrices; their characters are used instead
    // in the transformation check.
    if (d == 1) continue;
    used += n * d * d;
    for (int g = 1; g <= n; ++g) {
      double trace = 0.0;
      for (int e = 1; e <= d; ++e) {
        trace += rep_matrix(r, e, e, g);
        for (int f = 1; f <= d; ++f) {
          double dot = 0.0;  // column e · column f
          // Column dot products test DᵀD = I, which for a real square matrix is orthogonality.
          for (int k = 1; k <= d; ++k) dot += rep_matrix(r, k, e, g) * rep_matrix(r, k, f, g);
          ASSERT_NEAR(dot, e == f ? 1.0 : 0.0, kTol) << "D(" << g << ") of " << r << " not orthogonal";
        }
      }
      // Only the real part of the character is compared, since these matrices are real.
      ASSERT_NEAR(trace, test_run().crrep.char_re(test_run().symmi.op_class(g), r), kTol) << "trace of D(" << g << ") of " << r;
      for (int h = 1; h <= n; ++h) {
        // The product checked is D(g)D(h) = D(gh), with gh taken from the multiplication table
        // rather than recomputed.
        const int gh = test_run().symmf.mult_tab(g, h);
        for (int e = 1; e <= d; ++e) {
          for (int f = 1; f <= d; ++f) {
            double p = 0.0;
            for (int k = 1; k <= d; ++k) p += rep_matrix(r, e, k, g) * rep_matrix(r, k, f, h);
            ASSERT_NEAR(p, rep_matrix(r, e, f, gh), kTol) << "D(" << g << ")D(" << h << ") of " << r;
          }
        }
      }
    }
  }
  ASSERT_EQ(test_run().symmi.mat_used, used);
  std::vector<std::pair<int, int>> blocks;
  for (int r = 1; r <= nrep; ++r)
    if (test_run().symmi.rep_dim(r) > 1) blocks.push_back({test_run().symmi.rep_mat_start(r), n * test_run().symmi.rep_dim(r) * test_run().symmi.rep_dim(r)});
  std::sort(blocks.begin(), blocks.end());
  // Blocks sorted by start must tile the store from 1; with n = 4 and dimensions 2 and 3, the
  // lengths are 16 and 36 and the starts are 1 and 17.
  int next = 1;
  for (const auto& [start, length] : blocks) {
    ASSERT_EQ(start, next);
    next += length;
  }

  for (FunctionSpace s : kSpaces) {
    SCOPED_TRACE(name(s));
    const int size = space_size(s);
    // Orthonormal: the columns, complex halves included (√2·Re and √2·Im of a unit complex
    // function orthogonal to its conjugate are orthonormal real functions).
    for (int k = 1; k <= size; ++k) {
      for (int l = 1; l <= size; ++l) {
        // The Gram matrix of the stored columns must be the identity; both columns are fetched
        // again for every pair.
        const auto a = stored_function(s, k);
        const auto b = stored_function(s, l);
        double dot = 0.0;
        for (int i = 0; i < size; ++i) dot += a[static_cast<std::size_t>(i)] * b[static_cast<std::size_t>(i)];
        ASSERT_NEAR(dot, k == l ? 1.0 : 0.0, kTol) << "functions " << k << ", " << l;
      }
    }
    // Counts: every representation's entry is the number of columns it holds (both members
    // of a complex pair count its complex functions), and they add up to the dimension.
    int total = 0;
    for (int h = 1; h <= nrep; ++h) {
      int columns = 0;
      // The comparison adds 1 for each column filed under representation h.
      for (int k = 1; k <= size; ++k) columns += stored_rep(s, k) == h;
      ASSERT_EQ(stored_count(s, h), columns) << "representation " << h;
      total += columns;
    }
    ASSERT_EQ(total, size);

    // Transformation: walk the columns in sets.
    for (int k = 1; k <= size;) {
      const int h = stored_rep(s, k);
      ASSERT_TRUE(h >= 1 && h <= nrep);
      const int d = test_run().symmi.rep_dim(h);
      // In a complex pair, column k holds √2·Re f under h and column k+1 holds √2·Im f under h +
      // 1; because T(g) is real-linear, the images of both halves together give T(g)f.
      if (test_run().symmi.rep_kind(h) == 2) {
        // √2·Re f then √2·Im f: T(g) f = χ_h(g) f.
        ASSERT_LT(k, size);
        // This also requires the partner to be numbered directly after h.
        ASSERT_EQ(stored_rep(s, k + 1), h + 1);
        const auto re = stored_function(s, k);
        const auto im = stored_function(s, k + 1);
        for (int g = 1; g <= n; ++g) {
          const auto tre = image(s, g, re);
          const auto tim = image(s, g, im);
          const std::complex<double> chi(test_run().crrep.char_re(test_run().symmi.op_class(g), h), test_run().crrep.char_im(test_run().symmi.op_class(g), h));
          for (int i = 0; i < size; ++i) {
            const std::size_t u = static_cast<std::size_t>(i);
            const std::complex<double> lhs(tre[u], tim[u]);
            // Each component of T(g)re + i·T(g)im must equal χ_h(g) times re + i·im.
            ASSERT_NEAR(std::abs(lhs - chi * std::complex<double>(re[u], im[u])), 0.0, kTol) << "function " << k << " g " << g;
          }
        }
        k += 2;
        continue;
      }
      // The d partners occupy columns k to k + d − 1, and each must be filed under h.
      ASSERT_LE(k + d - 1, size);
      for (int g = 1; g <= n; ++g) {
        for (int f = 1; f <= d; ++f) {
          ASSERT_EQ(stored_rep(s, k + f - 1), h);
          const auto t = image(s, g, stored_function(s, k + f - 1));
          std::vector<double> expected(static_cast<std::size_t>(size), 0.0);
          for (int e = 1; e <= d; ++e) {
            // Partner f must map to Σ_e D(e, f; g)·partner e, which is column f of D(g); when d =
            // 1 the character is the 1×1 matrix.
            const double m = d == 1 ? test_run().crrep.char_re(test_run().symmi.op_class(g), h) : rep_matrix(h, e, f, g);
            const auto fe = stored_function(s, k + e - 1);
            for (int i = 0; i < size; ++i) expected[static_cast<std::size_t>(i)] += m * fe[static_cast<std::size_t>(i)];
          }
          for (int i = 0; i < size; ++i)
            ASSERT_NEAR(t[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)], kTol)
                << "set from function " << k << ", partner " << f << ", operator " << g;
        }
      }
      // This moves past the whole set, so the next column begins a new representation.
      k += d;
    }
  }
}

}  // namespace symtest
