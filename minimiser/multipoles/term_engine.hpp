// minimiser/multipoles/term_engine.hpp — the one evaluator behind every multipole interaction
// kernel: a kernel is a table of terms, and the engine turns the table into energies, first and
// second derivatives in the 16 pair variables and induction field terms for a batch of pairs.
//
// TERMS. A term is K · P · R⁻ⁿ, where
//   K  = a signed number × (one component of site A's multipole set) × (one of site B's), either
//        component may be absent;
//   P  = a polynomial in the normalised projections ax..bz and the cosines cxx..czz, written as
//        the physics writes it (term_polynomial.hpp) and expanded to monomials by code;
//   n  = 1..5, the base power of 1/R.
// With r = z/R each monomial c·m of P holding d projection factors is c·Z·R^−(n+d) in the pair
// variables (Z the product of the unnormalised projections and the cosines), so the derivatives
// follow from the monomials alone. Per monomial the evaluator adds (S the taper, S' = dS/dR):
//   GRAD(1)            −(n+d)·K c m R^−(n+2) S        plus K P S' R^−(n+1) once per term
//   GRAD(proj)         K c ∂m R^−(n+1) S              GRAD(cos)  K c ∂m R^−n S
//   SEC(1,1)           (n+d)(n+d+1) K c m R^−(n+4)
//   SEC(1,proj)        −(n+d) K c ∂m R^−(n+3)         SEC(1,cos) −(n+d) K c ∂m R^−(n+2)
//   SEC(proj,proj)     K c ∂²m R^−(n+2)   SEC(proj,cos) … R^−(n+1)   SEC(cos,cos) … R^−n
// SEC carries no taper, also inside the taper window. Field terms are the same rule applied to
// one site's tapered potential (K without the partner's charge), times the damping factor f:
// block 1 (potential of A at B) in slots 1..4, block 2 (potential of B at A) in slots 1, 5..7.
//
// THE TABLE. A kernel's table is a constexpr KernelTable built by add(term, P) calls and closed
// by finish(); each Term gives
//   cls        interaction class (CONTRB slot) the energy is booked to;
//   n          base power;
//   constant   signed number of K;  qa, qb  positions (1..25) of the components of K, 0 = none;
//   min_la/lb  level gates: the term exists only when LA ≥ min_la and LB ≥ min_lb;
//   off_axis_a/b  the term is left out when A's (B's) molecule is flagged linear;
//   field      kFieldA: the term is also a share of A's potential at B (then qb must be 1,
//              the charge of B, and P may hold only A's projections); kFieldB likewise for B's
//              potential at A (qa = 1); kFieldBoth both;
//   damping    Tang–Toennies order of its field terms under induction damping.
// Table-wide switches: projections_always (X1R and X2R filled whatever the levels; otherwise
// X1R only when LA ≥ 1 and X2R only when LB ≥ 1) and sec_cosines (false: no SEC entry that
// involves a cosine variable is added).
//
// WRITING A KERNEL.
//   constexpr KernelTable make_table() {
//     using namespace term_engine::vars;
//     KernelTable t;
//     t.add({.cls = 5, .n = 3, .constant = 0.5, .qa = 5, .qb = 1, .min_la = 2,
//            .field = kFieldA, .damping = 4}, 3 * az * az - 1);
//     …
//     t.finish();
//     return t;
//   }
//   constexpr KernelTable kTable = make_table();
//   double chquad(…contract…) { return evaluate<kTable>(contract_args(…), true); }
// Terms with equal (cls, n) form one group; per batch (one species pair) the prefactors of the
// group's terms are folded into one coefficient per monomial, and the group is evaluated in one
// pass over the pairs with the monomials, their derivatives and the powers of 1/R fixed at
// compile time. A term skipped by its gates contributes nothing; a group with no live term is not
// evaluated. The order of floating-point sums inside a class is free.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "farray.hpp"
#include "multipoles/kernel_contract.hpp"
#include "multipoles/term_polynomial.hpp"
#include "potentials/pair_batch.hpp"

namespace kalmort::term_engine {

inline constexpr int kMaxTerms = 64;
inline constexpr int kMaxGroups = 8;
inline constexpr int kMaxMonomials = 512;   // distinct monomials of a table, over its groups
inline constexpr int kMaxEntries = 2048;    // (term, monomial) coefficients of a table

enum FieldBlocks { kNoField = 0, kFieldA = 1, kFieldB = 2, kFieldBoth = 3 };

struct Term {
  int cls = 0;
  int n = 0;
  double constant = 0.0;
  int qa = 0;
  int qb = 0;
  int min_la = 0;
  int min_lb = 0;
  bool off_axis_a = false;
  bool off_axis_b = false;
  int field = kNoField;
  int damping = 0;
};

using Powers = std::array<std::uint8_t, kVariables>;

// A group: the terms of one class and one base power, evaluated in one pass.
struct Group {
  int cls = 0;
  int n = 0;
  int first = 0;                 // its monomials are first .. first + count − 1 of the table
  int count = 0;
  std::array<int, 2> field_damping{};        // damping order of block 1, block 2; 0 = no field
  std::array<bool, kVariables> uses{};       // variables that occur
  std::array<std::array<bool, kVariables>, kVariables> pairs{};  // (k ≤ k') with ∂²/∂k∂k' ≠ 0

};

struct Entry {
  int term = 0;
  int mono = 0;     // table monomial (set by finish)
  double c = 0.0;   // coefficient of the monomial in the term's P
  Powers e{};
};

struct KernelTable {
  std::array<Term, kMaxTerms> term{};
  int nterms = 0;
  std::array<Group, kMaxGroups> group{};
  int ngroups = 0;
  std::array<Powers, kMaxMonomials> mono{};
  int nmonos = 0;
  std::array<Entry, kMaxEntries> entry{};
  int nentries = 0;
  bool projections_always = false;
  bool sec_cosines = true;
  bool cosines = false;  // some term holds a cosine: the kernel reads XXX

  constexpr void add(const Term& t, const Poly& p) {
    if (t.n < 1 || t.n > 5) throw "term power n outside 1..5";
    if (t.cls < 1 || t.cls > kClasses) throw "term class outside 1..20";
    if (t.qa < 0 || t.qa > 25 || t.qb < 0 || t.qb > 25) throw "component outside 1..25";
    if (t.field != kNoField && t.damping < 1) throw "a field term needs its damping order";
    if ((t.field & kFieldA) && t.qb != 1) throw "a field of A needs B's charge as partner";
    if ((t.field & kFieldB) && t.qa != 1) throw "a field of B needs A's charge as partner";
    if (nterms == kMaxTerms) throw "more terms than kMaxTerms";
    term[static_cast<std::size_t>(nterms)] = t;
    for (int i = 0; i < p.size(); ++i) {
      const Monomial& m = p[i];
      for (int k = 0; k < kVariables; ++k) {
        if (m.e[static_cast<std::size_t>(k)] == 0) continue;
        if (is_cosine(k)) cosines = true;
        if ((t.field & kFieldA) && !is_projection_a(k)) throw "A's potential with a foreign variable";
        if ((t.field & kFieldB) && !is_projection_b(k)) throw "B's potential with a foreign variable";
      }
      if (nentries == kMaxEntries) throw "more coefficients than kMaxEntries";
      entry[static_cast<std::size_t>(nentries++)] = Entry{nterms, -1, m.c, m.e};
    }
    ++nterms;
  }

  // Groups the terms by (class, power) in order of first appearance and numbers the distinct
  // monomials of each group.
  constexpr void finish() {
    // Without projections_always X1R is zero below level 1 of A (X2R likewise for B): a term in
    // a site's projections must be gated on that site's level.
    if (!projections_always) {
      for (int i = 0; i < nentries; ++i) {
        const Entry& en = entry[static_cast<std::size_t>(i)];
        const Term& tt = term[static_cast<std::size_t>(en.term)];
        for (int k = 0; k < kProjections; ++k) {
          if (en.e[static_cast<std::size_t>(k)] == 0) continue;
          if (is_projection_a(k) && tt.min_la < 1) throw "a term in A's projections needs LA >= 1";
          if (is_projection_b(k) && tt.min_lb < 1) throw "a term in B's projections needs LB >= 1";
        }
      }
    }
    std::array<int, kMaxTerms> group_of{};
    for (int t = 0; t < nterms; ++t) {
      const Term& tt = term[static_cast<std::size_t>(t)];
      int g = 0;
      while (g < ngroups && !(group[static_cast<std::size_t>(g)].cls == tt.cls &&
                              group[static_cast<std::size_t>(g)].n == tt.n))
        ++g;
      if (g == ngroups) {
        if (ngroups == kMaxGroups) throw "more groups than kMaxGroups";
        group[static_cast<std::size_t>(ngroups++)] = Group{tt.cls, tt.n};
      }
      group_of[static_cast<std::size_t>(t)] = g;
      for (int b = 0; b < 2; ++b) {
        if (!(tt.field & (1 << b))) continue;
        int& d = group[static_cast<std::size_t>(g)].field_damping[static_cast<std::size_t>(b)];
        if (d != 0 && d != tt.damping) throw "one group's fields need one damping order";
        d = tt.damping;
      }
    }
    for (int g = 0; g < ngroups; ++g) {
      Group& gr = group[static_cast<std::size_t>(g)];
      gr.first = nmonos;
      for (int i = 0; i < nentries; ++i) {
        Entry& en = entry[static_cast<std::size_t>(i)];
        if (group_of[static_cast<std::size_t>(en.term)] != g) continue;
        int m = gr.first;
        while (m < nmonos && mono[static_cast<std::size_t>(m)] != en.e) ++m;
        if (m == nmonos) {
          if (nmonos == kMaxMonomials) throw "more monomials than kMaxMonomials";
          mono[static_cast<std::size_t>(nmonos++)] = en.e;
        }
        en.mono = m;
        for (int k = 0; k < kVariables; ++k) {
          const int ek = en.e[static_cast<std::size_t>(k)];
          if (ek == 0) continue;
          gr.uses[static_cast<std::size_t>(k)] = true;
          for (int k2 = k; k2 < kVariables; ++k2) {
            const int e2 = en.e[static_cast<std::size_t>(k2)];
            if ((k2 == k && ek >= 2) || (k2 != k && e2 > 0))
              gr.pairs[static_cast<std::size_t>(k)][static_cast<std::size_t>(k2)] = true;
          }
        }
      }
      gr.count = nmonos - gr.first;
    }
  }
};

// The contract arguments of one kernel call as raw storage (pair-major, as the views hold them).
struct KernelArgs {
  const double* rr = nullptr;
  double* x1r = nullptr;
  double* x2r = nullptr;
  const double* xxx = nullptr;  // null for the kernels without cosine terms
  const double* qa = nullptr;
  const double* qb = nullptr;
  int la = 0;
  int lb = 0;
  const int* inc = nullptr;
  bool lina = false;
  bool linb = false;
  double* contrb = nullptr;
  double* v0 = nullptr;
  double* field1 = nullptr;  // FIELD(1, 1, 1)
  double* field2 = nullptr;  // FIELD(1, 1, 2), LD pairs further on
  double* grad = nullptr;
  double* sec = nullptr;
  int n = 0;
  const double* er = nullptr;
  const double* vedm = nullptr;
  int order = 0;
  FView<double, 1> rr_view;  // for the taper routine
  // The scratch columns (vtmpc, or the view a kernel block is handed): column k at
  // work + (k − 1) · work_ld.
  double* work = nullptr;
  int work_ld = kBatch;
  // A block of a kernel (evaluate_block) adds each pair's untapered energy here.
  double* block_energy = nullptr;
};

// The contract arguments of a kernel, checked against n in the test build.
KernelArgs contract_args(FView<double, 1> rr, FView<double, 2> x1r, FView<double, 2> x2r,
                         FView<double, 3> xxx, FView<double, 1> qa, FView<double, 1> qb, int la,
                         int lb, FView<int, 2> inc, int lina, int linb, FView<double, 1> contrb,
                         FView<double, 1> v0, FView<double, 3> field, FView<double, 2> grad,
                         FView<double, 2> sec, int n, FView<double, 2> er, FView<double, 4> vedm,
                         int order, int ld);

// The arguments of one block of a kernel whose driver prepares the batch (a quadrupole–
// quadrupole block): the two sets, X1R, X2R, XXX, the scratch view WORK with its column length
// LDV, GRAD, SEC, N, the order and the linear-molecule words. Checked against N in the test build.
KernelArgs block_args(FView<double, 1> qa, FView<double, 1> qb, FView<double, 2> x1r,
                      FView<double, 2> x2r, FView<double, 3> xxx, FView<double, 2> work,
                      FView<double, 2> grad, FView<double, 2> sec, int n, int order, int ldv,
                      int lina, int linb);

// Scratch columns of vtmpc a kernel call uses: R^−k in column k (k = 1..9), the taper S, S', S''
// in 11, 12, 14, the damping factors of field blocks 1 and 2 in 15 and 16.
inline constexpr int kColS = 11, kColS1 = 12, kColS2 = 14, kColDampA = 15, kColDampB = 16;
inline double* scratch(int column) { return vtmpc.column.data() + (column - 1) * kBatch; }
inline double* scratch(const KernelArgs& a, int column) {
  return a.work + static_cast<long>(column - 1) * a.work_ld;
}

// Projections into X1R (FILL_A) and X2R (FILL_B), zero otherwise; powers of 1/R; the taper.
void prepare_batch(const KernelArgs& a, bool fill_a, bool fill_b);

// Per-batch coefficients of a table: for every monomial the folded K·c of the live terms, and of
// the field terms of blocks 1 and 2; LIVE(g) tells whether group g has a live term.
struct Folded {
  std::array<double, kMaxMonomials> energy{};
  std::array<double, kMaxMonomials> field_a{};
  std::array<double, kMaxMonomials> field_b{};
  std::array<bool, kMaxGroups> live{};
};
void fold(const KernelTable& t, const KernelArgs& a, Folded& out);

// Damping factors of the pairs for one field block into its scratch column: 1 without induction
// damping, else the Tang–Toennies factor of order NORD at the pair distance in bohr.
void damping_column(const KernelArgs& a, int nord, int column);

namespace detail {

template <typename F, int... I>
constexpr void static_for(std::integer_sequence<int, I...>, F&& f) {
  (f(std::integral_constant<int, I>{}), ...);
}
template <int N, typename F>
constexpr void static_for(F&& f) {
  static_for(std::make_integer_sequence<int, N>{}, f);
}

// Powers of monomial M after differentiation by K1 and K2 (−1: none), with the number that
// the differentiation brings down.
struct Lowered {
  Powers e{};
  int factor = 1;
};
constexpr Lowered lower(const Powers& p, int k1, int k2) {
  Lowered r{p, 1};
  for (int k : {k1, k2}) {
    if (k < 0) continue;
    const int ek = r.e[static_cast<std::size_t>(k)];
    r.factor *= ek;
    if (ek > 0) r.e[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(ek - 1);
  }
  return r;
}

// The distinct variables of monomial M, so that derivatives are taken only where they can be
// non-zero.
struct VariableList {
  int count = 0;
  std::array<int, kVariables> v{};
};
template <const KernelTable& T, int M>
inline constexpr VariableList variables_of = [] {
  VariableList l;
  for (int k = 0; k < kVariables; ++k)
    if (T.mono[M][static_cast<std::size_t>(k)] > 0) l.v[static_cast<std::size_t>(l.count++)] = k;
  return l;
}();

// Product of the variables of monomial M (differentiated by K1, K2), without its factor:
// unrolled at compile time over the monomial's own variables.
template <const KernelTable& T, int M, int K1, int K2>
inline double product(const double* v) {
  static constexpr Lowered lw = lower(T.mono[M], K1, K2);
  static constexpr VariableList vl = variables_of<T, M>;
  double r = 1.0;
  static_for<vl.count>([&](auto i) {
    constexpr int k = vl.v[i];
    static_for<lw.e[k]>([&](auto) { r *= v[k]; });
  });
  return r;
}

template <const KernelTable& T, int M, int K1, int K2>
inline constexpr int factor_of = lower(T.mono[M], K1, K2).factor;

template <const KernelTable& T, int M>
inline constexpr int degree_of = Monomial{1.0, T.mono[M]}.projection_degree();

// Accumulators of one polynomial at one pair: P, Σ d c m, Σ d² c m, ∂P, Σ d c ∂m, ∂²P, only
// as far as the derivative order needs them.
template <int Order>
struct Sums {
  double p = 0.0;
};
template <>
struct Sums<1> {
  double p = 0.0, d = 0.0;
  double g[kVariables] = {};
};
template <>
struct Sums<2> {
  double p = 0.0, d = 0.0, d2 = 0.0;
  double g[kVariables] = {};
  double gd[kVariables] = {};
  double h[kVariables][kVariables] = {};
};

// Adds monomial M with coefficient C to S, to the derivative order ORDER.
template <const KernelTable& T, int M, int Order>
inline void add_monomial(Sums<Order>& s, double c, const double* v) {
  constexpr int d = degree_of<T, M>;
  constexpr VariableList vl = variables_of<T, M>;
  const double m = product<T, M, -1, -1>(v);
  s.p += c * m;
  if constexpr (Order >= 1 && d > 0) s.d += (d * c) * m;
  if constexpr (Order >= 2 && d > 0) s.d2 += (d * d * c) * m;
  if constexpr (Order >= 1) {
    static_for<vl.count>([&](auto i) {
      constexpr int k = vl.v[i];
      const double dm = product<T, M, k, -1>(v);
      s.g[k] += (factor_of<T, M, k, -1> * c) * dm;
      if constexpr (Order >= 2 && d > 0) s.gd[k] += (factor_of<T, M, k, -1> * d * c) * dm;
      if constexpr (Order >= 2) {
        static_for<vl.count>([&](auto j) {
          constexpr int k2 = vl.v[j];
          if constexpr (k2 >= k && factor_of<T, M, k, k2> != 0)
            s.h[k][k2] += (factor_of<T, M, k, k2> * c) * product<T, M, k, k2>(v);
        });
      }
    });
  }
}

// First-derivative rule of the summed polynomial S of group G into the slots of OUT (one pair's
// GRAD or FIELD block), every entry times W; only the slots of the group's variables.
template <const KernelTable& T, int G, int Order, typename Put>
inline void add_gradient(Put&& put, const Sums<Order>& s, double w, double taper, double taper1,
                         const double* rp) {
  constexpr const Group& gr = T.group[G];
  constexpr int n = gr.n;
  put(std::integral_constant<int, 0>{},
      w * (taper * (-(n * s.p + s.d)) * rp[n + 2] + s.p * taper1 * rp[n + 1]));
  static_for<kVariables>([&](auto k) {
    if constexpr (gr.uses[k]) {
      constexpr int power = is_projection(k) ? n + 1 : n;
      put(std::integral_constant<int, pair_variable(k) - 1>{}, w * taper * rp[power] * s.g[k]);
    }
  });
}

template <const KernelTable& T, int G>
inline void add_second(double* sec, const Sums<2>& s, const double* rp) {
  constexpr const Group& gr = T.group[G];
  constexpr int n = gr.n;
  sec[0] += (n * (n + 1) * s.p + (2 * n + 1) * s.d + s.d2) * rp[n + 4];
  static_for<kVariables>([&](auto k) {
    if constexpr (gr.uses[k] && (T.sec_cosines || is_projection(k))) {
      constexpr int power = is_projection(k) ? n + 3 : n + 2;
      sec[sec_index(1, pair_variable(k)) - 1] -= (n * s.g[k] + s.gd[k]) * rp[power];
      static_for<kVariables>([&](auto k2) {
        if constexpr (gr.pairs[k][k2] && (T.sec_cosines || is_projection(k2))) {
          constexpr int power2 = n + 2 - (is_cosine(k) ? 1 : 0) - (is_cosine(k2) ? 1 : 0);
          sec[sec_index(pair_variable(k), pair_variable(k2)) - 1] += s.h[k][k2] * rp[power2];
        }
      });
    }
  });
}

// One pass of group G over the pairs; returns the tapered energy of the group. A block of a
// kernel (BLOCK) adds each pair's untapered energy to the block's energy column instead of V0.
template <const KernelTable& T, int G, int Order, bool Fields, bool Block>
double run_group(const KernelArgs& a, const Folded& f) {
  constexpr const Group& gr = T.group[G];
  constexpr int first = gr.first;
  constexpr int count = gr.count;
  constexpr bool field_a = Fields && gr.field_damping[0] > 0;
  constexpr bool field_b = Fields && gr.field_damping[1] > 0;
  std::array<double, count> ce{}, cfa{}, cfb{};
  for (int i = 0; i < count; ++i) {
    ce[static_cast<std::size_t>(i)] = f.energy[static_cast<std::size_t>(first + i)];
    cfa[static_cast<std::size_t>(i)] = f.field_a[static_cast<std::size_t>(first + i)];
    cfb[static_cast<std::size_t>(i)] = f.field_b[static_cast<std::size_t>(first + i)];
  }
  const double* taper = scratch(a, kColS);
  const double* taper1 = scratch(a, kColS1);
  const double* damp_a = scratch(a, kColDampA);
  const double* damp_b = scratch(a, kColDampB);
  const double* powers = a.work;
  const long ld = a.work_ld;
  double total = 0.0;
  for (int l = 0; l < a.n; ++l) {
    double v[kVariables];
    static_for<kVariables>([&](auto k) {
      if constexpr (gr.uses[k]) {
        if constexpr (is_projection_a(k)) v[k] = a.x1r[3 * l + k];
        else if constexpr (is_projection_b(k)) v[k] = a.x2r[3 * l + k - 3];
        else {  // c_ij, row by row here, stored with i fastest
          constexpr int i = (k - 6) / 3, j = (k - 6) % 3;
          v[k] = a.xxx[9 * l + i + 3 * j];
        }
      } else {
        v[k] = 0.0;
      }
    });
    double rp[10];
    for (int k = 1; k <= 9; ++k) rp[k] = powers[(k - 1) * ld + l];
    rp[0] = 1.0;
    Sums<Order> se;
    Sums<1> sa, sb;
    static_for<count>([&](auto i) {
      add_monomial<T, first + i, Order>(se, ce[i], v);
      if constexpr (field_a) add_monomial<T, first + i, 1>(sa, cfa[i], v);
      if constexpr (field_b) add_monomial<T, first + i, 1>(sb, cfb[i], v);
    });
    const double s = taper[l];
    if constexpr (Block) {
      a.block_energy[l] += se.p * rp[gr.n];
    } else {
      const double e = s * se.p * rp[gr.n];
      a.v0[l] += e;
      total += e;
    }
    if constexpr (Order >= 1) {
      double* grad = a.grad + kPairVariables * l;
      add_gradient<T, G, Order>([&](auto slot, double x) { grad[slot] += x; }, se, 1.0, s,
                                taper1[l], rp);
      if constexpr (field_a) {
        double* fa = a.field1 + 7 * l;
        add_gradient<T, G, 1>([&](auto slot, double x) { fa[slot] += x; }, sa, damp_a[l], s,
                              taper1[l], rp);
      }
      if constexpr (field_b) {
        double* fb = a.field2 + 7 * l;
        add_gradient<T, G, 1>([&](auto slot, double x) { fb[slot] += x; }, sb, damp_b[l], s,
                              taper1[l], rp);
      }
    }
    if constexpr (Order >= 2) add_second<T, G>(a.sec + kSecPacked * l, se, rp);
  }
  return total;
}

template <const KernelTable& T, int G, bool Block>
double run_group_at(const KernelArgs& a, const Folded& f, int order, bool fields) {
  constexpr bool has_fields = T.group[G].field_damping[0] > 0 || T.group[G].field_damping[1] > 0;
  if constexpr (!has_fields || Block) fields = false;
  if (order <= 0) return run_group<T, G, 0, false, Block>(a, f);
  if constexpr (!has_fields || Block) {
    return order == 1 ? run_group<T, G, 1, false, Block>(a, f)
                      : run_group<T, G, 2, false, Block>(a, f);
  } else {
    if (order == 1)
      return fields ? run_group<T, G, 1, true, false>(a, f) : run_group<T, G, 1, false, false>(a, f);
    return fields ? run_group<T, G, 2, true, false>(a, f) : run_group<T, G, 2, false, false>(a, f);
  }
}

}  // namespace detail

// Evaluates the kernel of table T on a batch: projections, powers and taper, then every group
// with a live term in table order; each group's tapered energy goes to CONTRB(class) and to the
// result. FIELDS false leaves FIELD untouched (the kernel's own rule); at order 0 it is never
// touched. A derivative order below 0 acts as 0, above 2 as 2.
template <const KernelTable& T>
double evaluate(const KernelArgs& a, bool fields) {
  if (a.n < 1) return 0.0;
  const int order = a.order < 0 ? 0 : (a.order > 2 ? 2 : a.order);
  fields = fields && order >= 1;
  prepare_batch(a, T.projections_always || a.la >= 1, T.projections_always || a.lb >= 1);
  static Folded folded;
  fold(T, a, folded);
  double total = 0.0;
  detail::static_for<T.ngroups>([&](auto g) {
    if (!folded.live[g]) return;
    constexpr const Group& gr = T.group[g];
    if (fields && gr.field_damping[0] > 0) damping_column(a, gr.field_damping[0], kColDampA);
    if (fields && gr.field_damping[1] > 0) damping_column(a, gr.field_damping[1], kColDampB);
    const double e = detail::run_group_at<T, g, false>(a, folded, order, fields);
    a.contrb[gr.cls - 1] += e;
    total += e;
  });
  return total;
}

// Evaluates the table T as one block of a kernel whose driver has prepared the batch
// (projections in X1R and X2R, powers and taper in the work columns, block_args): each pair's
// untapered energy Σ K P R⁻ⁿ over the live terms goes to the block's energy column, GRAD
// receives the tapered first derivatives (order ≥ 1) and SEC the untapered second derivatives
// (order ≥ 2). V0, CONTRB and FIELD are not touched. Tables of blocks have no field terms.
template <const KernelTable& T>
void evaluate_block(const KernelArgs& a) {
  if (a.n < 1) return;
  const int order = a.order < 0 ? 0 : (a.order > 2 ? 2 : a.order);
  static Folded folded;
  fold(T, a, folded);
  detail::static_for<T.ngroups>([&](auto g) {
    static_assert(T.group[g].field_damping[0] == 0 && T.group[g].field_damping[1] == 0,
                  "a kernel block has no field terms");
    if (folded.live[g]) detail::run_group_at<T, g, true>(a, folded, order, false);
  });
}

}  // namespace kalmort::term_engine
