// tests/vestromal/symmetry_fixture.cpp — invariants every analysed group must satisfy.
#include "symmetry_fixture.hpp"
#include "support/vestromal_test_run.hpp"

#include <complex>
#include <set>

namespace symtest {


void check_group_invariants(const std::string& where) {
  SCOPED_TRACE(where);
  const int n = test_run().symmi.nsym;
  const auto& mult = test_run().symmf.mult_tab;

  // The table is the operators' own products, modulo the lattice.
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      ASSERT_TRUE(product_is(i, j, mult(i, j))) << "product " << i << "·" << j;

  // Latin square with the identity row and column; associativity; inverses.
  for (int i = 1; i <= n; ++i) {
    std::set<int> row, col;
    for (int j = 1; j <= n; ++j) {
      row.insert(mult(i, j));
      col.insert(mult(j, i));
    }
    ASSERT_EQ(static_cast<int>(row.size()), n);
    ASSERT_EQ(static_cast<int>(col.size()), n);
    ASSERT_EQ(*row.begin(), 1);
    ASSERT_EQ(*row.rbegin(), n);
    ASSERT_EQ(mult(1, i), i);
    ASSERT_EQ(mult(i, 1), i);
    ASSERT_EQ(mult(i, test_run().symmi.inverse_op(i)), 1);
    ASSERT_EQ(mult(test_run().symmi.inverse_op(i), i), 1);
  }
  for (int a = 1; a <= n; ++a)
    for (int b = 1; b <= n; ++b)
      for (int c = 1; c <= n; ++c) ASSERT_EQ(mult(mult(a, b), c), mult(a, mult(b, c)));

  // Determinant signs multiply; proper operators first, then as many improper ones.
  int proper = 0;
  for (int i = 1; i <= n; ++i) {
    if (test_run().symmf.det_sign(i) == 1) ++proper;
    ASSERT_EQ(test_run().symmf.det_sign(i), i <= proper ? 1 : -1) << "operator " << i;
    for (int j = 1; j <= n; ++j)
      ASSERT_EQ(test_run().symmf.det_sign(mult(i, j)), test_run().symmf.det_sign(i) * test_run().symmf.det_sign(j));
  }
  ASSERT_TRUE(proper == n || 2 * proper == n);

  // The generators regenerate the group; the identity is the first of them.
  ASSERT_EQ(test_run().symmf.gen_flag(1), 1);
  std::set<int> reached = {1};
  for (int i = 1; i <= n; ++i) {
    ASSERT_TRUE(test_run().symmf.gen_flag(i) == 1 || test_run().symmf.gen_flag(i) == -1);
    if (test_run().symmf.gen_flag(i) == 1) reached.insert(i);
  }
  for (bool grown = true; grown;) {
    grown = false;
    for (int a : std::set<int>(reached))
      for (int b : std::set<int>(reached)) grown |= reached.insert(mult(a, b)).second;
  }
  ASSERT_EQ(static_cast<int>(reached.size()), n);

  // Classes: every conjugate in the same class, sizes adding up, class 1 the identity.
  const int nc = test_run().symmi.nclass;
  ASSERT_EQ(test_run().symmi.class_first(1), 1);
  ASSERT_EQ(test_run().symmi.class_size(1), 1);
  int total = 0;
  for (int c = 1; c <= nc; ++c) {
    int count = 0;
    for (int p = test_run().symmi.class_first(c); p != -1; p = test_run().symmi.class_next(p)) {
      ASSERT_EQ(test_run().symmi.op_class(p), c);
      ++count;
    }
    ASSERT_EQ(count, test_run().symmi.class_size(c));
    total += count;
  }
  ASSERT_EQ(total, n);
  for (int k = 1; k <= n; ++k)
    for (int l = 1; l <= n; ++l)
      ASSERT_EQ(test_run().symmi.op_class(mult(mult(l, k), test_run().symmi.inverse_op(l))), test_run().symmi.op_class(k));

  // Characters: as many representations as classes, Σ d² = order, rows and columns
  // orthogonal with the class sizes, the totally symmetric one last, conjugate partners
  // adjacent.
  ASSERT_EQ(test_run().symmi.nrep, nc);
  ASSERT_EQ(test_run().symmi.rep_totsym, nc);
  int sum_d2 = 0;
  auto chi = [](int c, int r) { return std::complex<double>(test_run().crrep.char_re(c, r), test_run().crrep.char_im(c, r)); };
  for (int r = 1; r <= nc; ++r) {
    sum_d2 += test_run().symmi.rep_dim(r) * test_run().symmi.rep_dim(r);
    ASSERT_NEAR(chi(1, r).real(), test_run().symmi.rep_dim(r), 1e-9);
    ASSERT_NEAR(test_run().crrep.char_re(r, nc), 1.0, 1e-9);
    for (int s = 1; s <= nc; ++s) {
      std::complex<double> row(0.0, 0.0);
      for (int c = 1; c <= nc; ++c) row += double(test_run().symmi.class_size(c)) * chi(c, r) * std::conj(chi(c, s));
      ASSERT_NEAR(std::abs(row - std::complex<double>(r == s ? n : 0, 0)), 0.0, 1e-7) << r << "," << s;
    }
  }
  ASSERT_EQ(sum_d2, n);
  for (int c = 1; c <= nc; ++c) {
    for (int d = 1; d <= nc; ++d) {
      std::complex<double> column(0.0, 0.0);
      for (int r = 1; r <= nc; ++r) column += chi(c, r) * std::conj(chi(d, r));
      const double expected = c == d ? double(n) / test_run().symmi.class_size(c) : 0.0;
      ASSERT_NEAR(std::abs(column - expected), 0.0, 1e-7) << c << "," << d;
    }
  }
  for (int r = 1; r <= nc; ++r) {
    bool complex = false;
    for (int c = 1; c <= nc; ++c) complex |= std::abs(test_run().crrep.char_im(c, r)) > 1e-6;
    ASSERT_EQ(test_run().symmi.rep_kind(r), complex ? 2 : 1);
  }
  for (int r = 1; r <= nc;) {
    if (test_run().symmi.rep_kind(r) == 1) {
      ++r;
      continue;
    }
    ASSERT_LT(r, nc);
    ASSERT_EQ(test_run().symmi.rep_kind(r + 1), 2);
    for (int c = 1; c <= nc; ++c) ASSERT_NEAR(std::abs(chi(c, r + 1) - std::conj(chi(c, r))), 0.0, 1e-9);
    r += 2;
  }
}

}  // namespace symtest
