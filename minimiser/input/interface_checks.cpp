// minimiser/input/interface_checks.cpp — the meaning of the symmetry tables of fort.20. Every
// index of the file has been checked against what it indexes while it was read; here the values
// are checked against each other and against the reference structure, so that a file whose
// damage keeps every index in range (lines swapped or repeated, digits changed) is refused
// instead of steering the relaxation into the wrong coordinates.
//
// What a file of the preprocessor satisfies, and so what is asked:
// - the operators are lattice symmetries of the reference cell, the first is the identity, and
//   they form a group modulo lattice translations that maps every atom of the reference
//   structure onto an atom of the same label;
// - the classes are the conjugacy classes of that group; the representations, counted with
//   their dimensions, exhaust the group; the matrices of the multi-dimensional ones multiply as
//   the operators do;
// - each basis-function table is orthonormal, each representation has as many functions as its
//   count says, and its functions span a space that the operators map onto itself, in which a
//   one-dimensional representation acts by its character (the same in every space) and a
//   multi-dimensional one by the trace of its matrices;
// - the displacement functions of every symmetry type lie one representation after another,
//   form an orthonormal basis of the type's displacements, and hold the uniform translations
//   and rotations of the type in the representations of the linear and rotation functions;
// - the projection records count those functions as the relaxation will walk them.
// Tolerances: the reals are printed with twelve digits (1e-8 for what is built from them), the
// cell with about six (1e-4 for fractional operators, 2e-3 Å for atom positions).
#include "input/interface_checks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cell_symmetry.hpp"
#include "crystal/run_model.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "math_constants.hpp"

namespace kalmort {
namespace {

constexpr int kUnit = 20;
constexpr double kOrthonormal = 1e-8;    // orthonormality of twelve-digit function tables
constexpr double kTransforms = 1e-6;     // products of a few twelve-digit matrices
constexpr double kFractional = 1e-4;     // operators taken to the six-digit reference cell
constexpr double kPosition = kSymmetricSiteTolerance;  // Å: an atom's image and the atom it lands on

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;  // [row][column]

const char* table_name(int table) {
  switch (table) {
    case kAtomTables: return "the atom tables";
    case kCentreTables: return "the molecule-centre tables";
    case kElementTables: return "the element tables";
    case kCentringMatrix: return "the centring matrix";
    case kCentreMolecules: return "the molecules of the centres";
    case kGroupTables: return "the group tables";
    case kOperatorMatrices: return "the operator matrices";
    case kTypeTables: return "the symmetry-type tables";
    case kProjectionSizes: return "the projection sizes";
    case kBasisFunctions: return "the basis functions";
    case kBasisFunctionIndices: return "the representations of the basis functions";
    case kFunctionStores: return "the function stores";
    default: return "the tables";
  }
}

[[noreturn]] void refuse(const std::string& part, FileLines at, const std::string& why) {
  if (at.first == at.last) {
    fortio::write(6, R"(/," ERROR - ",A,", ",A,", line",I6,": ",A,/)", fortio::unit_file_name(kUnit), part, at.first, why);
  } else {
    fortio::write(6, R"(/," ERROR - ",A,", ",A,", lines",I6," to",I6,": ",A,/)", fortio::unit_file_name(kUnit), part,
                  at.first, at.last, why);
  }
  stop_on_interface_file();
}

std::string fraction_text(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.5f", v);
  return text;
}

Mat3 product(const Mat3& a, const Mat3& b) {
  Mat3 c{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
    }
  }
  return c;
}

Vec3 matrix_times(const Mat3& a, const Vec3& x) {
  Vec3 y{};
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) y[i] += a[i][k] * x[k];
  }
  return y;
}

double determinant(const Mat3& a) {
  return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
         a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

// The inverse by cofactors; false for a singular matrix.
bool invert(const Mat3& a, Mat3& inv) {
  const double d = determinant(a);
  if (!(std::fabs(d) > 1e-12)) return false;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
      inv[i][j] = (a[r0][c0] * a[r1][c1] - a[r0][c1] * a[r1][c0]) / d;
    }
  }
  return true;
}

double off_integer(double v) { return std::fabs(v - std::round(v)); }

// ---------------------------------------------------------------------------------------------
// The frame of the reference structure: the preprocessor's orthonormal frame of the cell (the
// lattice unit is the edge c, x along a* unless the cell is hexagonal with a = b), and the
// primitive cell given by the centring matrix. Operators and atoms are compared in fractional
// coordinates of the primitive cell, where the lattice translations are the integer vectors.

struct Frame {
  Mat3 to_cartesian{};   // conventional fractional → orthonormal, lattice units
  Mat3 to_fractional{};  // its inverse
  Mat3 centring{};       // primitive vectors in conventional fractions, column by column
  Mat3 to_primitive{};   // its inverse
  double unit = 0.0;     // the lattice unit, Å
};

double cell_value(const FdatFields& f, int word) {
  const int decimals = f.cicsd(word + 6);
  if (decimals < 0 || decimals > 9) return std::nan("");
  return f.cicsd(word) / std::pow(10.0, decimals);
}

bool frame_of(const InterfaceTables& tables, Frame& frame) {
  const FdatFields& f = tables.fdat;
  const double a = cell_value(f, 29), alpha = cell_value(f, 30), b = cell_value(f, 31);
  const double beta = cell_value(f, 32), c = cell_value(f, 33), gamma = cell_value(f, 34);
  for (double edge : {a, b, c}) {
    if (!(edge > 0.0)) return false;
  }
  for (double angle : {alpha, beta, gamma}) {
    if (!(angle > 0.0 && angle < 180.0)) return false;
  }
  using shared::kRadiansPerDegree;
  constexpr double kTolerance = 1e-6;  // the preprocessor's tolerance on cell constants
  const double ca = std::cos(alpha * kRadiansPerDegree), cb = std::cos(beta * kRadiansPerDegree);
  const double cg = std::cos(gamma * kRadiansPerDegree), sa = std::sin(alpha * kRadiansPerDegree);
  const Mat3 metric = shared::cell_metric({a, b, c, alpha, beta, gamma});
  Mat3 reciprocal{};
  if (!invert(metric, reciprocal) || !(reciprocal[0][0] > 0.0) || !(determinant(metric) > 0.0)) return false;
  const double u = 1.0 / c;
  const bool hexagonal = std::fabs(alpha - 90.0) < kTolerance && std::fabs(beta - 90.0) < kTolerance &&
                         std::fabs(gamma - 120.0) < kTolerance && std::fabs(a - b) < kTolerance;
  Mat3& m = frame.to_cartesian;
  if (hexagonal) {
    m = {Vec3{a * u, -0.5 * a * u, 0.0}, Vec3{0.0, 0.8660254037844386 * a * u, 0.0}, Vec3{0.0, 0.0, 1.0}};
  } else {
    const double a_star = std::sqrt(reciprocal[0][0]);
    m = {Vec3{u / a_star, 0.0, 0.0}, Vec3{a * u * (cg - ca * cb) / sa, b * u * sa, 0.0},
         Vec3{a * u * cb, b * u * ca, 1.0}};
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) frame.centring[i][j] = tables.latcen.matrix(i + 1, j + 1);
  }
  frame.unit = c;
  return invert(m, frame.to_fractional) && invert(frame.centring, frame.to_primitive);
}

// An operator in fractional coordinates of the primitive cell.
struct Operator {
  Mat3 w{};
  Vec3 t{};
};

Operator primitive_form(const Frame& frame, const Mat3& rotation, const Vec3& translation) {
  // Conventional fractions: N R M and N t; then into the primitive basis.
  const Mat3 conventional = product(frame.to_fractional, product(rotation, frame.to_cartesian));
  Operator op;
  op.w = product(frame.to_primitive, product(conventional, frame.centring));
  op.t = matrix_times(frame.to_primitive, matrix_times(frame.to_fractional, translation));
  return op;
}

Operator operator_product(const Operator& a, const Operator& b) {  // b first
  Operator c;
  c.w = product(a.w, b.w);
  c.t = matrix_times(a.w, b.t);
  for (int i = 0; i < 3; ++i) c.t[i] += a.t[i];
  return c;
}

bool same_operator(const Operator& a, const Operator& b) {
  for (int i = 0; i < 3; ++i) {
    if (off_integer(a.t[i] - b.t[i]) > kFractional) return false;
    for (int j = 0; j < 3; ++j) {
      if (std::fabs(a.w[i][j] - b.w[i][j]) > kFractional) return false;
    }
  }
  return true;
}

// Distance (Å) between two positions in primitive fractions, to the nearest lattice image.
double lattice_distance(const Frame& frame, const Vec3& x, const Vec3& y) {
  Vec3 d{};
  for (int i = 0; i < 3; ++i) d[i] = x[i] - y[i] - std::round(x[i] - y[i]);
  const Vec3 cartesian = matrix_times(frame.to_cartesian, matrix_times(frame.centring, d));
  return frame.unit * std::sqrt(cartesian[0] * cartesian[0] + cartesian[1] * cartesian[1] + cartesian[2] * cartesian[2]);
}

Mat3 rotation_of(const InterfaceTables& tables, int k) {
  Mat3 r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r[i][j] = tables.symmf.sym_op(i + 1, j + 1, k);
  }
  return r;
}

Vec3 translation_of(const InterfaceTables& tables, int k) {
  return {tables.symmf.sym_op(1, 4, k), tables.symmf.sym_op(2, 4, k), tables.symmf.sym_op(3, 4, k)};
}

// ---------------------------------------------------------------------------------------------

class Checker {
 public:
  Checker(const InterfaceTables& tables, const InterfaceFileLines& lines) : t_(tables), lines_(lines) {}

  void run() {
    atom_tables();
    centre_tables();
    element_tables();
    operators();
    reference_structure();
    classes();
    representations();
    matrices();
    basis_functions();
    type_layout();
    projection_records();
    displacement_functions();
  }

 private:
  [[noreturn]] void fail(int table, const std::string& why) const { refuse(table_name(table), lines_.table[table], why); }

  // A stretch of consecutive items: the k-th of n runs from first(k) to last(k), the stretches
  // follow each other from 1 to `total` without gap or overlap (an empty one, last below first,
  // is passed over).
  template <typename First, typename Last>
  void partition(int table, const std::string& what, int n, First first, Last last, int total, bool empty_allowed) const {
    int next = 1;
    for (int k = 1; k <= n; ++k) {
      if (empty_allowed && last(k) < first(k)) continue;
      if (first(k) != next) {
        fail(table, what + " " + std::to_string(k) + " starts at " + std::to_string(first(k)) + ", not right after the one before (" +
                        std::to_string(next) + ")");
      }
      next = last(k) + 1;
    }
    if (next != total + 1) {
      fail(table, what + "s end at " + std::to_string(next - 1) + ", not at the last of " + std::to_string(total));
    }
  }

  // Species and inequivalent atoms: the species are stretches of the sorted asymmetric unit
  // with their counts; the orbits of the inequivalent atoms fill the cell one after another.
  void atom_tables() const {
    const auto& ap = t_.atom_pointer;
    for (int s = 1; s <= t_.nspen; ++s) {
      const int size = std::max(ap.species(3, s) - ap.species(2, s) + 1, 0);
      if (ap.species(1, s) != size) {
        fail(kAtomTables, "species " + std::to_string(s) + " counts " + std::to_string(ap.species(1, s)) +
                              " atoms in a stretch of " + std::to_string(size));
      }
    }
    partition(kAtomTables, "the stretch of species", t_.nspen, [&ap](int s) { return ap.species(2, s); },
              [&ap](int s) { return ap.species(3, s); }, t_.n_inequiv, true);
    partition(kAtomTables, "the orbit of inequivalent atom", t_.n_inequiv, [&ap](int i) { return ap.inequivalent(1, i); },
              [&ap](int i) { return ap.inequivalent(2, i); }, t_.natoms, false);
  }

  // The orbits of the inequivalent molecule centres fill the centres one after another, each as
  // large as its symmetry type says, and the range of inequivalent centres is all of them.
  void centre_tables() const {
    const int n = t_.n_inequiv_cofm;
    const int first = t_.in_cofm_ptr(2), last = t_.in_cofm_ptr(3);
    const bool all = n == 0 ? last < first : first == 1 && last == n;
    if (!all) {
      fail(kCentreTables, "the inequivalent centres " + std::to_string(first) + " to " + std::to_string(last) +
                              " are not the " + std::to_string(n) + " of the file");
    }
    partition(kCentreTables, "the orbit of inequivalent centre", n, [this](int j) { return t_.e_cofm_ptr(1, j); },
              [this](int j) { return t_.e_cofm_ptr(2, j); }, t_.ncofm, false);
  }

  void element_tables() const {
    for (int e = 1; e <= t_.nielem; ++e) {
      const int size = t_.elem_pointer(e, 3) - t_.elem_pointer(e, 2) + 1;
      if (t_.elem_pointer(e, 1) != size) {
        fail(kElementTables, "element " + std::to_string(e) + " counts " + std::to_string(t_.elem_pointer(e, 1)) +
                                 " atoms in a stretch of " + std::to_string(size));
      }
    }
    partition(kElementTables, "the stretch of element", t_.nielem, [this](int e) { return t_.elem_pointer(e, 2); },
              [this](int e) { return t_.elem_pointer(e, 3); }, t_.n_inequiv, false);
  }

  // The operators in the frame of the reference cell: lattice symmetries, the identity first,
  // no two alike, closed under products (the product table is kept for the classes and the
  // representation matrices).
  void operators() {
    if (!frame_of(t_, frame_)) {
      refuse("the cell record of the reference structure", lines_.cell_record,
             "the cell constants and the centring matrix give no cell");
    }
    const int n = t_.symmi.nsym;
    ops_.resize(static_cast<std::size_t>(n));
    for (int k = 1; k <= n; ++k) {
      Operator& op = ops_[static_cast<std::size_t>(k - 1)];
      op = primitive_form(frame_, rotation_of(t_, k), translation_of(t_, k));
      for (const Vec3& row : op.w) {
        for (double v : row) {
          if (off_integer(v) > kFractional) {
            fail(kOperatorMatrices, "operator " + std::to_string(k) + " does not map the lattice of the reference cell onto itself");
          }
        }
      }
    }
    const Operator identity{Mat3{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}}, Vec3{}};
    if (!same_operator(ops_[0], identity)) fail(kOperatorMatrices, "operator 1 is not the identity");
    for (int k = 2; k <= n; ++k) {
      for (int l = 1; l < k; ++l) {
        if (same_operator(op(k), op(l))) {
          fail(kOperatorMatrices, "operators " + std::to_string(l) + " and " + std::to_string(k) + " are the same operator");
        }
      }
    }
    mult_.assign(static_cast<std::size_t>(n * n), 0);
    for (int i = 1; i <= n; ++i) {
      for (int j = 1; j <= n; ++j) {
        const Operator p = operator_product(op(i), op(j));
        int k = 1;
        while (k <= n && !same_operator(p, op(k))) ++k;
        if (k > n) {
          fail(kOperatorMatrices, "the product of operators " + std::to_string(i) + " and " + std::to_string(j) +
                                      " is none of the operators: they form no group");
        }
        mult_[static_cast<std::size_t>((i - 1) + n * (j - 1))] = k;
      }
    }
    inverse_.assign(static_cast<std::size_t>(n), 0);
    for (int i = 1; i <= n; ++i) {
      for (int j = 1; j <= n; ++j) {
        if (mult(i, j) == 1) inverse_[static_cast<std::size_t>(i - 1)] = j;
      }
    }
  }

  const Operator& op(int k) const { return ops_[static_cast<std::size_t>(k - 1)]; }
  int mult(int i, int j) const { return mult_[static_cast<std::size_t>((i - 1) + t_.symmi.nsym * (j - 1))]; }

  // Every operator maps every atom of the reference structure onto an atom of the same label:
  // the crystal is the structure's atoms under its own symmetry records (with, for a
  // centrosymmetric structure, each record's product with the inversion of the group).
  void reference_structure() const {
    const FdatFields& f = t_.fdat;
    const int atoms = std::max(f.cicsd(12) + f.cicsd(13), 0);
    if (atoms == 0) return;
    std::vector<Operator> records;
    const int listed = f.cicsd(19) != 0 ? std::max(f.cicsd(10), 0) : 0;
    for (int k = 0; k < listed; ++k) {
      Mat3 r{};
      Vec3 tr{};
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) r[i][j] = f.cicsd(52 + 12 * k + 4 * i + j) - 1;
        tr[i] = f.cicsd(52 + 12 * k + 4 * i + 3) / 12.0;
      }
      Operator o;
      o.w = product(frame_.to_primitive, product(r, frame_.centring));
      o.t = matrix_times(frame_.to_primitive, tr);
      records.push_back(o);
    }
    if (records.empty()) records.push_back(Operator{Mat3{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}}, Vec3{}});
    if (f.cicsd(19) == 1) {
      // The group's inversion (a point inversion whose centre lies within a quarter cell of the
      // origin), else the inversion through the origin.
      Operator inversion{Mat3{Vec3{-1, 0, 0}, Vec3{0, -1, 0}, Vec3{0, 0, -1}}, Vec3{}};
      for (int k = 1; k <= t_.symmi.nsym; ++k) {
        const Mat3 r = rotation_of(t_, k);
        const Vec3 w = matrix_times(frame_.to_fractional, translation_of(t_, k));
        bool pure = true;
        for (int i = 0; i < 3 && pure; ++i) {
          pure = std::fabs(w[i]) < 0.5 - kFractional;
          for (int j = 0; j < 3 && pure; ++j) pure = std::fabs(r[i][j] + (i == j ? 1.0 : 0.0)) < 1e-6;
        }
        if (pure) {
          inversion = op(k);
          break;
        }
      }
      const std::size_t n = records.size();
      for (std::size_t k = 0; k < n; ++k) records.push_back(operator_product(records[k], inversion));
    }
    const double scale = f.cicsd(18) == 1 ? 1e-4 : 1e-5;
    std::vector<Vec3> position(static_cast<std::size_t>(atoms));
    std::vector<std::string> label(static_cast<std::size_t>(atoms));
    for (int a = 0; a < atoms; ++a) {
      const Vec3 x{f.cicsd(648 + 3 * a) * scale, f.cicsd(649 + 3 * a) * scale, f.cicsd(650 + 3 * a) * scale};
      position[static_cast<std::size_t>(a)] = matrix_times(frame_.to_primitive, x);
      label[static_cast<std::size_t>(a)] = f.chicsd.substr(static_cast<std::size_t>(1657 + 5 * a), 5);
    }
    for (int k = 1; k <= t_.symmi.nsym; ++k) {
      for (int a = 0; a < atoms; ++a) {
        const auto ua = static_cast<std::size_t>(a);
        Vec3 y = matrix_times(op(k).w, position[ua]);
        for (int i = 0; i < 3; ++i) y[i] += op(k).t[i];
        bool found = false;
        for (int b = 0; b < atoms && !found; ++b) {
          const auto ub = static_cast<std::size_t>(b);
          if (label[ub] != label[ua]) continue;
          for (const Operator& h : records) {
            Vec3 z = matrix_times(h.w, position[ub]);
            for (int i = 0; i < 3; ++i) z[i] += h.t[i];
            if (lattice_distance(frame_, y, z) < kPosition) {
              found = true;
              break;
            }
          }
        }
        if (!found) {
          const Vec3 conventional = matrix_times(frame_.centring, y);
          refuse(table_name(kOperatorMatrices), lines_.table[kOperatorMatrices],
                 "operator " + std::to_string(k) + " maps atom " + label[ua] + " of the reference structure to " +
                     fraction_text(conventional[0]) + " " + fraction_text(conventional[1]) + " " + fraction_text(conventional[2]) +
                     ", where the structure has no such atom");
        }
      }
    }
  }

  // The classes are the conjugacy classes of the group: each lists its operators from the
  // lowest one, the operator's class agrees, and conjugation keeps an operator in its class.
  void classes() const {
    const GroupTables& g = t_.symmi;
    const int n = g.nsym;
    std::vector<int> seen(static_cast<std::size_t>(n), 0);
    int total = 0;
    for (int c = 1; c <= g.nclass; ++c) {
      int k = g.class_first(c), size = 0;
      while (k != -1) {
        if (k < 1 || k > n || seen[static_cast<std::size_t>(k - 1)] != 0 || k < g.class_first(c)) {
          fail(kGroupTables, "the operators of class " + std::to_string(c) + " are not listed once each from its lowest");
        }
        if (g.op_class(k) != c) {
          fail(kGroupTables, "operator " + std::to_string(k) + " is listed in class " + std::to_string(c) +
                                 " but said to be of class " + std::to_string(g.op_class(k)));
        }
        seen[static_cast<std::size_t>(k - 1)] = c;
        ++size;
        k = g.class_next(k);
      }
      if (size != g.class_size(c)) {
        fail(kGroupTables, "class " + std::to_string(c) + " lists " + std::to_string(size) + " operators, its size says " +
                               std::to_string(g.class_size(c)));
      }
      if (c > 1 && g.class_first(c) <= g.class_first(c - 1)) {
        fail(kGroupTables, "the classes are not numbered by their lowest operator");
      }
      total += size;
    }
    if (total != n) fail(kGroupTables, "the classes hold " + std::to_string(total) + " of the " + std::to_string(n) + " operators");
    for (int k = 1; k <= n; ++k) {
      for (int l = 1; l <= n; ++l) {
        const int conjugate = mult(mult(l, k), inverse_[static_cast<std::size_t>(l - 1)]);
        if (g.op_class(conjugate) != g.op_class(k)) {
          fail(kGroupTables, "operators " + std::to_string(k) + " and " + std::to_string(conjugate) +
                                 " are conjugate but in different classes");
        }
      }
    }
  }

  // The representations: as many as the classes once each merged complex pair counts twice,
  // their squared dimensions adding up to the group's order, the totally symmetric one real
  // and one-dimensional.
  void representations() const {
    const GroupTables& g = t_.symmi;
    int classes = 0, order = 0;
    for (int r = 1; r <= g.nrep; ++r) {
      const int d = g.rep_dim(r), kind = g.rep_kind(r);
      if (d < 1 || d > 3 || (kind == 2 && d != 2)) {
        fail(kGroupTables, "representation " + std::to_string(r) + " has dimension " + std::to_string(d) + " and kind " +
                               std::to_string(kind));
      }
      classes += kind;
      order += kind == 2 ? 2 : d * d;
    }
    if (classes != g.nclass || order != g.nsym) {
      fail(kGroupTables, "the " + std::to_string(g.nrep) + " representations do not fit a group of " + std::to_string(g.nsym) +
                             " operators in " + std::to_string(g.nclass) + " classes");
    }
    if (g.rep_dim(g.rep_totsym) != 1 || g.rep_kind(g.rep_totsym) != 1) {
      fail(kGroupTables, "the totally symmetric representation is not real and one-dimensional");
    }
  }

  // The matrices of the multi-dimensional representations, numbered as before complex pairs
  // were merged (each merged pair stood for two one-dimensional ones): one block of nsym
  // matrices each, filling the store, the identity's matrix the unit matrix, each orthogonal,
  // and each product the matrix of the product.
  void matrices() {
    const GroupTables& g = t_.symmi;
    const int n = g.nsym;
    int used = 0, old = 0;
    matrix_of_.assign(static_cast<std::size_t>(g.nrep + 1), 0);
    for (int r = 1; r <= g.nrep; ++r) {
      ++old;
      if (g.rep_kind(r) == 2) {
        ++old;
        continue;
      }
      const int d = g.rep_dim(r);
      if (d == 1) continue;
      const int start = g.rep_mat_start(old);
      const int length = n * d * d;
      if (start < 1 || start + length - 1 > g.mat_used) {
        fail(kGroupTables, "the matrices of representation " + std::to_string(r) + " do not lie in the store of " +
                               std::to_string(g.mat_used));
      }
      matrix_of_[static_cast<std::size_t>(r)] = start;
      used += length;
      auto at = [this, start, d](int k, int e, int f) { return t_.crrep.mat_store(start + (k - 1) * d * d + (f - 1) * d + (e - 1)); };
      for (int k = 1; k <= n; ++k) {
        for (int e = 1; e <= d; ++e) {
          for (int f = 1; f <= d; ++f) {
            double dot = 0.0;
            for (int q = 1; q <= d; ++q) dot += at(k, q, e) * at(k, q, f);
            const bool unit = k == 1 ? std::fabs(at(1, e, f) - (e == f ? 1.0 : 0.0)) < kTransforms : true;
            if (std::fabs(dot - (e == f ? 1.0 : 0.0)) > kTransforms || !unit) {
              refuse(table_name(kFunctionStores), lines_.table[kFunctionStores],
                     "the matrix of operator " + std::to_string(k) + " in representation " + std::to_string(r) +
                         " is not orthogonal (or the identity's not the unit matrix)");
            }
          }
        }
      }
      for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) {
          const int k = mult(i, j);
          for (int e = 1; e <= d; ++e) {
            for (int f = 1; f <= d; ++f) {
              double p = 0.0;
              for (int q = 1; q <= d; ++q) p += at(i, e, q) * at(j, q, f);
              if (std::fabs(p - at(k, e, f)) > kTransforms) {
                refuse(table_name(kFunctionStores), lines_.table[kFunctionStores],
                       "the matrices of representation " + std::to_string(r) + " do not multiply as operators " +
                           std::to_string(i) + " and " + std::to_string(j) + " do");
              }
            }
          }
        }
      }
    }
    if (used != g.mat_used) {
      fail(kGroupTables, "the representation matrices take " + std::to_string(used) + " elements, the store says " +
                             std::to_string(g.mat_used));
    }
  }

  double matrix_trace(int r, int k) const {
    const int d = t_.symmi.rep_dim(r);
    const int start = matrix_of_[static_cast<std::size_t>(r)];
    double s = 0.0;
    for (int e = 1; e <= d; ++e) s += t_.crrep.mat_store(start + (k - 1) * d * d + (e - 1) * d + (e - 1));
    return s;
  }

  // One function space (linear, quadratic or rotation): its operator matrices and its table.
  struct Space {
    const char* name;
    int size;
    std::vector<double> functions;  // column by column
    std::vector<int> rep;           // representation of each column
    std::vector<int> count;         // count of each representation, 1..nrep
  };

  // T(g) of a space (0 linear, 1 rotation, 2 quadratic) for operator k, column b the image of
  // basis function b: R, the cofactor matrix det(R)·R, and the products of two coordinates.
  std::vector<double> space_matrix(int space, int k) const {
    const Mat3 r = rotation_of(t_, k);
    if (space != 2) {
      const double s = space == 1 ? determinant(r) : 1.0;
      std::vector<double> m(9);
      for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) m[static_cast<std::size_t>(a + 3 * b)] = s * r[a][b];
      }
      return m;
    }
    // The quadratic products xx, yy, zz, √2yz, √2xz, √2xy.
    const int qi[6] = {0, 1, 2, 1, 2, 0}, qj[6] = {0, 1, 2, 2, 0, 1};
    std::vector<double> m(36);
    for (int a = 0; a < 6; ++a) {
      for (int b = 0; b < 6; ++b) {
        double v = r[qi[a]][qi[b]] * r[qj[a]][qj[b]];
        if (a >= 3 && b >= 3) {
          v += r[qi[a]][qj[b]] * r[qj[a]][qi[b]];
        } else if (a >= 3 || b >= 3) {
          v *= std::sqrt(2.0);
        }
        m[static_cast<std::size_t>(a + 6 * b)] = v;
      }
    }
    return m;
  }

  // The basis functions: orthonormal tables, counts that agree with the representations of the
  // functions, and spaces of each representation that the operators map onto themselves with
  // the representation's character.
  void basis_functions() const {
    const PointGroupFunctions& q = t_.basxq;
    const GroupTables& g = t_.symmi;
    Space spaces[3] = {{"linear", 3, {}, {}, {}}, {"rotation", 3, {}, {}, {}}, {"quadratic", 6, {}, {}, {}}};
    for (int k = 1; k <= 9; ++k) spaces[0].functions.push_back(q.lin_fn(k));
    for (int k = 1; k <= 9; ++k) spaces[1].functions.push_back(q.rot_fn(k));
    // The file gives the strain functions in the strain variables of a step, the shears as
    // engineering shears 2yz, 2xz, 2xy: in the orthonormal quadratic basis (√2·yz, ...) a shear
    // element is the file's divided by √2.
    for (int k = 1; k <= 36; ++k) spaces[2].functions.push_back((k - 1) % 6 >= 3 ? q.quad_fn(k) / std::sqrt(2.0) : q.quad_fn(k));
    for (int k = 1; k <= 3; ++k) spaces[0].rep.push_back(q.lin_fn_rep(k));
    for (int k = 1; k <= 3; ++k) spaces[1].rep.push_back(q.rot_fn_rep(k));
    for (int k = 1; k <= 6; ++k) spaces[2].rep.push_back(q.quad_fn_rep(k));
    for (int r = 1; r <= g.nrep; ++r) {
      spaces[0].count.push_back(q.lin_fn_count(r));
      spaces[1].count.push_back(q.rot_fn_count(r));
      spaces[2].count.push_back(q.quad_fn_count(r));
    }
    // The character of each one-dimensional real representation, from the first space that
    // has a function of it.
    std::vector<double> character(static_cast<std::size_t>((g.nrep + 1) * (g.nsym + 1)), 0.0);
    std::vector<bool> known(static_cast<std::size_t>(g.nrep + 1), false);
    for (int space = 0; space < 3; ++space) {
      const Space& s = spaces[space];
      const int n = s.size;
      auto f = [&s, n](int i, int c) { return s.functions[static_cast<std::size_t>(i + n * c)]; };
      for (int a = 0; a < n; ++a) {
        for (int b = 0; b < n; ++b) {
          double dot = 0.0;
          for (int i = 0; i < n; ++i) dot += f(i, a) * f(i, b);
          if (std::fabs(dot - (a == b ? 1.0 : 0.0)) > kOrthonormal) {
            fail(kBasisFunctions, std::string("the ") + s.name + " basis functions are not orthonormal");
          }
        }
      }
      for (int r = 1; r <= g.nrep; ++r) {
        std::vector<int> columns;
        for (int c = 0; c < n; ++c) {
          if (s.rep[static_cast<std::size_t>(c)] == r) columns.push_back(c);
        }
        if (static_cast<int>(columns.size()) != s.count[static_cast<std::size_t>(r - 1)]) {
          fail(kBasisFunctionIndices, std::string("representation ") + std::to_string(r) + " has " +
                                          std::to_string(columns.size()) + " " + s.name + " functions, its count says " +
                                          std::to_string(s.count[static_cast<std::size_t>(r - 1)]));
        }
        if (columns.empty()) continue;
        const bool simple = g.rep_dim(r) == 1 && g.rep_kind(r) == 1;
        const int m = static_cast<int>(columns.size());
        for (int k = 1; k <= g.nsym; ++k) {
          const std::vector<double> tg = space_matrix(space, k);
          // Images of the functions and their components on the representation's functions.
          std::vector<double> image(static_cast<std::size_t>(n * m), 0.0), within(static_cast<std::size_t>(m * m), 0.0);
          for (int c = 0; c < m; ++c) {
            for (int i = 0; i < n; ++i) {
              double v = 0.0;
              for (int j = 0; j < n; ++j) v += tg[static_cast<std::size_t>(i + n * j)] * f(j, columns[static_cast<std::size_t>(c)]);
              image[static_cast<std::size_t>(i + n * c)] = v;
            }
            for (int e = 0; e < m; ++e) {
              double v = 0.0;
              for (int i = 0; i < n; ++i) v += f(i, columns[static_cast<std::size_t>(e)]) * image[static_cast<std::size_t>(i + n * c)];
              within[static_cast<std::size_t>(e + m * c)] = v;
            }
          }
          double outside = 0.0, trace = 0.0;
          for (int c = 0; c < m; ++c) {
            trace += within[static_cast<std::size_t>(c + m * c)];
            for (int i = 0; i < n; ++i) {
              double v = image[static_cast<std::size_t>(i + n * c)];
              for (int e = 0; e < m; ++e) v -= f(i, columns[static_cast<std::size_t>(e)]) * within[static_cast<std::size_t>(e + m * c)];
              outside = std::max(outside, std::fabs(v));
            }
          }
          const std::string which = std::string("the ") + s.name + " functions of representation " + std::to_string(r);
          if (outside > kTransforms) {
            fail(kBasisFunctions, which + " are not mapped among themselves by operator " + std::to_string(k));
          }
          if (simple) {
            const double chi = within[0];
            bool fits = std::fabs(std::fabs(chi) - 1.0) < kTransforms;
            for (int c = 0; c < m && fits; ++c) {
              for (int e = 0; e < m && fits; ++e) {
                fits = std::fabs(within[static_cast<std::size_t>(e + m * c)] - (e == c ? chi : 0.0)) < kTransforms;
              }
            }
            const auto slot = static_cast<std::size_t>(r * (g.nsym + 1) + k);
            if (fits && known[static_cast<std::size_t>(r)]) fits = std::fabs(character[slot] - chi) < kTransforms;
            if (fits && r == g.rep_totsym) fits = std::fabs(chi - 1.0) < kTransforms;
            if (!fits) {
              fail(kBasisFunctions, which + " do not transform by one character of it under operator " + std::to_string(k));
            }
            character[slot] = chi;
          } else if (g.rep_kind(r) == 1 && matrix_of_[static_cast<std::size_t>(r)] > 0) {
            const double copies = static_cast<double>(m) / g.rep_dim(r);
            if (std::fabs(trace - copies * matrix_trace(r, k)) > kTransforms * m) {
              fail(kBasisFunctions, which + " do not transform by its matrices under operator " + std::to_string(k));
            }
          }
        }
        if (simple) known[static_cast<std::size_t>(r)] = true;
      }
    }
  }

  // The displacement functions of the types, one representation after another in each store,
  // 3m functions of 3m values per type of m members, and the stores' lengths their sum.
  void type_layout() const {
    const SymmetryTypeFunctions& b = t_.basrep;
    for (int t = 1; t <= b.nsymtype; ++t) {
      const int m = b.type_members(t);
      if (t_.symmi.nsym % m != 0) {
        fail(kTypeTables, "symmetry type " + std::to_string(t) + " has " + std::to_string(m) +
                              " members, which do not divide the " + std::to_string(t_.symmi.nsym) + " operators");
      }
    }
    for (int pass = 0; pass < 2; ++pass) {
      const bool rotation = pass == 1;
      const char* store = rotation ? "rotation" : "translation";
      int position = 1;
      for (int t = 1; t <= b.nsymtype; ++t) {
        const int m = b.type_members(t);
        int functions = 0;
        for (int r = 1; r <= t_.symmi.nrep; ++r) {
          const int first = rotation ? b.rot_first(t, r) : b.trans_first(t, r);
          const int count = rotation ? b.rot_count(t, r) : b.trans_count(t, r);
          if (first != position) {
            fail(kTypeTables, std::string("the ") + store + " functions of type " + std::to_string(t) + ", representation " +
                                  std::to_string(r) + " start at " + std::to_string(first) + ", not right after those before (" +
                                  std::to_string(position) + ")");
          }
          position += 3 * m * count;
          functions += count;
        }
        if (functions != 3 * m) {
          fail(kTypeTables, "type " + std::to_string(t) + " has " + std::to_string(functions) + " " + store + " functions for " +
                                std::to_string(3 * m) + " displacements of its " + std::to_string(m) + " members");
        }
      }
      const int total = rotation ? b.rot_total : b.trans_total;
      if (total != position - 1) {
        fail(kTypeTables, std::string("the ") + store + " store holds " + std::to_string(total) + " values, its functions " +
                              std::to_string(position - 1));
      }
    }
  }

  // The projection record of each representation counts, per row, the translation functions
  // of every inequivalent centre, the rotation functions of those that are molecules (centres
  // numbered up to the molecule count, which the file does not give: some count must fit every
  // record), and the strain functions; the largest block is the largest record.
  void projection_records() const {
    const GroupTables& g = t_.symmi;
    const int first = t_.in_cofm_ptr(2), last = t_.in_cofm_ptr(3);
    std::vector<int> candidates = {0};
    for (int e = first; e <= last; ++e) candidates.push_back(t_.e_cofm_ptr(4, e));
    bool any = false;
    for (int nmol : candidates) {
      bool fits = true;
      for (int r = 1; r <= g.nrep && fits; ++r) {
        const int d = g.rep_dim(r);
        int rot = 0;
        for (int e = first; e <= last; ++e) {
          if (nmol >= t_.e_cofm_ptr(4, e)) rot += t_.basrep.rot_count(t_.e_cofm_ptr(3, e), r) / d;
        }
        fits = rot == t_.bassym.projection(r).n_rot;
      }
      any = any || fits;
    }
    if (!any) fail(kProjectionSizes, "the rotation counts fit no number of molecules");
    int largest = 0;
    for (int r = 1; r <= g.nrep; ++r) {
      const int d = g.rep_dim(r);
      const ProjectionRecord& p = t_.bassym.projection(r);
      int trans = 0;
      for (int e = first; e <= last; ++e) trans += t_.basrep.trans_count(t_.e_cofm_ptr(3, e), r) / d;
      const int bulk = t_.basxq.quad_fn_count(r) / d;
      const bool fits = p.first_rot == trans + 1 && p.n_transrot == trans + p.n_rot && p.first_bulk == trans + p.n_rot + 1 &&
                        p.n_bulk == bulk && p.n_all == trans + p.n_rot + bulk;
      if (!fits) {
        fail(kProjectionSizes, "the record of representation " + std::to_string(r) + " does not count its " +
                                   std::to_string(trans) + " translation and " + std::to_string(bulk) + " strain functions");
      }
      largest = std::max(largest, g.rep_kind(r) * p.n_all);
    }
    if (t_.bassym.max_proj_dim != largest || t_.bassym.max_proj_size != largest * largest) {
      fail(kProjectionSizes, "the largest block is " + std::to_string(largest) + ", the file says " +
                                 std::to_string(t_.bassym.max_proj_dim) + " (squared " + std::to_string(t_.bassym.max_proj_size) + ")");
    }
  }

  // Each type's functions form an orthonormal basis of its displacements, and the uniform
  // translation (rotation) of all its members along a linear (rotation) basis function lies
  // among its functions of that function's representation.
  void displacement_functions() const {
    const SymmetryTypeFunctions& b = t_.basrep;
    for (int pass = 0; pass < 2; ++pass) {
      const bool rotation = pass == 1;
      const FunctionStore& store = rotation ? t_.crrep.rot_store : t_.crrep.trans_store;
      const char* kind = rotation ? "rotation" : "translation";
      for (int t = 1; t <= b.nsymtype; ++t) {
        const int m = b.type_members(t);
        const int n = 3 * m;
        const int start = rotation ? b.rot_first(t, 1) : b.trans_first(t, 1);
        auto f = [&store, start, n](int i, int c) { return store(start + i + n * c); };
        for (int a = 0; a < n; ++a) {
          for (int c = a; c < n; ++c) {
            double dot = 0.0;
            for (int i = 0; i < n; ++i) dot += f(i, a) * f(i, c);
            if (std::fabs(dot - (a == c ? 1.0 : 0.0)) > kTransforms) {
              fail(kFunctionStores, std::string("the ") + kind + " functions " + std::to_string(a + 1) + " and " +
                                        std::to_string(c + 1) + " of type " + std::to_string(t) + " are not orthonormal");
            }
          }
        }
        for (int k = 1; k <= 3; ++k) {
          const int r = rotation ? t_.basxq.rot_fn_rep(k) : t_.basxq.lin_fn_rep(k);
          if (r < 1 || r > t_.symmi.nrep) continue;
          const int first = ((rotation ? b.rot_first(t, r) : b.trans_first(t, r)) - start) / n;
          const int count = rotation ? b.rot_count(t, r) : b.trans_count(t, r);
          std::vector<double> u(static_cast<std::size_t>(n));
          for (int i = 0; i < n; ++i) {
            const double v = rotation ? t_.basxq.rot_fn(i % 3 + 1, k) : t_.basxq.lin_fn(i % 3 + 1, k);
            u[static_cast<std::size_t>(i)] = v / std::sqrt(static_cast<double>(m));
          }
          std::vector<double> rest = u;
          for (int c = first; c < first + count; ++c) {
            double dot = 0.0;
            for (int i = 0; i < n; ++i) dot += f(i, c) * u[static_cast<std::size_t>(i)];
            for (int i = 0; i < n; ++i) rest[static_cast<std::size_t>(i)] -= dot * f(i, c);
          }
          for (double v : rest) {
            if (std::fabs(v) > kTransforms) {
              fail(kFunctionStores, std::string("the uniform ") + kind + " of type " + std::to_string(t) + " along " + kind +
                                        " basis function " + std::to_string(k) + " is not among its functions of representation " +
                                        std::to_string(r));
            }
          }
        }
      }
    }
  }

  const InterfaceTables& t_;
  const InterfaceFileLines& lines_;
  Frame frame_;
  std::vector<Operator> ops_;
  std::vector<int> mult_;
  std::vector<int> inverse_;
  std::vector<int> matrix_of_;  // first matrix element of each real multi-dimensional representation
};

}  // namespace

void check_symmetry_meaning(const InterfaceTables& tables, const InterfaceFileLines& lines) {
  Checker(tables, lines).run();
}

void stop_on_interface_file() {
  const std::string name = fortio::unit_file_name(kUnit);
  fortio::write(6, R"(1X,A," must be the file that VESTROMAL wrote together with this directive file, unchanged:",/,)"
                   R"(" run VESTROMAL again on the structure file, and use the directive file and the ",A," of that run",/,)"
                   R"(" together.",/)",
                name, name);
  fortio::stop(fortio::kFatal);
}

namespace {

// The sites of the directive file's basis in lattice coordinates, found by position: a grid of
// buckets over the cell, so that finding the image of every site under every operator costs a
// few comparisons, not one per site (a basis holds up to 18000 of them).
class SiteGrid {
 public:
  SiteGrid(const Mat3& to_lattice, const Mat3& to_cartesian, const std::vector<Vec3>& cartesian, double tolerance)
      : to_lattice_(to_lattice), to_cartesian_(to_cartesian), tolerance_(tolerance) {
    const std::size_t n = cartesian.size();
    cells_ = std::clamp(static_cast<int>(std::cbrt(static_cast<double>(n) / 2.0)), 1, 32);
    buckets_.resize(static_cast<std::size_t>(cells_ * cells_ * cells_));
    lattice_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      lattice_[i] = matrix_times(to_lattice_, cartesian[i]);
      buckets_[static_cast<std::size_t>(bucket(lattice_[i], 0, 0, 0))].push_back(static_cast<int>(i));
    }
  }

  // Whether a site within the tolerance of Cartesian position X (modulo the lattice) is one
  // that ACCEPT takes. The position's bucket and its neighbours hold every such site (the
  // tolerance is far below a bucket's width); with fewer than three buckets a side the
  // neighbours repeat, and each bucket is searched once.
  template <typename Accept>
  bool find(const Vec3& x, Accept&& accept) const {
    const Vec3 f = matrix_times(to_lattice_, x);
    std::array<int, 27> near{};
    std::size_t count = 0;
    for (int d0 = -1; d0 <= 1; ++d0) {
      for (int d1 = -1; d1 <= 1; ++d1) {
        for (int d2 = -1; d2 <= 1; ++d2) {
          const int b = bucket(f, d0, d1, d2);
          if (std::find(near.begin(), near.begin() + static_cast<long>(count), b) == near.begin() + static_cast<long>(count)) {
            near[count++] = b;
          }
        }
      }
    }
    for (std::size_t m = 0; m < count; ++m) {
      for (int j : buckets_[static_cast<std::size_t>(near[m])]) {
        Vec3 d{};
        for (int i = 0; i < 3; ++i) {
          d[i] = f[i] - lattice_[static_cast<std::size_t>(j)][i];
          d[i] -= std::round(d[i]);
        }
        const Vec3 c = matrix_times(to_cartesian_, d);
        if (std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) < tolerance_ && accept(j)) return true;
      }
    }
    return false;
  }

 private:
  int wrap(double v, int shift) const {
    const int k = static_cast<int>(std::floor((v - std::floor(v)) * cells_)) + shift;
    return ((k % cells_) + cells_) % cells_;
  }
  int bucket(const Vec3& f, int d0, int d1, int d2) const {
    return wrap(f[0], d0) + cells_ * (wrap(f[1], d1) + cells_ * wrap(f[2], d2));
  }

  Mat3 to_lattice_;
  Mat3 to_cartesian_;
  double tolerance_;
  int cells_ = 1;
  std::vector<std::vector<int>> buckets_;
  std::vector<Vec3> lattice_;
};

[[noreturn]] void refuse_crystal(const std::string& what, const std::string& why) {
  fortio::write(6, R"(/," ERROR - ",A," belongs to another structure: ",A,/,9X,A,".",/)", fortio::unit_file_name(kUnit), what,
                why);
  stop_on_interface_file();
}

[[noreturn]] void refuse_order(const std::string& what, const std::string& why) {
  const std::string name = fortio::unit_file_name(kUnit);
  fortio::write(6, R"(/," ERROR - the directive file lists the atoms of the crystal in another order than ",A,"'s:",/,9X,A,/,9X,A,".",)"
                   R"(/,9X,"The tables of ",A," go by atom and molecule number: list the atoms and number the",)"
                   R"(/,9X,"molecules in BASI as VESTROMAL wrote them with ",A,".",/)",
                name, what, why, name, name);
  stop_on_interface_file();
}

// The molecule of atom A (internal order) of MODEL, and the first atom of molecule M.
int molecule_of(const RunModel& model, int a) { return model.atom_records(a).molecule; }
int first_atom_of(const RunModel& model, int m) {
  const int q = model.molecule_lists.start(m) + 1;
  return q <= model.molecule_lists.start(m + 1) ? model.molecule_lists.list(q) : 0;
}

// Where the tables of fort.20 meet the directive file's numbering, it must be fort.20's: every
// orbit of molecules (an inequivalent centre, its representative and the members numbered
// after it) holds the images of its representative under every operator, and the
// displacement functions of the totally symmetric representation move each member as the
// operator that carries the representative there moves the representative: a translation t
// becomes R·t, a turn ω becomes det(R)·R·ω. A crystal whose atoms or molecules are listed in
// another order (the same crystal otherwise) has the symmetry, but the functions would move its
// molecules as other molecules, and the relaxation would leave the symmetric coordinates. IMAGE
// gives the atom each operator maps each atom onto; ROTATION the operators' rotations.
void check_listing_order(const RunModel& model, const InterfaceTables& tables, const std::vector<Mat3>& rotation,
                         const std::vector<std::vector<int>>& image) {
  const int nsym = static_cast<int>(rotation.size());
  const int its = tables.symmi.rep_totsym;
  if (its < 1 || its > tables.symmi.nrep) return;  // refused where the projection is set up
  const MoleculeCounts& counts = model.molecule_counts;
  const int first = tables.in_cofm_ptr(2), last = tables.in_cofm_ptr(3);
  if (last >= first && (first < 1 || last > kMaxCellCentres)) return;  // refused there too
  for (int e = first; e <= last; ++e) {
    const int t = tables.e_cofm_ptr(3, e);
    const int m0 = tables.e_cofm_ptr(4, e);
    if (t < 1 || t > std::min(tables.basrep.nsymtype, kMaxSymmetryTypes)) continue;  // refused there too
    const int members = tables.basrep.type_members(t);
    const int a0 = m0 >= 1 && m0 <= counts.molecules ? first_atom_of(model, m0) : 0;
    if (a0 < 1 || members < 1 || m0 + members - 1 > counts.molecules) continue;
    const bool rotating = m0 <= counts.rotating();
    for (int k = 1; k <= nsym; ++k) {
      const int b = image[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(a0 - 1)];
      const int mk = b >= 1 ? molecule_of(model, b) : 0;
      const std::string where = "its operator " + std::to_string(k) + " maps molecule " + std::to_string(m0) +
                                ", the first of the orbit of centre " + std::to_string(e) + ", onto molecule " +
                                std::to_string(mk);
      if (mk < m0 || mk > m0 + members - 1) {
        refuse_order(where + ",", "outside the orbit's molecules " + std::to_string(m0) + " to " +
                                      std::to_string(m0 + members - 1) + " in fort.20");
      }
      const Mat3& r = rotation[static_cast<std::size_t>(k - 1)];
      const double sense = determinant(r) < 0.0 ? -1.0 : 1.0;
      for (int pass = 0; pass < 2; ++pass) {
        const bool turn = pass == 1;
        if (turn && !rotating) continue;
        const int count = turn ? tables.basrep.rot_count(t, its) : tables.basrep.trans_count(t, its);
        int position = turn ? tables.basrep.rot_first(t, its) : tables.basrep.trans_first(t, its);
        const FunctionStore& store = turn ? tables.crrep.rot_store : tables.crrep.trans_store;
        // A store that the counts overrun is refused where the projection is set up.
        if (count > 0 && (position < 1 || static_cast<long>(position) + 3L * members * count - 1 > kFunctionStore)) continue;
        for (int f = 1; f <= count; ++f, position += 3 * members) {
          Vec3 v{}, w{};
          for (int c = 0; c < 3; ++c) {
            v[c] = store(position + c);
            w[c] = store(position + 3 * (mk - m0) + c);
          }
          Vec3 moved = matrix_times(r, v);
          double worst = 0.0;
          for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(w[c] - (turn ? sense : 1.0) * moved[c]));
          if (worst > kTransforms) {
            refuse_order(where + ",", std::string("where the symmetric functions of fort.20 ") + (turn ? "turn" : "move") +
                                          " another image of molecule " + std::to_string(m0));
          }
        }
      }
    }
  }
}

}  // namespace

void check_directive_crystal(const RunModel& model, const InterfaceTables& tables) {
  const int n = model.basis_atoms;
  if (n < 1 || !(model.lattice.unit > 0.0)) return;
  Mat3 vectors{};  // columns: the lattice vectors, lattice units
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) vectors[i][j] = model.lattice.vectors(i + 1, j + 1);
  }
  Mat3 to_lattice{};
  if (!invert(vectors, to_lattice)) return;  // a flat cell has been refused where LATT was read
  // The potential type of a site (its label's first four characters): what VESTROMAL gives every
  // site of an orbit, whose multipole species differ between a site and its mirror image.
  // Formed once: the search below compares them for every candidate site of every operator.
  std::vector<std::string> kinds(static_cast<std::size_t>(n));
  std::vector<Vec3> sites(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) {
    const auto& p = model.atom_records(i).position;
    sites[static_cast<std::size_t>(i - 1)] = {p[0], p[1], p[2]};
    kinds[static_cast<std::size_t>(i - 1)] = model.atom_records(i).label.substr(0, 4);
  }
  const SiteGrid grid(to_lattice, vectors, sites, kPosition / model.lattice.unit);
  const auto& origin = model.lattice.origin;
  const int nsym = tables.symmi.nsym;
  std::vector<Mat3> rotation(static_cast<std::size_t>(nsym));
  std::vector<Vec3> shift(static_cast<std::size_t>(nsym));
  for (int k = 1; k <= nsym; ++k) {
    const Mat3 r = rotation_of(tables, k);
    const Mat3 w = product(to_lattice, product(r, vectors));
    for (const Vec3& row : w) {
      for (double v : row) {
        if (off_integer(v) > kFractional) {
          refuse_crystal("its operator " + std::to_string(k) + " does not map",
                         "the lattice of this directive file (LATT) onto itself");
        }
      }
    }
    // The basis is held relative to its origin (CENT): x' = x − o, so that R x + t becomes
    // R x' + (t + R o − o).
    Vec3 t = translation_of(tables, k);
    const Vec3 ro = matrix_times(r, Vec3{origin[0], origin[1], origin[2]});
    for (int i = 0; i < 3; ++i) t[i] += ro[i] - origin[i];
    rotation[static_cast<std::size_t>(k - 1)] = r;
    shift[static_cast<std::size_t>(k - 1)] = t;
  }
  // image(k - 1, i - 1): the atom that operator k maps atom i onto.
  std::vector<std::vector<int>> image(static_cast<std::size_t>(nsym), std::vector<int>(static_cast<std::size_t>(n), 0));
  for (int i = 1; i <= n; ++i) {
    const Vec3& x = sites[static_cast<std::size_t>(i - 1)];
    const std::string& kind = kinds[static_cast<std::size_t>(i - 1)];
    for (int k = 1; k <= nsym; ++k) {
      Vec3 y = matrix_times(rotation[static_cast<std::size_t>(k - 1)], x);
      for (int c = 0; c < 3; ++c) y[c] += shift[static_cast<std::size_t>(k - 1)][c];
      int& lands = image[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(i - 1)];
      const bool found = grid.find(y, [&](int j) {
        if (kinds[static_cast<std::size_t>(j)] != kind) return false;
        lands = j + 1;
        return true;
      });
      if (!found) {
        const std::string label = model.atom_records(i).label;
        const Vec3 f = matrix_times(to_lattice, y);
        refuse_crystal("its operator " + std::to_string(k) + " maps basis atom " + std::to_string(i) + " (" +
                           label.substr(0, label.find_last_not_of(' ') + 1) + ") of this directive file",
                       "to " + fraction_text(f[0]) + " " + fraction_text(f[1]) + " " + fraction_text(f[2]) +
                           " (along its lattice vectors), where the basis has no atom of its type");
      }
    }
  }
  check_listing_order(model, tables, rotation, image);
}

}  // namespace kalmort
