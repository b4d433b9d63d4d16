// tests/kalmort/symmetry_fixture.hpp — symmetry tables of small crystals as the preprocessor
// would write them, built from what the symmetry says (which displacements are even or odd
// under the inversion), for the interface-file writer of interface_file_fixture.hpp: the
// triclinic groups P1 and P-1 with orbits of one or two molecules (or free ions), and a
// reference structure for the FDAT part.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "farray.hpp"
#include "interface_file_fixture.hpp"
#include "relaxation/symmetry_projection.hpp"
#include "run_settings/run_control.hpp"
#include "support/capture.hpp"
#include "support/kalmort_run.hpp"

namespace symfix {

// A set of symmetry-equivalent molecules (or free ions), numbered consecutively: one member on
// an inversion centre, or two members related by the inversion (the second the image of the
// first). Rotating orbits come first, as the program numbers rotating molecules before ions.
struct Orbit {
  int members = 1;
  bool rotating = false;
};

// Function stores of one type in one representation: `count` functions of 3·members values.
inline void store(std::vector<double>& out, const std::vector<std::vector<double>>& functions) {
  for (const auto& f : functions) out.insert(out.end(), f.begin(), f.end());
}

// Unit displacements of every member alike (sign +1) or of the second member reversed (−1),
// normalised over the orbit.
inline std::vector<std::vector<double>> collective(int members, double second_sign) {
  std::vector<std::vector<double>> fs;
  const double w = 1.0 / std::sqrt(static_cast<double>(members));
  for (int a = 0; a < 3; ++a) {
    std::vector<double> f(static_cast<std::size_t>(3 * members), 0.0);
    f[static_cast<std::size_t>(a)] = w;
    if (members == 2) f[static_cast<std::size_t>(3 + a)] = second_sign * w;
    fs.push_back(f);
  }
  return fs;
}

// The group part shared by P1 and P-1: operators, classes, one-dimensional real
// representations, the totally symmetric one last.
inline void group(ifixture::SymmetryData& s, int nclass) {
  s.sym_op = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  if (nclass == 2) s.sym_op.push_back({-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1});
  s.class_first.clear();
  for (int c = 1; c <= nclass; ++c) s.class_first.push_back(c);
  s.class_next.assign(static_cast<std::size_t>(nclass), -1);
  s.op_class = s.class_first;
  s.gen_flag.assign(static_cast<std::size_t>(nclass), 1);
  s.class_size.assign(static_cast<std::size_t>(nclass), 1);
  s.rep_dim.assign(static_cast<std::size_t>(nclass), 1);
  s.rep_kind.assign(static_cast<std::size_t>(nclass), 1);
  s.rep_mat_start.assign(static_cast<std::size_t>(nclass), 0);
  s.nrep = nclass;
  s.rep_totsym = nclass;
  s.rep_count = {};
  s.rep_count[static_cast<std::size_t>(nclass - 1)] = 3;
  s.latcen = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  s.lin_fn = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  s.quad_fn = {};
  // The unit strains in the strain variables of a step: the shears as engineering shears, √2
  // times the element of the orthonormal quadratic function √2·yz.
  for (int k = 0; k < 6; ++k) s.quad_fn[static_cast<std::size_t>(7 * k)] = k < 3 ? 1.0 : std::sqrt(2.0);
  s.rot_fn = {1, 0, 0, 0, 1, 0, 0, 0, 1};
}

// The bookkeeping of the orbits: centres, types, species and elements, one per orbit.
inline void orbits_part(ifixture::SymmetryData& s, const std::vector<Orbit>& orbits) {
  const int n = static_cast<int>(orbits.size());
  s.in_cofm_ptr = {0, 1, n};
  int molecule = 1;
  s.e_cofm_ptr.clear();
  s.species.clear();
  s.inequivalent.clear();
  s.centre_molecules.clear();
  s.type_members.clear();
  s.max_members = 0;
  for (int t = 1; t <= n; ++t) {
    const int k = orbits[static_cast<std::size_t>(t - 1)].members;
    s.e_cofm_ptr.push_back({molecule, molecule + k - 1, t, molecule});
    s.species.push_back({1, t, t});
    s.inequivalent.push_back({molecule, molecule + k - 1, t});
    for (int j = 0; j < k; ++j) s.centre_molecules.push_back(0);
    s.type_members.push_back(k);
    s.max_members = std::max(s.max_members, k);
    molecule += k;
  }
  s.natoms = molecule - 1;
  // One element for the atoms of the orbits; without orbits, no element.
  s.elem_pointer.clear();
  s.elem_cell.clear();
  if (n > 0) {
    s.elem_pointer = {{n, 1, n}};
    s.elem_cell = {18};
  }
}

// The group and the orbits of a table set, the function tables of its types still empty;
// returns the number of types.
inline int start(ifixture::SymmetryData& s, int nclass, const std::vector<Orbit>& orbits) {
  group(s, nclass);
  orbits_part(s, orbits);
  const int n = static_cast<int>(orbits.size());
  s.trans_first.assign(static_cast<std::size_t>(n), std::vector<int>(static_cast<std::size_t>(nclass), 0));
  s.trans_count = s.rot_first = s.rot_count = s.trans_first;
  return n;
}

// The largest projected block and its square, from the projection records.
inline void sizes(ifixture::SymmetryData& s) {
  s.max_proj_dim = 0;
  for (const auto& p : s.projection) s.max_proj_dim = std::max(s.max_proj_dim, p[5]);
  s.max_proj_size = s.max_proj_dim * s.max_proj_dim;
}

// The point group's functions by representation: the polar x, y, z all in LINEAR, the six
// strains in QUADRATIC, the rotations in ROTATION; each count by representation.
inline void point_functions(ifixture::SymmetryData& s, int linear, int quadratic, int rotation) {
  s.lin_fn_rep = {linear, linear, linear};
  s.quad_fn_rep = {quadratic, quadratic, quadratic, quadratic, quadratic, quadratic};
  s.rot_fn_rep = {rotation, rotation, rotation};
  const auto n = static_cast<std::size_t>(s.nclass());
  s.lin_fn_count.assign(n, 0);
  s.quad_fn_count.assign(n, 0);
  s.rot_fn_count.assign(n, 0);
  s.lin_fn_count[static_cast<std::size_t>(linear - 1)] += 3;
  s.quad_fn_count[static_cast<std::size_t>(quadratic - 1)] += 6;
  s.rot_fn_count[static_cast<std::size_t>(rotation - 1)] += 3;
}

// P-1: representation 1 odd under the inversion (the polar x, y, z), representation 2 even and
// totally symmetric (the six strains). A member on the inversion centre translates oddly and
// turns evenly; a pair translates oddly together (t, t)/√2 and evenly apart (t, −t)/√2, and
// turns oddly apart (ω, −ω)/√2 and evenly together (ω, ω)/√2.
inline ifixture::SymmetryData p_1(const std::vector<Orbit>& orbits) {
  ifixture::SymmetryData s;
  const int n = start(s, 2, orbits);
  std::array<int, 2> translations{}, rotations{};
  for (int t = 0; t < n; ++t) {
    const Orbit& o = orbits[static_cast<std::size_t>(t)];
    for (int r = 0; r < 2; ++r) {
      const bool odd = r == 0;
      const auto ut = static_cast<std::size_t>(t);
      const auto ur = static_cast<std::size_t>(r);
      // Translations.
      s.trans_first[ut][ur] = static_cast<int>(s.trans_store.size()) + 1;
      if (o.members == 2 || odd) {
        store(s.trans_store, collective(o.members, odd ? 1.0 : -1.0));
        s.trans_count[ut][ur] = 3;
        translations[ur] += 3;
      }
      // Rotations (written for free ions too; the program uses those of rotating molecules).
      s.rot_first[ut][ur] = static_cast<int>(s.rot_store.size()) + 1;
      if (o.members == 2 || !odd) {
        store(s.rot_store, collective(o.members, odd ? -1.0 : 1.0));
        s.rot_count[ut][ur] = 3;
        if (o.rotating) rotations[ur] += 3;
      }
    }
  }
  s.projection.clear();
  for (int r = 0; r < 2; ++r) {
    const int t = translations[static_cast<std::size_t>(r)];
    const int rot = rotations[static_cast<std::size_t>(r)];
    const int bulk = r == 1 ? 6 : 0;
    s.projection.push_back({t + 1, t + rot + 1, t + rot, rot, bulk, t + rot + bulk});
  }
  sizes(s);
  // x, y, z odd; the strains and the rotations even.
  point_functions(s, 1, 2, 2);
  return s;
}

// P1: one representation holding everything; orbits of one member each.
inline ifixture::SymmetryData p1(const std::vector<Orbit>& orbits) {
  ifixture::SymmetryData s;
  const int n = start(s, 1, orbits);
  int rotations = 0;
  for (int t = 0; t < n; ++t) {
    const auto ut = static_cast<std::size_t>(t);
    s.trans_first[ut][0] = static_cast<int>(s.trans_store.size()) + 1;
    store(s.trans_store, collective(1, 1.0));
    s.trans_count[ut][0] = 3;
    s.rot_first[ut][0] = static_cast<int>(s.rot_store.size()) + 1;
    store(s.rot_store, collective(1, 1.0));
    s.rot_count[ut][0] = 3;
    if (orbits[ut].rotating) rotations += 3;
  }
  const int t = 3 * n;
  s.projection = {{t + 1, t + rotations + 1, t + rotations, rotations, 6, t + rotations + 6}};
  sizes(s);
  point_functions(s, 1, 1, 1);
  return s;
}

// A reference structure for the FDAT part: cell edges (Å, four decimals) and angles (degrees,
// three decimals), the identity operator, the atoms at fractional coordinates.
struct ReferenceAtom {
  std::string label;
  double x, y, z;
};
inline ifixture::FdatEntry reference_entry(const std::string& code, const std::string& space_group,
                                           const std::string& title, const std::array<double, 6>& cell, int z,
                                           bool centrosymmetric, const std::vector<ReferenceAtom>& atoms,
                                           const std::vector<std::pair<std::string, int>>& elements) {
  ifixture::FdatEntry f;
  f.refcode = code;
  f.space_group = space_group;
  f.header[16] = 1;
  f.header[18] = 2;
  f.header[19] = centrosymmetric ? 1 : 2;
  for (int k = 0; k < 6; ++k) {
    const bool edge = k < 3;
    f.cell[static_cast<std::size_t>(k)] =
        static_cast<int>(std::lround(cell[static_cast<std::size_t>(k)] * (edge ? 1e4 : 1e3)));
    f.decimals[static_cast<std::size_t>(k)] = edge ? 4 : 3;
  }
  f.z = z;
  f.text = title;
  f.operators = {{2, 1, 1, 0, 1, 2, 1, 0, 1, 1, 2, 0}};
  f.elements = elements;
  for (const auto& a : atoms) {
    std::string label = a.label;
    label.resize(5, ' ');
    f.atoms.push_back({label, static_cast<int>(std::lround(a.x * 1e5)), static_cast<int>(std::lround(a.y * 1e5)),
                       static_cast<int>(std::lround(a.z * 1e5))});
  }
  f.count();
  f.header[19] = centrosymmetric ? 1 : 2;
  return f;
}

// Rock salt in its primitive cell (edges a/√2 of the cubic 5.64 Å, angles 60°) with the tables
// of the inversion subgroup P-1: both ions sit on inversion centres.
inline ifixture::FdatEntry rocksalt_entry() {
  return reference_entry("NACLP-1 ", "P-1     ", "Sodium chloride, rock-salt structure, primitive cell in P-1",
                         {3.9881, 3.9881, 3.9881, 60.0, 60.0, 60.0}, 1, true,
                         {{"NA1", 0.0, 0.0, 0.0}, {"CL1", 0.5, 0.5, 0.5}}, {{"NA", 1}, {"CL", 1}});
}
inline ifixture::SymmetryData rocksalt_tables() {
  ifixture::SymmetryData s = p_1({{1, false}, {1, false}});
  s.elem_pointer = {{1, 1, 1}, {1, 2, 2}};
  s.elem_cell = {11, 17};
  return s;
}
inline std::string rocksalt_file() {
  return ifixture::fdat_records(rocksalt_entry()) + ifixture::symmetry_records(rocksalt_tables());
}

// The arrays of one projection, sized as the stage sizes them.
struct Projection {
  int m, s, t;
  FArray<double, 2> a, basis, work, block, vectors, hsym, gsym;
  FArray<double, 1> g, values;
  int k = 0;
  int nneg = -1;

  Projection(int m_, int s_, int t_)
      : m(m_), s(s_), t(t_), a(m, m), basis(m, m), work(m, s), block(s, s), vectors(s, m), hsym(t, t), gsym(t, 2),
        g(m), values(m) {}

  void run(int order, int mode, bool print = false) {
    kalmort::projct(testsupport::model(), testsupport::interface_tables(),
                    kalmort::relaxation_variables(testsupport::model(), false, true), a.view(), g.view(), basis.view(), work.view(), block.view(),
                    vectors.view(), values.view(), hsym.view(), FView<double, 1>(gsym.data(), {t}), m, t, order, k, nneg, mode, print);
  }
};

// The tables read into the program's blocks through the interface-file reader, as a SYMM
// directive reads them (with a small reference structure in front). Returns the reader's run.
inline testsupport::Run install(const ifixture::SymmetryData& s) {
  testsupport::ScratchDir dir("symmetry_tables");
  dir.write_file("fort.20", ifixture::file_for(s));
  return testsupport::run_directives("SYMM\nSTOP\n");
}

// The tables put straight into the run's blocks, as the reader would leave them, without the
// reader's checks of what they mean: for tests of the projection's walk over tables made to
// show one rule each (placeholder function values, operators that form no group). A file whose
// tables are a crystal's goes through install() instead.
inline void place(const ifixture::SymmetryData& s) {
  testsupport::reset_symmetry_tables();
  kalmort::InterfaceTables& t = testsupport::interface_tables();
  auto at = [](const auto& v, int i) { return v[static_cast<std::size_t>(i - 1)]; };
  t.nspen = static_cast<int>(s.species.size());
  for (int k = 1; k <= t.nspen; ++k) {
    for (int w = 1; w <= 3; ++w) t.atom_pointer.species(w, k) = at(s.species, k)[static_cast<std::size_t>(w - 1)];
  }
  t.n_inequiv = static_cast<int>(s.inequivalent.size());
  for (int k = 1; k <= t.n_inequiv; ++k) {
    for (int w = 1; w <= 3; ++w) t.atom_pointer.inequivalent(w, k) = at(s.inequivalent, k)[static_cast<std::size_t>(w - 1)];
  }
  t.natoms = s.natoms;
  for (int w = 1; w <= 3; ++w) t.in_cofm_ptr(w) = s.in_cofm_ptr[static_cast<std::size_t>(w - 1)];
  t.n_inequiv_cofm = static_cast<int>(s.e_cofm_ptr.size());
  for (int j = 1; j <= t.n_inequiv_cofm; ++j) {
    for (int w = 1; w <= 4; ++w) t.e_cofm_ptr(w, j) = at(s.e_cofm_ptr, j)[static_cast<std::size_t>(w - 1)];
  }
  t.ncofm = static_cast<int>(s.centre_molecules.size());
  kalmort::GroupTables& g = t.symmi;
  g.nsym = s.nsym();
  g.nclass = s.nclass();
  g.nrep = s.nrep;
  for (int c = 1; c <= g.nclass; ++c) {
    g.class_first(c) = at(s.class_first, c);
    g.class_size(c) = at(s.class_size, c);
    g.rep_dim(c) = at(s.rep_dim, c);
    g.rep_mat_start(c) = at(s.rep_mat_start, c);
    g.rep_kind(c) = at(s.rep_kind, c);
  }
  for (int k = 1; k <= g.nsym; ++k) {
    g.class_next(k) = at(s.class_next, k);
    g.op_class(k) = at(s.op_class, k);
    t.symmf.gen_flag(k) = at(s.gen_flag, k);
    for (int e = 0; e < 16; ++e) t.symmf.sym_op(e % 4 + 1, e / 4 + 1, k) = at(s.sym_op, k)[static_cast<std::size_t>(e)];
  }
  g.mat_used = static_cast<int>(s.mat_store.size());
  g.rep_totsym = s.rep_totsym;
  kalmort::SymmetryTypeFunctions& b = t.basrep;
  b.nsymtype = s.nsymtype();
  b.max_members = s.max_members;
  for (int ty = 1; ty <= b.nsymtype; ++ty) {
    b.type_members(ty) = at(s.type_members, ty);
    for (int r = 1; r <= g.nclass; ++r) {
      b.trans_first(ty, r) = at(at(s.trans_first, ty), r);
      b.trans_count(ty, r) = at(at(s.trans_count, ty), r);
      b.rot_first(ty, r) = at(at(s.rot_first, ty), r);
      b.rot_count(ty, r) = at(at(s.rot_count, ty), r);
    }
  }
  b.trans_total = static_cast<int>(s.trans_store.size());
  b.rot_total = static_cast<int>(s.rot_store.size());
  for (int r = 1; r <= g.nclass; ++r) {
    const auto& p = at(s.projection, r);
    t.bassym.projection(r) = {p[0], p[1], p[2], p[3], p[4], p[5]};
  }
  t.bassym.max_proj_size = s.max_proj_size;
  t.bassym.max_proj_dim = s.max_proj_dim;
  kalmort::PointGroupFunctions& q = t.basxq;
  for (int k = 1; k <= 9; ++k) q.lin_fn(k) = s.lin_fn[static_cast<std::size_t>(k - 1)];
  for (int k = 1; k <= 36; ++k) q.quad_fn(k) = s.quad_fn[static_cast<std::size_t>(k - 1)];
  for (int k = 1; k <= 9; ++k) q.rot_fn(k) = s.rot_fn[static_cast<std::size_t>(k - 1)];
  for (int k = 1; k <= 3; ++k) q.lin_fn_rep(k) = s.lin_fn_rep[static_cast<std::size_t>(k - 1)];
  for (int k = 1; k <= 6; ++k) q.quad_fn_rep(k) = s.quad_fn_rep[static_cast<std::size_t>(k - 1)];
  for (int k = 1; k <= 3; ++k) q.rot_fn_rep(k) = s.rot_fn_rep[static_cast<std::size_t>(k - 1)];
  for (int r = 1; r <= g.nclass; ++r) {
    q.lin_fn_count(r) = at(s.lin_fn_count, r);
    q.quad_fn_count(r) = at(s.quad_fn_count, r);
    q.rot_fn_count(r) = at(s.rot_fn_count, r);
  }
  for (std::size_t k = 0; k < s.mat_store.size(); ++k) t.crrep.mat_store(static_cast<long>(k + 1)) = s.mat_store[k];
  t.crrep.trans_store.size_for(b.trans_total);
  for (int k = 1; k <= b.trans_total; ++k) t.crrep.trans_store(k) = at(s.trans_store, k);
  t.crrep.rot_store.size_for(b.rot_total);
  for (int k = 1; k <= b.rot_total; ++k) t.crrep.rot_store(k) = at(s.rot_store, k);
  testsupport::settings().symmetry_switches.symm_run = shared::kTrue;
}

}  // namespace symfix
