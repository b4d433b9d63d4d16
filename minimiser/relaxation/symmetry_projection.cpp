// minimiser/relaxation/symmetry_projection.cpp — symmetry-adapted coordinates: the functions
// of every irreducible representation built from the interface file's tables, the projected
// second-derivative blocks and their eigenvalues, and the totally symmetric step back in the
// full variables.
#include "relaxation/symmetry_projection.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/run_model.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "eigen_solver.hpp"
#include "input/input_blocks.hpp"
#include "input/interface_checks.hpp"
#include "input/symmetry_tables.hpp"
#include "run_settings/print_control.hpp"

namespace kalmort {
namespace {

[[noreturn]] void refuse(const char* what, int number, const std::string& why) {
  fortio::write(6, R"(/,' ERROR - symmetry tables of fort.20, ',A,I4,': ',A,/)", what, number, why);
  stop_on_interface_file();
}

const ProjectionRecord& record_of(const InterfaceTables& tables, int r) { return tables.bassym.projection(r); }

// m(r) = d(r)/c(r): the partners of each function of a degenerate real representation; only
// the first partner of each set becomes a coordinate.
int partners(const InterfaceTables& tables, int r) { return tables.symmi.rep_dim(r) / tables.symmi.rep_kind(r); }

// One run of consecutive rows of a basis column filled from a store of `crrep`.
struct StoreRun {
  bool rotation = false;  // the rotation store (else the translation store)
  int column = 0;         // column within the block, from 0
  int first_row = 0;      // first row of the full variables
  int length = 0;         // 3 values per molecule of the orbit
  int position = 0;       // first store element
  int centre = 0;         // the inequivalent centre it belongs to
};

// Walks the columns of representation r's block as the tables lay them out, handing every
// translation or rotation function to RUN and every strain function j (placed in column c) to
// STRAIN; returns the columns used by translations and rotations and, in STRAIN_COLUMNS, those
// used by strains.
//
// Translations: for each inequivalent centre (its orbit of k molecules numbered consecutively
// from the representative molecule) whose type has translation functions in r, each function
// of the first partner (count / m(r) of them) takes the next column, 3k consecutive values in
// the translation rows of those k molecules; the partners of a degenerate set are passed over.
// Rotations the same for orbits of rotating molecules, in their rotation rows. Strains: the six
// strain functions in order with a counter o from 1: a function of r with o = j is placed and o
// becomes j + m(r) (its partners follow it); a function of another representation raises o by
// one; a function of r with o ≠ j is a partner and passed over.
template <typename Run, typename Strain>
int walk_block(const MoleculeCounts& counts, const InterfaceTables& tables, int r, int m, Run&& run, Strain&& strain,
               int& strain_columns) {
  const ProjectionRecord& rec = record_of(tables, r);
  const int mult = partners(tables, r);
  int column = 0;
  const int first = tables.in_cofm_ptr(2);
  const int last = tables.in_cofm_ptr(3);
  for (int pass = 0; pass < 2; ++pass) {
    const bool rotation = pass == 1;
    if (rotation ? rec.n_rot <= 0 : rec.n_transrot - rec.n_rot <= 0) continue;
    for (int e = first; e <= last; ++e) {
      const int t = tables.e_cofm_ptr(3, e);
      const int molecule = tables.e_cofm_ptr(4, e);
      if (rotation && molecule > counts.rotating()) continue;
      const int k = tables.basrep.type_members(t);
      const int count = rotation ? tables.basrep.rot_count(t, r) : tables.basrep.trans_count(t, r);
      if (count <= 0) continue;
      int position = rotation ? tables.basrep.rot_first(t, r) : tables.basrep.trans_first(t, r);
      const int first_row = rotation ? counts.rotation_row(molecule, 1) : counts.translation_row(molecule, 1);
      for (int f = 1; f <= count / mult; ++f) {
        run(StoreRun{rotation, column, first_row, 3 * k, position, e});
        ++column;
        position += 3 * k * mult;
      }
    }
  }
  strain_columns = 0;
  int o = 1;
  for (int j = 1; j <= 6; ++j) {
    if (tables.basxq.quad_fn_rep(j) != r) {
      ++o;
    } else if (o == j) {
      strain(column + strain_columns, j, m);
      ++strain_columns;
      o = j + mult;
    }
  }
  return column;
}

// Clears the block of representation r (first column p) and fills it with its functions. The
// rows of the molecules VARIABLES hold fixed (FIX) stay empty: those molecules take no part in
// any symmetric coordinate, and a function of a set of held molecules (whole sets only, see
// check_held_orbits) is an empty column.
void fill_block(const RunModel& model, const InterfaceTables& tables, const RelaxationVariables& variables, FView<double, 2> tmat,
                int r, int p, int m) {
  const int width = record_of(tables, r).n_all * representation_kind(tables, r);
  for (int c = p; c < p + width; ++c) {
    for (int i = 1; i <= m; ++i) tmat(i, c) = 0.0;
  }
  int strains = 0;
  walk_block(
      model.molecule_counts, tables, r, m,
      [&](const StoreRun& s) {
        for (int v = 0; v < s.length; ++v) {
          tmat(s.first_row + v, p + s.column) =
              s.rotation ? tables.crrep.rot_store(s.position + v) : tables.crrep.trans_store(s.position + v);
        }
      },
      [&](int column, int j, int rows) {
        for (int e = 1; e <= 6; ++e) tmat(rows - 6 + e, p + column) = tables.basxq.quad_fn(e, j);
      },
      strains);
  if (!variables.any_held) return;
  for (int c = p; c < p + width; ++c) {
    for (int i = 1; i <= m; ++i) {
      if (variables.is_held(i)) tmat(i, c) = 0.0;
    }
  }
}

// Whether column C of TMAT is empty over the first MC variables: a function of molecules held
// fixed.
bool empty_column(FView<double, 2> tmat, int c, int mc) {
  for (int i = 1; i <= mc; ++i) {
    if (tmat(i, c) != 0.0) return false;
  }
  return true;
}

// Realifies the projected block of a complex-conjugate pair: its functions come as (real
// part, imaginary part) pairs, and the block becomes the average of itself and its image under
// the phase turn of the pair (u, v) → (v, −u), which is real and symmetric with every
// eigenvalue twice.
void realify(FView<double, 2> block, int n) {
  std::vector<double> p(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
  auto at = [&](int i, int l) -> double& { return p[static_cast<std::size_t>((i - 1) + (l - 1) * n)]; };
  for (int l = 1; l <= n; ++l) {
    for (int i = 1; i <= n; ++i) at(i, l) = block(i, l);
  }
  for (int i = 1; i <= n / 2; ++i) {
    for (int l = 1; l <= n / 2; ++l) {
      const double even = 0.5 * (at(2 * i - 1, 2 * l - 1) + at(2 * i, 2 * l));
      const double odd = 0.5 * (at(2 * i - 1, 2 * l) - at(2 * i, 2 * l - 1));
      block(2 * i - 1, 2 * l - 1) = even;
      block(2 * i, 2 * l) = even;
      block(2 * i - 1, 2 * l) = odd;
      block(2 * l, 2 * i - 1) = odd;
    }
  }
}

// BLOCK(1..n, 1..n) = Bᵀ·A·B for the n columns B of the basis from column p, over the first
// MC variables. The basis columns are sparse (one orbit's rows, or the strains): only their
// non-zero entries enter the products.
void project_block(FView<double, 2> a, FView<double, 2> tmat, FView<double, 2> work, FView<double, 2> block, int p,
                   int n, int mc) {
  for (int l = 1; l <= n; ++l) {
    for (int i = 1; i <= mc; ++i) work(i, l) = 0.0;
    for (int q = 1; q <= mc; ++q) {
      const double b = tmat(q, p - 1 + l);
      if (b == 0.0) continue;
      for (int i = 1; i <= mc; ++i) work(i, l) += a(i, q) * b;
    }
  }
  for (int l = 1; l <= n; ++l) {
    for (int i = 1; i <= n; ++i) block(i, l) = 0.0;
  }
  for (int i = 1; i <= n; ++i) {
    for (int q = 1; q <= mc; ++q) {
      const double b = tmat(q, p - 1 + i);
      if (b == 0.0) continue;
      for (int l = 1; l <= n; ++l) block(i, l) += b * work(q, l);
    }
  }
}

}  // namespace

int totally_symmetric_representation(const InterfaceTables& tables) {
  const int nrep = tables.symmi.nrep;
  const int its = tables.symmi.rep_totsym;
  if (nrep < 1 || nrep > kMaxClasses) {
    refuse("representations", nrep, "the count must lie in 1 to 12");
  }
  if (its < 1 || its > nrep) {
    refuse("totally symmetric representation", its, "not one of the " + std::to_string(nrep) + " representations");
  }
  return its;
}

int symmetric_coordinate_count(const InterfaceTables& tables, bool with_strains) {
  const ProjectionRecord& rec = record_of(tables, totally_symmetric_representation(tables));
  return with_strains ? rec.n_all : rec.n_transrot;
}

int projection_block_size(const InterfaceTables& tables) { return tables.bassym.max_proj_dim; }

int representation_kind(const InterfaceTables& tables, int r) { return tables.symmi.rep_kind(r); }

int block_first_column(const InterfaceTables& tables, int r) {
  int p = 1;
  for (int q = 1; q < r; ++q) p += record_of(tables, q).n_all * representation_kind(tables, q);
  return p;
}

int active_functions(const InterfaceTables& tables, int r, bool constant_volume) {
  return constant_volume ? record_of(tables, r).n_transrot : record_of(tables, r).n_all;
}

void check_symmetry_tables(const RunModel& model, const InterfaceTables& tables, int m, int s) {
  const int nrep = tables.symmi.nrep;
  // The interface file describes one crystal: the cell and the molecules of the directive file
  // that VESTROMAL wrote with it. One left from another crystal (or another run's typing) has
  // tables that index other atoms; its atom count tells it before any index does.
  if (tables.natoms != model.basis_atoms) {
    fortio::write(6, R"(/,' ERROR - fort.20 belongs to another crystal: its cell holds',I6,' atoms in',I5,)"
                     R"(' molecules and free ions,',/,' the basis of this directive file',I6,' atoms in',I5,'.',/)",
                  tables.natoms, tables.ncofm, model.basis_atoms, model.molecule_counts.molecules);
    stop_on_interface_file();
  }
  check_directive_crystal(model, tables);
  totally_symmetric_representation(tables);
  // The asymmetric unit: each inequivalent atom stands for an atom of the crystal's basis, whose
  // relaxed position the structure files write.
  for (int i = 1; i <= tables.n_inequiv; ++i) {
    const int atom = tables.atom_pointer.inequivalent(1, i);
    if (atom < 1 || atom > model.basis_atoms) {
      refuse("inequivalent atom", i, "it stands for atom " + std::to_string(atom) + ", not one of the " +
                                         std::to_string(model.basis_atoms) + " basis atoms");
    }
  }
  // The orbits: a type of the file, and molecules of the crystal.
  const int first = tables.in_cofm_ptr(2);
  const int last = tables.in_cofm_ptr(3);
  if (last >= first && (first < 1 || last > kMaxCellCentres)) {
    refuse("inequivalent centres", last, "the range " + std::to_string(first) + " to " + std::to_string(last) +
                                             " lies outside the centres of the file");
  }
  for (int e = first; e <= last; ++e) {
    const int t = tables.e_cofm_ptr(3, e);
    if (t < 1 || t > std::min(tables.basrep.nsymtype, kMaxSymmetryTypes)) {
      refuse("centre", e, "symmetry type " + std::to_string(t) + " is not a type of the file");
    }
    const int k = tables.basrep.type_members(t);
    const int molecule = tables.e_cofm_ptr(4, e);
    if (k < 1 || molecule < 1 || molecule + k - 1 > model.molecule_counts.molecules) {
      refuse("centre", e, "its orbit of " + std::to_string(k) + " molecules from molecule " + std::to_string(molecule) +
                              " is not in the crystal's " + std::to_string(model.molecule_counts.molecules) + " molecules");
    }
    if (molecule <= model.molecule_counts.rotating() && molecule + k - 1 > model.molecule_counts.rotating()) {
      refuse("centre", e, "its orbit mixes rotating molecules and free ions");
    }
  }
  // The blocks.
  int total = 0;
  for (int r = 1; r <= nrep; ++r) {
    const int c = tables.symmi.rep_kind(r);
    const int d = tables.symmi.rep_dim(r);
    if ((c != 1 && c != 2) || d < c || d % c != 0) {
      refuse("representation", r, "dimension " + std::to_string(d) + " and kind " + std::to_string(c) + " do not fit");
    }
    const ProjectionRecord& rec = record_of(tables, r);
    const int width = rec.n_all * c;
    if (rec.n_transrot < 0 || rec.n_all < rec.n_transrot) {
      refuse("representation", r, "its counts of functions (" + std::to_string(rec.n_transrot) + " and " +
                                      std::to_string(rec.n_all) + ") do not fit");
    }
    if (width > s) {
      refuse("representation", r, "its " + std::to_string(width) + " coordinates exceed the largest block of " +
                                      std::to_string(s));
    }
    total += width;
    if (total > m) {
      refuse("representation", r, "the blocks up to it hold " + std::to_string(total) + " coordinates, more than the " +
                                      std::to_string(m) + " variables");
    }
    int strains = 0;
    const int moving = walk_block(
        model.molecule_counts, tables, r, m,
        [&](const StoreRun& run) {
          const int stored = run.rotation ? tables.basrep.rot_total : tables.basrep.trans_total;
          const int end = std::min(stored, kFunctionStore);
          if (run.position < 1 || run.position + run.length - 1 > end) {
            refuse("representation", r, std::string(run.rotation ? "a rotation" : "a translation") + " function of centre " +
                                            std::to_string(run.centre) + " reads elements " + std::to_string(run.position) +
                                            " to " + std::to_string(run.position + run.length - 1) + " of a store of " +
                                            std::to_string(end));
          }
        },
        [](int, int, int) {}, strains);
    if (moving != rec.n_transrot * c || strains != (rec.n_all - rec.n_transrot) * c) {
      refuse("representation", r, "its functions fill " + std::to_string(moving) + " translation and rotation and " +
                                      std::to_string(strains) + " strain columns, its counts say " +
                                      std::to_string(rec.n_transrot * c) + " and " +
                                      std::to_string((rec.n_all - rec.n_transrot) * c));
    }
  }
}

void check_held_orbits(const InterfaceTables& tables, const RelaxationVariables& variables) {
  if (!variables.any_held) return;
  const MoleculeCounts& counts = variables.counts;
  const int first = tables.in_cofm_ptr(2);
  const int last = tables.in_cofm_ptr(3);
  for (int e = first; e <= last; ++e) {
    const int molecule = tables.e_cofm_ptr(4, e);
    const int k = tables.basrep.type_members(tables.e_cofm_ptr(3, e));
    const bool held = variables.is_held(counts.translation_row(molecule, 1));
    for (int other = molecule + 1; other < molecule + k; ++other) {
      if (variables.is_held(counts.translation_row(other, 1)) == held) continue;
      fortio::write(6, R"(/," ERROR - FIX with SYMM: FIX holds molecule",I5," but not molecule",I5,", which the",)"
                       R"(/,"         symmetry of fort.20 makes its image. The symmetry-adapted relaxation moves",)"
                       R"(/,"         symmetry-equivalent molecules together, so it can hold a molecule only with all",)"
                       R"(/,"         its images: give every molecule of the set (molecules",I5," to",I5,") an F in",)"
                       R"(/,"         character 5 of its labels, or relax without SYMM. The calculation is not started.",/)",
                    held ? molecule : other, held ? other : molecule, molecule, molecule + k - 1);
      fortio::stop(fortio::kFatal);
    }
  }
}

void projct(const RunModel& model, const InterfaceTables& tables, const RelaxationVariables& variables, FView<double, 2> a,
            FView<double, 1> g, FView<double, 2> tmat, FView<double, 2> work, FView<double, 2> block, FView<double, 2> vectors,
            FView<double, 1> values, FView<double, 2> hsym, FView<double, 1> gsym, int m, int t, int order, int& k, int& nneg,
            int mode, bool print) {
  nneg = 0;
  const bool constant_volume = mode == 1 || mode == 3;
  const int mc = constant_volume ? m - 6 : m;
  const int its = totally_symmetric_representation(tables);
  const int symmetric_size = constant_volume ? record_of(tables, its).n_transrot : t;
  const int ld = static_cast<int>(block.extent(1));
  int p = 1;
  for (int r = 1; r <= tables.symmi.nrep; ++r) {
    const int c = representation_kind(tables, r);
    const int width = record_of(tables, r).n_all * c;
    const int n = active_functions(tables, r, constant_volume) * c;
    // Without second derivatives only the totally symmetric block changes.
    if (order < 2 && r != its) {
      p += width;
      continue;
    }
    fill_block(model, tables, variables, tmat, r, p, m);
    if (order >= 2) {
      project_block(a, tmat, work, block, p, n, mc);
      if (c == 2) realify(block, n);
    }
    if (r == its) {
      for (int q = 1; q <= n; ++q) {
        double s = 0.0;
        for (int i = 1; i <= mc; ++i) s += tmat(i, p - 1 + q) * g(i);
        gsym(q) = s;
      }
      k = p;
      if (order < 2) {
        // HSYM holds the minimiser's inverse Hessian: its eigenvalues are the ones written.
        for (int l = 1; l <= n; ++l) {
          for (int i = 1; i <= n; ++i) block(i, l) = hsym(i, l);
        }
      } else {
        // The uniform translations of a polar crystal cost no energy: the mean diagonal
        // element on theirs keeps the matrix the minimiser inverts regular.
        double trace = 0.0;
        for (int l = 1; l <= n; ++l) {
          for (int i = 1; i <= n; ++i) hsym(i, l) = block(i, l);
          trace += block(l, l);
        }
        const double mean = symmetric_size > 0 ? trace / symmetric_size : 0.0;
        const int polar = tables.basxq.lin_fn_count(its) / partners(tables, its);
        for (int i = 1; i <= std::min(polar, n); ++i) hsym(i, i) += mean;
        // A function of molecules held fixed has neither gradient nor curvature: a unit diagonal
        // keeps the matrix regular and proposes it no step.
        if (variables.any_held) {
          for (int q = 1; q <= n; ++q) {
            if (empty_column(tmat, p - 1 + q, mc) && hsym(q, q) == 0.0) hsym(q, q) = 1.0;
          }
        }
      }
    }
    // The block's eigenvalues ascending; a complex pair's come twice, and count once.
    std::vector<double> shown;
    if (n > 0) {
      FView<double, 2> vec(vectors.at(1, p), {ld, vectors.extent(2) - p + 1});
      FView<double, 1> val(values.at(p), {values.extent(1) - p + 1});
      reign(block, vec, val, ld, n, 1, 1, 0);
      for (int i = 1; i <= n; i += c) shown.push_back(val(i));
    }
    if (print && output_on()) fortio::write(6, "' EIGENVALUES FOR REPRESENTATION',I4,/,(5E16.8)", r, shown);
    if (r != its) {
      for (double v : shown) {
        if (v < kNegativeCurvatureThreshold) ++nneg;
      }
    }
    p += width;
  }
}

void prodel(const InterfaceTables& tables, FView<double, 1> delsym, FView<double, 1> del, FView<double, 2> tmat, int m, int, int k) {
  const int n = record_of(tables, totally_symmetric_representation(tables)).n_all;
  for (int i = 1; i <= m; ++i) {
    double s = 0.0;
    for (int q = 1; q <= n; ++q) s += tmat(i, k - 1 + q) * delsym(q);
    del(i) = s;
  }
}

ResidualGradient residual_gradient(const InterfaceTables& tables, const RelaxationVariables& variables, FView<double, 2> a,
                                   FView<double, 1> g, FView<double, 2> tmat, int k, int mode, const ConvergenceLimits& limits,
                                   const StepTolerance& tolerance) {
  ResidualGradient out;
  // With the identity alone every direction is totally symmetric.
  if (tables.symmi.nsym <= 1) return out;
  const int m = variables.count;
  const bool constant_volume = mode == 1 || mode == 3;
  const ProjectionRecord& rec = record_of(tables, totally_symmetric_representation(tables));
  const int moving = rec.n_transrot;
  const int strains = constant_volume ? 0 : rec.n_all - rec.n_transrot;
  const int body = variables.body;  // translations and rotations; the six strains follow
  std::vector<double> r(static_cast<std::size_t>(m), 0.0);
  for (int i = 1; i <= (constant_volume ? body : m); ++i) r[static_cast<std::size_t>(i - 1)] = g(i);
  // The translation and rotation functions are orthonormal over the rigid-body rows.
  for (int q = 0; q < moving; ++q) {
    double s = 0.0;
    for (int i = 1; i <= body; ++i) s += tmat(i, k + q) * g(i);
    for (int i = 1; i <= body; ++i) r[static_cast<std::size_t>(i - 1)] -= s * tmat(i, k + q);
  }
  // The strain functions give the shears as engineering shears: in the orthonormal basis of the
  // strain tensor a shear component of a step is divided by √2 and one of the gradient (its
  // dual) multiplied by √2. There the totally symmetric gradient lies in the span of the
  // symmetric steps; that span is made orthonormal first (its functions need not be).
  if (strains > 0) {
    const double root2 = std::sqrt(2.0);
    std::vector<std::array<double, 6>> basis;
    for (int q = moving; q < moving + strains; ++q) {
      std::array<double, 6> u{};
      for (int e = 0; e < 6; ++e) u[static_cast<std::size_t>(e)] = tmat(body + 1 + e, k + q) / (e >= 3 ? root2 : 1.0);
      for (const auto& b : basis) {
        double s = 0.0;
        for (int e = 0; e < 6; ++e) s += b[static_cast<std::size_t>(e)] * u[static_cast<std::size_t>(e)];
        for (int e = 0; e < 6; ++e) u[static_cast<std::size_t>(e)] -= s * b[static_cast<std::size_t>(e)];
      }
      double norm = 0.0;
      for (double v : u) norm += v * v;
      norm = std::sqrt(norm);
      if (!(norm > 1e-8)) continue;
      for (double& v : u) v /= norm;
      basis.push_back(u);
    }
    std::array<double, 6> v{};
    for (int e = 0; e < 6; ++e) v[static_cast<std::size_t>(e)] = g(body + 1 + e) * (e >= 3 ? root2 : 1.0);
    for (const auto& b : basis) {
      double s = 0.0;
      for (int e = 0; e < 6; ++e) s += b[static_cast<std::size_t>(e)] * v[static_cast<std::size_t>(e)];
      for (int e = 0; e < 6; ++e) v[static_cast<std::size_t>(e)] -= s * b[static_cast<std::size_t>(e)];
    }
    for (int e = 0; e < 6; ++e) r[static_cast<std::size_t>(body + e)] = v[static_cast<std::size_t>(e)] / (e >= 3 ? root2 : 1.0);
  }
  return gradient_judgement(variables, a, r, limits, tolerance);
}

ResidualGradient gradient_judgement(const RelaxationVariables& variables, FView<double, 2> a, const std::vector<double>& r,
                                    const ConvergenceLimits& limits, const StepTolerance& tolerance) {
  ResidualGradient out;
  const int m = variables.count;
  // The stiffness of each kind of coordinate (translations, rotations, strains): the mean
  // |curvature| over its rows that are variables.
  auto kind_of = [&](int i) { return static_cast<int>(variables.describe(i).kind); };
  double stiffness[3] = {0.0, 0.0, 0.0};
  int rows[3] = {0, 0, 0};
  double hmax = 0.0;
  for (int i = 1; i <= m; ++i) {
    hmax = std::max(hmax, std::fabs(a(i, i)));
    if (variables.is_held(i)) continue;
    stiffness[kind_of(i)] += std::fabs(a(i, i));
    ++rows[kind_of(i)];
  }
  const double hfloor = 1e-8 * hmax;
  // A kind whose rows have no curvature beside the others' (the translations of the only molecule
  // of a cell, which move the whole crystal) takes the mean over every variable.
  const int all_rows = rows[0] + rows[1] + rows[2];
  const double overall = all_rows > 0 ? (stiffness[0] + stiffness[1] + stiffness[2]) / all_rows : 0.0;
  for (int c = 0; c < 3; ++c) {
    const double mean = rows[c] > 0 ? stiffness[c] / rows[c] : 0.0;
    stiffness[c] = mean > hfloor ? mean : overall;
  }
  // The step the residual asks for, component by component over its curvature, where the
  // curvature is positive. Where it is negative or vanishes (the translation of the only molecule
  // of a cell moves the whole crystal; a symmetric stationary point may be a saddle in lower
  // symmetry) no step says how far the structure is from a minimum: the residual is judged as a
  // force instead, against the force that a displacement of its tolerance meets at the mean
  // stiffness of its kind of coordinate. The rounding of a gradient that symmetry makes zero,
  // and the residual that the digits of published positions leave, lie far below it; the forces
  // of a crystal that lacks the symmetry (tenths of an eV/Å and more) far above. The variable
  // named is the one whose step goes farthest beyond its tolerance.
  double largest = 0.0, worst_ratio = -1.0, gd = 0.0, worst_force = 0.0;
  bool within_tolerance = true;
  for (int i = 1; i <= m; ++i) {
    const double ri = r[static_cast<std::size_t>(i - 1)];
    if (ri == 0.0 || variables.is_held(i)) continue;
    const double aii = a(i, i);
    const double tol = tolerance.of(i);
    if (aii > hfloor) {
      const double step = ri / aii;
      gd += ri * step;
      largest = std::max(largest, std::fabs(step));
      within_tolerance = within_tolerance && std::fabs(step) <= tol;
      const double ratio = tol > 0.0 ? std::fabs(step) / tol : std::fabs(step);
      if (out.curvature_positive && (ratio > worst_ratio || out.variable == 0)) {
        worst_ratio = ratio;
        out.variable = i;
        out.step = step;
        out.gradient = ri;
        out.curvature = aii;
      }
      continue;
    }
    const double balanced = tol * stiffness[kind_of(i)];
    if (std::fabs(ri) <= balanced) continue;
    // A force along a coordinate without positive curvature: it outweighs the other residuals.
    const double excess = balanced > 0.0 ? std::fabs(ri) / balanced : std::numeric_limits<double>::infinity();
    if (out.curvature_positive || excess > worst_force) {
      worst_force = excess;
      out.curvature_positive = false;
      out.variable = i;
      out.step = 0.0;
      out.gradient = ri;
      out.curvature = aii;
    }
  }
  out.converged = out.curvature_positive &&
                  (largest < limits.displacement_limit || std::fabs(gd) < limits.gradient_limit || within_tolerance);
  return out;
}

StepTolerance symmetric_site_tolerance(const RunModel& model, const RelaxationVariables& variables) {
  StepTolerance t;
  const double l = model.lattice.unit;
  const double move = kSymmetricSiteTolerance / l;  // lattice units
  t.row.assign(static_cast<std::size_t>(variables.count), move);
  const MoleculeCounts& counts = variables.counts;
  // A turn by θ moves an atom at distance r from the centre by θ·r. A molecule whose atoms all
  // sit within 1 Å of its centre (a lone site with a dipole) is given that distance.
  const double least = 1.0 / l;
  for (int mol = 1; mol <= counts.rotating(); ++mol) {
    double r2 = least * least;
    for (int q = model.molecule_lists.start(mol) + 1; q <= model.molecule_lists.start(mol + 1); ++q) {
      double d2 = 0.0;
      for (int c = 1; c <= 3; ++c) d2 += model.molecule_data.relative_position(c, q) * model.molecule_data.relative_position(c, q);
      r2 = std::max(r2, d2);
    }
    for (int axis = 1; axis <= 3; ++axis) t.row[static_cast<std::size_t>(counts.rotation_row(mol, axis) - 1)] = move / std::sqrt(r2);
  }
  // A strain ε moves the corner n1·a + n2·b + n3·c of the cell by ε times its distance.
  double corner2 = 0.0;
  for (int n = 1; n < 8; ++n) {
    double d2 = 0.0;
    for (int c = 1; c <= 3; ++c) {
      double x = 0.0;
      for (int k = 1; k <= 3; ++k) {
        if ((n >> (k - 1)) & 1) x += model.lattice.vectors(c, k);
      }
      d2 += x * x;
    }
    corner2 = std::max(corner2, d2);
  }
  const double strain = corner2 > 0.0 ? move / std::sqrt(corner2) : 0.0;
  for (int k = 1; k <= 6; ++k) {
    const int row = counts.strain_row(k);
    if (row >= 1 && row <= variables.count) t.row[static_cast<std::size_t>(row - 1)] = strain;
  }
  return t;
}

}  // namespace kalmort
