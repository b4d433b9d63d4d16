// preprocessor/symmetry/character_table.cpp — characters of the factor group by trial:
// families of candidate normalised characters tested against the class multiplication
// relations, then dimensions, ordering and the print-out.
#include "symmetry/character_table.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "structure/screen.hpp"
#include "structure/structure_blocks.hpp"
#include "structure/symmetry_blocks.hpp"
#include "structure/vestromal_run.hpp"

namespace vestromal {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTrialTolerance = 1.0e-8;    // class relations of a trial
constexpr double kComplexTolerance = 1.0e-6;  // imaginary parts, conjugate partners

// What a real trial family does with a class of a given size.
struct SizeRule {
  enum Kind { Keep, Zero, Factor } kind = Keep;
  double factor = 0.0;
};

// The state of one search: trial vector and the table of trial values. The trial keeps the
// values a family leaves in it for the classes a later family does not set.
struct Search {
  FView<double, 2> chr;
  FView<double, 2> chi;
  const ClassAlgebra* algebra = nullptr;
  double tryr[12]{};
  double tryi[12]{};
  double rindsr[6] = {1.0, -1.0, 0.0, 0.0, 0.0, 0.0};
  double rindsi[6]{};

  FView<const double, 1> re() const { return FView<const double, 1>(tryr, {12}); }
  FView<const double, 1> im() const { return FView<const double, 1>(tryi, {12}); }
};

// z_i z_j = Σ_k CLASM(i, j, k) z_k for the pair of classes (i, j) (0-based), within the trial
// tolerance on both the real and the imaginary part.
bool satisfies_pair(const ClassAlgebra& a, int i, int j, const double* zr, const double* zi) {
  double re = zr[i] * zr[j] - zi[i] * zi[j];
  double im = zr[i] * zi[j] + zi[i] * zr[j];
  for (int t = 0; t < a.term_count[i][j]; ++t) {
    const int k = a.term_class[i][j][t];
    re -= a.term_coef[i][j][t] * zr[k];
    im -= a.term_coef[i][j][t] * zi[k];
  }
  return std::abs(re) <= kTrialTolerance && std::abs(im) <= kTrialTolerance;
}

// The relations for every pair of classes; the test ends at the first pair that fails.
bool satisfies_class_relations(VestromalRun& vrun, const ClassAlgebra& a, const double* zr, const double* zi) {
  auto& symmi = vrun.symmi;
  const int n = symmi.nclass;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      if (!satisfies_pair(a, i, j, zr, zi)) return false;
    }
  }
  return true;
}

// The relations of the pairs whose classes all hold values already (bit c-1 of placed for
// class c): a failure here is a failure of every trial that keeps these values.
bool relations_hold_among(VestromalRun& vrun, const ClassAlgebra& a, int placed, const double* zr, const double* zi) {
  auto& symmi = vrun.symmi;
  const int n = symmi.nclass;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      if ((a.needs[i][j] & ~placed) != 0) continue;
      if (!satisfies_pair(a, i, j, zr, zi)) return false;
    }
  }
  return true;
}

void append_representation(VestromalRun& vrun, FView<double, 2> chr, FView<double, 2> chi, const double* zr,
                           const double* zi) {
  auto& symmi = vrun.symmi;
  ++symmi.nrep;
  for (int c = 1; c <= symmi.nclass; ++c) {
    chr(c, symmi.nrep) = zr[c - 1];
    chi(c, symmi.nrep) = zi[c - 1];
  }
}

// CLASM(i, j, k) = size(k)·c / (size(i)·size(j)), c the number of pairs (a in class i, b in
// class j) whose product is the first operator of class k.
void build_class_algebra(VestromalRun& vrun, FView<int, 2> mult, ClassAlgebra& a) {
  auto& symmi = vrun.symmi;
  const int n = symmi.nclass;
  a.clasm.fill(0.0);
  double clasp[kMaxOperators + 1];
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      for (double& c : clasp) c = 0.0;
      for (int p = symmi.class_first(i); p != -1; p = symmi.class_next(p)) {
        for (int q = symmi.class_first(j); q != -1; q = symmi.class_next(q)) {
          clasp[mult(p, q)] += 1.0;
        }
      }
      int& terms = a.term_count[i - 1][j - 1];
      terms = 0;
      a.needs[i - 1][j - 1] = (1 << (i - 1)) | (1 << (j - 1));
      for (int k = 1; k <= n; ++k) {
        const double c = clasp[symmi.class_first(k)];
        if (c == 0.0) continue;
        const double coef = symmi.class_size(k) * c / (symmi.class_size(i) * symmi.class_size(j));
        a.clasm(i, j, k) = coef;
        a.term_class[i - 1][j - 1][terms] = k - 1;
        a.needs[i - 1][j - 1] |= 1 << (k - 1);
        a.term_coef[i - 1][j - 1][terms] = coef;
        ++terms;
      }
    }
  }
}

// A real family with b sign bits: classes in order; a Zero class is 0 and uses no bit, every
// other class uses the next bit (+1 for 0, -1 for 1) times its factor, or keeps its value.
void sign_family(VestromalRun& vrun, Search& s, int bits, SizeRule (*rule)(int size)) {
  auto& symmi = vrun.symmi;
  const int n = symmi.nclass;
  for (long m = 0; m < (1L << bits); ++m) {
    int bit = 0;
    for (int c = 1; c <= n; ++c) {
      const SizeRule r = rule(symmi.class_size(c));
      if (r.kind == SizeRule::Zero) {
        s.tryr[c - 1] = 0.0;
        continue;
      }
      const double sign = ((m >> bit) & 1) ? -1.0 : 1.0;
      ++bit;
      if (r.kind == SizeRule::Factor) s.tryr[c - 1] = sign * r.factor;
    }
    for (int c = 0; c < n; ++c) s.tryi[c] = 0.0;
    tchr(vrun, s.chr, s.chi, *s.algebra, s.re());
  }
}

constexpr double kThird = 1.0 / 3.0;

SizeRule all_free(int) { return {SizeRule::Factor, 1.0}; }
// Cubic groups with a class of eight: ±1/2 on the classes of eight (two-dimensional ones)...
SizeRule cubic_eight_half(int size) {
  switch (size) {
    case 6: return {SizeRule::Zero, 0.0};
    case 1: case 3: return {SizeRule::Factor, 1.0};
    case 8: return {SizeRule::Factor, 0.5};
    default: return {};
  }
}
// ...and 0 on them with ±1/3 on the classes of three and six (three-dimensional ones).
SizeRule cubic_eight_third(int size) {
  switch (size) {
    case 8: return {SizeRule::Zero, 0.0};
    case 1: return {SizeRule::Factor, 1.0};
    case 3: case 6: return {SizeRule::Factor, kThird};
    default: return {};
  }
}
// Cubic groups without a class of eight: the three-dimensional ones.
SizeRule cubic_four_third(int size) {
  switch (size) {
    case 4: return {SizeRule::Zero, 0.0};
    case 1: return {SizeRule::Factor, 1.0};
    case 3: return {SizeRule::Factor, kThird};
    default: return {};
  }
}
// Largest class of three (trigonal and hexagonal groups with two-fold axes or mirrors).
SizeRule largest_three(int size) {
  switch (size) {
    case 3: return {SizeRule::Zero, 0.0};
    case 1: return {SizeRule::Factor, 1.0};
    case 2: return {SizeRule::Factor, 0.5};
    default: return {};
  }
}
// Largest class of two (tetragonal groups with two-fold axes or mirrors).
SizeRule largest_two(int size) {
  if (size == 2) return {SizeRule::Zero, 0.0};
  return {SizeRule::Factor, 1.0};
}

// The cube roots of unity on the classes of four of the cubic groups 23 and m-3 (and their
// negatives in m-3), signs on the classes of one and three.
void cubic_complex_family(VestromalRun& vrun, Search& s) {
  auto& symmi = vrun.symmi;
  const int n = symmi.nclass;
  s.rindsr[2] = std::cos(2.0 * kPi / 3.0);
  s.rindsi[2] = std::sin(2.0 * kPi / 3.0);
  s.rindsr[3] = std::cos(4.0 * kPi / 3.0);
  s.rindsi[3] = std::sin(4.0 * kPi / 3.0);
  if (n == 8) {
    s.rindsr[4] = -s.rindsr[2];
    s.rindsi[4] = s.rindsi[2];
    s.rindsr[5] = -s.rindsr[3];
    s.rindsi[5] = s.rindsi[3];
  }
  std::pair<int, int> sets[2];
  int nsets = 0;
  if (n == 4) {
    sets[nsets++] = {2, 1};
  } else if (n == 8) {
    sets[nsets++] = {4, 1};
    sets[nsets++] = {2, 2};
  }
  const int slots = n / 2;
  const long signs = 1L << slots;
  int lab_store[12];
  FView<int, 1> lab(lab_store, {slots});
  for (int set = 0; set < nsets; ++set) {
    const auto [labels, uses] = sets[set];
    long count = 1;
    for (int g = 0; g < labels; ++g) count *= icomb(slots - g * uses, uses);
    for (long m = 0; m < count * signs; ++m) {
      const long q = m / signs;
      const long r = m % signs;
      gencom(q, labels, uses, lab);
      int bit = 0;
      int slot = 0;
      for (int c = 1; c <= n; ++c) {
        const int size = symmi.class_size(c);
        if (size == 1 || size == 3) {
          s.tryr[c - 1] = ((r >> bit) & 1) ? -1.0 : 1.0;
          s.tryi[c - 1] = 0.0;
          ++bit;
        } else if (size == 4) {
          const int v = lab(++slot) + 2;
          s.tryr[c - 1] = s.rindsr[v - 1];
          s.tryi[c - 1] = s.rindsi[v - 1];
        }
      }
      tchi(vrun, s.chr, s.chi, *s.algebra, s.re(), s.im());
    }
  }
}

// Abelian groups: every class is one operator, every character a root of unity; the trial
// sets place the n-th roots, each on k classes, in every arrangement.
void abelian_complex_family(VestromalRun& vrun, Search& s) {
  auto& symmi = vrun.symmi;
  const int n = symmi.nclass;
  std::pair<int, int> sets[2];
  int nsets = 0;
  switch (n) {
    case 3: sets[nsets++] = {3, 1}; break;
    case 4: sets[nsets++] = {4, 1}; break;
    case 6: sets[nsets++] = {6, 1}; sets[nsets++] = {3, 2}; break;
    case 8: sets[nsets++] = {4, 2}; break;
    case 12: sets[nsets++] = {6, 2}; sets[nsets++] = {3, 4}; break;
    default: break;
  }
  int lab_store[12];
  FView<int, 1> lab(lab_store, {n});
  for (int set = 0; set < nsets; ++set) {
    const int labels = sets[set].first;  // named, not bound: the search's lambda captures it
    const int uses = sets[set].second;
    for (int j = 1; j <= labels; ++j) {
      s.rindsr[j - 1] = std::cos(2.0 * kPi * (j - 1) / labels);
      s.rindsi[j - 1] = std::sin(2.0 * kPi * (j - 1) / labels);
    }
    // Class c takes value lab(c); the values of the slots a level has placed stay while the
    // levels below it run through their arrangements. Once a label is placed, the relations
    // among the classes that already hold values are tested: when one fails, every trial below
    // fails at that same pair, so those trials are skipped. The trials that pass, and the
    // order in which they are found, are those of the full search.
    for_each_arrangement(labels, uses, lab, [&s, &vrun, labels](int g, int slot, int placed) {
      if (slot != 0) {
        s.tryr[slot - 1] = s.rindsr[g - 1];
        s.tryi[slot - 1] = s.rindsi[g - 1];
        return true;
      }
      if (g == labels) {
        tchi(vrun, s.chr, s.chi, *s.algebra, s.re(), s.im());
        return true;
      }
      return relations_hold_among(vrun, *s.algebra, placed, s.tryr, s.tryi);
    });
  }
}

// One table of the print-out: class numbers, class sizes, then per representation its
// number, dimension, the real parts and below them the imaginary parts.
void print_table(VestromalRun& vrun, const char* heading_layout, bool blank_before_rep, FView<double, 2> chr,
                 FView<double, 2> chi) {
  auto& cact = vrun.cact;
  auto& symmi = vrun.symmi;
  const int lu = cact.listing_unit;
  const int n = symmi.nclass;
  fortio::write(lu, heading_layout);
  fortio::ItemList classes;
  fortio::ItemList sizes;
  for (int c = 1; c <= n; ++c) {
    classes.add(c);
    sizes.add(symmi.class_size(c));
  }
  fortio::write_items(lu, R"(/,7X,"NOCLS",12(3X,I2,4X))", classes.items);
  fortio::write_items(lu, R"(/,6X,"MEMCLS",12(3X,I2,4X))", sizes.items);
  fortio::write(lu, R"(/," NOREP DIMRP",/)");
  const std::string cols = std::to_string(n) + "F9.6";
  const std::string rep_layout =
      std::string(blank_before_rep ? "/," : "") + "2X,I2,4X,I2,2X," + cols + ",/,12X," + cols;
  for (int r = 1; r <= n; ++r) {
    fortio::ItemList row;
    row.add(r);
    row.add(symmi.rep_dim(r));
    for (int c = 1; c <= n; ++c) row.add(chr(c, r));
    for (int c = 1; c <= n; ++c) row.add(chi(c, r));
    fortio::write_items(lu, rep_layout, row.items);
  }
}

void swap_representations(VestromalRun& vrun, FView<double, 2> chr, FView<double, 2> chi, int a, int b) {
  auto& symmi = vrun.symmi;
  for (int c = 1; c <= symmi.nclass; ++c) {
    std::swap(chr(c, a), chr(c, b));
    std::swap(chi(c, a), chi(c, b));
  }
  std::swap(symmi.rep_dim(a), symmi.rep_dim(b));
}

}  // namespace

void dhar(VestromalRun& vrun, FView<double, 2> chr, FView<double, 2> chi, FView<int, 2> mult) {
  auto& symmi = vrun.symmi;
  ClassAlgebra algebra;
  build_class_algebra(vrun, mult, algebra);
  Search s{chr, chi, &algebra};
  symmi.nrep = 0;
  const int n = symmi.nclass;

  // Every one-dimensional real representation, the all-plus one first.
  sign_family(vrun, s, n, all_free);
  if (symmi.nrep < n) {
    int largest = 0;
    for (int c = 1; c <= n; ++c) largest = std::max(largest, symmi.class_size(c));
    switch (largest) {
      case 8:
        sign_family(vrun, s, 3 * n / 5, cubic_eight_half);
        sign_family(vrun, s, 4 * n / 5, cubic_eight_third);
        break;
      case 4:
        cubic_complex_family(vrun, s);
        sign_family(vrun, s, n / 2, cubic_four_third);
        break;
      case 3: sign_family(vrun, s, 2 * n / 3, largest_three); break;
      case 2: sign_family(vrun, s, 2 * n / 5, largest_two); break;
      default: abelian_complex_family(vrun, s); break;
    }
  }
  // Fewer characters than classes: not a crystallographic point group (operators that do not
  // form a lattice-compatible group); every later table would divide by a zero norm.
  if (symmi.nrep < n) {
    fatal(vrun.cact, R"(/," ERROR - CHARACTER TABLE INCOMPLETE",/)");
    fortio::stop(fortio::kFatal);
  }
}

void tchr(VestromalRun& vrun, FView<double, 2> chr, FView<double, 2> chi, const ClassAlgebra& algebra,
          FView<const double, 1> tryr) {
  double zi[12]{};
  if (satisfies_class_relations(vrun, algebra, tryr.data(), zi)) {
    append_representation(vrun, chr, chi, tryr.data(), zi);
  }
}

void tchi(VestromalRun& vrun, FView<double, 2> chr, FView<double, 2> chi, const ClassAlgebra& algebra,
          FView<const double, 1> tryr, FView<const double, 1> tryi) {
  if (satisfies_class_relations(vrun, algebra, tryr.data(), tryi.data())) {
    append_representation(vrun, chr, chi, tryr.data(), tryi.data());
  }
}

int icomb(int n, int k) {
  if (k <= 0) return 1;
  if (n >= 0 && n < k) return 0;
  // (n-k+1)·…·n divided in turn by 1, 2, …, k: every partial quotient is a binomial
  // coefficient, so each division is exact.
  long r = 1;
  for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
  return static_cast<int>(r);
}

void icombp(int n, int k, int r, FView<int, 1> sel) {
  for (int i = 1; i <= n; ++i) sel(i) = 0;
  int upper = n;
  for (int c = k; c >= 1; --c) {
    int x = c;
    while (x < upper && icomb(x, c) <= r) ++x;
    sel(x) = 1;
    r -= icomb(x - 1, c);
    upper = x;
  }
}

void gencom(long m, int n, int k, FView<int, 1> lab) {
  const int slots = n * k;
  long c = 1;
  for (int g = 1; g <= n - 1; ++g) c *= icomb(slots - g * k, k);
  long digit[13]{};
  for (int g = 1; g <= n - 1; ++g) {
    digit[g] = m / c;
    m %= c;
    c /= icomb(slots - g * k, k);
  }
  digit[n] = 0;
  for (int i = 1; i <= slots; ++i) lab(i) = 0;
  int sel_store[12];
  for (int g = 1; g <= n; ++g) {
    const int free = slots - (g - 1) * k;
    FView<int, 1> sel(sel_store, {free});
    icombp(free, k, static_cast<int>(digit[g]), sel);
    // The selection counts the slots still free, in slot order.
    int f = 0;
    for (int i = 1; i <= slots; ++i) {
      if (lab(i) != 0) continue;
      if (sel(++f) != 0) lab(i) = g;
    }
  }
}

void classn(VestromalRun& vrun, FView<double, 2> chr, FView<double, 2> chi) {
  auto& prcntl = vrun.prcntl;
  auto& symmi = vrun.symmi;
  const int n = symmi.nclass;
  if (n == 1) {
    symmi.rep_dim(1) = 1;
    symmi.rep_totsym = 1;
  } else {
    for (int r = 1; r <= n; ++r) {
      double norm = 0.0;
      for (int c = 1; c <= n; ++c) {
        norm += symmi.class_size(c) * (chr(c, r) * chr(c, r) + chi(c, r) * chi(c, r));
      }
      symmi.rep_dim(r) = static_cast<int>(std::lround(std::sqrt(symmi.nsym / norm)));
      for (int c = 1; c <= n; ++c) {
        chr(c, r) *= symmi.rep_dim(r);
        chi(c, r) *= symmi.rep_dim(r);
      }
    }
    int totsym = 0;
    for (int r = 1; r <= n; ++r) {
      bool trivial = true;
      for (int c = 1; c <= n; ++c) {
        if (std::abs(chr(c, r) - 1.0) > symmi.sym_tol || std::abs(chi(c, r)) > symmi.sym_tol) {
          trivial = false;
        }
      }
      if (trivial) totsym = r;
    }
    if (totsym == 0) {
      fatal(vrun.cact, R"(/," ERROR - TOTALLY SYMMETRIC REPRESENTATION NOT FOUND",/)");
      fortio::stop(fortio::kFatal);
    }
    if (totsym != n) swap_representations(vrun, chr, chi, totsym, n);
    symmi.rep_totsym = n;
  }
  if (prcntl.classes > 0) print_table(vrun, R"(/," CHARACTER TABLE ",/)", true, chr, chi);
}

void classi(VestromalRun& vrun, FView<double, 2> chr, FView<double, 2> chi) {
  auto& prcntl = vrun.prcntl;
  auto& symmi = vrun.symmi;
  const int n = symmi.nclass;
  symmi.nrep = n;
  for (int r = 1; r <= n; ++r) symmi.rep_kind(r) = 1;
  bool any_complex = false;
  for (int r = 1; r <= n; ++r) {
    if (symmi.rep_kind(r) == 2) continue;
    bool complex = false;
    for (int c = 1; c <= n; ++c) {
      if (std::abs(chi(c, r)) > kComplexTolerance) complex = true;
    }
    if (!complex) continue;
    any_complex = true;
    int partner = 0;
    for (int m = r + 1; m <= n && partner == 0; ++m) {
      bool conjugate = true;
      for (int c = 1; c <= n; ++c) {
        if (std::abs(chr(c, m) - chr(c, r)) > kComplexTolerance ||
            std::abs(chi(c, m) + chi(c, r)) > kComplexTolerance) {
          conjugate = false;
        }
      }
      if (conjugate) partner = m;
    }
    if (partner == 0) {
      fatal(vrun.cact, R"(/," ERROR - COMPLEX REPRESENTATION HAS NO COMPLEX CONJUGATE",/)");
      fortio::stop(fortio::kFatal);
    }
    if (partner != r + 1) {
      swap_representations(vrun, chr, chi, r + 1, partner);
      if (symmi.rep_totsym == r + 1) symmi.rep_totsym = partner;
    }
    symmi.rep_kind(r) = 2;
    symmi.rep_kind(r + 1) = 2;
  }
  if (any_complex && prcntl.classes > 0) {
    print_table(vrun, R"(/," CHARACTER TABLE AFTER SORTING OF COMPLEX REPRESENTATIONS",/)", false, chr,
                chi);
  }
}

}  // namespace vestromal
