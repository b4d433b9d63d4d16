// tests/vestromal/crystal_fixture.hpp — crystals set up by hand for the cell, molecule, typing,
// centre and axis tests: a frame for cell constants and a centring letter, a space group from
// operators written as "x,y+1/2,-z", an asymmetric unit of named sites, the bond table, and the
// molecule pipeline run with the dialogue's switches; plus independent helpers (fractional
// coordinates, periodic comparison) the checks use.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "numchar.hpp"
#include "structure/axis_blocks.hpp"
#include "structure/cell_generation.hpp"
#include "structure/centre_blocks.hpp"
#include "structure/fdat_store.hpp"
#include "element_library.hpp"
#include "structure/molecules.hpp"
#include "program/molecule_pipeline.hpp"
#include "structure/record_reader.hpp"
#include "structure/structure_blocks.hpp"
#include "symmetry/space_group.hpp"
#include "structure/symmetry_blocks.hpp"
#include "symmetry_fixture.hpp"
#include "support/vestromal_frame.hpp"
#include "support/vestromal_test_run.hpp"

namespace xtal {

using namespace vestromal;
using Vec3 = std::array<double, 3>;

// One operator in crystal form from its coordinate triplet, e.g. "-x+1/2,y,-z+1/2".
inline testsupport::CrystalOp parse_op(const std::string& text) {
  testsupport::CrystalOp op;
  std::stringstream in(text);
  std::string part;
  for (int row = 0; row < 3 && std::getline(in, part, ','); ++row) {
    int sign = 1;
    for (std::size_t i = 0; i < part.size(); ++i) {
      const char ch = part[i];
      if (ch == '+') sign = 1;
      else if (ch == '-') sign = -1;
      else if (ch >= 'x' && ch <= 'z') op.rot[static_cast<std::size_t>(row)][static_cast<std::size_t>(ch - 'x')] = sign;
      else if (ch >= '0' && ch <= '9') {
        const std::size_t slash = part.find('/', i);
        const double num = std::stod(part.substr(i, slash - i));
        const double den = std::stod(part.substr(slash + 1, 1));
        op.tran[static_cast<std::size_t>(row)] = sign * num / den;
        i = slash + 1;
      }
    }
  }
  return op;
}

inline std::vector<testsupport::CrystalOp> parse_ops(const std::vector<std::string>& texts) {
  std::vector<testsupport::CrystalOp> ops;
  for (const auto& t : texts) ops.push_back(parse_op(t));
  return ops;
}

inline const std::vector<std::string> kP1 = {"x,y,z"};
inline const std::vector<std::string> kPm1 = {"x,y,z", "-x,-y,-z"};
inline const std::vector<std::string> kP21c = {"x,y,z", "-x,y+1/2,-z+1/2", "-x,-y,-z", "x,-y+1/2,z+1/2"};
inline const std::vector<std::string> kC2c = {"x,y,z", "-x,y,-z+1/2", "-x,-y,-z", "x,-y,z+1/2"};
inline const std::vector<std::string> kP2m = {"x,y,z", "-x,y,-z", "-x,-y,-z", "x,-y,z"};

// A fresh run value for the cell, molecule and axis steps: a primitive lattice until set_group
// says otherwise.
inline void reset_crystal() {
  testsupport::fresh_vestromal_run();
  configure_vestromal_tokenizer();
  test_run().system.ncentering = 1;
}

// The frame of the cell and the closed group of the operators.
inline void set_group(const std::array<double, 6>& cell, char centring, const std::vector<std::string>& ops) {
  testsupport::set_vestromal_frame(cell, centring);
  testsupport::load_vestromal_operators(parse_ops(ops));
  vestromal::matrix(test_run());
  const int points[] = {1, 2, 2, 2, 2, 4, 3};
  test_run().system.ncentering = points[std::string("PABCIFR").find(centring)];
}

struct Site {
  std::string name;    // input label
  std::string symbol;  // element symbol as the library stores it ("C_", "Cl")
  Vec3 frac;           // fractional coordinates of the conventional cell
};

inline int element_index(const std::string& symbol) {
  for (int i = 1; i <= 109; ++i) {
    if (shared::atom_library::elem_libr(i).symbol == symbol) return i;
  }
  ADD_FAILURE() << "no element " << symbol;
  return 1;
}

// The asymmetric unit as a structure reader leaves it.
inline void set_sites(const std::vector<Site>& sites) {
  test_run().system.n_inequiv = static_cast<int>(sites.size());
  for (int k = 1; k <= test_run().system.n_inequiv; ++k) {
    const Site& s = sites[static_cast<std::size_t>(k - 1)];
    Atom a;
    a.element = element_index(s.symbol);
    a.label = s.symbol + std::string(8, ' ') + "     ";
    std::string serial(5, ' ');
    int kk = k;
    shared::numchar(kk, serial, 1);
    a.label.replace(10, 5, serial);
    a.input_label = (s.name + "       ").substr(0, 7);
    a.fractional = s.frac;
    test_run().system.inequiv_atoms_input(k) = a;
  }
  test_run().system.n_inequiv_original = test_run().system.n_inequiv;
}

// Bond table entries (symbols as written, length in Å), stored in lattice units.
struct BondEntry {
  std::string first, second;
  double length;
};
inline void set_bond_table(const std::vector<BondEntry>& entries) {
  NeighTables& n = test_run().neigh_tables;
  n.nbond = static_cast<int>(entries.size());
  for (int k = 1; k <= n.nbond; ++k) {
    const BondEntry& e = entries[static_cast<std::size_t>(k - 1)];
    n.bonds(k, 1) = (e.first + "    ").substr(0, 4);
    n.bonds(k, 2) = (e.second + "    ").substr(0, 4);
    n.dbond(k) = e.length / test_run().lattis.cell[2];
  }
}

inline const std::vector<BondEntry> kOrganicBonds = {
    {"C_", "C_", 1.70}, {"C_", "H_", 1.20}, {"C_", "O_", 1.60}, {"C_", "N_", 1.60}, {"O_", "H_", 1.20},
    {"N_", "H_", 1.20}, {"S_", "H_", 1.50}, {"C_", "S_", 1.90}, {"O_", "O_", 1.60}, {"S_", "S_", 2.20},
    {"C_", "Cl", 1.90}};

struct Switches {
  bool standardise = false;
  bool williams = true;
  bool foreshorten = false;
  bool custom = false;
};

// The molecule pipeline on the cell as it stands, with the custom table of neigh_tables.
inline void run_pipeline(const Switches& s = {}) {
  NeighTables& n = test_run().neigh_tables;
  if (n.custom.size() == 0) {
    n.custom.resize(2, kMaxInequivalent);
    for (long k = 1; k <= n.custom.size(); ++k) n.custom.flat(k) = std::string(7, ' ');
  }
  n.lattice_unit = test_run().lattis.cell[2];
  looprp(test_run(), n.dbond, n.lattice_unit, n.nbond, n.bonds, n.nmol, n.nunit, n.nnghb, n.mndx, n.dndx, n.rlengt,
         shared::lword(s.standardise), shared::lword(s.williams), shared::lword(s.foreshorten),
         shared::lword(s.custom), n.custom);
}

// What the driver does right after the first pipeline: the cell as first typed.
inline void keep_unreduced_cell() {
  for (int i = 1; i <= test_run().system.natoms; ++i) {
    test_run().atom_indices.atom_pointer.cell(1, i) = i;
    test_run().atom_indices.atom_pointer.cell(2, i) = i;
  }
  test_run().system.atoms_original = test_run().system.atoms;
}

// Fractional coordinates along the primitive vectors.
inline Vec3 primitive_fractional(const Vec3& r) {
  Vec3 f{};
  for (int k = 1; k <= 3; ++k)
    for (int i = 1; i <= 3; ++i) f[static_cast<std::size_t>(k - 1)] += r[static_cast<std::size_t>(i - 1)] * test_run().lattis.reciprocal(i, k);
  return f;
}
inline Vec3 from_primitive(const Vec3& f) {
  Vec3 r{};
  for (int i = 1; i <= 3; ++i)
    for (int k = 1; k <= 3; ++k) r[static_cast<std::size_t>(i - 1)] += f[static_cast<std::size_t>(k - 1)] * test_run().lattis.vectors(i, k);
  return r;
}
inline Vec3 orthonormal_of_conventional(const Vec3& f) {
  Vec3 r{};
  for (int i = 1; i <= 3; ++i)
    for (int k = 1; k <= 3; ++k) r[static_cast<std::size_t>(i - 1)] += test_run().latice.to_orthonormal(i, k) * f[static_cast<std::size_t>(k - 1)];
  return r;
}

// Distance between two positions modulo the lattice (nearest image, lattice units).
inline double periodic_distance(const Vec3& a, const Vec3& b) {
  Vec3 d{};
  for (int i = 0; i < 3; ++i) d[static_cast<std::size_t>(i)] = a[static_cast<std::size_t>(i)] - b[static_cast<std::size_t>(i)];
  Vec3 f = primitive_fractional(d);
  double best = 1e300;
  for (int i = -1; i <= 1; ++i)
    for (int j = -1; j <= 1; ++j)
      for (int k = -1; k <= 1; ++k) {
        const Vec3 g = {f[0] - std::round(f[0]) + i, f[1] - std::round(f[1]) + j, f[2] - std::round(f[2]) + k};
        const Vec3 r = from_primitive(g);
        best = std::min(best, std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]));
      }
  return best;
}

// Conventional fractional coordinates of a point r (Å, orthonormal frame) away from the point
// at fractional coordinates `origin`.
inline Vec3 frac_at(const Vec3& origin, const Vec3& r) {
  Vec3 f = origin;
  for (int i = 1; i <= 3; ++i)
    for (int k = 1; k <= 3; ++k)
      f[static_cast<std::size_t>(i - 1)] += test_run().latice.to_fractional(i, k) * r[static_cast<std::size_t>(k - 1)] / test_run().lattis.cell[2];
  return f;
}

// An ethanol molecule (Å, its own frame): C1 C2 O1 H1(on O) H2 H3 (on C1).
struct MoleculeAtom {
  std::string name, symbol;
  Vec3 r;
};
inline const std::vector<MoleculeAtom> kEthanolFragment = {
    {"C1", "C_", {0, 0, 0}},          {"C2", "C_", {1.52, 0, 0}},         {"O1", "O_", {2.0, 1.35, 0}},
    {"H1", "H_", {2.95, 1.35, 0}},    {"H2", "H_", {-0.36, -1.03, 0}},    {"H3", "H_", {-0.36, 0.51, 0.89}}};

inline std::vector<Site> molecule_sites(const std::vector<MoleculeAtom>& atoms, const Vec3& origin) {
  std::vector<Site> out;
  for (const auto& a : atoms) out.push_back({a.name, a.symbol, frac_at(origin, a.r)});
  return out;
}

inline double distance(const Vec3& a, const Vec3& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// R x + t of operator k (orthonormal), written independently of the program's own.
inline Vec3 image_under(int k, const Vec3& x) {
  const auto& s = test_run().symmf.sym_op;
  Vec3 y{};
  for (int i = 1; i <= 3; ++i)
    y[static_cast<std::size_t>(i - 1)] = s(i, 1, k) * x[0] + s(i, 2, k) * x[1] + s(i, 3, k) * x[2] + s(i, 4, k);
  return y;
}

inline std::string label10(int a) { return test_run().system.atoms(a).label.substr(0, 10); }

// Atoms of molecule m in index order.
inline std::vector<int> molecule_atoms(int m) {
  std::vector<int> out;
  for (int a = 1; a <= test_run().system.natoms; ++a)
    if (test_run().system.atoms(a).molecule == m) out.push_back(a);
  return out;
}

}  // namespace xtal
