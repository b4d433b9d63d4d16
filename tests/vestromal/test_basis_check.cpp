// tests/vestromal/test_basis_check.cpp — the equivalent-basis check and the relabelling of a
// reduced asymmetric unit, run the way the driver runs a symmetry reduction.
#include <map>
#include <set>

#include "crystal_fixture.hpp"
#include "structure/atom_labels.hpp"
#include "structure/basis_check.hpp"
#include "structure/cell_reduction.hpp"
#include "support/vestromal_test_run.hpp"

namespace {

using namespace xtal;

// The driver's reduction steps after the operators have been reduced: the old cell as
// candidates, the check, the counts copied back, the relabelling.
void check_and_relabel(bool relabel = true) {
  NeighTables& n = test_run().neigh_tables;
  auto& ap = test_run().atom_indices.atom_pointer;
  AtomPointer& temp = n.atom_pointer_temp;
  temp = AtomPointer{};
  for (int i = 1; i <= test_run().system.natoms; ++i) {
    test_run().system.atoms_old(i) = test_run().system.atoms(i);
    n.atoms_temp(i) = test_run().system.atoms(i);
    cktr(test_run(), FView<double, 1>(n.atoms_temp(i).position.data(), {3}));
  }
  test_run().atom_indices.atom_pointer_old = ap;
  for (int s = 1; s <= test_run().atom_indices_types.nspe; ++s) {
    temp.species(2, s) = ap.inequivalent(1, ap.species(2, s));
    temp.species(3, s) = ap.inequivalent(2, ap.species(3, s));
    temp.species(1, s) = temp.species(3, s) - temp.species(2, s) + 1;
    temp.species(4, s) = ap.species(4, s);
  }
  for (int i = 1; i <= test_run().system.natoms; ++i) {
    temp.cell(1, i) = ap.cell(1, i);
    temp.cell(2, i) = ap.cell(2, i);
  }
  int candidates = ap.inequivalent(2, ap.species(3, test_run().atom_indices_types.nspe));
  int ncell = 0, nnew = 0;
  test_run().basrep.nsymtype = 0;
  baschk(test_run(), test_run().atom_indices.elem_pointer.view2(), FView<Atom, 1>(test_run().system.atoms.data(), {kMaxCellAtoms}),
         FView<Atom, 1>(n.atoms_temp.data(), {kMaxCellAtoms}), kMaxCellAtoms, temp.species.view2(), kMaxInequivalent,
         temp.inequivalent.view2(), kMaxCellAtoms, temp.cell.view2(), kMaxCellAtoms,
         FView<Atom, 1>(test_run().system.inequiv_atoms_currinput.data(), {kMaxInequivalent}), kMaxInequivalent,
         test_run().atom_indices_types.nielem, candidates, ncell, nnew);
  EXPECT_EQ(candidates, nnew);
  test_run().system.n_inequiv = candidates;
  test_run().system.natoms = ncell;
  for (int k = 1; k <= test_run().system.n_inequiv; ++k)
    for (int w = 1; w <= 4; ++w) ap.inequivalent(w, k) = temp.inequivalent(w, k);
  for (int i = 1; i <= test_run().system.natoms; ++i) {
    temp.cell(2, i) = temp.cell(1, i);
    ap.cell(1, i) = temp.cell(1, i);
    ap.cell(2, i) = temp.cell(1, i);
  }
  if (!relabel) return;
  int nspecies = 0;
  basrlb(test_run(), temp, nspecies);
  test_run().atom_indices_types.nspe = nspecies;
}

// Keeps the listed operators (numbers in the current order) and closes the group again.
void reduce_operators(const std::vector<int>& keep) {
  auto old = test_run().symmf.sym_op;
  int k = 0;
  for (int o : keep) {
    ++k;
    for (int r = 1; r <= 4; ++r)
      for (int c = 1; c <= 4; ++c) test_run().symmf.sym_op(r, c, k) = old(r, c, o);
  }
  test_run().symmi.nsym = k;
  matrix(test_run());
}

// Every atom's members are its images under the operators of its type; each old atom (link
// word) sits at the position of the new atom.
void expect_consistent_cell() {
  const auto& ap = test_run().atom_indices.atom_pointer;
  int total = 0;
  for (int c = 1; c <= test_run().system.n_inequiv; ++c) {
    const int f = ap.inequivalent(1, c);
    const int l = ap.inequivalent(2, c);
    const int t = ap.inequivalent(3, c);
    ASSERT_EQ(l - f + 1, test_run().basrep.type_members(t)) << c;
    total += l - f + 1;
    for (int k = 1; k <= test_run().symmi.nsym; ++k) {
      const int member = f + test_run().symmf.op_member(k, t) - 1;
      EXPECT_LT(periodic_distance(image_under(k, test_run().system.atoms(f).position), test_run().system.atoms(member).position), 1e-9);
    }
    for (int a = f; a <= l; ++a) EXPECT_EQ(test_run().system.atoms(a).label.substr(0, 10).substr(0, 4), test_run().system.atoms(f).label.substr(0, 4));
  }
  EXPECT_EQ(total, test_run().system.natoms);
  for (int a = 1; a <= test_run().system.natoms; ++a) {
    const int old = ap.cell(1, a);
    ASSERT_GE(old, 1);
    EXPECT_LT(periodic_distance(test_run().system.atoms_old(old).position, test_run().system.atoms(a).position), 1e-9) << a;
  }
}

void build_p21c() {
  set_group({7.5, 9.1, 8.2, 90, 101.3, 90}, 'P', kP21c);
  set_sites({{"C1", "C_", {0.11, 0.23, 0.37}}, {"O1", "O_", {0.61, 0.17, 0.29}}, {"C2", "C_", {0.31, 0.43, 0.07}}});
  run(test_run());
  keep_unreduced_cell();
}

// The same group again: the check finds the asymmetric unit and the cell it came from.
TEST(BasisCheck, SameGroupReturnsTheAsymmetricUnitAndTheCell) {
  reset_crystal();
  std::vector<Atom> unit, cell;
  const auto out = symtest::run_in_scratch("basis_same", [&] {
    build_p21c();
    unit.assign(test_run().system.inequiv_atoms_currinput.data(), test_run().system.inequiv_atoms_currinput.data() + test_run().system.n_inequiv);
    cell.assign(test_run().system.atoms.data(), test_run().system.atoms.data() + test_run().system.natoms);
    check_and_relabel(false);
  });
  ASSERT_FALSE(out.stopped) << out.listing;
  ASSERT_EQ(test_run().system.n_inequiv, static_cast<int>(unit.size()));
  ASSERT_EQ(test_run().system.natoms, static_cast<int>(cell.size()));
  for (int k = 1; k <= test_run().system.n_inequiv; ++k) {
    EXPECT_LT(periodic_distance(test_run().system.inequiv_atoms_currinput(k).position, unit[static_cast<std::size_t>(k - 1)].position), 1e-12);
    EXPECT_EQ(test_run().system.inequiv_atoms_currinput(k).label.substr(0, 4), unit[static_cast<std::size_t>(k - 1)].label.substr(0, 4));
    EXPECT_EQ(test_run().system.inequiv_atoms_currinput(k).label.substr(5, 5), unit[static_cast<std::size_t>(k - 1)].label.substr(5, 5));
  }
  for (int a = 1; a <= test_run().system.natoms; ++a) {
    EXPECT_LT(periodic_distance(test_run().system.atoms(a).position, cell[static_cast<std::size_t>(a - 1)].position), 1e-12);
    // The check marks inversion images but leaves their species serial (the relabelling moves it).
    EXPECT_EQ(test_run().system.atoms(a).label.substr(0, 5), cell[static_cast<std::size_t>(a - 1)].label.substr(0, 5));
    EXPECT_EQ(test_run().system.atoms(a).input_label, cell[static_cast<std::size_t>(a - 1)].input_label);
    EXPECT_EQ(test_run().atom_indices.atom_pointer.cell(1, a), a);
  }
}

// P2₁/c to P-1: the four copies of each atom become two inequivalent atoms, the first copy and
// the first one not related to it by the inversion; serials v and v + R, then numbered
// 1, 2, ... within the element.
TEST(BasisCheck, ReductionP21cToPMinus1) {
  reset_crystal();
  const auto out = symtest::run_in_scratch("basis_pm1", [] {
    build_p21c();
    reduce_operators({1, 3});  // the identity and the inversion
    check_and_relabel();
  });
  ASSERT_FALSE(out.stopped) << out.listing;
  EXPECT_EQ(test_run().symmi.nsym, 2);
  EXPECT_EQ(test_run().system.n_inequiv, 6);
  EXPECT_EQ(test_run().system.n_inequiv * test_run().symmi.nsym, 12);
  EXPECT_EQ(test_run().atom_indices_types.nspe, 6);
  std::vector<std::string> labels;
  for (int k = 1; k <= 6; ++k) labels.push_back(test_run().system.inequiv_atoms_currinput(k).label.substr(0, 10));
  EXPECT_EQ(labels, (std::vector<std::string>{"C_  _1____", "C_  _2____", "C_  _3____", "C_  _4____", "O_  _1____", "O_  _2____"}));
  // Old C1 (v = 1) gave new 1 and 3 (v and v + R); old C2 (v = 2) gave 2 and 4.
  EXPECT_EQ(test_run().system.inequiv_atoms_currinput(1).input_label, "C1     ");
  EXPECT_EQ(test_run().system.inequiv_atoms_currinput(2).input_label, "C2     ");
  EXPECT_EQ(test_run().system.inequiv_atoms_currinput(3).input_label, "C1     ");
  // Inversion images carry serial + n_inequiv.
  EXPECT_EQ(test_run().system.atoms(test_run().atom_indices.atom_pointer.inequivalent(2, 1)).label.substr(0, 10), "C_  I7____");
  expect_consistent_cell();
  EXPECT_NE(out.listing.find(" BASIS ATOMS RELABELLED FOR REDUCED SYMMETRY"), std::string::npos);
}

// To P1: every old cell atom is an inequivalent atom of its own, linked to itself.
TEST(BasisCheck, ReductionToP1) {
  reset_crystal();
  const auto out = symtest::run_in_scratch("basis_p1", [] {
    build_p21c();
    reduce_operators({1});
    check_and_relabel();
  });
  ASSERT_FALSE(out.stopped) << out.listing;
  EXPECT_EQ(test_run().system.n_inequiv, 12);
  EXPECT_EQ(test_run().system.natoms, 12);
  EXPECT_EQ(test_run().atom_indices_types.nspe, 12);
  std::set<int> links;
  for (int a = 1; a <= 12; ++a) links.insert(test_run().atom_indices.atom_pointer.cell(1, a));
  EXPECT_EQ(links.size(), 12u);
  expect_consistent_cell();
}

// Orbits of unequal size: an atom on the twofold axis of P2/m keeps one member in P2, an atom
// in a general position two; the relabelling interleaves them and each takes its own orbit.
TEST(BasisCheck, SubgroupWithOrbitsOfUnequalSize) {
  reset_crystal();
  const auto out = symtest::run_in_scratch("basis_unequal", [] {
    set_group({7.0, 8.0, 9.0, 90, 100, 90}, 'P', kP2m);
    set_sites({{"C1", "C_", {0.11, 0.23, 0.37}}, {"C2", "C_", {0.0, 0.31, 0.0}}});
    run(test_run());
    keep_unreduced_cell();
    reduce_operators({1, 2});  // the identity and the twofold axis
    check_and_relabel();
  });
  ASSERT_FALSE(out.stopped) << out.listing;
  ASSERT_EQ(test_run().system.n_inequiv, 4);
  ASSERT_EQ(test_run().system.natoms, 6);
  std::vector<std::pair<std::string, int>> got;
  for (int k = 1; k <= 4; ++k) {
    const auto& ap = test_run().atom_indices.atom_pointer;
    got.push_back({test_run().system.inequiv_atoms_currinput(k).input_label.substr(0, 2), ap.inequivalent(2, k) - ap.inequivalent(1, k) + 1});
  }
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{{"C1", 2}, {"C2", 1}, {"C1", 2}, {"C2", 1}}));
  expect_consistent_cell();
  for (int k = 1; k <= 4; ++k) {
    const auto& ap = test_run().atom_indices.atom_pointer;
    for (int a = ap.inequivalent(1, k); a <= ap.inequivalent(2, k); ++a) {
      EXPECT_EQ(test_run().system.atoms(a).input_label, test_run().system.inequiv_atoms_currinput(k).input_label);
      EXPECT_EQ(label_serial(test_run().system.atoms(a).label), k);
    }
  }
}

}  // namespace
