// preprocessor/symmetry/representations.cpp — basis functions and matrices of the irreducible
// representations.
//
// Each of the three function spaces (x, y, z; the six quadratic products; Rx, Ry, Rz) has an
// orthonormal basis and, for every operator g, the matrix T(g) whose column b holds the image
// of basis function b. A representation's functions come from projectors: the character
// projector (d/h)·Σ χ*(g) T(g) onto all its copies, or, once the representation has
// matrices, the first-partner projector (d/h)·Σ D(1,1; g) T(g) with the transfer operators
// (d/h)·Σ D(k,1; g) T(g) giving the partners, so that every stored set of d functions
// transforms as T(g) f_f = Σ_e D(e,f; g) f_e.
#include "symmetry/representations.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "structure/screen.hpp"
#include "structure/structure_blocks.hpp"
#include "structure/vestromal_run.hpp"
#include "structure/basis_function_block.hpp"
#include "symmetry/orthonormalisation.hpp"
#include "structure/symmetry_blocks.hpp"

namespace vestromal {

namespace {

constexpr double kSqrt2 = 1.41421356237309504880;

enum class Space { Linear, Quadratic, Rotation };

// One function space's share of `basxq`: its functions (columns of length n), their
// representations, the functions per representation, and the next free column.
struct SpaceTables {
  Space space;
  int n;         // dimension of the space, and the number of functions it can hold
  FView<double, 2> fn;
  FView<int, 1> rep;
  FView<int, 1> count;
  int next = 1;
};

// Work state of one run: operator matrices of the current space, class sums, projected
// functions, and the bookkeeping of the matrix store.
struct Work {
  FView<double, 3> ops;
  FView<double, 2> chr;
  FView<double, 2> chi;
  FView<double, 1> mat_store;
  int mxrrep = 0;
  std::array<double, 6 * 6 * kMaxOperators> tsym_store{};
  std::array<double, 6 * 6 * kMaxClasses> ssym_store{};
  std::array<double, 6 * 6> projr_store{};
  std::array<double, 6 * 6> proji_store{};
  FView<double, 3> tsym{tsym_store.data(), {6, 6, kMaxOperators}};  // T(g), leading dimension 6
  FView<double, 3> ssym{ssym_store.data(), {6, 6, kMaxClasses}};    // class sums S(c)
  FView<double, 2> projr{projr_store.data(), {6, 6}};
  FView<double, 2> proji{proji_store.data(), {6, 6}};
  int need = 1;            // the store positions the matrices built so far call for, plus one
  bool overflow = false;   // the store is too small: no further matrices are built
  std::array<bool, kMaxClasses + 1> has_matrices{};
};

// Element (e, f) of representation r's matrix of operator g in the store.
double rep_matrix(VestromalRun& vrun, const Work& w, int r, int e, int f, int g) {
  auto& symmi = vrun.symmi;
  const int d = symmi.rep_dim(r);
  return w.mat_store(symmi.rep_mat_start(r) + (g - 1) * d * d + (f - 1) * d + (e - 1));
}

double rotation(const Work& w, int i, int j, int g) { return w.ops(i, j, g); }

// The operator matrices of a space: the rotations themselves; their action on the
// symmetric products x_i x_j (basis xx, yy, zz, √2·yz, √2·xz, √2·xy, so that T(g) is
// orthogonal); on axial vectors the cofactor matrix, det R · R.
void fill_operator_matrices(VestromalRun& vrun, Work& w, Space space) {
  auto& basxq = vrun.basxq;
  auto& symmi = vrun.symmi;
  for (int g = 1; g <= symmi.nsym; ++g) {
    auto r = [&](int i, int j) { return rotation(w, i, j, g); };
    switch (space) {
      case Space::Linear:
        for (int a = 1; a <= 3; ++a)
          for (int b = 1; b <= 3; ++b) w.tsym(a, b, g) = r(a, b);
        break;
      case Space::Quadratic:
        for (int a = 1; a <= 6; ++a) {
          const int ia = basxq.quad_i(a), ja = basxq.quad_j(a);
          for (int b = 1; b <= 6; ++b) {
            const int ib = basxq.quad_i(b), jb = basxq.quad_j(b);
            double t = r(ia, ib) * r(ja, jb);
            if (a > 3 && b > 3) {
              t += r(ia, jb) * r(ja, ib);
            } else if (a > 3 || b > 3) {
              t *= kSqrt2;
            }
            w.tsym(a, b, g) = t;
          }
        }
        break;
      case Space::Rotation:
        for (int a = 1; a <= 3; ++a) {
          const int a1 = a % 3 + 1, a2 = (a + 1) % 3 + 1;
          for (int b = 1; b <= 3; ++b) {
            const int b1 = b % 3 + 1, b2 = (b + 1) % 3 + 1;
            // Cyclic indices give the signed cofactor directly.
            w.tsym(a, b, g) = r(a1, b1) * r(a2, b2) - r(a1, b2) * r(a2, b1);
          }
        }
        break;
    }
  }
}

// Character of a space for the class of rotation g.
double space_character(const Work& w, Space space, int g) {
  auto r = [&](int i, int j) { return rotation(w, i, j, g); };
  switch (space) {
    case Space::Linear: return r(1, 1) + r(2, 2) + r(3, 3);
    case Space::Quadratic:
      return r(1, 1) * r(1, 1) + r(2, 2) * r(2, 2) + r(3, 3) * r(3, 3) + r(1, 1) * r(2, 2) +
             r(1, 1) * r(3, 3) + r(2, 2) * r(3, 3) + r(1, 2) * r(2, 1) + r(1, 3) * r(3, 1) +
             r(2, 3) * r(3, 2);
    case Space::Rotation:
      return (r(1, 1) * r(2, 2) - r(1, 2) * r(2, 1)) + (r(1, 1) * r(3, 3) - r(1, 3) * r(3, 1)) +
             (r(2, 2) * r(3, 3) - r(2, 3) * r(3, 2));
  }
  return 0.0;
}

void form_class_sums(VestromalRun& vrun, Work& w, int n) {
  auto& symmi = vrun.symmi;
  for (int c = 1; c <= symmi.nclass; ++c) {
    for (int b = 1; b <= n; ++b)
      for (int a = 1; a <= n; ++a) w.ssym(a, b, c) = 0.0;
    for (int g = symmi.class_first(c); g != -1; g = symmi.class_next(g)) {
      for (int b = 1; b <= n; ++b)
        for (int a = 1; a <= n; ++a) w.ssym(a, b, c) += w.tsym(a, b, g);
    }
  }
}

void clear_projection(Work& w) {
  w.projr_store.fill(0.0);
  w.proji_store.fill(0.0);
}

[[noreturn]] void stop_with(VestromalRun& vrun, std::string_view layout) {
  fatal(vrun.cact, layout);
  fortio::stop(fortio::kFatal);
}

[[noreturn]] void stop_count(VestromalRun& vrun, int found, int h, int d, int spanned) {
  fatal(vrun.cact, R"(/," ERROR - ",I8," BASIS FUNCTIONS FOUND FOR ","REPRESENTATION",I8," DIMENSION ",I8,)"
        R"(" SPANNED ",I8," TIMES",/)",
        found, h, d, spanned);
  fortio::stop(fortio::kFatal);
}

// The tables of a space hold `more` further functions of representation h; a run with
// inconsistent characters that would go past them ends with the count message instead.
void check_room(VestromalRun& vrun, const SpaceTables& sp, int more, int found, int h) {
  auto& symmi = vrun.symmi;
  if (sp.next - 1 + more > sp.n) stop_count(vrun, found, h, symmi.rep_dim(h), symmi.rep_count(h));
}

// The first pair (k, m) with k one-dimensional and not totally symmetric, m of h's dimension
// with linear or quadratic functions (and matrices, when asked for), whose characters
// multiply to those of h; its matrices χ_k(g)·D_m(g) then form representation h.
bool find_direct_product(VestromalRun& vrun, const Work& w, int h, bool need_matrices, int& k_found, int& m_found) {
  auto& basxq = vrun.basxq;
  auto& symmi = vrun.symmi;
  const int d = symmi.rep_dim(h);
  for (int k = 1; k <= symmi.nrep; ++k) {
    for (int m = 1; m <= symmi.nrep; ++m) {
      if (symmi.rep_dim(k) != 1 || k == symmi.rep_totsym || symmi.rep_dim(m) != d) continue;
      if (basxq.lin_fn_count(m) == 0 && basxq.quad_fn_count(m) == 0) continue;
      if (need_matrices && !w.has_matrices[static_cast<std::size_t>(m)]) continue;
      bool match = true;
      for (int c = 1; c <= symmi.nclass && match; ++c) {
        match = std::abs(w.chr(c, k) * w.chr(c, m) - w.chr(c, h)) <= symmi.sym_tol;
      }
      if (match) {
        k_found = k;
        m_found = m;
        return true;
      }
    }
  }
  return false;
}

// Reserves the store for the matrices of a d-dimensional representation; false when the
// store is (or now becomes) too small.
bool reserve_matrices(VestromalRun& vrun, Work& w, int d) {
  auto& symmi = vrun.symmi;
  w.need += symmi.nsym * d * d;
  if (w.need > w.mxrrep) w.overflow = true;
  return !w.overflow;
}

// The representation has matrices: the first partners from the first-partner projector, each
// followed by its partners 2..d from the transfer operators.
void matrix_path(VestromalRun& vrun, Work& w, SpaceTables& sp, int h) {
  auto& symmi = vrun.symmi;
  const int n = sp.n;
  const int d = symmi.rep_dim(h);
  clear_projection(w);
  for (int g = 1; g <= symmi.nsym; ++g) {
    const double d11 = rep_matrix(vrun, w, h, 1, 1, g);
    for (int b = 1; b <= n; ++b)
      for (int a = 1; a <= n; ++a) w.projr(a, b) += d11 * w.tsym(a, b, g);
  }
  const double coef = static_cast<double>(d) / symmi.nclass;
  for (int b = 1; b <= n; ++b)
    for (int a = 1; a <= n; ++a) w.projr(a, b) *= coef;

  int found = 0;
  orteig(vrun, w.projr, w.proji, n, found, h, 0);
  if (found != symmi.rep_count(h)) stop_count(vrun, found, h, d, symmi.rep_count(h));
  check_room(vrun, sp, found * d, found, h);

  const int p = sp.next;
  for (int j = 1; j <= found; ++j) {
    for (int a = 1; a <= n; ++a) sp.fn(a, p + (j - 1) * d) = w.projr(a, j);
  }
  for (int k = 2; k <= d; ++k) {
    double transfer[6][6] = {};
    for (int g = 1; g <= symmi.nsym; ++g) {
      const double dk1 = rep_matrix(vrun, w, h, k, 1, g);
      for (int b = 1; b <= n; ++b)
        for (int a = 1; a <= n; ++a) transfer[a - 1][b - 1] += dk1 * w.tsym(a, b, g);
    }
    const double scale = static_cast<double>(d) / symmi.nsym;
    for (int j = 1; j <= found; ++j) {
      for (int a = 1; a <= n; ++a) {
        double s = 0.0;
        for (int b = 1; b <= n; ++b) s += transfer[a - 1][b - 1] * w.projr(b, j);
        sp.fn(a, p + (j - 1) * d + (k - 1)) = scale * s;
      }
    }
  }
  for (int col = p; col < p + found * d; ++col) sp.rep(col) = h;
  sp.count(h) = found * d;
  sp.next = p + found * d;
}

// The representation has no matrices yet: its functions from the character projector; a
// multi-dimensional one builds its matrices from the first d of them.
void character_path(VestromalRun& vrun, Work& w, SpaceTables& sp, int h, bool complex, FView<double, 3> x) {
  auto& symmi = vrun.symmi;
  const int n = sp.n;
  const int d = symmi.rep_dim(h);
  clear_projection(w);
  for (int c = 1; c <= symmi.nclass; ++c) {
    for (int b = 1; b <= n; ++b) {
      for (int a = 1; a <= n; ++a) {
        w.projr(a, b) += w.chr(c, h) * w.ssym(a, b, c);
        w.proji(a, b) -= w.chi(c, h) * w.ssym(a, b, c);
      }
    }
  }
  const double coef = static_cast<double>(d) / symmi.nclass;
  for (int b = 1; b <= n; ++b) {
    for (int a = 1; a <= n; ++a) {
      w.projr(a, b) *= coef;
      w.proji(a, b) *= coef;
    }
  }

  int found = 0;
  orteig(vrun, w.projr, w.proji, n, found, h, 0);
  if (found != d * symmi.rep_count(h)) stop_count(vrun, found, h, d, symmi.rep_count(h));
  sp.count(h) = found;
  if (complex) sp.count(h + 1) = found;
  if (sp.space == Space::Rotation && symmi.rep_count(h) > 1 && d > 1) {
    stop_with(vrun, R"(/," ERROR - IN ROTATION BASIS FUNCTION SETUP",/)");
  }

  // Several copies of a multi-dimensional representation: the first d functions of the
  // character projector need not span one copy (in -3m the first two quadratic functions of
  // Eg come one from (x²−y², xy) and one from (xz, yz)), and matrices built from them would
  // be no representation. The matrices come from a direct product instead, and the functions
  // from the first-partner projector, in partner sets.
  // (When the store is too small the run ends with the store message after the spaces; the
  // functions are then kept as found.)
  const bool several_copies = d > 1 && symmi.rep_count(h) > 1;
  if (several_copies && !w.overflow) {
    int k = 0;
    int m = 0;
    if (!find_direct_product(vrun, w, h, true, k, m)) {
      stop_with(vrun, R"(/," ERROR - DIRECT PRODUCT REPRESENTATION NOT FOUND",/)");
    }
    if (reserve_matrices(vrun, w, d)) {
      matprd(vrun, w.chr, w.mat_store, k, m, h, d);
      w.has_matrices[static_cast<std::size_t>(h)] = true;
      matrix_path(vrun, w, sp, h);
      return;
    }
  }

  check_room(vrun, sp, complex ? 2 * found : found, found, h);
  for (int j = 1; j <= found; ++j) {
    if (complex) {
      for (int a = 1; a <= n; ++a) sp.fn(a, sp.next) = kSqrt2 * w.projr(a, j);
      sp.rep(sp.next++) = h;
      for (int a = 1; a <= n; ++a) sp.fn(a, sp.next) = kSqrt2 * w.proji(a, j);
      sp.rep(sp.next++) = h + 1;
    } else {
      for (int a = 1; a <= n; ++a) sp.fn(a, sp.next) = w.projr(a, j);
      sp.rep(sp.next++) = h;
    }
  }

  if (d > 1 && !several_copies && reserve_matrices(vrun, w, d)) {
    matrep(vrun, w.projr, w.mat_store, x, n, h);
    w.has_matrices[static_cast<std::size_t>(h)] = true;
  }
}

// One space, representation by representation. A complex-conjugate pair is handled through
// its first member (both have the same count, as only real parts enter the reduction).
void representation_loop(VestromalRun& vrun, Work& w, SpaceTables& sp, FView<double, 3> x) {
  auto& basxq = vrun.basxq;
  auto& symmi = vrun.symmi;
  std::array<bool, kMaxClasses + 2> second_of_pair{};
  for (int h = 1; h <= symmi.nrep; ++h) {
    if (second_of_pair[static_cast<std::size_t>(h)]) continue;
    const bool complex = symmi.rep_kind(h) == 2;
    if (complex) second_of_pair[static_cast<std::size_t>(h + 1)] = true;
    if (symmi.rep_count(h) == 0) continue;
    const int d = symmi.rep_dim(h);
    bool by_character = true;
    switch (sp.space) {
      case Space::Linear: break;
      case Space::Quadratic: by_character = d == 1 || basxq.lin_fn_count(h) == 0; break;
      case Space::Rotation:
        by_character = d == 1 || (basxq.lin_fn_count(h) == 0 && basxq.quad_fn_count(h) == 0);
        break;
    }
    if (by_character) {
      character_path(vrun, w, sp, h, complex, x);
    } else if (!w.overflow) {
      matrix_path(vrun, w, sp, h);
    }
  }
}

void reduce_space(VestromalRun& vrun, Work& w, SpaceTables& sp, FView<double, 3> x) {
  auto& symmi = vrun.symmi;
  fill_operator_matrices(vrun, w, sp.space);
  form_class_sums(vrun, w, sp.n);
  for (int c = 1; c <= symmi.nclass; ++c) symmi.func_char(c) = space_character(w, sp.space, symmi.class_first(c));
  repcha(vrun, w.chr);
  representation_loop(vrun, w, sp, x);
}

void print_table(VestromalRun& vrun, std::string_view heading, std::string_view row_layout, const SpaceTables& sp) {
  auto& cact = vrun.cact;
  const int lu = cact.listing_unit;
  fortio::write(lu, heading);
  for (int k = 1; k <= sp.n; ++k) {
    fortio::ItemList row;
    for (int a = 1; a <= sp.n; ++a) row.add(sp.fn(a, k));
    row.add(sp.rep(k));
    fortio::write_items(lu, row_layout, row.items);
  }
  fortio::write(lu, "");
}

}  // namespace

void proprp(VestromalRun& vrun, FView<double, 3> ops, FView<double, 2> chr, FView<double, 2> chi,
            FView<double, 1> mat_store, int mxrrep) {
  auto& basxq = vrun.basxq;
  auto& prcntl = vrun.prcntl;
  auto& symmi = vrun.symmi;
  const int quad_i[6] = {1, 2, 3, 2, 3, 1};
  const int quad_j[6] = {1, 2, 3, 3, 1, 2};
  for (int a = 1; a <= 6; ++a) {
    basxq.quad_i(a) = quad_i[a - 1];
    basxq.quad_j(a) = quad_j[a - 1];
  }
  symmi.mat_used = 1;
  for (int h = 1; h <= symmi.nrep; ++h) {
    basxq.lin_fn_count(h) = 0;
    basxq.quad_fn_count(h) = 0;
    basxq.rot_fn_count(h) = 0;
  }
  Work w;
  w.ops = ops;
  w.chr = chr;
  w.chi = chi;
  w.mat_store = mat_store;
  w.mxrrep = mxrrep;

  SpaceTables linear{Space::Linear, 3, basxq.lin_fn.view2(), FView<int, 1>(basxq.lin_fn_rep.data(), {3}),
                     FView<int, 1>(basxq.lin_fn_count.data(), {kMaxClasses})};
  SpaceTables quadratic{Space::Quadratic, 6, basxq.quad_fn.view2(), FView<int, 1>(basxq.quad_fn_rep.data(), {6}),
                        FView<int, 1>(basxq.quad_fn_count.data(), {kMaxClasses})};
  SpaceTables rotations{Space::Rotation, 3, basxq.rot_fn.view2(), FView<int, 1>(basxq.rot_fn_rep.data(), {3}),
                        FView<int, 1>(basxq.rot_fn_count.data(), {kMaxClasses})};
  reduce_space(vrun, w, linear, ops);
  reduce_space(vrun, w, quadratic, w.tsym);
  reduce_space(vrun, w, rotations, w.tsym);

  // Representations without any of these functions (in 6/mmm one of the two-dimensional
  // ones) are a one-dimensional character times another representation.
  for (int h = 1; h <= symmi.nrep; ++h) {
    const int d = symmi.rep_dim(h);
    if (basxq.lin_fn_count(h) != 0 || basxq.quad_fn_count(h) != 0 || basxq.rot_fn_count(h) != 0 || d == 1) {
      continue;
    }
    int k = 0;
    int m = 0;
    if (!find_direct_product(vrun, w, h, false, k, m)) {
      stop_with(vrun, R"(/," ERROR - DIRECT PRODUCT REPRESENTATION NOT FOUND",/)");
    }
    if (reserve_matrices(vrun, w, d)) {
      matprd(vrun, chr, mat_store, k, m, h, d);
      w.has_matrices[static_cast<std::size_t>(h)] = true;
    }
  }

  if (w.overflow) {
    fatal(vrun.cact, R"(/," ERROR - MXRREP = ",I8," TOO SMALL IN PROPRP",/)", mxrrep);
    fortio::stop(fortio::kFatal);
  }
  const bool print = prcntl.functions > 0;
  if (linear.next - 1 != 3) {
    fatal(vrun.cact, R"(/," ERROR - ONLY ",I5," LINEAR BASIS FUNCTIONS FOUND",/)", linear.next - 1);
    fortio::stop(fortio::kFatal);
  }
  constexpr std::string_view kVectorHeading = R"(/," LINEAR BASIS FUNCTIONS",/,5X,"X",10X,"Y",10X,"Z",6X,"REP")";
  if (print) print_table(vrun, kVectorHeading, "3(1X,F10.5),1X,I3", linear);
  if (quadratic.next - 1 != 6) {
    fatal(vrun.cact, R"(/," ERROR - ONLY ",I5," QUADRATIC BASIS FUNCTIONS FOUND",/)", quadratic.next - 1);
    fortio::stop(fortio::kFatal);
  }
  if (print) {
    print_table(vrun, R"(/," QUADRATIC BASIS FUNCTIONS",/,5X,"XX",9X,"YY",9X,"ZZ",9X,"YZ",9X,"XZ",9X,"XY",5X,"REP")",
                "6(1X,F10.5),1X,I3", quadratic);
    print_table(vrun, R"(/," ROTATION BASIS FUNCTIONS",/,5X,"X",10X,"Y",10X,"Z",6X,"REP")", "3(1X,F10.5),1X,I3",
                rotations);
  }
  symmi.mat_used -= 1;
}

void matrep(VestromalRun& vrun, FView<double, 2> a, FView<double, 1> mat_store, FView<double, 3> x, int n, int r) {
  auto& prcntl = vrun.prcntl;
  auto& symmi = vrun.symmi;
  const int d = symmi.rep_dim(r);
  symmi.rep_mat_start(r) = symmi.mat_used;
  for (int g = 1; g <= symmi.nsym; ++g) {
    for (int f = 1; f <= d; ++f) {
      double image[6] = {};  // X(g) a_f
      for (int k = 1; k <= n; ++k) {
        for (int c = 1; c <= n; ++c) image[k - 1] += x(k, c, g) * a(c, f);
      }
      for (int e = 1; e <= d; ++e) {
        double s = 0.0;
        for (int k = 1; k <= n; ++k) s += a(k, e) * image[k - 1];
        mat_store(symmi.mat_used++) = s;
      }
    }
  }
  if (prcntl.classes >= 2) outrep(vrun, mat_store, d, r);
}

void matprd(VestromalRun& vrun, FView<double, 2> chr, FView<double, 1> mat_store, int c, int q, int r, int d) {
  auto& prcntl = vrun.prcntl;
  auto& symmi = vrun.symmi;
  symmi.rep_mat_start(r) = symmi.mat_used;
  for (int g = 1; g <= symmi.nsym; ++g) {
    const double factor = chr(symmi.op_class(g), c);
    const int from = symmi.rep_mat_start(q) + (g - 1) * d * d;
    for (int i = 0; i < d * d; ++i) mat_store(symmi.mat_used++) = factor * mat_store(from + i);
  }
  if (prcntl.classes >= 2) outrep(vrun, mat_store, d, r);
}

void outrep(VestromalRun& vrun, FView<double, 1> mat_store, int d, int r) {
  auto& cact = vrun.cact;
  auto& symmi = vrun.symmi;
  const int lu = cact.listing_unit;
  fortio::write(lu, R"(/," IRREDUCIBLE MATRIX REPRESENTATION FOR REPRESENTATION",I8,/)", r);
  if (d == 1) return;
  // Per operator d values and padding to 28 columns: 3(1X,F8.5),1X or 2(1X,F8.5),10X.
  const std::string per_operator = d == 2 ? "2(1X,F8.5),10X" : std::to_string(d) + "(1X,F8.5),1X";
  const int start = symmi.rep_mat_start(r);
  for (int first = 1; first <= symmi.nsym; first += 4) {
    const int count = std::min(4, symmi.nsym - first + 1);
    std::string layout = "/";
    fortio::ItemList items;
    for (int e = 1; e <= d; ++e) {
      layout += "," + std::to_string(count) + "(" + per_operator + ")";
      if (e < d) layout += ",/";
      for (int g = first; g < first + count; ++g) {
        for (int f = 1; f <= d; ++f) items.add(mat_store(start + (g - 1) * d * d + (f - 1) * d + (e - 1)));
      }
    }
    fortio::write_items(lu, layout, items.items);
  }
}

}  // namespace vestromal
