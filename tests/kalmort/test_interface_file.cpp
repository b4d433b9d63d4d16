// Reading the preprocessor's interface file fort.20 (SYMM and FDAT): every field at its place
// in the FDAT store and the symmetry tables, the fixed-column input rules, Z, the text with
// and without a TITL title, both atom styles, refused counts and files that end early. The
// files are written by the independent writer of interface_file_fixture.hpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/bond_tables.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "crystal/species_blocks.hpp"
#include "fortio/units.hpp"
#include "input/input_blocks.hpp"
#include "input/interface_file.hpp"
#include "interface_file_fixture.hpp"
#include "symmetry_fixture.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "support/kalmort_run.hpp"
#include "symmetry_tables.hpp"

namespace {

using namespace kalmort;
using testsupport::interface_tables;
using ifixture::Atom;
using ifixture::FdatEntry;
using ifixture::SymmetryData;
using ifixture::small_entry;
using RunResult = testsupport::Run;

using testsupport::reset_symmetry_tables;

// Runs the directive loop on `directives` beside a fort.20 holding `file`.
RunResult run_beside(const std::string& file, const std::string& directives) {
  testsupport::ScratchDir dir("interface_file");
  dir.write_file("fort.20", file);
  reset_symmetry_tables();
  return testsupport::run_directives(directives);
}

bool has_line(const RunResult& r, const std::string& line) {
  for (const auto& l : r.lines()) {
    if (l == line) return true;
  }
  return false;
}

std::string chicsd(int first, int n) { return interface_tables().fdat.chicsd.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(n)); }

// ---------------------------------------------------------------------------------------------
// Every field of the file at its documented destination.

// A counter for distinct values.
struct Distinct {
  int next = 100;
  int operator()() { return next++; }
  double real() { return 0.125 * next++ - 3.0; }
};

FdatEntry distinct_entry() {
  FdatEntry f;
  f.marker = "#";
  f.refcode = "ABCDEFGH";
  f.space_group = "C2/c    ";
  f.text = "";
  for (int i = 0; i < 81; ++i) f.text += static_cast<char>('!' + i % 90);
  f.operators = {{2, 1, 1, 0, 1, 2, 1, 6, 1, 1, 2, 3}, {0, 1, 1, 4, 1, 0, 1, 11, 1, 1, 0, 9}};
  f.elements = {{"C ", 12}, {"H ", 34}, {"Cl", 5}};
  f.atoms = {{"C1   ", 12345, -2345, 999999}, {"C2   ", 1, 2, 3}, {"H1   ", 40, 50, 60},
             {"H2   ", -7, -8, -9}, {"CL1  ", 700, 800, 900}};
  f.distances = {{1, 2, 154}, {1, 3, 109}, {2, 4, 110}, {2, 5, 177}, {3, 4, 180}, {3, 5, 201},
                 {4, 5, 222}, {5, 1, 233}, {9, 8, 765}};
  f.connectivity = {11, 22, 33, 44, 55, 66, 77};
  f.count();
  // The text in four parts; the other header integers distinct within their widths.
  f.header[6] = 20;
  f.header[7] = 30;
  f.header[8] = 25;
  f.header[9] = 6;
  f.header[1] = 1;
  f.header[2] = 2;
  f.header[3] = 33333;
  f.header[4] = 44444;
  f.header[5] = 55;
  f.header[12] = 4;  // four atoms of the asymmetric unit and one further
  f.header[13] = 1;
  for (int k = 16; k <= 27; ++k) f.header[static_cast<std::size_t>(k)] = (k - 13) % 10;
  f.header[18] = 2;
  f.header[19] = 1;
  f.header[28] = 88;
  f.cell = {11111, 22222, 33333, 44444, 55555, 66666};
  f.decimals = {1, 2, 3, 4, 5, 6};
  f.deviations = {11, 12, 13, 14, 15, 16};
  f.further1 = 101;
  f.further2 = 102;
  f.further3 = 103;
  f.z = 8;
  f.after_z = 77;
  return f;
}

// Tables whose every value is distinct from its neighbours where the file leaves it free, and
// lies in its range where it indexes or counts something of the file (the reader refuses it
// otherwise): an empty species, an empty range of centres and function counts of 0 leave their
// pointers free; the operators are rotations with distinct translations; the centring matrix is
// the C-centred one of the space group C2/c.
SymmetryData distinct_tables() {
  Distinct d;
  SymmetryData s;
  const int nclass = 3, ntype = 2;
  s.species = {{2, 1, 3}, {0, d(), d()}};  // the second species empty: its first after its last
  std::swap(s.species[1][1], s.species[1][2]);
  s.natoms = 140;
  s.inequivalent = {{d(), 0, 31}, {d(), 0, 32}, {d(), 0, 33}};
  for (auto& i : s.inequivalent) i[1] = i[0] + 10;  // the orbit's last atom after its first
  s.in_cofm_ptr = {d(), d(), d()};
  std::swap(s.in_cofm_ptr[1], s.in_cofm_ptr[2]);  // no inequivalent centre
  s.e_cofm_ptr = {{1, 2, 1, 3}, {3, 3, 2, 1}};  // first and last centre, type, molecule
  s.elem_pointer = {{2, 1, 2}, {1, 3, 3}};
  s.elem_cell = {17, 53};
  s.latcen = {0.5, 0.5, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
  for (int i = 0; i < 3; ++i) s.centre_molecules.push_back(d());
  s.nrep = 2;
  s.class_first = {1, 2, 4};
  s.class_size = {1, 2, 1};
  s.rep_dim = {1, 2, d()};  // past nrep: whatever the renumbering left
  s.rep_kind = {1, 2, d()};
  for (int c = 0; c < nclass; ++c) {
    s.rep_mat_start.push_back(d());
    s.projection.push_back({d(), d(), d(), d(), d(), d()});
    s.lin_fn_count.push_back(d());
    s.quad_fn_count.push_back(d());
    s.rot_fn_count.push_back(d());
  }
  s.class_next = {-1, 3, -1, -1};
  s.op_class = {1, 2, 2, 3};
  // The identity and the three two-fold rotations, each with its own translation.
  const int diagonals[4][3] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
  for (int k = 0; k < 4; ++k) {
    s.gen_flag.push_back(d());
    std::array<double, 16> op{};
    for (int i = 0; i < 3; ++i) {
      op[static_cast<std::size_t>(5 * i)] = diagonals[k][i];
      op[static_cast<std::size_t>(12 + i)] = 0.125 * (3 * k + i);
    }
    op[15] = 1.0;
    s.sym_op.push_back(op);
  }
  for (int& v : s.rep_count) v = d();
  s.rep_totsym = 1;
  // No functions in the representations 1..nrep (so their starts are free); counts past nrep
  // are not read as counts.
  for (int t = 0; t < ntype; ++t) {
    s.trans_first.emplace_back();
    s.trans_count.emplace_back();
    s.rot_first.emplace_back();
    s.rot_count.emplace_back();
    for (int r = 0; r < nclass; ++r) {
      const bool counted = r < s.nrep;
      s.trans_first.back().push_back(d());
      s.trans_count.back().push_back(counted ? 0 : d());
      s.rot_first.back().push_back(d());
      s.rot_count.back().push_back(counted ? 0 : d());
    }
  }
  s.type_members = {2, 4};
  s.max_members = d();
  s.max_proj_size = d();
  s.max_proj_dim = d();
  for (double& v : s.lin_fn) v = d.real();
  for (double& v : s.quad_fn) v = d.real();
  for (double& v : s.rot_fn) v = d.real();
  s.lin_fn_rep = {1, 2, 3};
  s.quad_fn_rep = {3, 1, 2, 2, 3, 1};
  s.rot_fn_rep = {2, 3, 1};
  for (int k = 0; k < 5; ++k) s.mat_store.push_back(d.real());
  for (int k = 0; k < 7; ++k) s.trans_store.push_back(d.real());
  for (int k = 0; k < 6; ++k) s.rot_store.push_back(d.real());
  return s;
}

// The group-table word w as the table layout numbers it (words 27-29 and 78-247).
int symmi_word(int w) {
  const GroupTables& g = interface_tables().symmi;
  if (w == 27) return g.nsym;
  if (w == 28) return g.nclass;
  if (w == 29) return g.nrep;
  if (w >= 78 && w <= 89) return g.class_first(w - 77);
  if (w >= 90 && w <= 137) return g.class_next(w - 89);
  if (w >= 138 && w <= 185) return g.op_class(w - 137);
  if (w >= 186 && w <= 197) return g.class_size(w - 185);
  if (w >= 198 && w <= 209) return g.rep_dim(w - 197);
  if (w >= 210 && w <= 221) return g.rep_count(w - 209);
  if (w >= 222 && w <= 233) return g.rep_mat_start(w - 221);
  if (w == 234) return g.mat_used;
  if (w == 235) return g.rep_totsym;
  if (w >= 236 && w <= 247) return g.rep_kind(w - 235);
  ADD_FAILURE() << "symmi word " << w << " is not carried";
  return 0;
}

// A word of the type tables, leading dimension 40.
int basrep_word(int w) {
  const SymmetryTypeFunctions& b = interface_tables().basrep;
  auto cell = [](int base, int word) { return std::pair<int, int>{(word - base) % 40 + 1, (word - base) / 40 + 1}; };
  if (w == 1) return b.nsymtype;
  if (w >= 2 && w <= 481) { auto [t, r] = cell(2, w); return b.trans_first(t, r); }
  if (w >= 482 && w <= 961) { auto [t, r] = cell(482, w); return b.trans_count(t, r); }
  if (w == 962) return b.max_members;
  if (w >= 963 && w <= 1002) return b.type_members(w - 962);
  if (w == 1003) return b.trans_total;
  if (w == 1004) return b.rot_total;
  if (w >= 1005 && w <= 1484) { auto [t, r] = cell(1005, w); return b.rot_first(t, r); }
  if (w >= 1485 && w <= 1964) { auto [t, r] = cell(1485, w); return b.rot_count(t, r); }
  ADD_FAILURE() << "basrep word " << w;
  return 0;
}

// A word of the projection sizes: six words per representation from 3203, then 3275 and 3277.
int bassym_word(int w) {
  kalmort::InterfaceTables& tables = testsupport::interface_tables();
  if (w == 3275) return tables.bassym.max_proj_size;
  if (w == 3277) return tables.bassym.max_proj_dim;
  const ProjectionRecord& p = tables.bassym.projection((w - 3203) / 6 + 1);
  const int fields[6] = {p.first_rot, p.first_bulk, p.n_transrot, p.n_rot, p.n_bulk, p.n_all};
  return fields[(w - 3203) % 6];
}

// An entry of the function stores: translations from 1, rotations from 20001, matrices from 40001.
double crrep_entry(int e) {
  const kalmort::InterfaceTables& tables = testsupport::interface_tables();
  if (e <= 20000) return tables.crrep.trans_store(e);
  if (e <= 40000) return tables.crrep.rot_store(e - 20000);
  return tables.crrep.mat_store(e - 40000);
}

// The distinct values describe no crystal: the reader fills every field from the file and then
// refuses what the tables mean (the first fault it finds is the species' count).
TEST(InterfaceFile, EveryFieldReachesItsPlace) {
  const FdatEntry f = distinct_entry();
  const SymmetryData s = distinct_tables();
  RunResult run = run_beside(ifixture::fdat_records(f) + ifixture::symmetry_records(s), "SYMM\nSTOP\n");
  ASSERT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find(" ERROR - fort.20, the atom tables, lines"), std::string::npos) << run.output;
  EXPECT_TRUE(has_line(run, " Symmetry Adapted"));
  const auto& w = interface_tables().fdat.cicsd;

  // Header and cell record.
  EXPECT_EQ(chicsd(1, 17), "#ABCDEFGHC2/c    ");
  for (int k = 1; k <= 28; ++k) EXPECT_EQ(w(k), f.header[static_cast<std::size_t>(k)]) << "header " << k;
  const int record_to_word[6] = {29, 31, 33, 30, 32, 34};  // a b c alpha beta gamma -> a alpha b beta c gamma
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(w(record_to_word[i]), f.cell[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(w(record_to_word[i] + 6), f.decimals[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(w(41 + i), f.deviations[static_cast<std::size_t>(i)]) << i;
  }
  EXPECT_EQ(w(47), 101);
  EXPECT_EQ(w(48), 102);
  EXPECT_EQ(w(49), 103);
  EXPECT_EQ(w(50), 77);
  EXPECT_EQ(w(51), 8);
  EXPECT_EQ(testsupport::model().molecule_data.z, 4);  // C centring: two lattice points

  // Text: 81 characters over two records; the four lengths kept.
  EXPECT_EQ(chicsd(18, 81), f.text);
  EXPECT_EQ(interface_tables().fdat.txtrec(21), 2);
  EXPECT_EQ(interface_tables().fdat.txtrec(1), 80);
  EXPECT_EQ(interface_tables().fdat.txtrec(2), 1);

  // Operators, elements, atoms, the list and the connectivity.
  for (int k = 0; k < 2; ++k) {
    for (int j = 0; j < 12; ++j) EXPECT_EQ(w(52 + 12 * k + j), f.operators[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)]);
  }
  EXPECT_EQ(w(52 + 24), 0);
  EXPECT_EQ(chicsd(1618, 6), "C H Cl");
  EXPECT_EQ(w(628), 12);
  EXPECT_EQ(w(629), 34);
  EXPECT_EQ(w(630), 5);
  for (int i = 1; i <= 5; ++i) {
    const Atom& a = f.atoms[static_cast<std::size_t>(i - 1)];
    EXPECT_EQ(chicsd(1658 + 5 * (i - 1), 5), a.label);
    EXPECT_EQ(w(648 + 3 * (i - 1)), a.x);
    EXPECT_EQ(w(649 + 3 * (i - 1)), a.y);
    EXPECT_EQ(w(650 + 3 * (i - 1)), a.z);
  }
  for (int k = 1; k <= 9; ++k) {
    const auto& d = f.distances[static_cast<std::size_t>(k - 1)];
    EXPECT_EQ(w(3647 + k), d[0]);
    EXPECT_EQ(w(3667 + k), d[1]);
    EXPECT_EQ(w(3687 + k), d[2]);
  }
  for (int k = 0; k < 7; ++k) EXPECT_EQ(w(3708 + k), f.connectivity[static_cast<std::size_t>(k)]);
  EXPECT_EQ(w(3715), 0);

  // T1: species and inequivalent atoms.
  EXPECT_EQ(interface_tables().nspen, 2);
  EXPECT_EQ(interface_tables().n_inequiv, 3);
  EXPECT_EQ(interface_tables().natoms, s.natoms);
  for (int sp = 1; sp <= 2; ++sp) {
    for (int word = 1; word <= 3; ++word) {
      EXPECT_EQ(interface_tables().atom_pointer.species(word, sp), s.species[static_cast<std::size_t>(sp - 1)][static_cast<std::size_t>(word - 1)]);
    }
  }
  for (int i = 1; i <= 3; ++i) {
    for (int word = 1; word <= 3; ++word) {
      EXPECT_EQ(interface_tables().atom_pointer.inequivalent(word, i), s.inequivalent[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(word - 1)]);
    }
    EXPECT_EQ(interface_tables().atom_pointer.inequivalent(4, i), 0);  // not on the file
  }
  // T2, T5: molecule centres.
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(interface_tables().in_cofm_ptr(k), s.in_cofm_ptr[static_cast<std::size_t>(k - 1)]);
  EXPECT_EQ(interface_tables().n_inequiv_cofm, 2);
  for (int j = 1; j <= 2; ++j) {
    for (int word = 1; word <= 4; ++word) {
      EXPECT_EQ(interface_tables().e_cofm_ptr(word, j), s.e_cofm_ptr[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(word - 1)]);
    }
  }
  EXPECT_EQ(interface_tables().ncofm, 3);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(interface_tables().centres_of_mass(i).molecule, s.centre_molecules[static_cast<std::size_t>(i - 1)]);
  // T3, T4: elements and the centring matrix.
  EXPECT_EQ(interface_tables().nielem, 2);
  for (int e = 1; e <= 2; ++e) {
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(interface_tables().elem_pointer(e, c), s.elem_pointer[static_cast<std::size_t>(e - 1)][static_cast<std::size_t>(c - 1)]);
    EXPECT_EQ(interface_tables().elem_cell(e), s.elem_cell[static_cast<std::size_t>(e - 1)]);
  }
  for (int j = 1; j <= 3; ++j) {
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(interface_tables().latcen.matrix(i, j), s.latcen[static_cast<std::size_t>(3 * (j - 1) + i - 1)]);
  }

  // T6: ranges sized by N27 = 4 operators and N28 = 3 classes; the words past them untouched.
  const int n27 = 4, n28 = 3;
  EXPECT_EQ(symmi_word(27), n27);
  EXPECT_EQ(symmi_word(28), n28);
  EXPECT_EQ(symmi_word(29), s.nrep);
  struct Range {
    int first;
    const std::vector<int>* values;
    int capacity;
  } ranges[] = {{78, &s.class_first, 12}, {90, &s.class_next, 48}, {138, &s.op_class, 48},
                {186, &s.class_size, 12}, {198, &s.rep_dim, 12},   {222, &s.rep_mat_start, 12},
                {236, &s.rep_kind, 12}};
  for (const Range& r : ranges) {
    const int n = static_cast<int>(r.values->size());
    for (int k = 0; k < n; ++k) EXPECT_EQ(symmi_word(r.first + k), (*r.values)[static_cast<std::size_t>(k)]) << r.first;
    EXPECT_EQ(symmi_word(r.first + n), 0) << r.first;
  }
  for (int k = 0; k < 12; ++k) EXPECT_EQ(symmi_word(210 + k), s.rep_count[static_cast<std::size_t>(k)]);
  EXPECT_EQ(symmi_word(234), 5);
  EXPECT_EQ(symmi_word(235), s.rep_totsym);
  for (int k = 1; k <= n27; ++k) EXPECT_EQ(interface_tables().symmf.gen_flag(k), s.gen_flag[static_cast<std::size_t>(k - 1)]);
  EXPECT_EQ(interface_tables().symmf.gen_flag(n27 + 1), 0);
  EXPECT_EQ(n28, static_cast<int>(s.class_first.size()));
  // T7: operators column by column.
  for (int k = 1; k <= n27; ++k) {
    for (int j = 1; j <= 4; ++j) {
      for (int i = 1; i <= 4; ++i) EXPECT_EQ(interface_tables().symmf.sym_op(i, j, k), s.sym_op[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(4 * (j - 1) + i - 1)]);
    }
  }
  // T8: the type tables, type fastest with leading dimension 40.
  EXPECT_EQ(basrep_word(1), 2);
  for (int t = 1; t <= 2; ++t) {
    for (int r = 1; r <= n28; ++r) {
      const int off = (t - 1) + 40 * (r - 1);
      const auto tt = static_cast<std::size_t>(t - 1), rr = static_cast<std::size_t>(r - 1);
      EXPECT_EQ(basrep_word(2 + off), s.trans_first[tt][rr]);
      EXPECT_EQ(basrep_word(482 + off), s.trans_count[tt][rr]);
      EXPECT_EQ(basrep_word(1005 + off), s.rot_first[tt][rr]);
      EXPECT_EQ(basrep_word(1485 + off), s.rot_count[tt][rr]);
    }
    EXPECT_EQ(basrep_word(962 + t), s.type_members[static_cast<std::size_t>(t - 1)]);
  }
  EXPECT_EQ(basrep_word(2 + 2), 0);  // row 3 of column 1: past B
  EXPECT_EQ(basrep_word(962), s.max_members);
  EXPECT_EQ(basrep_word(1003), 7);
  EXPECT_EQ(basrep_word(1004), 6);
  // T9: projection records from 3203, then 3275 and 3277.
  for (int r = 1; r <= n28; ++r) {
    for (int k = 0; k < 6; ++k) EXPECT_EQ(bassym_word(3197 + 6 * r + k), s.projection[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(k)]);
  }
  EXPECT_EQ(bassym_word(3275), s.max_proj_size);
  EXPECT_EQ(bassym_word(3277), s.max_proj_dim);
  // T10, T11: basis functions.
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(interface_tables().basxq.lin_fn.data()[k], s.lin_fn[static_cast<std::size_t>(k)]);
    EXPECT_EQ(interface_tables().basxq.rot_fn.data()[k], s.rot_fn[static_cast<std::size_t>(k)]);
  }
  for (int k = 0; k < 36; ++k) EXPECT_EQ(interface_tables().basxq.quad_fn.data()[k], s.quad_fn[static_cast<std::size_t>(k)]);
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(interface_tables().basxq.lin_fn_rep(k), s.lin_fn_rep[static_cast<std::size_t>(k - 1)]);
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(interface_tables().basxq.quad_fn_rep(k), s.quad_fn_rep[static_cast<std::size_t>(k - 1)]);
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(interface_tables().basxq.rot_fn_rep(k), s.rot_fn_rep[static_cast<std::size_t>(k - 1)]);
  for (int r = 1; r <= n28; ++r) {
    EXPECT_EQ(interface_tables().basxq.lin_fn_count(r), s.lin_fn_count[static_cast<std::size_t>(r - 1)]);
    EXPECT_EQ(interface_tables().basxq.quad_fn_count(r), s.quad_fn_count[static_cast<std::size_t>(r - 1)]);
    EXPECT_EQ(interface_tables().basxq.rot_fn_count(r), s.rot_fn_count[static_cast<std::size_t>(r - 1)]);
  }
  // T12: one list read into the matrices (40001), translations (1) and rotations (20001).
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(crrep_entry(40000 + k), s.mat_store[static_cast<std::size_t>(k - 1)]);
  for (int k = 1; k <= 7; ++k) EXPECT_EQ(crrep_entry(k), s.trans_store[static_cast<std::size_t>(k - 1)]);
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(crrep_entry(20000 + k), s.rot_store[static_cast<std::size_t>(k - 1)]);
  EXPECT_EQ(crrep_entry(8), 0.0);
  EXPECT_EQ(crrep_entry(20007), 0.0);
}

// FDAT reads the structure only; the symmetry tables stay as they were.
TEST(InterfaceFile, FdatReadsTheStructureOnly) {
  const FdatEntry f = distinct_entry();
  RunResult run = run_beside(ifixture::fdat_records(f) + ifixture::symmetry_records(distinct_tables()), "FDAT\nSTOP\n");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(has_line(run, " Fdat format file read in"));
  kalmort::InterfaceTables& tables = testsupport::interface_tables();
  EXPECT_EQ(tables.fdat.cicsd(650), 999999);
  EXPECT_EQ(tables.nspen, 0);
  EXPECT_EQ(tables.symmi.nsym, 0);
  EXPECT_FALSE(shared::ltrue(testsupport::settings().symmetry_switches.symm_run));
  EXPECT_TRUE(shared::ltrue(testsupport::settings().symmetry_switches.fdat_read));
}

// A P1 table set is read to its last record; the next structure of the file follows it.
TEST(InterfaceFile, P1TablesAreReadToTheEndAndAFileMayHoldSeveralStructures) {
  FdatEntry second = small_entry();
  second.refcode = "SECOND02";
  const std::string file = ifixture::fdat_records(small_entry()) + ifixture::symmetry_records(ifixture::p1_tables()) +
                           ifixture::fdat_records(second) + ifixture::symmetry_records(ifixture::p1_tables());
  RunResult run = run_beside(file, "SYMM\nFDAT\nSTOP\n");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(chicsd(2, 8), "SECOND02");  // a later FDAT after SYMM reads the tables too
  EXPECT_EQ(interface_tables().symmi.nsym, 1);
  EXPECT_EQ(interface_tables().symmf.sym_op(4, 4, 1), 1.0);
  EXPECT_EQ(interface_tables().crrep.rot_store(9), 1.0);

  // A third directive meets the end of the file.
  run = run_beside(file, "SYMM\nFDAT\nFDAT\nSTOP\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(has_line(run, " Error - unable to read file fort.20 : end of file after 0 records")) << run.output;
}

// ---------------------------------------------------------------------------------------------
// Fixed-column input rules.

TEST(InterfaceFile, BlankFieldsShortRecordsAndRecordWidths) {
  // The header ends after its eleven three-column integers: integers 16 to 28 are blank, read
  // 0 (so no symmetry operators are read). The cell record stops after the space group: Z and
  // the integer after it read 0.
  std::string file;
  file += "#SHORTREC" "10" "     0     0" "  0  0  0  0  0  0  0" "  2" "  0  0\n";  // integers 5-11, 12, 13-14
  file += "  5000  5000  5000  9000  9000  9000333222" + std::string(12, ' ') + "  0  0  0P1      \n";
  // Two atoms, three to a record; blanks inside and after a number are not significant.
  file += "A1   " "      1" "      2" "      3" " " "A2   " "      4" " -  5  " "  6\n";
  file += "\n";  // the connectivity record, no values
  RunResult run = run_beside(file, "FDAT\nSTOP\n");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(interface_tables().fdat.cicsd(12), 2);
  EXPECT_EQ(interface_tables().fdat.cicsd(18), 0);
  EXPECT_EQ(interface_tables().fdat.cicsd(19), 0);
  EXPECT_EQ(interface_tables().fdat.cicsd(51), 0);
  EXPECT_EQ(interface_tables().fdat.cicsd(50), 0);
  EXPECT_EQ(interface_tables().fdat.cicsd(35), 3);
  EXPECT_EQ(chicsd(10, 8), "P1      ");
  EXPECT_EQ(chicsd(1658, 10), "A1   A2   ");
  const int coords[6] = {1, 2, 3, 4, -5, 6};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(interface_tables().fdat.cicsd(648 + k), coords[k]) << k;
  EXPECT_TRUE(has_line(run, " No Z value has been supplied, TOLVEN will"));

  // Integer tables hold ten values a record and real tables four: anything after them on a
  // record is not read. The P1 tables with a stray value after every full record.
  std::string tables;
  std::istringstream in(ifixture::symmetry_records(ifixture::p1_tables()));
  for (std::string l; std::getline(in, l);) tables += l + (l.size() == 80 ? "   99999\n" : "\n");
  run = run_beside(ifixture::fdat_records(small_entry()) + tables, "SYMM\nSTOP\n");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(interface_tables().bassym.max_proj_dim, 12);
  EXPECT_EQ(interface_tables().basxq.rot_fn(3, 3), 1.0);
  EXPECT_EQ(interface_tables().crrep.rot_store(9), 1.0);
}

// ---------------------------------------------------------------------------------------------
// Z: the file's value over the centring's lattice points, unless ZVAL gave it.

TEST(InterfaceFile, FormulaUnitsFromTheFileOrFromZval) {
  struct Letter {
    char letter;
    int points;
  } letters[] = {{'P', 1}, {'A', 2}, {'B', 2}, {'C', 2}, {'I', 2}, {'F', 4}, {'R', 3}, {'c', 1}};
  const std::string scaled1 = " Number of formula units per primitive cell";
  const std::string scaled2 = " (read from FDAT file and scaled by centring factor) =";
  const std::string ignored = " Value read from FDAT file is ignored";
  const std::string none = " No Z value has been supplied, TOLVEN will";
  for (const Letter& l : letters) {
    for (int zval : {0, 2}) {
      for (int file_z : {0, 12}) {
        SCOPED_TRACE(std::string(1, l.letter) + " ZVAL " + std::to_string(zval) + " file Z " + std::to_string(file_z));
        FdatEntry f = small_entry();
        f.space_group = std::string(1, l.letter) + "2/m    ";
        f.z = file_z;
        const std::string dirs = (zval ? "ZVAL 2\n" : "") + std::string("FDAT\nSTOP\n");
        RunResult run = run_beside(ifixture::fdat_records(f), dirs);
        ASSERT_EQ(run.status, 0) << run.output;
        if (zval == 0 && file_z == 0) {
          EXPECT_EQ(testsupport::model().molecule_data.z, 0);
          EXPECT_TRUE(has_line(run, none));
          EXPECT_TRUE(has_line(run, " attempt to work out a value"));
        } else if (zval == 0) {
          const int z = 12 / l.points;
          EXPECT_EQ(testsupport::model().molecule_data.z, z);
          char expected[80];
          std::snprintf(expected, sizeof expected, "%s%8d", scaled2.c_str(), z);
          EXPECT_TRUE(has_line(run, scaled1));
          EXPECT_TRUE(has_line(run, expected)) << run.output;
        } else {
          EXPECT_EQ(testsupport::model().molecule_data.z, 2);
        }
        EXPECT_EQ(interface_tables().fdat.cicsd(51), zval && file_z ? 2 : file_z);
        EXPECT_EQ(has_line(run, ignored), zval != 0 && file_z != 0);
        EXPECT_EQ(has_line(run, " Z (Number of formula units per primitive cell) has been read from input file"),
                  zval != 0 && file_z != 0);
        EXPECT_EQ(has_line(run, none), zval == 0 && file_z == 0);
        EXPECT_EQ(has_line(run, scaled1), zval == 0 && file_z != 0);
      }
    }
  }
}

// A Z below 0 in the cell record (line 2) counts nothing: the file is refused, with or without
// ZVAL, before any formula units are taken from it. 0 (not known) and 1 are read.
TEST(InterfaceFile, FormulaUnitsBelowZeroInTheFileAreRefused) {
  struct Case {
    int file_z;
    bool zval;
    int z;  // Z of the run when the file is read
  } cases[] = {{-1, false, 0}, {-12, false, 0}, {-4, true, 0}, {0, false, 0}, {1, false, 1}, {1, true, 2}, {0, true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE("file Z " + std::to_string(c.file_z) + (c.zval ? " with ZVAL 2" : ""));
    FdatEntry f = small_entry();
    f.space_group = "P2/m    ";
    f.z = c.file_z;
    RunResult run = run_beside(ifixture::fdat_records(f), std::string(c.zval ? "ZVAL 2\n" : "") + "FDAT\nSTOP\n");
    if (c.file_z < 0) {
      EXPECT_TRUE(run.stopped);
      EXPECT_EQ(run.status, 1);
      char expected[160];
      std::snprintf(expected, sizeof expected,
                    " ERROR - fort.20, line     2: the number of formula units Z (0: not known) is %10d; it must lie in"
                    "          0 to        999",
                    c.file_z);
      EXPECT_TRUE(has_line(run, expected)) << run.output;
      EXPECT_FALSE(has_line(run, " Value read from FDAT file is ignored"));
      continue;
    }
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(testsupport::model().molecule_data.z, c.z);
  }
}

// ---------------------------------------------------------------------------------------------
// The text, with and without a TITL title.

TEST(InterfaceFile, TextFromTheFileOrATitlTitle) {
  const std::string title_line = "Sodium chloride";
  // The length TITL keeps for the title line.
  run_beside(ifixture::fdat_records(small_entry()), "TITL\n" + title_line + "\nENDS\nSTOP\n");
  const int t = interface_tables().fdat.cicsd(7);
  ASSERT_GT(t, 0);

  struct Case {
    std::array<int, 4> parts;  // header integers 6 to 9
  } cases[] = {{{0, 0, 0, 0}}, {{50, 0, 20, 10}}, {{40, 41, 0, 0}}, {{400, 400, 400, 400}},
               {{500, 400, 400, 400}}, {{t, 0, 0, 0}}};
  for (const Case& c : cases) {
    const int length = c.parts[0] + c.parts[1] + c.parts[2] + c.parts[3];
    for (bool with_title : {false, true}) {
      SCOPED_TRACE("L = " + std::to_string(length) + (with_title ? " with TITL" : " without TITL"));
      FdatEntry f = small_entry();
      f.text.clear();
      for (int i = 0; i < length; ++i) f.text += static_cast<char>('A' + (i * 7) % 26);
      for (int k = 0; k < 4; ++k) f.header[static_cast<std::size_t>(6 + k)] = c.parts[static_cast<std::size_t>(k)];
      const std::string dirs = with_title ? "TITL\n" + title_line + "\nENDS\nFDAT\nSTOP\n" : "FDAT\nSTOP\n";
      RunResult run = run_beside(ifixture::fdat_records(f), dirs);
      ASSERT_EQ(run.status, 0) << run.output;
      // The records after the text are read as they should be.
      EXPECT_EQ(interface_tables().fdat.cicsd(52), 2);
      EXPECT_EQ(chicsd(1663, 5), "O1   ");
      const int records = (length + 79) / 80;
      EXPECT_EQ(interface_tables().fdat.txtrec(21), std::min(records, 20));
      const bool beyond = length > 1600 && !with_title;
      EXPECT_EQ(has_line(run, " Title text beyond  1600 characters ignored"), beyond);
      if (with_title) {
        EXPECT_EQ(chicsd(18, t), title_line + std::string(static_cast<std::size_t>(t) - title_line.size(), ' '));
        // The title keeps its length; a file text of the same length leaves the file's parts.
        if (length == t) {
          for (int k = 0; k < 4; ++k) EXPECT_EQ(interface_tables().fdat.cicsd(6 + k), c.parts[static_cast<std::size_t>(k)]);
        } else {
          EXPECT_EQ(interface_tables().fdat.cicsd(7), t);
          for (int k : {6, 8, 9}) EXPECT_EQ(interface_tables().fdat.cicsd(k), 0) << k;
        }
      } else {
        const int kept = std::min(length, 1600);
        EXPECT_EQ(chicsd(18, kept), f.text.substr(0, static_cast<std::size_t>(kept)));
        int sum = 0;
        for (int k = 6; k <= 9; ++k) sum += interface_tables().fdat.cicsd(k);
        EXPECT_EQ(sum, kept);
        if (length <= 1600) {
          for (int k = 0; k < 4; ++k) EXPECT_EQ(interface_tables().fdat.cicsd(6 + k), c.parts[static_cast<std::size_t>(k)]);
        }
        for (int r = 1; r <= std::min(records, 20); ++r) {
          const int expected = r < (kept + 79) / 80 ? 80 : kept - 80 * (r - 1);
          EXPECT_EQ(interface_tables().fdat.txtrec(r), expected) << r;
        }
        if (length > 1600) {
          EXPECT_EQ(chicsd(1618, 2), "  ");  // nothing written past the text area
        }
      }
    }
  }
  // 1700 characters in parts 999, 500, 150, 51: the last parts lose the 100 not kept.
  FdatEntry f = small_entry();
  f.text = std::string(1700, 'x');
  f.header[6] = 999;
  f.header[7] = 500;
  f.header[8] = 150;
  f.header[9] = 51;
  run_beside(ifixture::fdat_records(f), "FDAT\nSTOP\n");
  EXPECT_EQ(interface_tables().fdat.cicsd(6), 999);
  EXPECT_EQ(interface_tables().fdat.cicsd(7), 500);
  EXPECT_EQ(interface_tables().fdat.cicsd(8), 101);
  EXPECT_EQ(interface_tables().fdat.cicsd(9), 0);
}

// A file's text is not taken for a title by the next structure of the same file.
TEST(InterfaceFile, AKeptFileTextIsNotATitleForTheNextStructure) {
  FdatEntry first = small_entry(), second = small_entry();
  first.text = "First structure";
  first.count();
  first.header[6] = 5;  // "First" and " structure": a second part, as a title's place would be
  first.header[7] = 10;
  second.text = "The second structure of the file";
  second.count();
  RunResult run = run_beside(ifixture::fdat_records(first) + ifixture::fdat_records(second), "FDAT\nFDAT\nSTOP\n");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(chicsd(18, 32), second.text);
  EXPECT_EQ(interface_tables().fdat.cicsd(6), 32);
  EXPECT_EQ(interface_tables().fdat.cicsd(7), 0);
}

// ---------------------------------------------------------------------------------------------
// Atoms in both record styles and the connectivity that follows them.

TEST(InterfaceFile, AtomStylesAndConnectivity) {
  struct Case {
    int atoms;
    int style;
    int connectivity;
  } cases[] = {{0, 2, 3}, {0, 1, 0}, {7, 1, 5}, {99, 2, 45}, {99, 1, 41}, {100, 2, 100}, {101, 2, 30}, {101, 1, 27}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.atoms) + " atoms, style " + std::to_string(c.style));
    FdatEntry f = small_entry();
    f.atoms.clear();
    for (int i = 1; i <= c.atoms; ++i) {
      const int m = c.style == 1 ? 9999 : 999999;  // coordinates fill their columns
      f.atoms.push_back({"A" + std::to_string(1000 + i).substr(1) + " ", (37 * i) % m, -(53 * i) % m, m - i});
    }
    for (int k = 1; k <= c.connectivity; ++k) f.connectivity.push_back(c.atoms > 100 ? 100 + k : k % 100);
    f.count();
    f.header[18] = c.style;
    // A second structure follows: it is read right only if the first took its own records.
    FdatEntry next = small_entry();
    next.refcode = "NEXTONE1";
    RunResult run = run_beside(ifixture::fdat_records(f) + ifixture::fdat_records(next), "FDAT\nSTOP\n");
    ASSERT_EQ(run.status, 0) << run.output;
    for (int i = 1; i <= c.atoms; ++i) {
      const Atom& a = f.atoms[static_cast<std::size_t>(i - 1)];
      ASSERT_EQ(chicsd(1658 + 5 * (i - 1), 5), a.label) << i;
      ASSERT_EQ(interface_tables().fdat.cicsd(648 + 3 * (i - 1)), a.x) << i;
      ASSERT_EQ(interface_tables().fdat.cicsd(649 + 3 * (i - 1)), a.y) << i;
      ASSERT_EQ(interface_tables().fdat.cicsd(650 + 3 * (i - 1)), a.z) << i;
    }
    if (c.atoms == 100) {
      EXPECT_EQ(interface_tables().fdat.cicsd(15), 0);  // no connectivity record, nothing stale kept
      EXPECT_EQ(interface_tables().fdat.cicsd(3708), 0);
    } else {
      EXPECT_EQ(interface_tables().fdat.cicsd(15), c.connectivity);
      for (int k = 0; k < c.connectivity; ++k) EXPECT_EQ(interface_tables().fdat.cicsd(3708 + k), f.connectivity[static_cast<std::size_t>(k)]);
    }
    reset_symmetry_tables();
    testsupport::ScratchDir dir("interface_file_next");
    dir.write_file("fort.20", ifixture::fdat_records(f) + ifixture::fdat_records(next));
    run = testsupport::run_directives("FDAT\nFDAT\nSTOP\n");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(chicsd(2, 8), "NEXTONE1");
    EXPECT_EQ(interface_tables().fdat.cicsd(648), 1000);
  }
}

// ---------------------------------------------------------------------------------------------
// Counts over the tables' limits, and files that end early or hold a malformed field.

TEST(InterfaceFile, CountsOverTheirLimitsAreRefused) {
  struct Case {
    const char* what;
    int count;
    int limit;
    std::function<void(FdatEntry&, SymmetryData&)> make;
  } cases[] = {
      {"number of symmetry operators", 49, 48,
       [](FdatEntry& f, SymmetryData&) {
         f.operators.assign(49, {2, 1, 1, 0, 1, 2, 1, 0, 1, 1, 2, 0});
         f.header[10] = 49;
       }},
      {"number of element entries", 21, 20,
       [](FdatEntry& f, SymmetryData&) {
         f.elements.assign(21, {"C ", 1});
         f.header[11] = 21;
       }},
      {"number of atoms", 1001, 1000,
       [](FdatEntry& f, SymmetryData&) {
         f.atoms.assign(1001, Atom{"C1   ", 1, 2, 3});
         f.header[12] = 999;  // three columns each: the asymmetric unit and further atoms
         f.header[13] = 2;
       }},
      {"number of list entries", 21, 20,
       [](FdatEntry& f, SymmetryData&) {
         f.distances.assign(21, {1, 2, 150});
         f.header[14] = 21;
       }},
      {"number of species", 4501, 4500, [](FdatEntry&, SymmetryData& s) { s.species.assign(4501, {1, 1, 1}); }},
      {"number of inequivalent atoms", kMaxBasis + 1, kMaxBasis,
       [](FdatEntry&, SymmetryData& s) { s.inequivalent.assign(kMaxBasis + 1, {1, 1, 1}); }},
      {"number of inequivalent molecule centres", 251, 250,
       [](FdatEntry&, SymmetryData& s) { s.e_cofm_ptr.assign(251, {1, 1, 1, 1}); }},
      {"number of molecule centres", 251, 250,
       [](FdatEntry&, SymmetryData& s) { s.centre_molecules.assign(251, 0); }},
      {"number of elements", 115, 114,
       [](FdatEntry&, SymmetryData& s) {
         s.elem_pointer.assign(115, {1, 1, 1});
         s.elem_cell.assign(115, 6);
       }},
      {"number of operators", 49, 48,
       [](FdatEntry&, SymmetryData& s) {
         s.sym_op.assign(49, s.sym_op[0]);
         s.class_next.assign(49, -1);
         s.op_class.assign(49, 1);
         s.gen_flag.assign(49, 1);
       }},
      {"number of classes", 13, 12, [](FdatEntry&, SymmetryData& s) { s.resize_classes(13); }},
      // The stores hold what the largest group can need: 48 × 48 matrix elements, and 40 types
      // of 48 members with 144 functions of 144 values each.
      {"length of the representation matrix store", 48 * 48 + 1, 48 * 48,
       [](FdatEntry&, SymmetryData& s) { s.mat_store.assign(48 * 48 + 1, 0.5); }},
      {"number of molecule symmetry types", 41, 40, [](FdatEntry&, SymmetryData& s) { s.resize_types(41); }},
      {"length of the translation function store", 40 * 144 * 144 + 1, 40 * 144 * 144,
       [](FdatEntry&, SymmetryData& s) { s.trans_store.assign(40 * 144 * 144 + 1, 0.25); }},
      {"length of the rotation function store", 40 * 144 * 144 + 1, 40 * 144 * 144,
       [](FdatEntry&, SymmetryData& s) { s.rot_store.assign(40 * 144 * 144 + 1, 0.25); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FdatEntry f = small_entry();
    SymmetryData s = ifixture::p1_tables();
    c.make(f, s);
    RunResult run = run_beside(ifixture::fdat_records(f) + ifixture::symmetry_records(s), "SYMM\nSTOP\n");
    EXPECT_EQ(run.status, 1);
    char expected[160];
    std::snprintf(expected, sizeof expected, " ERROR - fort.20: %s =%8d is above the limit of%8d", c.what, c.count, c.limit);
    EXPECT_TRUE(has_line(run, expected)) << run.output.substr(run.output.size() > 2000 ? run.output.size() - 2000 : 0);
  }
}

TEST(InterfaceFile, MissingShortAndMalformedFilesStopTheRun) {
  const std::string full = ifixture::fdat_records(distinct_entry()) + ifixture::symmetry_records(distinct_tables());
  std::vector<std::string> lines;
  std::istringstream in(full);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // Cut after 0 records, in the header's place, in the text, among the atoms, in the tables,
  // and one record before the end.
  for (std::size_t keep : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{8},
                           std::size_t{14}, std::size_t{30}, lines.size() - 1}) {
    SCOPED_TRACE(keep);
    std::string cut;
    for (std::size_t k = 0; k < keep; ++k) cut += lines[k] + "\n";
    RunResult run = run_beside(cut, "SYMM\nSTOP\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(" Error - unable to read file fort.20 : end of file"), std::string::npos);
  }
  // The whole file reads (to the checks of what its tables mean, which its distinct values fail).
  const RunResult whole = run_beside(full, "SYMM\nSTOP\n");
  EXPECT_EQ(whole.output.find("end of file"), std::string::npos) << whole.output;
  EXPECT_NE(whole.output.find(" ERROR - fort.20, the atom tables"), std::string::npos) << whole.output;

  // No file at all.
  {
    testsupport::ScratchDir dir("interface_file_missing");
    reset_symmetry_tables();
    RunResult run = testsupport::run_directives("FDAT\nSTOP\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(has_line(run, " Error - unable to read file fort.20 : the file cannot be opened")) << run.output;
  }
  // A letter in an integer field: the first value of the tables.
  const std::size_t first_table = static_cast<std::size_t>(std::count(full.begin(), full.begin() + static_cast<long>(ifixture::fdat_records(distinct_entry()).size()), '\n'));
  std::string bad;
  for (std::size_t k = 0; k < lines.size(); ++k) bad += (k == first_table ? "     1x1" + lines[k].substr(8) : lines[k]) + "\n";
  RunResult run = run_beside(bad, "SYMM\nSTOP\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find(" Error - unable to read file fort.20 : invalid value '     1x1'"), std::string::npos) << run.output;
  // Named by its line of the file, not by its record within the read that met it.
  EXPECT_NE(run.output.find(" (an integer) on line " + std::to_string(first_table + 1) + "\n"), std::string::npos) << run.output;
  // The cell record, the second line of the file, read by the read that began with the header.
  std::string cell = full;
  const std::size_t second = cell.find('\n') + 1;
  cell.replace(second, 6, "  x   ");
  run = run_beside(cell, "SYMM\nSTOP\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find(" Error - unable to read file fort.20 : invalid value '  x   ' for field I6 (an integer) on line 2\n"),
            std::string::npos)
      << run.output;
}

// SYMM after the basis reads the same tables as SYMM before it.
TEST(InterfaceFile, TablesDoNotDependOnTheOrderOfSymmAndBasi) {
  const std::string basis =
      "CUTO 5.64 2.0\nLATT\n 0.0 0.5 0.5\n 0.5 0.0 0.5\n 0.5 0.5 0.0\nBASI\n"
      "NA_core             0.0 0.0 0.0\nLEVEL 0\n 1.0\nCL_core             0.5 0.0 0.0\nLEVEL 0\n-1.0\nENDS\n";
  const std::string file = symfix::rocksalt_file();
  RunResult before = run_beside(file, "SYMM\n" + basis + "STOP\n");
  ASSERT_EQ(before.status, 0) << before.output;
  const SymmetryTypeFunctions types = interface_tables().basrep;
  const GroupTables group = interface_tables().symmi;
  const int last_atom_pointer = interface_tables().atom_pointer.inequivalent(3, 2);
  RunResult after = run_beside(file, basis + "SYMM\nSTOP\n");
  ASSERT_EQ(after.status, 0) << after.output;
  EXPECT_EQ(interface_tables().atom_pointer.inequivalent(3, 2), last_atom_pointer);
  EXPECT_EQ(interface_tables().symmi.rep_kind(2), group.rep_kind(2));
  EXPECT_EQ(interface_tables().basrep.rot_count(2, 2), types.rot_count(2, 2));
  EXPECT_EQ(interface_tables().basrep.rot_count(2, 2), symfix::rocksalt_tables().rot_count[1][1]);
  EXPECT_EQ(testsupport::model().basis_atoms, 2);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// What the tables mean: a damaged file whose every index still lies in range is refused, naming
// the table, or reads as the undamaged file.

std::string read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> file_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::string file_text(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Everything of the tables that the relaxation and the structure files take, as one list.
std::vector<double> meaning() {
  const InterfaceTables& t = interface_tables();
  std::vector<double> v;
  const GroupTables& g = t.symmi;
  for (int x : {g.nsym, g.nclass, g.nrep, g.rep_totsym, t.in_cofm_ptr(2), t.in_cofm_ptr(3), t.n_inequiv_cofm, t.ncofm,
                t.basrep.nsymtype, t.basrep.trans_total, t.basrep.rot_total, t.bassym.max_proj_dim, t.nspen, t.n_inequiv, t.nielem}) {
    v.push_back(x);
  }
  for (int r = 1; r <= g.nclass; ++r) {
    v.push_back(g.rep_dim(r));
    v.push_back(g.rep_kind(r));
    v.push_back(t.basxq.lin_fn_count(r));
    const ProjectionRecord& p = t.bassym.projection(r);
    for (int x : {p.first_rot, p.first_bulk, p.n_transrot, p.n_rot, p.n_bulk, p.n_all}) v.push_back(x);
    for (int ty = 1; ty <= t.basrep.nsymtype; ++ty) {
      for (int x : {t.basrep.trans_first(ty, r), t.basrep.trans_count(ty, r), t.basrep.rot_first(ty, r), t.basrep.rot_count(ty, r)}) {
        v.push_back(x);
      }
    }
  }
  for (int ty = 1; ty <= t.basrep.nsymtype; ++ty) v.push_back(t.basrep.type_members(ty));
  for (int e = 1; e <= t.n_inequiv_cofm; ++e) {
    for (int w = 1; w <= 4; ++w) v.push_back(t.e_cofm_ptr(w, e));
  }
  for (int i = 1; i <= t.n_inequiv; ++i) {
    for (int w = 1; w <= 3; ++w) v.push_back(t.atom_pointer.inequivalent(w, i));
  }
  for (int k = 1; k <= 36; ++k) v.push_back(t.basxq.quad_fn(k));
  for (int k = 1; k <= 6; ++k) v.push_back(t.basxq.quad_fn_rep(k));
  for (int k = 1; k <= 9; ++k) v.push_back(t.latcen.matrix.data()[k - 1]);
  for (int k = 1; k <= 16 * g.nsym; ++k) v.push_back(t.symmf.sym_op.data()[k - 1]);
  for (int k = 1; k <= t.basrep.trans_total; ++k) v.push_back(t.crrep.trans_store(k));
  for (int k = 1; k <= t.basrep.rot_total; ++k) v.push_back(t.crrep.rot_store(k));
  v.push_back(testsupport::model().molecule_data.z);
  return v;
}

// Every single line of a file VESTROMAL wrote (and of the hand-made example) repeated, and every
// two neighbouring lines swapped: each damaged file is refused with a message naming fort.20, or
// (two equal lines swapped, a line whose repetition the file's layout absorbs) reads exactly as
// the undamaged one. Before the tables' meaning was checked, such damage passed and relaxed the
// rock salt example to a non-cubic cell.
TEST(InterfaceFile, EveryRepeatedOrSwappedLineIsRefusedOrHarmless) {
  const std::string files[] = {std::string(TEST_DATA_DIR) + "/interface/pbar1.fort20",
                               std::string(TEST_DATA_DIR) + "/interface/p1.fort20",
                               std::string(TEST_DATA_DIR) + "/../../examples/rocksalt_symm/fort.20"};
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const std::vector<std::string> lines = file_lines(read_text_file(path));
    ASSERT_GT(lines.size(), 40u);
    const RunResult clean = run_beside(file_text(lines), "SYMM\nSTOP\n");
    ASSERT_EQ(clean.status, 0) << clean.output;
    const std::vector<double> undamaged = meaning();
    int refused = 0, harmless = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      for (int how = 0; how < 2; ++how) {
        if (how == 1 && k + 1 == lines.size()) continue;
        std::vector<std::string> damaged = lines;
        if (how == 0) {
          damaged.insert(damaged.begin() + static_cast<long>(k), lines[k]);
        } else {
          std::swap(damaged[k], damaged[k + 1]);
        }
        SCOPED_TRACE((how == 0 ? "line repeated: " : "lines swapped: ") + std::to_string(k + 1));
        const RunResult run = run_beside(file_text(damaged), "SYMM\nSTOP\n");
        if (run.status == 0) {
          EXPECT_EQ(meaning(), undamaged);
          ++harmless;
        } else {
          EXPECT_EQ(run.status, 1);
          EXPECT_NE(run.output.find(" fort.20"), std::string::npos) << run.output;
          ++refused;
        }
      }
    }
    EXPECT_GT(refused, static_cast<int>(lines.size()));  // most damage is refused
  }
}

// Damage that keeps every index in range but contradicts another table, in the file VESTROMAL
// wrote for a molecule in P-1 (two molecules, operators the identity and the inversion): the
// message names the table and its lines.
TEST(InterfaceFile, TablesThatContradictEachOtherAreRefusedNamingTheTable) {
  const std::vector<std::string> lines = file_lines(read_text_file(std::string(TEST_DATA_DIR) + "/interface/pbar1.fort20"));
  auto set = [](std::vector<std::string>& l, int line, const std::string& text) { l[static_cast<std::size_t>(line - 1)] = text; };
  auto swap = [](std::vector<std::string>& l, int a, int b) { std::swap(l[static_cast<std::size_t>(a - 1)], l[static_cast<std::size_t>(b - 1)]); };
  struct Case {
    const char* expected;
    std::function<void(std::vector<std::string>&)> damage;
  };
  const Case cases[] = {
      {" ERROR - fort.20, the atom tables, lines     7 to     8: the orbit of inequivalent atom 2 starts at 2, not right "
       "after the one before (3)",
       [&](auto& l) { set(l, 8, "       2       2       4       1       1"); }},
      {" ERROR - fort.20, the molecule-centre tables, line     9: the inequivalent centres 1 to 0 are not the 1 of the file",
       [&](auto& l) { set(l, 9, "       1       1       0       1       1       2       1       1       2"); }},
      {" ERROR - fort.20, the operator matrices, lines    19 to    26: operator 1 is not the identity",
       [&](auto& l) { set(l, 22, "  0.100000000000E+00  0.000000000000E+00  0.000000000000E+00  0.100000000000E+01"); }},
      {" ERROR - fort.20, the operator matrices, lines    19 to    26: operator 2 does not map the lattice of the "
       "reference cell onto itself",
       [&](auto& l) { swap(l, 23, 24); }},
      {" ERROR - fort.20, the operator matrices, lines    19 to    26: operator 1 maps atom C1    of the reference structure"
       " to 0.10000 0.20000 0.30000, where the structure has no such atom",
       [&](auto& l) { set(l, 4, "211 6121 0112 0"); }},  // the listed operator moved by half a cell
      {" ERROR - fort.20, the group tables, lines    15 to    18: the 2 representations do not fit a group of 2 operators in "
       "2 classes",
       [&](auto& l) { set(l, 16, "       1       2       1       3       3       0       0       0       0       0"); }},
      {" ERROR - fort.20, the basis functions, lines    31 to    44: the quadratic basis functions are not orthonormal",
       [&](auto& l) { swap(l, 36, 37); }},
      {" ERROR - fort.20, the basis functions, lines    31 to    44: the linear functions of representation 2 do not "
       "transform by one character of it under operator 2",
       [&](auto& l) {  // the polar and the rotation functions exchange their representations
         set(l, 45, "       2       2       2       2       2       2       2       2       2       1");
         set(l, 46, "       1       1       0       3       0       6       3       0");
       }},
      {" ERROR - fort.20, the representations of the basis functions, lines    45 to    46: representation 1 has 2 linear "
       "functions, its count says 3",
       [&](auto& l) { set(l, 45, "       1       1       2       2       2       2       2       2       2       2"); }},
      {" ERROR - fort.20, the symmetry-type tables, lines    27 to    28: the translation functions of type 1, "
       "representation 2 start at 7, not right after those before (19)",
       [&](auto& l) { set(l, 27, "       1       1       7       3       3       2       2      36      36       1"); }},
      {" ERROR - fort.20, the projection sizes, lines    29 to    30: the record of representation 1 does not count its 3 "
       "translation and 0 strain functions",
       [&](auto& l) { set(l, 29, "       3       7       6       3       0       6       4       7       6       3"); }},
      {" ERROR - fort.20, the function stores, lines    47 to    64: the translation functions 1 and 2 of type 1 are not "
       "orthonormal",
       [&](auto& l) { swap(l, 48, 49); }},
      {" ERROR - fort.20, line    65: a line is left after the last table (line    64)",
       [&](auto& l) { l.insert(l.begin() + 50, l[50]); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    std::vector<std::string> damaged = lines;
    c.damage(damaged);
    const RunResult run = run_beside(file_text(damaged), "SYMM\nSTOP\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(has_line(run, c.expected)) << run.output;
  }
}

// After the tables a file may hold blank lines, or another structure that a later directive
// reads; anything else is refused.
TEST(InterfaceFile, WhatMayFollowTheLastTable) {
  const std::string p1 = ifixture::p1_file();
  EXPECT_EQ(run_beside(p1 + "\n   \n", "SYMM\nSTOP\n").status, 0);
  EXPECT_EQ(run_beside(p1 + ifixture::p1_file(), "SYMM\nSTOP\n").status, 0);
  const RunResult run = run_beside(p1 + "\n       1\n", "SYMM\nSTOP\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("a line is left after the last table"), std::string::npos) << run.output;
}

}  // namespace
