// The term engine behind the multipole kernels: the polynomial builder expands what is written,
// and for tables of random terms (random monomials, components, gates, for every base power
// n = 1..5) the evaluator's energies follow from the terms evaluated here, its GRAD and SEC from
// differences, and its field blocks from differences of one site's potential.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "multipoles/term_engine.hpp"
#include "test_multipole_fixture.hpp"

namespace {

using namespace kalmort_test;
using namespace kalmort::term_engine;

double poly_value(const Poly& p, const std::array<double, kVariables>& v) {
  double s = 0.0;
  for (int i = 0; i < p.size(); ++i) {
    double m = p[i].c;
    for (int k = 0; k < kVariables; ++k)
      m *= std::pow(v[static_cast<std::size_t>(k)], p[i].e[static_cast<std::size_t>(k)]);
    s += m;
  }
  return s;
}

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

// A table of random terms: energy terms of three classes (two of them sharing a class with
// another power), with random components, level gates and linear-molecule flags, and one field
// term of each site.
struct RandomKernel {
  KernelTable table;
  std::array<Term, 10> terms{};
  std::array<Poly, 10> polys{};
  int count = 0;
};

struct Lcg {
  std::uint64_t s;
  constexpr std::uint32_t next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(s >> 33);
  }
  constexpr double coefficient() { return (static_cast<int>(next() % 2001) - 1000) / 250.0; }
  // A random polynomial of three monomials of degree 0..4 over variables lo..hi.
  constexpr Poly poly(int lo, int hi) {
    Poly p;
    for (int m = 0; m < 3; ++m) {
      Poly mono = coefficient();
      const int degree = static_cast<int>(next() % 5);
      for (int d = 0; d < degree; ++d)
        mono = mono * Poly::variable(lo + static_cast<int>(next() % static_cast<unsigned>(hi - lo + 1)));
      p = p + mono;
    }
    return p;
  }
};

constexpr RandomKernel random_kernel(int n, std::uint64_t seed, bool sec_cosines = true) {
  RandomKernel k;
  Lcg r{seed};
  auto add = [&](Term t, const Poly& p) {
    // A site's projections exist from its level 1 on: gate such terms accordingly.
    for (int i = 0; i < p.size(); ++i)
      for (int v = 0; v < kProjections; ++v) {
        if (p[i].e[static_cast<std::size_t>(v)] == 0) continue;
        if (is_projection_a(v) && t.min_la < 1) t.min_la = 1;
        if (is_projection_b(v) && t.min_lb < 1) t.min_lb = 1;
      }
    k.terms[static_cast<std::size_t>(k.count)] = t;
    k.polys[static_cast<std::size_t>(k.count++)] = p;
    k.table.add(t, p);
  };
  for (int t = 0; t < 5; ++t) {
    Term term;
    term.cls = 1 + t % 3;
    term.n = t == 3 ? 1 + (n + 2) % 5 : (t == 4 ? 1 + n % 5 : n);  // two other powers
    term.constant = r.coefficient();
    term.qa = static_cast<int>(r.next() % 26);
    term.qb = static_cast<int>(r.next() % 26);
    term.min_la = static_cast<int>(r.next() % 3);
    term.min_lb = static_cast<int>(r.next() % 3);
    term.off_axis_a = r.next() % 3 == 0;
    term.off_axis_b = r.next() % 3 == 0;
    add(term, r.poly(0, kVariables - 1));
  }
  add({.cls = 5, .n = n, .constant = r.coefficient(), .qa = 7, .qb = 1, .field = kFieldA,
       .damping = 4},
      r.poly(0, 2));
  add({.cls = 6, .n = n, .constant = r.coefficient(), .qa = 1, .qb = 9, .min_lb = 1,
       .field = kFieldB, .damping = 4},
      r.poly(3, 5));
  k.table.sec_cosines = sec_cosines;
  k.table.finish();
  return k;
}

constexpr RandomKernel kRandom1 = random_kernel(1, 11), kRandom2 = random_kernel(2, 22),
                       kRandom3 = random_kernel(3, 33), kRandom4 = random_kernel(4, 44),
                       kRandom5 = random_kernel(5, 55), kNoCosineSec = random_kernel(3, 66, false);
constexpr KernelTable kTable1 = kRandom1.table, kTable2 = kRandom2.table, kTable3 = kRandom3.table,
                      kTable4 = kRandom4.table, kTable5 = kRandom5.table,
                      kTableNoCosineSec = kNoCosineSec.table;

template <const KernelTable& T>
double call_table(KernelBatch& b, int order) {
  return evaluate<T>(contract_args(b.rr.view(), b.x1r.view(), b.x2r.view(), b.xxx.view(),
                                   b.qa.view(), b.qb.view(), b.la, b.lb, b.inc.view(), b.lina,
                                   b.linb, b.contrb.view(), b.v0.view(), b.field.view(),
                                   b.grad.view(), b.sec.view(), b.n, b.er.view(), b.vedm.view(),
                                   order, kFieldLd),
                     true);
}


// The normalised variables of a pair: ax..bz = z/R, then the cosines.
std::array<double, kVariables> normalised(const PairVars& v) {
  std::array<double, kVariables> x{};
  for (int k = 0; k < kVariables; ++k)
    x[static_cast<std::size_t>(k)] = k < kProjections ? v[static_cast<std::size_t>(k + 1)] / v[0]
                                                       : v[static_cast<std::size_t>(k + 1)];
  return x;
}

struct Setting {
  int la, lb, lina, linb;
};

bool live(const Term& t, const Setting& s) {
  return s.la >= t.min_la && s.lb >= t.min_lb && !(t.off_axis_a && s.lina) &&
         !(t.off_axis_b && s.linb);
}

void check_random_kernel(const RandomKernel& k, const KernelCall& call, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const Setting settings[] = {{2, 2, 0, 0}, {2, 1, -1, 0}, {1, 2, 0, -1}, {0, 0, 0, 0}};
  for (const Setting& s : settings) {
    SCOPED_TRACE(testing::Message() << "LA " << s.la << " LB " << s.lb << " linear " << s.lina << s.linb);
    KernelBatch b(3);
    b.la = s.la;
    b.lb = s.lb;
    b.lina = s.lina;
    b.linb = s.linb;
    for (int i = 1; i <= 25; ++i) {
      b.qa(i) = u(rng);
      b.qb(i) = u(rng);
    }
    const auto vars = random_vars(3, seed + 1, 1.2, 2.5);
    const Results r = evaluate(b, call, vars, 1);
    // Energies and class totals from the terms as written.
    std::array<double, kClasses + 1> classes{};
    for (int l = 0; l < 3; ++l) {
      const auto ll = static_cast<std::size_t>(l);
      const auto x = normalised(vars[ll]);
      double e = 0.0;
      for (int t = 0; t < k.count; ++t) {
        const Term& term = k.terms[static_cast<std::size_t>(t)];
        if (!live(term, s)) continue;
        const double qa = term.qa > 0 ? b.qa(term.qa) : 1.0, qb = term.qb > 0 ? b.qb(term.qb) : 1.0;
        const double w = term.constant * poly_value(k.polys[static_cast<std::size_t>(t)], x) *
                         std::pow(vars[ll][0], -term.n);
        e += w * qa * qb;
        classes[static_cast<std::size_t>(term.cls)] += w * qa * qb;
      }
      EXPECT_NEAR(r.v0[ll], e, 1e-12 * (1 + std::fabs(e)));
    }
    for (int c = 1; c <= kClasses; ++c)
      EXPECT_NEAR(b.contrb(c), classes[static_cast<std::size_t>(c)], 1e-11) << "class " << c;
    check_derivatives(b, call, vars, 2, 1e-6);
    // Field blocks: the same rule on the potential of one site's components alone.
    const double h = 1e-6;
    auto potential = [&](const PairVars& v, int block) {
      double phi = 0.0;
      for (int t = 0; t < k.count; ++t) {
        const Term& term = k.terms[static_cast<std::size_t>(t)];
        if (!live(term, s) || !(term.field & block)) continue;
        const double comp = block == kFieldA ? b.qa(term.qa) : b.qb(term.qb);
        phi += term.constant * comp * poly_value(k.polys[static_cast<std::size_t>(t)], normalised(v)) *
               std::pow(v[0], -term.n);
      }
      return phi;
    };
    for (int l = 0; l < 3; ++l) {
      const auto ll = static_cast<std::size_t>(l);
      for (int block : {kFieldA, kFieldB}) {
        const auto& got = block == kFieldA ? r.field1[ll] : r.field2[ll];
        for (int slot = 1; slot <= 7; ++slot) {
          const bool own = slot == 1 || (block == kFieldA ? slot <= 4 : slot >= 5);
          double expect = 0.0;
          if (own) {
            PairVars up = vars[ll], down = vars[ll];
            up[static_cast<std::size_t>(slot - 1)] += h;
            down[static_cast<std::size_t>(slot - 1)] -= h;
            expect = (potential(up, block) - potential(down, block)) / (2 * h);
            if (slot == 1) expect /= vars[ll][0];
          }
          EXPECT_NEAR(got[static_cast<std::size_t>(slot - 1)], expect, 1e-7 * (1 + std::fabs(expect)))
              << "block " << block << " slot " << slot;
        }
      }
    }
  }
}

class TermEngine : public KernelTest {};

TEST_F(TermEngine, RandomMonomialsPowerOne) { check_random_kernel(kRandom1, call_table<kTable1>, 100); }
TEST_F(TermEngine, RandomMonomialsPowerTwo) { check_random_kernel(kRandom2, call_table<kTable2>, 200); }
TEST_F(TermEngine, RandomMonomialsPowerThree) { check_random_kernel(kRandom3, call_table<kTable3>, 300); }
TEST_F(TermEngine, RandomMonomialsPowerFour) { check_random_kernel(kRandom4, call_table<kTable4>, 400); }
TEST_F(TermEngine, RandomMonomialsPowerFive) { check_random_kernel(kRandom5, call_table<kTable5>, 500); }

// The table groups terms by class and power, and a class may hold several powers.
TEST_F(TermEngine, GroupsByClassAndPower) {
  // Classes 1..3 at power n, classes 1 and 2 again at other powers, the two field classes.
  static_assert(kTable1.ngroups == 7 && kTable5.ngroups == 7);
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

// A table may leave out every second derivative of a cosine variable; the others are unchanged.
TEST_F(TermEngine, SecondDerivativesWithoutCosines) {
  const auto vars = random_vars(2, 77, 1.2, 2.5);
  KernelBatch b(2);
  b.la = b.lb = 2;
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int i = 1; i <= 25; ++i) {
    b.qa(i) = u(rng);
    b.qb(i) = u(rng);
  }
  const Results r = evaluate(b, call_table<kTableNoCosineSec>, vars, 2);
  // The same terms with every SEC entry, from a table that differs only in the switch.
  static constexpr RandomKernel full = random_kernel(3, 66, true);
  static constexpr KernelTable full_table = full.table;
  const Results f = evaluate(b, call_table<full_table>, vars, 2);
  int compared = 0;
  for (int l = 0; l < 2; ++l)
    for (int u1 = 1; u1 <= 16; ++u1)
      for (int u2 = u1; u2 <= 16; ++u2) {
        const auto p = static_cast<std::size_t>(sec_index(u1, u2) - 1);
        if (u2 >= 8) {
          EXPECT_EQ(r.sec[static_cast<std::size_t>(l)][p], 0.0);
        } else {
          EXPECT_EQ(r.sec[static_cast<std::size_t>(l)][p], f.sec[static_cast<std::size_t>(l)][p]);
          compared += f.sec[static_cast<std::size_t>(l)][p] != 0.0;
        }
      }
  EXPECT_GT(compared, 10);
  EXPECT_EQ(r.grad, f.grad);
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
