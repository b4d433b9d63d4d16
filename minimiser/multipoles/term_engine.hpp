// minimiser/multipoles/term_engine.hpp — the one evaluator behind every multipole interaction
// kernel: a kernel is a table of terms, and the engine turns the table into energies, first and
// second derivatives in the 16 pair variables and induction field terms for a batch of pairs.
//
// TERMS. A term is K · P · R⁻ⁿ, where
//   K  = a signed number × (one component of site A's multipole set) × (one of site B's), either
//        component may be absent;
//   P  = a polynomial in the normalised projections ax..bz and the cosines cxx..czz (and, for a
//        site's dipole, in that dipole along e and along the other site's axes), written as the
//        physics writes it (term_polynomial.hpp) and expanded to monomials by code;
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
// one site's potential (K without the partner's charge) times S, without the S' term (a dipole
// at the other site meets the potential in an energy S·μ·∇φ), times the damping factor f:
// block 1 (potential of A at B) in slots 1..4, block 2 (potential of B at A) in slots 1, 5..7.
// A dipole variable counts as a projection (along e) or a cosine (along an axis); its entries go
// to the pair variables it is formed from, times the dipole components (chain rule).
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
//
// A KERNEL IN BLOCKS. A kernel whose driver prepares the batch itself and hands it to several
// routines, each with its own table (the quadrupole–quadrupole blocks), calls evaluate_block in
// each routine on the one batch the driver prepared: the untapered energies go to a scratch
// column of the driver, which books the tapered energies.
//
// EVALUATION. Two pairs at a time, one per lane of a vector of two doubles. Each sum (the value
// and each first and second derivative, the value and first derivatives split by projection
// degree d) is formed whole from its monomials, so that the derivative rule needs one sum per
// entry and the R factors per degree. A group whose every term is a share of one site's
// potential is summed once, with the field coefficients; its energy is the partner's charge
// times that sum.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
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
inline constexpr int kMaxDegree = 8;        // projection factors of one monomial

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

using Powers = std::array<std::uint8_t, kPolyVariables>;

// The pair variables a polynomial variable stands for, each with the dipole component that
// multiplies it (0..2 A's along its axes x, y, z, 3..5 B's; −1 none): a pair variable stands for
// itself, mua_e for a_i with μA_i, mua_b(j) for c_ij with μA_i, mub_e for b_j with μB_j, mub_a(i)
// for c_ij with μB_j.
struct Expansion {
  int count = 0;
  std::array<int, 3> base{};
  std::array<int, 3> dipole{};
};
constexpr Expansion expansion(int v) {
  Expansion x;
  if (v < kVariables) {
    x.count = 1;
    x.base[0] = v;
    x.dipole[0] = -1;
    return x;
  }
  x.count = 3;
  for (int m = 0; m < 3; ++m) {
    const auto mm = static_cast<std::size_t>(m);
    if (v == kDipoleA) {
      x.base[mm] = m;
      x.dipole[mm] = m;
    } else if (v < kDipoleB) {  // mua_b(j): c_mj
      x.base[mm] = 6 + 3 * m + (v - kDipoleA - 1);
      x.dipole[mm] = m;
    } else if (v == kDipoleB) {
      x.base[mm] = 3 + m;
      x.dipole[mm] = 3 + m;
    } else {  // mub_a(i): c_im
      x.base[mm] = 6 + 3 * (v - kDipoleB - 1) + m;
      x.dipole[mm] = 3 + m;
    }
  }
  return x;
}

// A group: the terms of one class and one base power, evaluated in one pass.
struct Group {
  int cls = 0;
  int n = 0;
  int first = 0;                 // its monomials are first .. first + count − 1 of the table
  int count = 0;
  std::array<int, 2> field_damping{};        // damping order of block 1, block 2; 0 = no field
  std::array<bool, kPolyVariables> uses{};   // variables that occur
  std::array<std::array<bool, kPolyVariables>, kPolyVariables> pairs{};  // (k ≤ k'), ∂²/∂k∂k' ≠ 0
  // The projection degrees d that occur, each with its slot of the per-degree sums.
  int ndegrees = 0;
  std::array<int, kMaxDegree + 1> degree{};
  std::array<int, kMaxDegree + 1> degree_slot{};
  // Every term is a share of A's potential at B (B's at A): the energy is B's (A's) charge
  // times the field polynomial.
  bool all_field_a = false;
  bool all_field_b = false;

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
      for (int k = 0; k < kPolyVariables; ++k) {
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
        for (int k = 0; k < kPolyVariables; ++k) {
          if (en.e[static_cast<std::size_t>(k)] == 0) continue;
          if (is_projection_a(k) && tt.min_la < 1) throw "a term in A's projections needs LA >= 1";
          if (is_projection_b(k) && tt.min_lb < 1) throw "a term in B's projections needs LB >= 1";
        }
      }
    }
    // A site's dipole exists from its level 1 on.
    for (int i = 0; i < nentries; ++i) {
      const Entry& en = entry[static_cast<std::size_t>(i)];
      const Term& tt = term[static_cast<std::size_t>(en.term)];
      for (int k = kVariables; k < kPolyVariables; ++k) {
        if (en.e[static_cast<std::size_t>(k)] == 0) continue;
        if (is_dipole_a(k) && tt.min_la < 1) throw "a term in A's dipole needs LA >= 1";
        if (is_dipole_b(k) && tt.min_lb < 1) throw "a term in B's dipole needs LB >= 1";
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
        for (int k = 0; k < kPolyVariables; ++k) {
          const int ek = en.e[static_cast<std::size_t>(k)];
          if (ek == 0) continue;
          gr.uses[static_cast<std::size_t>(k)] = true;
          for (int k2 = k; k2 < kPolyVariables; ++k2) {
            const int e2 = en.e[static_cast<std::size_t>(k2)];
            if ((k2 == k && ek >= 2) || (k2 != k && e2 > 0))
              gr.pairs[static_cast<std::size_t>(k)][static_cast<std::size_t>(k2)] = true;
          }
        }
      }
      gr.count = nmonos - gr.first;
      // The derivatives of a dipole variable go to the pair variables it is formed from, so a
      // group holds none of those variables itself (each derivative entry has one source).
      for (int k = kVariables; k < kPolyVariables; ++k) {
        if (!gr.uses[static_cast<std::size_t>(k)]) continue;
        for (int j = 0; j < expansion(k).count; ++j)
          if (gr.uses[static_cast<std::size_t>(expansion(k).base[static_cast<std::size_t>(j)])])
            throw "a group with a dipole variable and a pair variable it is formed from";
      }
      gr.degree_slot.fill(-1);
      for (int m = gr.first; m < nmonos; ++m) {
        const int d = Monomial{1.0, mono[static_cast<std::size_t>(m)]}.projection_degree();
        if (d > kMaxDegree) throw "a monomial with more projections than kMaxDegree";
        if (gr.degree_slot[static_cast<std::size_t>(d)] < 0) {
          gr.degree_slot[static_cast<std::size_t>(d)] = gr.ndegrees;
          gr.degree[static_cast<std::size_t>(gr.ndegrees++)] = d;
        }
      }
      gr.all_field_a = gr.all_field_b = true;
      for (int t = 0; t < nterms; ++t) {
        if (group_of[static_cast<std::size_t>(t)] != g) continue;
        gr.all_field_a = gr.all_field_a && (term[static_cast<std::size_t>(t)].field & kFieldA);
        gr.all_field_b = gr.all_field_b && (term[static_cast<std::size_t>(t)].field & kFieldB);
      }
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
  const Polarisabilities* polarisabilities = nullptr;  // induction damping (none: undamped)
  double lattice_unit = 0.0;                           // Å: the damping's distances in bohr
  const CutoffRadii* cutoffs = nullptr;                // the taper switch (none: untapered)
  const MoleculePairTranslations* molecule_pairs = nullptr;  // the taper window (with the switch)
  const AtomRecords<kMaxAtoms>* atom_records = nullptr;  // the sites' molecules (with the damping)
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
  // The scratch columns: column k at work + (k − 1) · work_ld. A kernel call (contract_args)
  // leaves it null and the evaluator works in columns of its own; a kernel block works in the
  // view its driver hands it.
  double* work = nullptr;
  int work_ld = kBatch;
  // A block of a kernel (evaluate_block) adds each pair's untapered energy here.
  double* block_energy = nullptr;
};

// The contract arguments of a kernel, checked against n in the test build.
KernelArgs contract_args(const KernelPairs& pairs, const KernelSites& sites,
                         const KernelOutputs& out, int order);

// Scratch columns a kernel call uses: R^−k in column k (k = 1..9), the energies of a kernel's
// blocks in 10, the taper S, S', S'' in 11, 12, 14, the damping factors of field blocks 1 and 2
// in 15 and 16.
inline constexpr int kColS = 11, kColS1 = 12, kColS2 = 14, kColDampA = 15, kColDampB = 16;
inline constexpr int kScratchColumns = 16;
inline double* scratch(const KernelArgs& a, int column) {
  return a.work + static_cast<long>(column - 1) * a.work_ld;
}

// The scratch columns of one kernel call, kBatch pairs long. Every kernel call has its own (on
// the stack of the thread that makes it), so that batches may be evaluated on several threads
// at once. Nothing in it is read before the call has written it, so it is left uninitialised.
struct KernelScratch {
  alignas(64) double column[kScratchColumns * kBatch];
  FView<double, 2> view() { return FView<double, 2>(column, {kBatch, kScratchColumns}); }
};

// ARGS with the scratch columns of SCRATCH when it has none of its own.
inline KernelArgs with_scratch(const KernelArgs& args, KernelScratch& scratch) {
  KernelArgs a = args;
  if (a.work == nullptr) {
    a.work = scratch.column;
    a.work_ld = kBatch;
  }
  return a;
}

// Projections into X1R (FILL_A) and X2R (FILL_B), zero otherwise; powers of 1/R; the taper.
void prepare_batch(const KernelArgs& a, bool fill_a, bool fill_b);

// Per-batch coefficients of a table: for every monomial the folded K·c of the live terms, and of
// the field terms of blocks 1 and 2; LIVE(g) tells whether group g has a live term. Each
// evaluation folds into one of its own on its stack; fold writes every entry the table's
// monomials reach, so the rest is left uninitialised.
struct Folded {
  std::array<double, kMaxMonomials> energy;
  std::array<double, kMaxMonomials> field_a;
  std::array<double, kMaxMonomials> field_b;
  std::array<bool, kMaxGroups> live;
};
void fold(const KernelTable& t, const KernelArgs& a, Folded& out);

// Damping factors of the pairs for one field block into its scratch column: 1 without induction
// damping or for an order NORD below 1, else the Tang–Toennies factor of order NORD at the pair
// distance in bohr.
void damping_column(const KernelArgs& a, int nord, int column);

// The pair loops of the kernels are one straight function each, every helper inlined into it.
// The test build, with its sanitizers, leaves the inlining to the compiler: flattened loops take
// minutes to compile there.
#ifdef FARRAY_BOUNDS_CHECK
#define KALMORT_KERNEL_INLINE inline
#define KALMORT_KERNEL_FLATTEN
#else
#define KALMORT_KERNEL_INLINE [[gnu::always_inline]] inline
#define KALMORT_KERNEL_FLATTEN [[gnu::flatten]]
#endif

namespace detail {

template <typename F, int... I>
KALMORT_KERNEL_INLINE constexpr void static_for(std::integer_sequence<int, I...>, F&& f) {
  (f(std::integral_constant<int, I>{}), ...);
}
template <int N, typename F>
KALMORT_KERNEL_INLINE constexpr void static_for(F&& f) {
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
  std::array<int, kPolyVariables> v{};
};
template <const KernelTable& T, int M>
inline constexpr VariableList variables_of = [] {
  VariableList l;
  for (int k = 0; k < kPolyVariables; ++k)
    if (T.mono[M][static_cast<std::size_t>(k)] > 0) l.v[static_cast<std::size_t>(l.count++)] = k;
  return l;
}();

// Pairs are evaluated two at a time in the lanes of a vector of two doubles (plain SSE2 code on
// any x86-64 machine); a batch with an odd count ends with one pair alone.
using Lanes = double __attribute__((vector_size(16)));
inline constexpr int kLanes = 2;

template <typename V>
KALMORT_KERNEL_INLINE V splat(double x) {
  return V{} + x;
}

// Product of the variables of monomial M (differentiated by K1, K2), without its factor:
// unrolled at compile time over the monomial's own variables.
template <const KernelTable& T, int M, int K1, int K2, typename V>
KALMORT_KERNEL_INLINE V product(const V* v) {
  static constexpr Lowered lw = lower(T.mono[M], K1, K2);
  static constexpr VariableList vl = variables_of<T, M>;
  static constexpr int factors = [] {
    int f = 0;
    for (int i = 0; i < vl.count; ++i) f += lw.e[static_cast<std::size_t>(vl.v[static_cast<std::size_t>(i)])];
    return f;
  }();
  if constexpr (factors == 0) {
    return splat<V>(1.0);
  } else {
    V r{};
    bool first = true;
    static_for<vl.count>([&](auto i) {
      constexpr int k = vl.v[i];
      static_for<lw.e[k]>([&](auto) {
        if (first) {
          r = v[k];
          first = false;
        } else {
          r *= v[k];
        }
      });
    });
    return r;
  }
}

template <const KernelTable& T, int M, int K1, int K2>
inline constexpr int factor_of = lower(T.mono[M], K1, K2).factor;

template <const KernelTable& T, int M>
inline constexpr int degree_of = Monomial{1.0, T.mono[M]}.projection_degree();

// The monomials of group G that enter one sum, with the number that the differentiation brings
// down: the value of the monomials of degree slot D (K1 = K2 = −1), their first derivative by
// K1 (K2 = −1), or, over all degrees (D = −1), the second derivative by K1 and K2.
template <int N>
struct Contributions {
  int count = 0;
  std::array<int, N> mono{};
  std::array<int, N> factor{};
};
template <const KernelTable& T, int G, int D, int K1, int K2>
inline constexpr auto contributions = [] {
  const Group& gr = T.group[G];
  Contributions<(T.group[G].count > 0 ? T.group[G].count : 1)> c;
  for (int m = gr.first; m < gr.first + gr.count; ++m) {
    const Powers& e = T.mono[static_cast<std::size_t>(m)];
    const int d = Monomial{1.0, e}.projection_degree();
    if (D >= 0 && gr.degree_slot[static_cast<std::size_t>(d)] != D) continue;
    const Lowered lw = lower(e, K1, K2);
    if (lw.factor == 0) continue;
    c.mono[static_cast<std::size_t>(c.count)] = m;
    c.factor[static_cast<std::size_t>(c.count++)] = lw.factor;
  }
  return c;
}();

// Σ c_m · factor · (monomial m lowered by K1, K2) over those contributions, C the coefficients of
// the group's monomials in order. Each sum is formed whole, term after term, so that it stays in
// a register; the products of the variables are shared between the sums by the compiler.
template <const KernelTable& T, int G, int D, int K1, int K2, typename V>
KALMORT_KERNEL_INLINE V sum_of(const V* c, const V* v) {
  static constexpr auto l = contributions<T, G, D, K1, K2>;
  static_assert(l.count > 0, "an empty sum is never formed");
  constexpr int first = T.group[G].first;
  V r{};
  static_for<l.count>([&](auto i) {
    constexpr int m = l.mono[i];
    constexpr int f = l.factor[i];
    V t;
    if constexpr (f == 1)
      t = c[m - first] * product<T, m, K1, K2>(v);
    else
      t = (double(f) * c[m - first]) * product<T, m, K1, K2>(v);
    if constexpr (i == 0)
      r = t;
    else
      r += t;
  });
  return r;
}

// What group G evaluates, as lists for the unrolled loops: the variables that occur; the
// (degree slot, variable) pairs with a first-derivative sum; the pairs of variables (k ≤ k')
// with a second derivative that is added.
struct Layout {
  int nvars = 0;
  std::array<int, kPolyVariables> var{};
  std::array<std::array<bool, kPolyVariables>, kMaxDegree + 1> first{};
  int nfirst = 0;
  std::array<std::array<int, 2>, (kMaxDegree + 1) * kPolyVariables> first_sum{};
  int npairs = 0;
  std::array<std::array<int, 2>, kPolyVariables * kPolyVariables> pair{};
};
template <const KernelTable& T, int G>
inline constexpr Layout layout = [] {
  const Group& gr = T.group[G];
  Layout l;
  for (int k = 0; k < kPolyVariables; ++k)
    if (gr.uses[static_cast<std::size_t>(k)]) l.var[static_cast<std::size_t>(l.nvars++)] = k;
  for (int m = gr.first; m < gr.first + gr.count; ++m) {
    const Powers& e = T.mono[static_cast<std::size_t>(m)];
    const int slot = gr.degree_slot[static_cast<std::size_t>(Monomial{1.0, e}.projection_degree())];
    for (int k = 0; k < kPolyVariables; ++k)
      if (e[static_cast<std::size_t>(k)] > 0)
        l.first[static_cast<std::size_t>(slot)][static_cast<std::size_t>(k)] = true;
  }
  for (int d = 0; d < gr.ndegrees; ++d)
    for (int k = 0; k < kPolyVariables; ++k)
      if (l.first[static_cast<std::size_t>(d)][static_cast<std::size_t>(k)])
        l.first_sum[static_cast<std::size_t>(l.nfirst++)] = {d, k};
  for (int k = 0; k < kPolyVariables; ++k)
    for (int k2 = k; k2 < kPolyVariables; ++k2)
      if (gr.pairs[static_cast<std::size_t>(k)][static_cast<std::size_t>(k2)] &&
          (T.sec_cosines || (is_projection(k) && is_projection(k2))))
        l.pair[static_cast<std::size_t>(l.npairs++)] = {k, k2};
  return l;
}();

// The sums of one polynomial at the pairs of the lanes, split by the projection degree d of the
// monomials (the degree slots of the group): Σ c m and, from order 1, Σ c ∂m/∂v_k. A sum with
// no monomial is never formed nor read.
template <int Order, typename V, int ND>
struct Sums {
  V p[ND];
  V g[Order >= 1 ? ND : 1][Order >= 1 ? kPolyVariables : 1];
};

template <const KernelTable& T, int G, int Order, typename V, int ND>
KALMORT_KERNEL_INLINE void form_sums(Sums<Order, V, ND>& s, const V* c, const V* v) {
  static_for<T.group[G].ndegrees>([&](auto d) { s.p[d] = sum_of<T, G, d, -1, -1>(c, v); });
  if constexpr (Order >= 1) {
    static constexpr const Layout& l = layout<T, G>;
    static_for<l.nfirst>([&](auto i) {
      constexpr int d = l.first_sum[i][0], k = l.first_sum[i][1];
      s.g[d][k] = sum_of<T, G, d, k, -1>(c, v);
    });
  }
}

// Σ over the degree slots d of the group of X(slot, d), the slots with a sum only.
template <const KernelTable& T, int G, int K, typename V, typename F>
KALMORT_KERNEL_INLINE V over_degrees(F&& x) {
  constexpr const Group& gr = T.group[G];
  V r{};
  bool first = true;
  static_for<gr.ndegrees>([&](auto i) {
    if constexpr (K < 0 || layout<T, G>.first[i][K < 0 ? 0 : K]) {
      if (first) {
        r = x(i, gr.degree[i]);
        first = false;
      } else {
        r += x(i, gr.degree[i]);
      }
    }
  });
  return r;
}

// First-derivative rule of the summed polynomial S of group G into the slots of OUT (one pair's
// GRAD or FIELD block per lane), every entry times W; only the slots of the group's variables.
// An entry of a dipole variable goes to each pair variable it stands for, times the dipole
// component (MU: A's along x, y, z, then B's).
template <int K, int J, typename V>
KALMORT_KERNEL_INLINE V expanded(V x, const V* mu) {
  constexpr int m = expansion(K).dipole[J];
  if constexpr (m < 0)
    return x;
  else
    return x * mu[m];
}
template <int K, int J>
inline constexpr int expanded_slot = pair_variable(expansion(K).base[J]) - 1;

template <const KernelTable& T, int G, int Order, typename V, int ND, typename Put>
KALMORT_KERNEL_INLINE void add_gradient(Put&& put, const Sums<Order, V, ND>& s, V w, V taper,
                                        V taper1, const V* rp, const V* mu) {
  constexpr const Group& gr = T.group[G];
  constexpr int n = gr.n;
  const V p = over_degrees<T, G, -1, V>([&](auto i, int) { return s.p[i]; });
  const V pd = over_degrees<T, G, -1, V>([&](auto i, int d) { return double(n + d) * s.p[i]; });
  put(std::integral_constant<int, 0>{}, w * (-(taper * pd) * rp[n + 2] + p * taper1 * rp[n + 1]));
  const V wt = w * taper;
  static constexpr const Layout& l = layout<T, G>;
  static_for<l.nvars>([&](auto i) {
    constexpr int k = l.var[i];
    constexpr int power = is_projection(k) ? n + 1 : n;
    const V g = over_degrees<T, G, k, V>([&](auto d, int) { return s.g[d][k]; });
    const V x = wt * rp[power] * g;
    static_for<expansion(k).count>([&](auto j) {
      put(std::integral_constant<int, expanded_slot<k, j>>{}, expanded<k, j>(x, mu));
    });
  });
}

// Second derivatives of the untapered energy of group G, times W; C and V the coefficients and
// variables, for the second derivatives among the variables.
template <const KernelTable& T, int G, typename V, int ND, typename Put>
KALMORT_KERNEL_INLINE void add_second(Put&& put, const Sums<2, V, ND>& s, V w, const V* rp,
                                      const V* c, const V* v, const V* mu) {
  constexpr const Group& gr = T.group[G];
  constexpr int n = gr.n;
  const V rr = over_degrees<T, G, -1, V>(
      [&](auto i, int d) { return double((n + d) * (n + d + 1)) * s.p[i]; });
  put(std::integral_constant<int, 0>{}, w * rr * rp[n + 4]);
  static constexpr const Layout& l = layout<T, G>;
  static_for<l.nvars>([&](auto i) {
    constexpr int k = l.var[i];
    if constexpr (T.sec_cosines || is_projection(k)) {
      constexpr int power = is_projection(k) ? n + 3 : n + 2;
      const V g = over_degrees<T, G, k, V>([&](auto i2, int d) { return double(n + d) * s.g[i2][k]; });
      const V x = -(w * g * rp[power]);
      static_for<expansion(k).count>([&](auto j) {
        put(std::integral_constant<int, sec_index(1, expanded_slot<k, j> + 1) - 1>{},
            expanded<k, j>(x, mu));
      });
    }
  });
  static_for<l.npairs>([&](auto i) {
    constexpr int k = l.pair[i][0], k2 = l.pair[i][1];
    constexpr int power2 = n + 2 - (is_cosine(k) ? 1 : 0) - (is_cosine(k2) ? 1 : 0);
    const V h = w * sum_of<T, G, -1, k, k2>(c, v) * rp[power2];
    // For a dipole variable with itself each pair of its pair variables once.
    static_for<expansion(k).count>([&](auto j) {
      static_for<expansion(k2).count>([&](auto j2) {
        if constexpr (k != k2 || j2 >= j)
          put(std::integral_constant<int, sec_index(expanded_slot<k, j> + 1,
                                                    expanded_slot<k2, j2> + 1) - 1>{},
              expanded<k2, j2>(expanded<k, j>(h, mu), mu));
      });
    });
  });
}

// Lane i of a vector, pair l0 + i; a lane past the last pair repeats the last pair.
template <typename V>
KALMORT_KERNEL_INLINE V gather(const double* base, long stride, int l0, int valid) {
  if constexpr (sizeof(V) == sizeof(double)) {
    (void)valid;
    return base[stride * l0];
  } else {
    V r;
    for (int i = 0; i < kLanes; ++i) r[i] = base[stride * (l0 + (i < valid ? i : valid - 1))];
    return r;
  }
}
template <typename V>
KALMORT_KERNEL_INLINE void scatter_add(double* base, long stride, int l0, int valid, V x) {
  if constexpr (sizeof(V) == sizeof(double)) {
    (void)valid;
    base[stride * l0] += x;
  } else {
    for (int i = 0; i < kLanes; ++i)
      if (i < valid) base[stride * (l0 + i)] += x[i];
  }
}
template <typename V>
KALMORT_KERNEL_INLINE double lane_sum(V x, int valid) {
  if constexpr (sizeof(V) == sizeof(double)) {
    (void)valid;
    return x;
  } else {
    double t = 0.0;
    for (int i = 0; i < kLanes; ++i)
      if (i < valid) t += x[i];
    return t;
  }
}

// The entries of one output block (GRAD, FIELD or SEC) that group G writes, in the block's
// order: entry 1 and those of the variables that occur (GRAD); entry (1,1), the (1,k) of the
// variables and the (k,k') of their pairs (SEC).
template <const KernelTable& T, int G, int N>
inline constexpr std::array<bool, N> gradient_entries = [] {
  std::array<bool, N> m{};
  m[0] = true;
  for (int k = 0; k < kPolyVariables; ++k) {
    if (!T.group[G].uses[static_cast<std::size_t>(k)]) continue;
    for (int j = 0; j < expansion(k).count; ++j) {
      const int u = pair_variable(expansion(k).base[static_cast<std::size_t>(j)]);
      if (u <= N) m[static_cast<std::size_t>(u - 1)] = true;
    }
  }
  return m;
}();
template <const KernelTable& T, int G>
inline constexpr std::array<bool, kSecPacked> second_entries = [] {
  std::array<bool, kSecPacked> m{};
  const Group& gr = T.group[G];
  m[0] = true;
  for (int k = 0; k < kPolyVariables; ++k) {
    if (!gr.uses[static_cast<std::size_t>(k)] || !(T.sec_cosines || is_projection(k))) continue;
    const Expansion x = expansion(k);
    for (int j = 0; j < x.count; ++j) {
      const int u = pair_variable(x.base[static_cast<std::size_t>(j)]);
      m[static_cast<std::size_t>(sec_index(1, u) - 1)] = true;
      for (int k2 = 0; k2 < kPolyVariables; ++k2) {
        if (!gr.pairs[static_cast<std::size_t>(k)][static_cast<std::size_t>(k2)] ||
            !(T.sec_cosines || is_projection(k2)))
          continue;
        const Expansion x2 = expansion(k2);
        for (int j2 = 0; j2 < x2.count; ++j2)
          m[static_cast<std::size_t>(sec_index(u, pair_variable(x2.base[static_cast<std::size_t>(j2)])) - 1)] = true;
      }
    }
  }
  return m;
}();

// The written entries of a block as runs of one or two adjacent entries.
template <std::size_t N>
struct Runs {
  int count = 0;
  std::array<int, N> start{};
  std::array<int, N> length{};
};
template <std::size_t N>
constexpr Runs<N> runs_of(const std::array<bool, N>& m) {
  Runs<N> r;
  for (std::size_t k = 0; k < N; ++k) {
    if (!m[k]) continue;
    const bool pair = k + 1 < N && m[k + 1];
    r.start[static_cast<std::size_t>(r.count)] = static_cast<int>(k);
    r.length[static_cast<std::size_t>(r.count++)] = pair ? 2 : 1;
    if (pair) ++k;
  }
  return r;
}

// Adds the collected entries X of the lanes' pairs to the pair-major block at BASE (pair l0's
// block; STRIDE values per pair). Two adjacent entries of the two pairs go as one 2 × 2 exchange
// of lanes and two paired additions.
template <typename V, const auto& Mask>
KALMORT_KERNEL_INLINE void add_entries(double* base, long stride, int valid, const V* x) {
  static constexpr auto r = runs_of(Mask);
  static_for<r.count>([&](auto i) {
    constexpr int s = r.start[i];
    if constexpr (sizeof(V) == 2 * sizeof(double) && r.length[i] == 2) {
      if (valid == 2) {
        const V lo = __builtin_shufflevector(x[s], x[s + 1], 0, 2);
        const V hi = __builtin_shufflevector(x[s], x[s + 1], 1, 3);
        V a0, a1;
        std::memcpy(&a0, base + s, sizeof(V));
        std::memcpy(&a1, base + stride + s, sizeof(V));
        a0 += lo;
        a1 += hi;
        std::memcpy(base + s, &a0, sizeof(V));
        std::memcpy(base + stride + s, &a1, sizeof(V));
        return;
      }
    }
    scatter_add(base + s, stride, 0, valid, x[s]);
    if constexpr (r.length[i] == 2) scatter_add(base + s + 1, stride, 0, valid, x[s + 1]);
  });
}

// The pair variables group G reads: those that occur and those its dipole variables are formed
// from; whether it has dipole variables.
template <const KernelTable& T, int G>
inline constexpr std::array<bool, kVariables> gathered = [] {
  std::array<bool, kVariables> r{};
  for (int k = 0; k < kPolyVariables; ++k) {
    if (!T.group[G].uses[static_cast<std::size_t>(k)]) continue;
    for (int j = 0; j < expansion(k).count; ++j)
      r[static_cast<std::size_t>(expansion(k).base[static_cast<std::size_t>(j)])] = true;
  }
  return r;
}();
template <const KernelTable& T, int G>
inline constexpr bool dipoles = [] {
  for (int k = kVariables; k < kPolyVariables; ++k)
    if (T.group[G].uses[static_cast<std::size_t>(k)]) return true;
  return false;
}();

// The pairs l0 .. l0 + VALID − 1 of group G, one per lane; returns their tapered energy.
// A block of a kernel (BLOCK) adds each pair's untapered energy to the block's energy column
// instead of V0. A group that is all one site's potential is summed once with the field
// coefficients, its energy being the partner's charge times that sum.
template <const KernelTable& T, int G, int Order, bool Fields, bool Block, typename V>
KALMORT_KERNEL_FLATTEN double run_lanes(const KernelArgs& a, const V* cm, const V* cfa,
                                        const V* cfb, int l0, int valid) {
  constexpr const Group& gr = T.group[G];
  constexpr int nd = gr.ndegrees > 0 ? gr.ndegrees : 1;
  constexpr bool main_a = gr.all_field_a;
  constexpr bool main_b = !main_a && gr.all_field_b;
  constexpr bool field_a = Fields && gr.field_damping[0] > 0 && !main_a;
  constexpr bool field_b = Fields && gr.field_damping[1] > 0 && !main_b;
  // The pair variables that occur or that a dipole variable is formed from, then the dipole
  // variables.
  V v[kPolyVariables];
  static_for<kVariables>([&](auto k) {
    if constexpr (gathered<T, G>[k]) {
      if constexpr (is_projection_a(k)) v[k] = gather<V>(a.x1r + k, 3, l0, valid);
      else if constexpr (is_projection_b(k)) v[k] = gather<V>(a.x2r + (k - 3), 3, l0, valid);
      else {  // c_ij, row by row here, stored with i fastest
        constexpr int i = (k - 6) / 3, j = (k - 6) % 3;
        v[k] = gather<V>(a.xxx + i + 3 * j, 9, l0, valid);
      }
    } else {
      v[k] = V{};
    }
  });
  V mu[6];
  if constexpr (dipoles<T, G>) {
    // The dipoles along the local axes x, y, z (Q11c, Q11s, Q10); only the axial one for a
    // linear molecule.
    mu[0] = splat<V>(a.lina ? 0.0 : a.qa[2]);
    mu[1] = splat<V>(a.lina ? 0.0 : a.qa[3]);
    mu[2] = splat<V>(a.qa[1]);
    mu[3] = splat<V>(a.linb ? 0.0 : a.qb[2]);
    mu[4] = splat<V>(a.linb ? 0.0 : a.qb[3]);
    mu[5] = splat<V>(a.qb[1]);
    static_for<kPolyVariables - kVariables>([&](auto i) {
      constexpr int k = kVariables + i;
      if constexpr (gr.uses[k]) {
        constexpr Expansion x = expansion(k);
        v[k] = mu[x.dipole[0]] * v[x.base[0]] + mu[x.dipole[1]] * v[x.base[1]] +
               mu[x.dipole[2]] * v[x.base[2]];
      }
    });
  }
  V rp[10];
  rp[0] = splat<V>(1.0);
  for (int k = 1; k <= 9; ++k) rp[k] = gather<V>(a.work + (k - 1) * static_cast<long>(a.work_ld), 1, l0, valid);
  const V taper = gather<V>(scratch(a, kColS), 1, l0, valid);
  const V taper1 = gather<V>(scratch(a, kColS1), 1, l0, valid);
  // The weight of the energy in the main sums.
  const V we = splat<V>(main_a ? a.qb[0] : (main_b ? a.qa[0] : 1.0));
  Sums<Order, V, nd> sm;
  Sums<1, V, nd> sa, sb;
  form_sums<T, G, Order>(sm, cm, v);
  if constexpr (field_a) form_sums<T, G, 1>(sa, cfa, v);
  if constexpr (field_b) form_sums<T, G, 1>(sb, cfb, v);
  const V p = over_degrees<T, G, -1, V>([&](auto i, int) { return sm.p[i]; });
  double total = 0.0;
  if constexpr (Block) {
    scatter_add(a.block_energy, 1, l0, valid, V(we * p * rp[gr.n]));
  } else {
    const V e = we * taper * p * rp[gr.n];
    scatter_add(a.v0, 1, l0, valid, e);
    total = lane_sum(e, valid);
  }
  if constexpr (Order >= 1) {
    V out[kPairVariables];
    add_gradient<T, G, Order>([&](auto slot, V x) { out[slot] = x; }, sm, we, taper, taper1, rp,
                              mu);
    add_entries<V, gradient_entries<T, G, kPairVariables>>(a.grad + kPairVariables * l0,
                                                           kPairVariables, valid, out);
    // The field blocks, damped: block 1 from A's potential (its own sums, or the main ones when
    // A's potential is the whole group), block 2 from B's. A dipole at the other site meets the
    // potential φ in an energy S·(μ·∇φ), so the field it is polarised by is S ∇φ: the taper
    // scales the field and its slope S' has no part in it.
    auto add_field = [&](auto block, const Sums<1, V, nd>& own, double* out_block, int damp_column) {
      constexpr int b = decltype(block)::value;
      if constexpr (Fields && gr.field_damping[b] > 0) {
        const V damp = gather<V>(scratch(a, damp_column), 1, l0, valid);
        V f[kPairVariables];
        auto put = [&](auto slot, V x) { f[slot] = x; };
        const V no_slope{};
        if constexpr (b == 0 ? main_a : main_b)
          add_gradient<T, G, Order>(put, sm, damp, taper, no_slope, rp, mu);
        else
          add_gradient<T, G, 1>(put, own, damp, taper, no_slope, rp, mu);
        add_entries<V, gradient_entries<T, G, 7>>(out_block + 7 * l0, 7, valid, f);
      }
    };
    add_field(std::integral_constant<int, 0>{}, sa, a.field1, kColDampA);
    add_field(std::integral_constant<int, 1>{}, sb, a.field2, kColDampB);
  }
  if constexpr (Order >= 2) {
    V out[kSecPacked];
    add_second<T, G>([&](auto slot, V x) { out[slot] = x; }, sm, we, rp, cm, v, mu);
    add_entries<V, second_entries<T, G>>(a.sec + kSecPacked * l0, kSecPacked, valid, out);
  }
  return total;
}

// One pass of group G over the pairs, two pairs at a time; returns the tapered energy of the
// group. The coefficients of the batch are first set out once in both lanes.
template <const KernelTable& T, int G, int Order, bool Fields, bool Block>
double run_group(const KernelArgs& a, const Folded& f) {
  constexpr const Group& gr = T.group[G];
  constexpr int count = gr.count > 0 ? gr.count : 1;
  // The same main sums at every order, so that the energy does not depend on the order.
  const double* main = gr.all_field_a ? f.field_a.data()
                                      : (gr.all_field_b ? f.field_b.data() : f.energy.data());
  Lanes cm[count], ca[count], cb[count];
  for (int i = 0; i < gr.count; ++i) {
    cm[i] = splat<Lanes>(main[gr.first + i]);
    ca[i] = splat<Lanes>(f.field_a[static_cast<std::size_t>(gr.first + i)]);
    cb[i] = splat<Lanes>(f.field_b[static_cast<std::size_t>(gr.first + i)]);
  }
  double total = 0.0;
  int l = 0;
  for (; l + kLanes <= a.n; l += kLanes)
    total += run_lanes<T, G, Order, Fields, Block, Lanes>(a, cm, ca, cb, l, kLanes);
  if (l < a.n) total += run_lanes<T, G, Order, Fields, Block, Lanes>(a, cm, ca, cb, l, a.n - l);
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
// touched. DAMPED false leaves the fields undamped whatever the induction damping (a kernel
// whose fields the damped-field kernel corrects). A derivative order below 0 acts as 0, above 2
// as 2.
template <const KernelTable& T>
double evaluate(const KernelArgs& args, bool fields, bool damped = true) {
  if (args.n < 1) return 0.0;
  KernelScratch columns;
  const KernelArgs a = with_scratch(args, columns);
  const int order = a.order < 0 ? 0 : (a.order > 2 ? 2 : a.order);
  fields = fields && order >= 1;
  prepare_batch(a, T.projections_always || a.la >= 1, T.projections_always || a.lb >= 1);
  Folded folded;
  fold(T, a, folded);
  double total = 0.0;
  detail::static_for<T.ngroups>([&](auto g) {
    if (!folded.live[g]) return;
    constexpr const Group& gr = T.group[g];
    if (fields && gr.field_damping[0] > 0) damping_column(a, damped ? gr.field_damping[0] : 0, kColDampA);
    if (fields && gr.field_damping[1] > 0) damping_column(a, damped ? gr.field_damping[1] : 0, kColDampB);
    const double e = detail::run_group_at<T, g, false>(a, folded, order, fields);
    a.contrb[gr.cls - 1] += e;
    total += e;
  });
  return total;
}

// Evaluates the table T as one block of a kernel whose driver has prepared the batch
// (projections in X1R and X2R, powers and taper in the work columns, the energy column in
// BLOCK_ENERGY): each pair's untapered energy Σ K P R⁻ⁿ over the live terms goes to the block's
// energy column, GRAD receives the tapered first derivatives (order ≥ 1) and SEC the untapered
// second derivatives (order ≥ 2). V0, CONTRB and FIELD are not touched. Tables of blocks have no field terms.
template <const KernelTable& T>
void evaluate_block(const KernelArgs& a) {
  if (a.n < 1) return;
  const int order = a.order < 0 ? 0 : (a.order > 2 ? 2 : a.order);
  Folded folded;
  fold(T, a, folded);
  detail::static_for<T.ngroups>([&](auto g) {
    static_assert(T.group[g].field_damping[0] == 0 && T.group[g].field_damping[1] == 0,
                  "a kernel block has no field terms");
    if (folded.live[g]) detail::run_group_at<T, g, true>(a, folded, order, false);
  });
}

}  // namespace kalmort::term_engine
