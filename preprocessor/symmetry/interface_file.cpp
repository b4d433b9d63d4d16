// preprocessor/symmetry/interface_file.cpp — writing fort.20.
#include "symmetry/interface_file.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "structure/centre_blocks.hpp"
#include "structure/centring.hpp"
#include "structure/fdat_records.hpp"
#include "structure/fdat_store.hpp"
#include "structure/screen.hpp"
#include "structure/structure_blocks.hpp"
#include "structure/vestromal_run.hpp"
#include "structure/basis_function_block.hpp"
#include "structure/projection_block.hpp"
#include "structure/symmetry_blocks.hpp"

namespace vestromal {

namespace {

constexpr int kRecordLength = 80;
constexpr double kSqrt2 = 1.41421356237309504880;
constexpr int kMaxAtomEntries = 999;  // the atom counts of the header are three-digit fields
constexpr double kNegligible = 1.0e-12;

int records(int characters) { return (characters + kRecordLength - 1) / kRecordLength; }

void write_integers(const fortio::ItemList& list) { fortio::write_items(kInterfaceUnit, "10I8", list.items); }
void write_reals(const fortio::ItemList& list) { fortio::write_items(kInterfaceUnit, "4E20.12", list.items); }

// The directive file's name joins the structure text after its first part, as part of the
// second; a text that would pass the store's 1600 characters loses its tail.
void insert_name(VestromalRun& vrun, const std::string& name, int root_length) {
  auto& cact = vrun.cact;
  auto& fdat_store = vrun.fdat_store;
  FdatStore& f = fdat_store;
  const int old_length = f.text_length();
  f.header(5) -= records(old_length);
  const std::string old = f.chars(kFdatText, old_length);
  const auto first = static_cast<std::size_t>(f.header(6));
  const int rest = f.header(7) + f.header(8) + f.header(9);
  std::string text = old.substr(0, first);
  if (root_length > 0) {
    std::string padded = name;
    padded.resize(static_cast<std::size_t>(root_length + 6), ' ');
    text += " " + padded;
    f.header(7) += root_length + 7;
  }
  if (rest > 0) {
    text += " " + old.substr(first);
    f.header(7) += 1;
  }
  if (text.size() > static_cast<std::size_t>(kFdatTextLength)) {
    int excess = static_cast<int>(text.size()) - kFdatTextLength;
    text.resize(static_cast<std::size_t>(kFdatTextLength));
    for (int k = 9; k >= 6 && excess > 0; --k) {
      const int cut = std::min(excess, f.header(k));
      f.header(k) -= cut;
      excess -= cut;
    }
    fortio::write(cact.listing_unit, R"(/," Warning - structure text cut to 1600 characters",/)");
  }
  f.set_chars(kFdatText, text);
  f.header(5) += records(static_cast<int>(text.size()));
}

template <typename Table>
void zero_negligible(Table& t) {
  for (long k = 1; k <= t.size(); ++k) {
    if (std::abs(t(k)) < kNegligible) t(k) = 0.0;
  }
}

void zero_negligible(FView<double, 1> store, int length) {
  for (int k = 1; k <= length; ++k) {
    if (std::abs(store(k)) < kNegligible) store(k) = 0.0;
  }
}

// T1: species, inequivalent atoms and the cell count.
void write_atom_tables(VestromalRun& vrun) {
  auto& atom_indices = vrun.atom_indices;
  auto& atom_indices_types = vrun.atom_indices_types;
  auto& system = vrun.system;
  const auto& ap = atom_indices.atom_pointer;
  const int nspe = atom_indices_types.nspe;
  fortio::ItemList l;
  l.add(nspe);
  for (int s = 1; s <= nspe; ++s) l.add(ap.species(1, s));
  l.add(system.n_inequiv);
  for (int w = 2; w <= 3; ++w)
    for (int s = 1; s <= nspe; ++s) l.add(ap.species(w, s));
  l.add(system.natoms);
  for (int w = 1; w <= 3; ++w)
    for (int i = 1; i <= system.n_inequiv; ++i) l.add(ap.inequivalent(w, i));
  write_integers(l);
}

// T2: the centres' species record and their inequivalent sets.
void write_centre_pointers(VestromalRun& vrun) {
  auto& atom_indices_types = vrun.atom_indices_types;
  auto& centre_of_mass = vrun.centre_of_mass;
  auto& e_cofm_ptr = vrun.atom_indices.e_cofm_ptr;
  auto& in_cofm_ptr = vrun.atom_indices.in_cofm_ptr;
  fortio::ItemList l;
  for (int w = 1; w <= 3; ++w) l.add(in_cofm_ptr(w, 1));
  l.add(centre_of_mass.n_inequiv_cofm);
  for (int w = 1; w <= 4; ++w)
    for (int k = 1; k <= centre_of_mass.n_inequiv_cofm; ++k) l.add(e_cofm_ptr(w, k));
  l.add(atom_indices_types.ncofm);
  write_integers(l);
}

// T3: the elements present.
void write_element_tables(VestromalRun& vrun) {
  auto& atom_indices = vrun.atom_indices;
  auto& atom_indices_types = vrun.atom_indices_types;
  const int n = atom_indices_types.nielem;
  fortio::ItemList l;
  l.add(n);
  for (int c = 1; c <= 3; ++c)
    for (int e = 1; e <= n; ++e) l.add(atom_indices.elem_pointer(e, c));
  for (int e = 1; e <= n; ++e) l.add(atom_indices_types.elem_cell(e));
  write_integers(l);
}

// T6: operators, classes and representations.
void write_group_tables(VestromalRun& vrun) {
  auto& symmf = vrun.symmf;
  auto& symmi = vrun.symmi;
  const GroupTables& g = symmi;
  fortio::ItemList l;
  l.add(g.nsym);
  l.add(g.nclass);
  l.add(g.nrep);
  for (int c = 1; c <= g.nclass; ++c) l.add(g.class_first(c));
  for (int k = 1; k <= g.nsym; ++k) l.add(g.class_next(k));
  for (int k = 1; k <= g.nsym; ++k) l.add(g.op_class(k));
  for (int c = 1; c <= g.nclass; ++c) l.add(g.class_size(c));
  for (int c = 1; c <= g.nclass; ++c) l.add(g.rep_dim(c));
  for (int r = 1; r <= kMaxClasses; ++r) l.add(g.rep_count(r));
  for (int c = 1; c <= g.nclass; ++c) l.add(g.rep_mat_start(c));
  l.add(g.mat_used);
  l.add(g.rep_totsym);
  for (int c = 1; c <= g.nclass; ++c) l.add(g.rep_kind(c));
  for (int k = 1; k <= g.nsym; ++k) l.add(symmf.gen_flag(k));
  write_integers(l);
}

// T8: the basis symmetry types and where their functions lie, per type and representation.
void write_type_tables(VestromalRun& vrun) {
  auto& basrep = vrun.basrep;
  auto& symmi = vrun.symmi;
  const SymmetryTypeFunctions& b = basrep;
  auto add_table = [&b, &symmi](fortio::ItemList& l, const FTable<int, kMaxBasisTypes, kMaxClasses>& t) {
    for (int r = 1; r <= symmi.nclass; ++r)
      for (int type = 1; type <= b.nsymtype; ++type) l.add(t(type, r));
  };
  fortio::ItemList l;
  l.add(b.nsymtype);
  add_table(l, b.trans_first);
  add_table(l, b.trans_count);
  l.add(b.max_members);
  for (int type = 1; type <= b.nsymtype; ++type) l.add(b.type_members(type));
  l.add(b.trans_total);
  l.add(b.rot_total);
  add_table(l, b.rot_first);
  add_table(l, b.rot_count);
  write_integers(l);
}

// T9: the coordinate counts per representation.
void write_projection_sizes(VestromalRun& vrun) {
  auto& bassym = vrun.bassym;
  auto& symmi = vrun.symmi;
  fortio::ItemList l;
  for (int r = 1; r <= symmi.nclass; ++r) {
    const ProjectionRecord& p = bassym.projection(r);
    for (int v : {p.first_rot, p.first_bulk, p.n_transrot, p.n_rot, p.n_bulk, p.n_all}) l.add(v);
  }
  l.add(bassym.max_proj_size);
  l.add(bassym.max_proj_dim);
  write_integers(l);
}

// T10 and T11: the basis functions of the point group and their representations.
void write_basis_functions(VestromalRun& vrun) {
  auto& basxq = vrun.basxq;
  auto& symmi = vrun.symmi;
  zero_negligible(basxq.lin_fn);
  zero_negligible(basxq.quad_fn);
  zero_negligible(basxq.rot_fn);
  // The quadratic functions are the cell strains of KALMORT's symmetry-adapted coordinates, and
  // go to it in its strain variables: xx, yy, zz and the engineering shears 2yz, 2xz, 2xy. A
  // function of the orthonormal basis (xx, yy, zz, √2·yz, √2·xz, √2·xy) has the yz element
  // f4/√2, the shear e4 = √2·f4. (Written as they stand, a function that ties shears to
  // stretches, as a threefold axis along a body diagonal of the frame does in a rhombohedral
  // cell, would strain the cell out of its symmetry.)
  std::vector<double> strains(36);
  for (int k = 1; k <= 36; ++k) {
    const bool shear = (k - 1) % 6 >= 3;
    strains[static_cast<std::size_t>(k - 1)] = shear ? kSqrt2 * basxq.quad_fn(k) : basxq.quad_fn(k);
  }
  fortio::ItemList reals;
  for (long k = 1; k <= basxq.lin_fn.size(); ++k) reals.add(basxq.lin_fn(k));
  for (double& v : strains) reals.add(v);
  for (long k = 1; k <= basxq.rot_fn.size(); ++k) reals.add(basxq.rot_fn(k));
  write_reals(reals);

  fortio::ItemList l;
  for (int k = 1; k <= 3; ++k) l.add(basxq.lin_fn_rep(k));
  for (int k = 1; k <= 6; ++k) l.add(basxq.quad_fn_rep(k));
  for (int k = 1; k <= 3; ++k) l.add(basxq.rot_fn_rep(k));
  for (int r = 1; r <= symmi.nclass; ++r) l.add(basxq.lin_fn_count(r));
  for (int r = 1; r <= symmi.nclass; ++r) l.add(basxq.quad_fn_count(r));
  for (int r = 1; r <= symmi.nclass; ++r) l.add(basxq.rot_fn_count(r));
  write_integers(l);
}

}  // namespace

void interf(VestromalRun& vrun, const std::string& name, int root_length, FView<double, 1> mat_store, FView<double, 1> trans_store,
            FView<double, 1> rot_store) {
  auto& basrep = vrun.basrep;
  auto& fdat_store = vrun.fdat_store;
  auto& latcen = vrun.latcen;
  auto& symmf = vrun.symmf;
  auto& symmi = vrun.symmi;
  auto& atom_indices_types = vrun.atom_indices_types;
  auto& system = vrun.system;
  FdatStore& f = fdat_store;
  const int atoms = f.header(12) + f.header(13);
  if (atoms > kMaxAtomEntries) {
    fatal(vrun.cact, R"(/," Error - the interface file takes at most 999 inequivalent atoms; this structure has",I6,/)",
          atoms);
    fortio::stop(fortio::kFatal);
  }

  insert_name(vrun, name, root_length);
  f.header(19) = shared::ltrue(symmf.has_inversion) ? 1 : 2;

  fortio::rewind_unit(kInterfaceUnit);  // the file is written from its start
  write_fdat_records(vrun, kInterfaceUnit);

  write_atom_tables(vrun);
  write_centre_pointers(vrun);
  write_element_tables(vrun);
  {
    fortio::ItemList l;  // T4: the centring matrix, column by column
    for (long k = 1; k <= latcen.matrix.size(); ++k) l.add(latcen.matrix(k));
    write_reals(l);
  }
  {
    fortio::ItemList l;  // T5: the molecule field of the centre records
    for (int k = 1; k <= atom_indices_types.ncofm; ++k) l.add(system.centres_of_mass(k).molecule);
    write_integers(l);
  }
  write_group_tables(vrun);
  {
    fortio::ItemList l;  // T7: the operators, 16 values each, column by column
    for (int k = 1; k <= symmi.nsym; ++k)
      for (int j = 1; j <= 4; ++j)
        for (int i = 1; i <= 4; ++i) l.add(symmf.sym_op(i, j, k));
    write_reals(l);
  }
  write_type_tables(vrun);
  write_projection_sizes(vrun);
  write_basis_functions(vrun);

  // T12: matrices, translation and rotation functions as one list.
  zero_negligible(mat_store, symmi.mat_used);
  zero_negligible(trans_store, basrep.trans_total);
  zero_negligible(rot_store, basrep.rot_total);
  fortio::ItemList l;
  for (int k = 1; k <= symmi.mat_used; ++k) l.add(mat_store(k));
  for (int k = 1; k <= basrep.trans_total; ++k) l.add(trans_store(k));
  for (int k = 1; k <= basrep.rot_total; ++k) l.add(rot_store(k));
  write_reals(l);
}

}  // namespace vestromal
