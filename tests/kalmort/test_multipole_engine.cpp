// The term engine behind the multipole kernels: the polynomial builder expands what is written,
// the random tables (one file per base power n = 1..5) are grouped by class and power, and a
// site's dipole works as a variable.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "multipole_engine_support.hpp"

namespace kalmort_test::engine_test {
namespace {

TEST(TermPolynomial, ExpandsWhatIsWritten) {
  using namespace vars;
  constexpr Poly p = 35 * az * az * bz * bz - 5 * (az * az + bz * bz) + 2 * czz * czz -
                     20 * az * bz * czz + 1;
  static_assert(p.size() == 6);
  constexpr Poly q = (ax + 2 * by) * (ax - by) - ax * ax;  // ax·by − 2·by², the ax² cancels
  static_assert(q.size() == 2);
  constexpr Poly r = c(2, 3) * a(1) - b(2) * (1 - 3 * cyz);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int trial = 0; trial < 20; ++trial) {
    std::array<double, kVariables> v{};
    for (double& x : v) x = u(rng);
    const double Ax = v[0], Az = v[2], By = v[4], Bz = v[5], Cyz = v[11], Czz = v[14];
    EXPECT_NEAR(poly_value(p, v),
                35 * Az * Az * Bz * Bz - 5 * (Az * Az + Bz * Bz) + 2 * Czz * Czz - 20 * Az * Bz * Czz + 1,
                1e-13);
    EXPECT_NEAR(poly_value(q, v), Ax * By - 2 * By * By, 1e-14);
    EXPECT_NEAR(poly_value(r, v), Cyz * Ax - By * (1 - 3 * Cyz), 1e-14);
  }
  EXPECT_EQ(Poly(0.0).size(), 0);
  EXPECT_EQ(sec_index(1, 1), 1);
  EXPECT_EQ(sec_index(16, 1), 16);
  EXPECT_EQ(sec_index(2, 2), 17);
  EXPECT_EQ(sec_index(4, 7), 49);
  EXPECT_EQ(sec_index(7, 16), 91);
  EXPECT_EQ(sec_index(16, 16), 136);
}

// The table groups terms by class and power, and a class may hold several powers.
TEST_F(TermEngine, GroupsByClassAndPower) {
  // Classes 1..3 at power n, classes 1 and 2 again at other powers, the two field classes.
  EXPECT_EQ(kTable1.ngroups, 7);
  EXPECT_EQ(kTable5.ngroups, 7);
  for (const KernelTable* t : {&kTable1, &kTable2, &kTable3, &kTable4, &kTable5}) {
    int monomials = 0;
    for (int g = 0; g < t->ngroups; ++g) {
      const Group& gr = t->group[static_cast<std::size_t>(g)];
      EXPECT_EQ(gr.first, monomials);
      monomials += gr.count;
      for (int h = 0; h < g; ++h)
        EXPECT_FALSE(t->group[static_cast<std::size_t>(h)].cls == gr.cls &&
                     t->group[static_cast<std::size_t>(h)].n == gr.n);
    }
    EXPECT_EQ(monomials, t->nmonos);
  }
}

}  // namespace

// A site's dipole as a variable: a table in the dipole along e and along the other site's axes
// (products of them included) gives the polynomials evaluated here with the dipole formed from
// its components, for every combination of linear flags (a linear molecule's dipole is its
// axial component), and its derivatives in the pair variables agree with differences.
constexpr KernelTable dipole_variable_table() {
  using namespace vars;
  KernelTable t;
  t.add({.cls = 7, .n = 4, .constant = 1.5, .qa = 5, .min_la = 2, .min_lb = 1},
        (3 * az * az - 1) * mub_e + 2 * az * mub_a(3) - ax * ay * mub_a(1) + mub_a(2) * mub_a(2));
  t.add({.cls = 8, .n = 4, .constant = -0.5, .qb = 8, .min_la = 1, .min_lb = 2},
        (bx * bx - by * by) * mua_e + bx * mua_b(1) * mua_e + 3 * by * mua_b(2));
  t.finish();
  return t;
}
constexpr KernelTable kDipoleVariables = dipole_variable_table();

TEST_F(TermEngine, DipoleVariables) {
  std::mt19937 rng(19);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const auto vars = random_vars(3, 91, 1.2, 2.5);
  const int flags[4][2] = {{0, 0}, {-1, 0}, {0, -1}, {-1, -1}};
  for (const auto& f : flags) {
    SCOPED_TRACE(testing::Message() << "linear A " << f[0] << " linear B " << f[1]);
    KernelBatch d(3);
    for (int i = 1; i <= 25; ++i) {
      d.qa(i) = u(rng);
      d.qb(i) = u(rng);
    }
    d.la = d.lb = 2;
    d.lina = f[0];
    d.linb = f[1];
    const Results rd = evaluate(d, call_table<kDipoleVariables>, vars, 2);
    check_derivatives(d, call_table<kDipoleVariables>, vars, 2, 1e-6);
    const double mua[3] = {f[0] ? 0.0 : d.qa(3), f[0] ? 0.0 : d.qa(4), d.qa(2)};
    const double mub[3] = {f[1] ? 0.0 : d.qb(3), f[1] ? 0.0 : d.qb(4), d.qb(2)};
    for (int l = 0; l < 3; ++l) {
      const auto& v = vars[static_cast<std::size_t>(l)];
      const double r = v[0];
      const double ax = v[1] / r, ay = v[2] / r, az = v[3] / r, bx = v[4] / r, by = v[5] / r,
                   bz = v[6] / r;
      auto cc = [&](int i, int j) { return v[static_cast<std::size_t>(7 + 3 * (i - 1) + j - 1)]; };
      const double pa[3] = {ax, ay, az}, pb[3] = {bx, by, bz};
      double mub_e = 0, mua_e = 0, mub_a[3] = {}, mua_b[3] = {};
      for (int m = 0; m < 3; ++m) {
        mub_e += mub[m] * pb[m];
        mua_e += mua[m] * pa[m];
        for (int i = 0; i < 3; ++i) {
          mub_a[i] += mub[m] * cc(i + 1, m + 1);
          mua_b[i] += mua[m] * cc(m + 1, i + 1);
        }
      }
      const double e7 = 1.5 * d.qa(5) * ((3 * az * az - 1) * mub_e + 2 * az * mub_a[2] - ax * ay * mub_a[0] + mub_a[1] * mub_a[1]);
      const double e8 = -0.5 * d.qb(8) * ((bx * bx - by * by) * mua_e + bx * mua_b[0] * mua_e + 3 * by * mua_b[1]);
      EXPECT_NEAR(rd.v0[static_cast<std::size_t>(l)], (e7 + e8) / std::pow(r, 4), 1e-12);
    }
  }
}

}  // namespace kalmort_test::engine_test
