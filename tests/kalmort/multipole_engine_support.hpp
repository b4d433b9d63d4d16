// Shared by the term-engine tests: tables of random terms (random monomials, components, gates)
// built at compile time, the call of a table's evaluator on a batch, and the check of such a
// table against its terms evaluated here. Every table is instantiated in a file of its own, so
// that the heavy constant evaluation of the tables compiles in parallel.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>

#include "multipoles/term_engine.hpp"
#include "test_multipole_fixture.hpp"

namespace kalmort_test::engine_test {

using namespace kalmort::term_engine;

// A polynomial's value at the given variables, summed monomial by monomial.
inline double poly_value(const Poly& p, const std::array<double, kVariables>& v) {
  double s = 0.0;
  for (int i = 0; i < p.size(); ++i) {
    double m = p[i].c;
    for (int k = 0; k < kVariables; ++k)
      m *= std::pow(v[static_cast<std::size_t>(k)], p[i].e[static_cast<std::size_t>(k)]);
    s += m;
  }
  return s;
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

template <const KernelTable& T>
double call_table(KernelBatch& b, int order) {
  return evaluate<T>(contract_args(b.pairs(), b.sites(), b.outputs(), order), true);
}


// The normalised variables of a pair: ax..bz = z/R, then the cosines.
inline std::array<double, kVariables> normalised(const PairVars& v) {
  std::array<double, kVariables> x{};
  for (int k = 0; k < kVariables; ++k)
    x[static_cast<std::size_t>(k)] = k < kProjections ? v[static_cast<std::size_t>(k + 1)] / v[0]
                                                       : v[static_cast<std::size_t>(k + 1)];
  return x;
}

struct Setting {
  int la, lb, lina, linb;
};

inline bool live(const Term& t, const Setting& s) {
  return s.la >= t.min_la && s.lb >= t.min_lb && !(t.off_axis_a && s.lina) &&
         !(t.off_axis_b && s.linb);
}

inline void check_random_kernel(const RandomKernel& k, const KernelCall& call, unsigned seed) {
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

// One test suite across the files: the fixture has to be one type everywhere.
class TermEngine : public KernelTest {};

// The random tables' evaluators live in their own files; their tables are visible here for
// checks of the layout.
extern const KernelTable kTable1, kTable2, kTable3, kTable4, kTable5;

}  // namespace kalmort_test::engine_test
