// preprocessor/symmetry/displacement_functions.cpp — symmetry-adapted translation and rotation
// functions of the sets of equivalent units.
//
// A set of m equivalent units (one basis symmetry type) has a 3m-dimensional space of
// displacements: block j holds the x, y, z components for member j. Operator g carries member
// j to member IWRK(j, g) and turns the displacement with its rotation R(g) (translations) or
// with the cofactor matrix det R · R (rotations, an axial vector), so T(g) is a permutation of
// blocks times one 3×3 matrix. The functions of a representation come from projectors: the
// character projector Σ χ*(g) T(g) for one-dimensional representations, the first-partner
// projector (d/h)·Σ D(1,1; g) T(g) with the transfer operators (d/h)·Σ D(k,1; g) T(g) for the
// multi-dimensional ones, so every stored set of partners transforms by the matrices that the
// basis functions of the point group carry to KALMORT.
#include "symmetry/displacement_functions.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "structure/screen.hpp"
#include "structure/structure_blocks.hpp"
#include "structure/vestromal_run.hpp"
#include "symmetry/orthonormalisation.hpp"
#include "structure/symmetry_blocks.hpp"

namespace vestromal {

namespace {

constexpr double kSqrt2 = 1.41421356237309504880;
constexpr int kMaxLength = 3 * kMaxOperators;  // a set has at most as many members as operators

enum class Space { Translation, Rotation };

// Work tables of one call: the cofactor matrices of the operators, the member table of the
// current type, and the projected functions (three columns beyond the longest function take
// the columns the uniform translations displace). One call makes them once, on the heap.
struct Work {
  std::array<double, 3 * 3 * kMaxOperators> tsym_store{};
  std::array<int, kMaxOperators * kMaxOperators> iwrk_store{};
  std::array<double, kMaxLength * (kMaxLength + 3)> projr_store{};
  std::array<double, kMaxLength * (kMaxLength + 3)> proji_store{};
  FView<double, 3> tsym{tsym_store.data(), {3, 3, kMaxOperators}};
  FView<int, 2> iwrk{iwrk_store.data(), {kMaxOperators, kMaxOperators}};
  FView<double, 2> projr{projr_store.data(), {kMaxLength, kMaxLength + 3}};
  FView<double, 2> proji{proji_store.data(), {kMaxLength, kMaxLength + 3}};
};

// One space's share of the stores and of `basrep`.
struct SpaceStore {
  Space space;
  FView<double, 1> store;
  FTable<int, kMaxBasisTypes, kMaxClasses>& first;
  FTable<int, kMaxBasisTypes, kMaxClasses>& count;
  int position = 1;
};

struct Call {
  FView<double, 2> chr;
  FView<double, 2> chi;
  FView<double, 1> mat_store;
};

// Element (a, b) of the 3×3 matrix by which operator g turns a displacement of the space.
double turn(VestromalRun& vrun, const Work& w, Space space, int a, int b, int g) {
  auto& symmf = vrun.symmf;
  return space == Space::Translation ? symmf.sym_op(a, b, g) : w.tsym(a, b, g);
}

double rep_matrix(VestromalRun& vrun, const Call& call, int r, int e, int f, int g) {
  auto& symmi = vrun.symmi;
  const int d = symmi.rep_dim(r);
  return call.mat_store(symmi.rep_mat_start(r) + (g - 1) * d * d + (f - 1) * d + (e - 1));
}

// Adds coef·T(g) to the n × n block of `x`: block j goes to block IWRK(j, g).
void add_operator(VestromalRun& vrun, const Work& w, FView<double, 2> x, Space space, int g, int m, double coef) {
  for (int j = 1; j <= m; ++j) {
    const int i = w.iwrk(j, g);
    for (int b = 1; b <= 3; ++b) {
      for (int a = 1; a <= 3; ++a) x(3 * (i - 1) + a, 3 * (j - 1) + b) += coef * turn(vrun, w, space, a, b, g);
    }
  }
}

void clear_projection(Work& w, int n) {
  for (int b = 1; b <= n; ++b) {
    for (int a = 1; a <= n; ++a) {
      w.projr(a, b) = 0.0;
      w.proji(a, b) = 0.0;
    }
  }
}

[[noreturn]] void stop_count(VestromalRun& vrun, Space space, int found, int r) {
  auto& symmi = vrun.symmi;
  const char* what = space == Space::Translation ? " BASIS FUNCTIONS FOUND FOR " : " ROTATION FUNCTIONS FOUND FOR ";
  fatal(vrun.cact, R"(/," ERROR - ",I8,A,"REPRESENTATION",I8," DIMENSION ",I8," SPANNED ",I8," TIMES",/)", found,
        std::string(what), r, symmi.rep_dim(r), symmi.rep_count(r));
  fortio::stop(fortio::kFatal);
}

// Room for `length` further elements in the store from its current position. The stores are
// sized for the largest cell the type tables can describe, so only inconsistent member tables
// could overrun them; the suggested size of the message adds the largest projector any type
// could still call for.
void check_fill(VestromalRun& vrun, const SpaceStore& sp, int length) {
  auto& basrep = vrun.basrep;
  const int fill = sp.position - 1 + length;
  if (fill <= kFunctionFill) return;
  int suggested = fill;
  for (int t = 1; t <= basrep.nsymtype; ++t) suggested += 9 * basrep.type_members(t) * basrep.type_members(t);
  fatal(vrun.cact, R"(/," ERROR - MXSYMB = ",I8," TOO SMALL IN BASRER, TRY ",I8,/)", kFunctionFill,
        suggested);
  fortio::stop(fortio::kFatal);
}

void store_column(SpaceStore& sp, FView<double, 2> x, int column, int n, int at, double scale) {
  for (int a = 1; a <= n; ++a) sp.store(at + a - 1) = scale * x(a, column);
}

// The functions of representation r just stored, each under its representation number, three
// members (nine values) to a line.
void list_functions(VestromalRun& vrun, const SpaceStore& sp, int t, int r, int functions, int n) {
  auto& cact = vrun.cact;
  const int lu = cact.listing_unit;
  for (int k = 0; k < functions; ++k) {
    fortio::write(lu, "1X,I5", r);
    const int start = sp.first(t, r) + k * n;
    for (int from = 0; from < n; from += 9) {
      const int values = std::min(9, n - from);
      fortio::ItemList line;
      for (int i = 0; i < values; ++i) line.add(sp.store(start + from + i));
      fortio::write_items(lu, "6X," + std::to_string(values) + "(1X,F11.8)", line.items);
    }
  }
}

// A one-dimensional representation (or the first of a complex-conjugate pair): the character
// projector, its orthonormal functions, and for a pair each complex function as √2·Re, √2·Im.
int character_path(VestromalRun& vrun, Call& call, Work& w, SpaceStore& sp, int t, int r, int m, int insert) {
  auto& symmi = vrun.symmi;
  const int n = 3 * m;
  for (int c = 1; c <= symmi.nclass; ++c) {
    for (int g = symmi.class_first(c); g != -1; g = symmi.class_next(g)) {
      add_operator(vrun, w, w.projr, sp.space, g, m, call.chr(c, r));
      add_operator(vrun, w, w.proji, sp.space, g, m, -call.chi(c, r));
    }
  }
  for (int b = 1; b <= n; ++b) {
    for (int a = 1; a <= n; ++a) {
      w.projr(a, b) /= symmi.nclass;
      w.proji(a, b) /= symmi.nclass;
    }
  }
  int found = 0;
  orteig(vrun, w.projr, w.proji, n, found, r, insert);
  if (found != symmi.rep_count(r)) stop_count(vrun, sp.space, found, r);
  const bool pair = symmi.rep_kind(r) != 1;
  for (int i = 1; i <= found; ++i) {
    ++sp.count(t, r);
    check_fill(vrun, sp, n);
    store_column(sp, w.projr, i, n, sp.position, pair ? kSqrt2 : 1.0);
    sp.position += n;
    if (pair) {
      ++sp.count(t, r);
      check_fill(vrun, sp, n);
      store_column(sp, w.proji, i, n, sp.position, kSqrt2);
      sp.position += n;
    }
  }
  return pair ? 2 * found : found;
}

// A multi-dimensional representation: the first partners from the first-partner projector,
// each followed by its partners 2..d from the transfer operators.
int matrix_path(VestromalRun& vrun, Call& call, Work& w, SpaceStore& sp, int t, int r, int m, int insert) {
  auto& symmi = vrun.symmi;
  const int n = 3 * m;
  const int d = symmi.rep_dim(r);
  const double coef = static_cast<double>(d) / symmi.nsym;
  for (int g = 1; g <= symmi.nsym; ++g) add_operator(vrun, w, w.projr, sp.space, g, m, coef * rep_matrix(vrun, call, r, 1, 1, g));
  int found = 0;
  orteig(vrun, w.projr, w.proji, n, found, r, insert);
  if (found != symmi.rep_count(r)) stop_count(vrun, sp.space, found, r);
  sp.count(t, r) += found * d;
  check_fill(vrun, sp, found * d * n);

  const int p = sp.position;
  for (int j = 1; j <= found; ++j) store_column(sp, w.projr, j, n, p + (j - 1) * d * n, 1.0);
  for (int k = 2; k <= d; ++k) {
    for (int j = 1; j <= found; ++j) {
      // Partner k of function j: (d/h)·Σ D(k,1; g) T(g) applied to the first partner.
      const int at = p + ((j - 1) * d + (k - 1)) * n;
      for (int a = 1; a <= n; ++a) sp.store(at + a - 1) = 0.0;
      for (int g = 1; g <= symmi.nsym; ++g) {
        const double dk1 = coef * rep_matrix(vrun, call, r, k, 1, g);
        for (int jm = 1; jm <= m; ++jm) {
          const int im = w.iwrk(jm, g);
          for (int a = 1; a <= 3; ++a) {
            double s = 0.0;
            for (int b = 1; b <= 3; ++b) s += turn(vrun, w, sp.space, a, b, g) * w.projr(3 * (jm - 1) + b, j);
            sp.store(at + 3 * (im - 1) + a - 1) += dk1 * s;
          }
        }
      }
    }
  }
  sp.position = p + found * d * n;
  return found * d;
}

// Every representation of one space for type t. The second member of a complex-conjugate
// pair gets its first position and a count of 0; its functions are stored with the first.
void representation_loop(VestromalRun& vrun, Call& call, Work& w, SpaceStore& sp, int t, int m) {
  auto& prcntl = vrun.prcntl;
  auto& symmi = vrun.symmi;
  const int n = 3 * m;
  const int insert = sp.space == Space::Translation ? 1 : 0;
  std::array<bool, kMaxClasses + 2> second_of_pair{};
  for (int r = 1; r <= symmi.nrep; ++r) {
    sp.first(t, r) = sp.position;
    sp.count(t, r) = 0;
    if (second_of_pair[static_cast<std::size_t>(r)]) continue;
    if (symmi.rep_kind(r) != 1) second_of_pair[static_cast<std::size_t>(r + 1)] = true;
    clear_projection(w, n);
    const int stored = symmi.rep_dim(r) == 1 ? character_path(vrun, call, w, sp, t, r, m, insert)
                                             : matrix_path(vrun, call, w, sp, t, r, m, insert);
    if (prcntl.functions >= 2) list_functions(vrun, sp, t, r, stored, n);
  }
}

// Characters of the displacement space per class: the members an operator of the class leaves
// in place each contribute the trace of its 3×3 matrix.
void space_characters(VestromalRun& vrun, const Work& w, Space space, int m) {
  auto& symmi = vrun.symmi;
  for (int c = 1; c <= symmi.nclass; ++c) {
    symmi.func_char(c) = 0.0;
    const int g = symmi.class_first(c);
    for (int j = 1; j <= m; ++j) {
      if (w.iwrk(j, g) != j) continue;
      symmi.func_char(c) += turn(vrun, w, space, 1, 1, g) + turn(vrun, w, space, 2, 2, g) + turn(vrun, w, space, 3, 3, g);
    }
  }
}

}  // namespace

void basrer(VestromalRun& vrun, FView<double, 2> char_re, FView<double, 2> char_im, FView<double, 1> mat_store, int,
            FView<double, 1> trans_store, FView<double, 1> rot_store) {
  auto& basrep = vrun.basrep;
  auto& cact = vrun.cact;
  auto& prcntl = vrun.prcntl;
  auto& symmf = vrun.symmf;
  auto& symmi = vrun.symmi;
  const auto work = std::make_unique<Work>();
  Work& w = *work;
  const auto ops = sym_op_view(vrun.symmf);
  for (int g = 1; g <= symmi.nsym; ++g) {
    for (int a = 1; a <= 3; ++a) {
      const int a1 = a % 3 + 1, a2 = (a + 1) % 3 + 1;
      for (int b = 1; b <= 3; ++b) {
        const int b1 = b % 3 + 1, b2 = (b + 1) % 3 + 1;
        w.tsym(a, b, g) = ops(a1, b1, g) * ops(a2, b2, g) - ops(a1, b2, g) * ops(a2, b1, g);
      }
    }
  }
  if (basrep.nsymtype < 1) return;

  Call call{char_re, char_im, mat_store};
  SpaceStore translations{Space::Translation, trans_store, basrep.trans_first, basrep.trans_count};
  SpaceStore rotations{Space::Rotation, rot_store, basrep.rot_first, basrep.rot_count};
  const int lu = cact.listing_unit;
  for (int t = 1; t <= basrep.nsymtype; ++t) {
    const int m = basrep.type_members(t);
    if (prcntl.functions >= 2) {
      fortio::write(lu, R"(/," BASIS SYMMETRY TYPE NUMBER ",I5,/)", t);
      fortio::write(lu, R"(1X,"NOREP",3X,"X",12X,"Y",12X,"Z",12X,"X",12X,"Y",12X,"Z",12X,"X",12X,"Y",12X,"Z",/)");
      fortio::write(lu, R"(/," TRANSLATION FUNCTIONS",/)");
    }

    // Member j is reached from member 1 by L_j, the first operator listed for it; g then takes
    // member j where g·L_j takes member 1.
    const int s = symmi.nsym / m;
    for (int g = 1; g <= symmi.nsym; ++g) {
      for (int j = 1; j <= m; ++j) w.iwrk(j, g) = 0;
    }
    for (int g = 1; g <= symmi.nsym; ++g) {
      for (int j = 1; j <= m; ++j) {
        const int lj = symmf.member_ops(1 + (j - 1) * s, t);
        w.iwrk(j, g) = symmf.op_member(symmf.mult_tab(g, lj), t);
      }
    }

    space_characters(vrun, w, Space::Translation, m);
    repcha(vrun, char_re);
    representation_loop(vrun, call, w, translations, t, m);

    fortio::write(lu, R"(/," ROTATION FUNCTIONS",/)");
    space_characters(vrun, w, Space::Rotation, m);
    repcha(vrun, char_re);
    representation_loop(vrun, call, w, rotations, t, m);
  }
}

}  // namespace vestromal
