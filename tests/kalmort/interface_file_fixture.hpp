// tests/kalmort/interface_file_fixture.hpp — a small writer of the interface file fort.20 as
// the preprocessor writes it: the FDAT records F1-F8 and the tables T1-T12, each record group
// in the writer's own order and layout, from data named as the writer names it. It shares no
// code with the reader, so a test that reads its output checks the reader against the file's
// definition.
#pragma once

#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "fortio/format.hpp"

namespace ifixture {

struct Atom {
  std::string label;  // 5 characters
  int x = 0, y = 0, z = 0;
};

// The reference structure as the FDAT record store holds it.
struct FdatEntry {
  std::string marker = "#";
  std::string refcode = "REFCODE1";
  std::string space_group = "P1      ";
  std::array<int, 29> header{};  // header integers 1..28 (entry 0 unused)
  // Cell record: the six cell values in the record's order a, b, c, alpha, beta, gamma, their
  // decimals in the same order, six deviations, two and one further integers, Z, and the
  // integer after Z.
  std::array<int, 6> cell{};
  std::array<int, 6> decimals{};
  std::array<int, 6> deviations{};
  int further1 = 0, further2 = 0, further3 = 0;
  int z = 0;
  int after_z = 0;
  std::string text;                             // parts of lengths header 6..9, one after another
  std::vector<std::array<int, 12>> operators;   // three rows of 3 codes and a translation
  std::vector<std::pair<std::string, int>> elements;
  std::vector<Atom> atoms;
  std::vector<std::array<int, 3>> distances;    // atom, atom, distance
  std::vector<int> connectivity;

  // Header counts from the lists (the text as one part): operators, elements, atoms (all
  // counted as NAT), distances, connectivity; the symmetry flag set.
  void count() {
    header[6] = static_cast<int>(text.size());
    header[7] = header[8] = header[9] = 0;
    header[10] = static_cast<int>(operators.size());
    header[11] = static_cast<int>(elements.size());
    header[12] = static_cast<int>(atoms.size());
    header[13] = 0;
    header[14] = static_cast<int>(distances.size());
    header[15] = static_cast<int>(connectivity.size());
    if (header[19] == 0) header[19] = 2;
  }
};

// The tables of the symmetry analysis, named as the writer names them.
struct SymmetryData {
  // T1
  std::vector<std::array<int, 3>> species;       // atom_pointer records 1..nspe, words 1-3
  std::vector<std::array<int, 3>> inequivalent;  // records 2501..2500 + n_inequiv, words 1-3
  int natoms = 0;
  // T2
  std::array<int, 3> in_cofm_ptr{};
  std::vector<std::array<int, 4>> e_cofm_ptr;    // one per inequivalent centre
  // T3
  std::vector<std::array<int, 3>> elem_pointer;  // columns 1-3 per element
  std::vector<int> elem_cell;
  // T4
  std::array<double, 9> latcen{};                // column by column
  // T5
  std::vector<int> centre_molecules;             // one per centre of the cell (ncofm)
  // T6
  int nrep = 0;
  std::vector<int> class_first, class_size, rep_dim, rep_mat_start, rep_kind;  // nclass each
  std::vector<int> class_next, op_class, gen_flag;                             // nsym each
  std::array<int, 12> rep_count{};
  int rep_totsym = 0;
  // T7: operators, 16 values each in storage order (column by column)
  std::vector<std::array<double, 16>> sym_op;
  // T8: per type t, per representation r
  std::vector<std::vector<int>> trans_first, trans_count, rot_first, rot_count;  // [t][r]
  int max_members = 0;
  std::vector<int> type_members;                                                 // nsymtype
  // T9
  std::vector<std::array<int, 6>> projection;                                    // nclass
  int max_proj_size = 0, max_proj_dim = 0;
  // T10, T11
  std::array<double, 9> lin_fn{};
  std::array<double, 36> quad_fn{};
  std::array<double, 9> rot_fn{};
  std::array<int, 3> lin_fn_rep{};
  std::array<int, 6> quad_fn_rep{};
  std::array<int, 3> rot_fn_rep{};
  std::vector<int> lin_fn_count, quad_fn_count, rot_fn_count;                    // nclass
  // T12
  std::vector<double> mat_store, trans_store, rot_store;

  // Every table indexed by class (or representation) sized for n classes.
  void resize_classes(int n) {
    const auto un = static_cast<std::size_t>(n);
    for (auto* v : {&class_first, &class_size, &rep_dim, &rep_mat_start, &rep_kind, &lin_fn_count, &quad_fn_count,
                    &rot_fn_count}) {
      v->resize(un, 1);
    }
    projection.resize(un);
    for (auto* t : {&trans_first, &trans_count, &rot_first, &rot_count}) {
      for (auto& row : *t) row.resize(un, 1);
    }
  }
  // Every table indexed by symmetry type sized for n types.
  void resize_types(int n) {
    const auto un = static_cast<std::size_t>(n);
    type_members.resize(un, 1);
    for (auto* t : {&trans_first, &trans_count, &rot_first, &rot_count}) {
      t->resize(un, std::vector<int>(static_cast<std::size_t>(nclass()), 1));
    }
  }

  int nsym() const { return static_cast<int>(sym_op.size()); }
  int nclass() const { return static_cast<int>(class_first.size()); }
  int nsymtype() const { return static_cast<int>(type_members.size()); }
};

inline void append(std::string& out, const std::vector<std::string>& records) {
  for (const auto& r : records) out += r + "\n";
}

template <typename T>
void put(fortio::ItemList& l, const std::vector<T>& v) {
  for (const auto& x : v) l.add(x);
}

// F1-F8.
inline std::string fdat_records(const FdatEntry& f) {
  std::string out;
  const auto& h = f.header;
  {
    fortio::ItemList l;
    l.add(f.marker);
    l.add(f.refcode);
    for (int k = 1; k <= 28; ++k) l.add(h[static_cast<std::size_t>(k)]);
    append(out, fortio::format_records("A1,A8,2I1,2I6,11I3,12I1,10X,I2", l.items));
  }
  {
    fortio::ItemList l;
    for (int v : f.cell) l.add(v);
    for (int v : f.decimals) l.add(v);
    for (int v : f.deviations) l.add(v);
    l.add(f.further1);
    l.add(f.further2);
    l.add(f.further3);
    l.add(f.space_group);
    l.add(f.z);
    l.add(f.after_z);
    append(out, fortio::format_records("6I6,6I1,6I2,2I3,I3,A8,I3,I2,4X", l.items));
  }
  const int length = h[6] + h[7] + h[8] + h[9];
  if (length > 0) append(out, fortio::format("80A1", fortio::Chars{std::string_view(f.text).substr(0, static_cast<std::size_t>(length))}));
  {
    fortio::ItemList l;
    for (int k = 0; k < h[10]; ++k) {
      for (int v : f.operators[static_cast<std::size_t>(k)]) l.add(v);
    }
    append(out, fortio::format_records("5(3I1,I2,3I1,I2,3I1,I2),5X", l.items));
  }
  if (h[11] != 0) {
    fortio::ItemList l;
    for (const auto& [symbol, n] : f.elements) {
      l.add(symbol);
      l.add(n);
    }
    append(out, fortio::format_records("16(A2,I3)", l.items));
  }
  const int atoms = h[12] + h[13];
  {
    fortio::ItemList l;
    for (const Atom& a : f.atoms) {
      l.add(a.label);
      l.add(a.x);
      l.add(a.y);
      l.add(a.z);
    }
    append(out, fortio::format_records(h[18] == 1 ? "4(A5,3I5)" : "A5,3I7,1X,A5,3I7,1X,A5,3I7", l.items));
  }
  if (h[14] != 0) {
    fortio::ItemList l;
    for (const auto& d : f.distances) {
      for (int v : d) l.add(v);
    }
    append(out, fortio::format_records("8(2I3,I4)", l.items));
  }
  if (atoms != 100) {
    fortio::ItemList l;
    put(l, f.connectivity);
    append(out, fortio::format_records(atoms < 100 ? "40I2" : "26I3,2X", l.items));
  }
  return out;
}

// T1-T12.
inline std::string symmetry_records(const SymmetryData& s) {
  std::string out;
  auto ints = [&out](const fortio::ItemList& l) { append(out, fortio::format_records("10I8", l.items)); };
  auto reals = [&out](const fortio::ItemList& l) { append(out, fortio::format_records("4E20.12", l.items)); };
  {  // T1
    fortio::ItemList l;
    l.add(static_cast<int>(s.species.size()));
    for (const auto& r : s.species) l.add(r[0]);
    l.add(static_cast<int>(s.inequivalent.size()));
    for (const auto& r : s.species) l.add(r[1]);
    for (const auto& r : s.species) l.add(r[2]);
    l.add(s.natoms);
    for (int w = 0; w < 3; ++w) {
      for (const auto& r : s.inequivalent) l.add(r[static_cast<std::size_t>(w)]);
    }
    ints(l);
  }
  {  // T2
    fortio::ItemList l;
    for (int v : s.in_cofm_ptr) l.add(v);
    l.add(static_cast<int>(s.e_cofm_ptr.size()));
    for (int w = 0; w < 4; ++w) {
      for (const auto& r : s.e_cofm_ptr) l.add(r[static_cast<std::size_t>(w)]);
    }
    l.add(static_cast<int>(s.centre_molecules.size()));
    ints(l);
  }
  {  // T3
    fortio::ItemList l;
    l.add(static_cast<int>(s.elem_cell.size()));
    for (int c = 0; c < 3; ++c) {
      for (const auto& r : s.elem_pointer) l.add(r[static_cast<std::size_t>(c)]);
    }
    put(l, s.elem_cell);
    ints(l);
  }
  {  // T4
    fortio::ItemList l;
    for (double v : s.latcen) l.add(v);
    reals(l);
  }
  {  // T5
    fortio::ItemList l;
    put(l, s.centre_molecules);
    ints(l);
  }
  {  // T6
    fortio::ItemList l;
    l.add(s.nsym());
    l.add(s.nclass());
    l.add(s.nrep);
    put(l, s.class_first);
    put(l, s.class_next);
    put(l, s.op_class);
    put(l, s.class_size);
    put(l, s.rep_dim);
    for (int v : s.rep_count) l.add(v);
    put(l, s.rep_mat_start);
    l.add(static_cast<int>(s.mat_store.size()));
    l.add(s.rep_totsym);
    put(l, s.rep_kind);
    put(l, s.gen_flag);
    ints(l);
  }
  {  // T7
    fortio::ItemList l;
    for (const auto& op : s.sym_op) {
      for (double v : op) l.add(v);
    }
    reals(l);
  }
  {  // T8
    fortio::ItemList l;
    const int nt = s.nsymtype();
    auto per_type = [&](const std::vector<std::vector<int>>& t) {
      for (int r = 0; r < s.nclass(); ++r) {
        for (int k = 0; k < nt; ++k) l.add(t[static_cast<std::size_t>(k)][static_cast<std::size_t>(r)]);
      }
    };
    l.add(nt);
    per_type(s.trans_first);
    per_type(s.trans_count);
    l.add(s.max_members);
    put(l, s.type_members);
    l.add(static_cast<int>(s.trans_store.size()));
    l.add(static_cast<int>(s.rot_store.size()));
    per_type(s.rot_first);
    per_type(s.rot_count);
    ints(l);
  }
  {  // T9
    fortio::ItemList l;
    for (const auto& p : s.projection) {
      for (int v : p) l.add(v);
    }
    l.add(s.max_proj_size);
    l.add(s.max_proj_dim);
    ints(l);
  }
  {  // T10
    fortio::ItemList l;
    for (double v : s.lin_fn) l.add(v);
    for (double v : s.quad_fn) l.add(v);
    for (double v : s.rot_fn) l.add(v);
    reals(l);
  }
  {  // T11
    fortio::ItemList l;
    for (int v : s.lin_fn_rep) l.add(v);
    for (int v : s.quad_fn_rep) l.add(v);
    for (int v : s.rot_fn_rep) l.add(v);
    put(l, s.lin_fn_count);
    put(l, s.quad_fn_count);
    put(l, s.rot_fn_count);
    ints(l);
  }
  {  // T12
    fortio::ItemList l;
    put(l, s.mat_store);
    put(l, s.trans_store);
    put(l, s.rot_store);
    reals(l);
  }
  return out;
}

// A small consistent entry: P1, one operator, two atoms, no connectivity, Z = 1.
inline FdatEntry small_entry() {
  FdatEntry f;
  f.refcode = "SMALL001";
  f.header[2] = 3;
  f.header[16] = 1;
  f.header[18] = 2;
  f.header[19] = 2;
  f.cell = {50000, 60000, 70000, 90000, 90000, 90000};
  f.decimals = {4, 4, 4, 3, 3, 3};
  f.z = 1;
  f.operators = {{2, 1, 1, 0, 1, 2, 1, 0, 1, 1, 2, 0}};
  f.atoms = {{"C1   ", 1000, 2000, 3000}, {"O1   ", 4000, 5000, 6000}};
  f.count();
  return f;
}

// A P1 structure: one molecule, the identity operator, one class and representation.
inline SymmetryData p1_tables() {
  SymmetryData s;
  s.species = {{1, 1, 1}};
  s.inequivalent = {{1, 1, 1}};
  s.natoms = 1;
  s.in_cofm_ptr = {0, 1, 1};
  s.e_cofm_ptr = {{1, 1, 1, 1}};
  s.elem_pointer = {{1, 1, 1}};
  s.elem_cell = {6};
  s.latcen = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  s.centre_molecules = {0};
  s.nrep = 1;
  s.class_first = {1};
  s.class_size = {1};
  s.rep_dim = {1};
  s.rep_mat_start = {0};
  s.rep_kind = {1};
  s.class_next = {-1};
  s.op_class = {1};
  s.gen_flag = {1};
  s.rep_totsym = 1;
  s.sym_op = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  s.trans_first = {{1}};
  s.trans_count = {{3}};
  s.rot_first = {{1}};
  s.rot_count = {{3}};
  s.max_members = 1;
  s.type_members = {1};
  s.projection = {{4, 7, 6, 3, 6, 12}};
  s.max_proj_size = 144;
  s.max_proj_dim = 12;
  s.lin_fn = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // The unit strains in the strain variables of a step: the shears as engineering shears, √2
  // times the element of the orthonormal quadratic function √2·yz.
  for (int k = 0; k < 6; ++k) s.quad_fn[static_cast<std::size_t>(7 * k)] = k < 3 ? 1.0 : std::sqrt(2.0);
  s.rot_fn = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  s.lin_fn_rep = {1, 1, 1};
  s.quad_fn_rep = {1, 1, 1, 1, 1, 1};
  s.rot_fn_rep = {1, 1, 1};
  s.lin_fn_count = {3};
  s.quad_fn_count = {6};
  s.rot_fn_count = {3};
  s.trans_store = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  s.rot_store = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  return s;
}

// The small entry with the symmetry flag that the tables' group asks for: centrosymmetric (the
// inversion implied by the one operator listed) when the group holds the inversion.
inline FdatEntry entry_for(const SymmetryData& s) {
  FdatEntry f = small_entry();
  for (const auto& op : s.sym_op) {
    if (op[0] == -1.0 && op[5] == -1.0 && op[10] == -1.0) f.header[19] = 1;
  }
  return f;
}

// The tables behind the small entry (flagged for their group): what one SYMM directive reads.
inline std::string file_for(const SymmetryData& s) { return fdat_records(entry_for(s)) + symmetry_records(s); }

// The small entry followed by the P1 tables: what one SYMM directive reads.
inline std::string p1_file() { return fdat_records(small_entry()) + symmetry_records(p1_tables()); }

}  // namespace ifixture
