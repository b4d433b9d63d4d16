// preprocessor/structure/centres.cpp — centres of mass, Z and label renumbering.
#include "structure/centres.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "element_library.hpp"
#include "formula_unit_count.hpp"
#include "fortio/format.hpp"
#include "structure/atom_labels.hpp"
#include "structure/basis_check.hpp"
#include "structure/cell_reduction.hpp"
#include "structure/centre_blocks.hpp"
#include "structure/fdat_store.hpp"
#include "structure/orbits.hpp"
#include "structure/screen.hpp"
#include "structure/symmetry_blocks.hpp"
#include "structure/vestromal_run.hpp"

namespace vestromal {

namespace {


// The atoms of every unit in atom order: molecules 1..nmol, then each free ion.
std::vector<std::vector<int>> unit_atoms(VestromalRun& vrun, int nmol, int nunit) {
  auto& system = vrun.system;
  std::vector<std::vector<int>> units(static_cast<std::size_t>(nunit) + 1);
  for (int i = 1; i <= system.natoms; ++i) {
    const int m = system.atoms(i).molecule;
    if (m >= 1 && m <= nmol) units[static_cast<std::size_t>(m)].push_back(i);
  }
  int u = nmol;
  for (int i = 1; i <= system.natoms && u < nunit; ++i) {
    if (system.atoms(i).molecule == 0) units[static_cast<std::size_t>(++u)].push_back(i);
  }
  return units;
}

}  // namespace

void cofm(VestromalRun& vrun, int nmol, int nunit) {
  auto& basrep = vrun.basrep;
  auto& cact = vrun.cact;
  auto& fdat_store = vrun.fdat_store;
  auto& symmi = vrun.symmi;
  auto& atom_indices = vrun.atom_indices;
  auto& atom_indices_types = vrun.atom_indices_types;
  auto& centre_of_mass = vrun.centre_of_mass;
  auto& system = vrun.system;
  auto& e_cofm_ptr = vrun.atom_indices.e_cofm_ptr;
  auto& in_cofm_ptr = vrun.atom_indices.in_cofm_ptr;
  if (nunit > kMaxUnits) refuse_count(vrun, "cell", "molecules and free ions", kMaxUnits);
  const std::vector<std::vector<int>> units = unit_atoms(vrun, nmol, nunit);
  CentreRecords old_centres;

  in_cofm_ptr(1, 1) = 0;
  in_cofm_ptr(2, 1) = 1;
  atom_indices_types.nspcofm = 1;
  for (int u = 1; u <= nunit; ++u) {
    ++in_cofm_ptr(1, 1);
    double mass = 0.0;
    Vec3 sum{}, sumfore{};
    for (int a : units[static_cast<std::size_t>(u)]) {
      const Atom& atom = system.atoms(a);
      const double m = shared::atom_library::elem_libr(atom.element).mass;
      mass += m;
      for (int k = 0; k < 3; ++k) {
        sum[k] += m * atom.position[k];
        sumfore[k] += m * atom.foreshortened[k];
      }
    }
    Atom centre;
    centre.element = u;
    centre.label = "COFM" + std::string(11, ' ');
    for (int k = 0; k < 3; ++k) {
      centre.position[k] = sum[k] / mass;
      centre.foreshortened[k] = sumfore[k] / mass;
    }
    old_centres(u) = centre;
    atom_indices.f_cofm_ptr(1, u) = u;
    atom_indices.f_cofm_ptr(2, u) = u;
    system.centres_of_mass(u) = centre;
    cktr(vrun, FView<double, 1>(old_centres(u).position.data(), {3}));
    in_cofm_ptr(4, u) = u;
  }
  in_cofm_ptr(3, 1) = nunit;

  // The centres are one species of one element; the check keeps one centre of every orbit.
  // Units are images of each other only when made of the same atoms: a centre that coincides
  // with an image of another kind of unit (a cation inside a cage molecule, say) stays a centre
  // of its own, so that every molecule and free ion of the cell keeps one.
  // Each unit's kind numbers its sorted list of elements, found once here.
  std::map<std::vector<int>, int> kind_of_composition;
  std::vector<int> kinds(static_cast<std::size_t>(nunit) + 1, 0);
  for (int u = 1; u <= nunit; ++u) {
    std::vector<int> elements;
    for (int a : units[static_cast<std::size_t>(u)]) elements.push_back(system.atoms(a).element);
    std::sort(elements.begin(), elements.end());
    const int next = static_cast<int>(kind_of_composition.size()) + 1;
    kinds[static_cast<std::size_t>(u)] = kind_of_composition.try_emplace(std::move(elements), next).first->second;
  }
  FTable<int, kMaxElements, 3> pointer;
  pointer(1, 2) = 1;
  pointer(1, 3) = 1;
  atom_indices_types.ncofm = 0;
  basrep.nsymtype = 0;
  int candidates = nunit;
  check_equivalent_basis(vrun, pointer.view2(), FView<Atom, 1>(system.centres_of_mass_crys.data(), {kMaxUnits}),
                         FView<Atom, 1>(old_centres.data(), {kMaxUnits}), kMaxUnits, in_cofm_ptr.view2(), kMaxUnits,
                         e_cofm_ptr.view2(), kMaxUnits, atom_indices.f_cofm_ptr.view2(), kMaxUnits,
                         FView<Atom, 1>(system.inequiv_cofm.data(), {kMaxInequivalentUnits}),
                         kMaxInequivalentUnits, 1, candidates, atom_indices_types.ncofm,
                         centre_of_mass.n_inequiv_cofm,
                         BasisCheckNames{"molecules and free ions", "inequivalent molecules and free ions"}, kinds);

  // The units of the cell by composition: each set's representative, as many times as the set
  // has members. Z is the largest number of identical formula units they make, the rule KALMORT
  // counts by (the smallest count of units of one kind is no number of formula units when the
  // kinds come in other ratios: 16 La, 16 Zr and 56 O ions make 8 units of La2Zr2O7, not 16).
  std::vector<std::vector<std::string>> compositions;
  for (int k = in_cofm_ptr(2, 1); k <= in_cofm_ptr(3, 1); ++k) {
    const int u = system.centres_of_mass_crys(e_cofm_ptr(1, k)).element;
    e_cofm_ptr(4, k) = u;
    std::vector<std::string> elements;
    for (int a : units[static_cast<std::size_t>(u)]) {
      elements.emplace_back(shared::atom_library::elem_libr(system.atoms(a).element).symbol);
    }
    for (int j = 1; j <= basrep.type_members(e_cofm_ptr(3, k)); ++j) compositions.push_back(elements);
  }
  const int zprimitive = shared::formula_units(std::move(compositions));

  const int out = cact.listing_unit;
  fortio::write(out, R"(/,"Number of asymmetric units  in primitive cell ",I3)", symmi.nsym);
  const int lattice_points = std::max(system.ncentering, 1);
  const int zcount = zprimitive * lattice_points;
  int& zfile = fdat_store.cicsd(kFdatZ);
  // A Z the cell cannot have: every lattice point of a centred cell carries the same content, so
  // its Z is a multiple of the lattice points; and a number of formula units is a whole number.
  // KALMORT divides by the file's Z over the lattice points, which would then be neither this Z
  // nor the counted one: the count is used, and the screen says so.
  if (!system.z_not_whole.empty()) {
    tell(cact, R"(/," Warning - ",A,/," is no whole number of formula units per cell.",/,)"
               R"(" The counted Z =",I6," is used (the molecules and ions found).",/)",
         system.z_not_whole, zcount);
    system.z_not_whole.clear();
    zfile = zcount;
  } else if (zfile != 0 && zfile % lattice_points != 0) {
    tell(cact, R"(/," Warning - the structure file gives Z =",I6," formula units per cell, which its centred cell",/,)"
               R"(" cannot hold: the content repeats at each of its",I2," lattice points, so Z is a multiple of",I2,".",/,)"
               R"(" The counted Z =",I6," is used (the molecules and ions found).",/)",
         zfile, lattice_points, lattice_points, zcount);
    zfile = zcount;
  }
  if (zfile == 0) {
    zfile = zcount;
    fortio::write(out,
                  R"fmt(/," Z value (number of formula units per cell)",/," has not been read from input FDAT or SHELX file",/," Value has been set to ",I8,/)fmt",
                  zcount);
  } else if (zfile != zcount) {
    fortio::write(out,
                  R"fmt(/," Warning - Z value (number of formula units"," per cell) read from file = ",I8,/," Differs from number counted by neighbours = ",I8,/," Value read from file will be used",/)fmt",
                  zfile, zcount);
    // KALMORT divides every energy per mole by this Z: a wrong value in the file (a converter's
    // placeholder, a Z for another cell) scales all of them, so the user must see it at once.
    // A count that differs from a right Z has two common causes, which the user must rule out
    // before touching the file: a bond table without a pair a molecule needs leaves its atoms
    // as free ions, and a centrosymmetric lattice given to a structure without a centre of
    // symmetry doubles its molecules onto each other.
    fortio::write(kScreenUnit,
                  R"fmt(/," Warning - the structure file gives Z =",I6," formula units per cell;",/,)fmt"
                  R"fmt(" the molecules and ions found make Z =",I6,".",/,)fmt"
                  R"fmt(" The file's Z =",I6," is used: KALMORT divides every energy per mole by it.",/,)fmt"
                  R"fmt(" Check first the two common causes of such a count:",/,)fmt"
                  R"fmt("  - the bond-length table lacks a pair a molecule needs, so that its atoms are free ions",/,)fmt"
                  R"fmt("    (the molecule numbers of the table ""Inequivalent basis atoms"" in fort.21 show which);",/,)fmt"
                  R"fmt("  - LATT or SYMM give a symmetry the crystal has not: a positive LATT (centrosymmetric) for a",/,)fmt"
                  R"fmt("    structure without a centre of symmetry puts two molecules on top of each other.",/,)fmt"
                  R"fmt(" Only when neither is the case, correct Z in the structure file (ZERR for SHELX) and run again.",/)fmt",
                  zfile, zcount, zfile);
  }
}

void fixnm1(VestromalRun& vrun) {
  auto& basrep = vrun.basrep;
  auto& lattis = vrun.lattis;
  auto& symmf = vrun.symmf;
  auto& symmi = vrun.symmi;
  auto& system = vrun.system;
  auto& e_cofm_ptr = vrun.atom_indices.e_cofm_ptr;
  auto& in_cofm_ptr = vrun.atom_indices.in_cofm_ptr;
  const int natoms = system.natoms;
  const long modulus = ((natoms + 99) / 100) * 100;
  auto& atom_pointer = vrun.atom_indices.atom_pointer;

  // The asymmetric-unit atom every cell atom was generated from.
  std::vector<int> parent(static_cast<std::size_t>(natoms) + 1, 0);
  for (int r = 1; r <= system.n_inequiv; ++r) {
    for (int a = atom_pointer.inequivalent(1, r); a <= atom_pointer.inequivalent(2, r); ++a) {
      parent[static_cast<std::size_t>(a)] = r;
    }
  }
  std::vector<long> offset(static_cast<std::size_t>(natoms) + 1, 0);

  for (int k = in_cofm_ptr(2, 1); k <= in_cofm_ptr(3, 1); ++k) {
    const int first = e_cofm_ptr(1, k);
    const int representative = system.centres_of_mass_crys(first).element;
    // Free ions are single atoms; only molecules hold symmetry copies.
    std::vector<int> atoms;
    for (int a = 1; a <= natoms; ++a) {
      if (system.atoms(a).molecule == representative && representative > 0) atoms.push_back(a);
    }
    if (atoms.size() < 2) continue;

    std::map<std::pair<int, int>, int> seen;  // (parent, inversion flag) -> atoms so far
    bool renumbered = false;
    for (int a : atoms) {
      const int c = seen[{parent[static_cast<std::size_t>(a)], system.atoms(a).inversion}]++;
      offset[static_cast<std::size_t>(a)] = c * modulus;
      renumbered = renumbered || c > 0;
    }
    if (!renumbered) continue;

    // The other molecules of the set: member j is the image of the representative under the
    // first operator that takes member 1 to member j.
    const int type = e_cofm_ptr(3, k);
    const int members = basrep.type_members(type);
    for (int j = 2; j <= members; ++j) {
      int g = 0;
      for (int op = 1; op <= symmi.nsym && g == 0; ++op) {
        if (symmf.op_member(op, type) == j) g = op;
      }
      // The unit at a member's site is the candidate the check found there (its molecule word).
      const int molecule = system.centres_of_mass_crys(first + j - 1).molecule;
      if (g == 0 || molecule <= 0) continue;
      for (int a : atoms) {
        if (offset[static_cast<std::size_t>(a)] == 0) continue;
        const Vec3 y = apply_operator(vrun, g, system.atoms(a).position);
        for (int b = 1; b <= natoms; ++b) {
          if (system.atoms(b).molecule != molecule) continue;
          // The same site modulo the lattice.
          Vec3 d{};
          for (int i = 0; i < 3; ++i) d[i] = system.atoms(b).position[i] - y[i];
          Vec3 f{};
          bool same = true;
          for (int q = 1; q <= 3; ++q) {
            f[q - 1] = d[0] * lattis.reciprocal(1, q) + d[1] * lattis.reciprocal(2, q) + d[2] * lattis.reciprocal(3, q);
            f[q - 1] -= std::round(f[q - 1]);
          }
          for (int i = 1; i <= 3 && same; ++i) {
            const double r = lattis.vectors(i, 1) * f[0] + lattis.vectors(i, 2) * f[1] + lattis.vectors(i, 3) * f[2];
            same = std::abs(r) < lattis.tolerance;
          }
          if (same) {
            offset[static_cast<std::size_t>(b)] = offset[static_cast<std::size_t>(a)];
            break;
          }
        }
      }
    }
  }

  for (int a = 1; a <= natoms; ++a) {
    if (offset[static_cast<std::size_t>(a)] == 0) continue;
    const long serial = label_serial(system.atoms(a).label) + offset[static_cast<std::size_t>(a)];
    if (serial > 99999) refuse_count(vrun, "label serial field", "digits", 5);
    put_label_serial(system.atoms(a).label, static_cast<int>(serial));
  }
}

}  // namespace vestromal
