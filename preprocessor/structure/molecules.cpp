// preprocessor/structure/molecules.cpp — the molecule pipeline, translations, the bond-table
// look-up, molecule numbering and the free-ion check.
#include "structure/molecules.hpp"

#include <cmath>
#include <vector>

#include "fortio/format.hpp"
#include "sortpt.hpp"
#include "structure/atom_types.hpp"
#include "structure/cell_generation.hpp"
#include "structure/centres.hpp"
#include "structure/vestromal_run.hpp"
#include "symmetry/displacement_functions.hpp"
#include "symmetry/symmetry_blocks.hpp"

namespace vestromal {

namespace {

constexpr int kStep[7] = {0, -1, 1, -2, 2, -3, 3};  // nearest cells first along each axis

int step_number(int n) { return n == 0 ? 0 : (n < 0 ? -2 * n - 1 : 2 * n); }

}  // namespace

void translat(double* x, int k, const FTable<double, 3, 3>& vectors, std::array<int, 3>& n) {
  n = {kStep[k % 7], kStep[(k / 7) % 7], kStep[k / 49]};
  for (int i = 1; i <= 3; ++i) {
    x[i - 1] += n[0] * vectors(i, 1) + n[1] * vectors(i, 2) + n[2] * vectors(i, 3);
  }
}

int translation_number(int na, int nb, int nc) { return step_number(na) + 7 * step_number(nb) + 49 * step_number(nc); }

double bond_distance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  const double dx = a[0] - b[0];
  const double dy = a[1] - b[1];
  const double dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

int willbond(const BondSymbols& bonds, int nbond, const std::string& a, const std::string& b) {
  const std::string ea = a.substr(0, 2);
  const std::string eb = b.substr(0, 2);
  int index = 0;
  for (int k = 1; k <= nbond; ++k) {
    const std::string w1 = bonds(k, 1).substr(0, 2);
    const std::string w2 = bonds(k, 2).substr(0, 2);
    if ((w1 == ea && w2 == eb) || (w1 == eb && w2 == ea)) index = k;
  }
  return index;
}

void findmoles(VestromalRun& vrun, BondCounts& nnghb, BondNeighbours& mndx, int& nmol, int& nunit) {
  auto& atom_indices_types = vrun.atom_indices_types;
  auto& system = vrun.system;
  nmol = 0;
  nunit = 0;
  std::vector<int> queue;  // every atom may wait here once
  queue.reserve(static_cast<std::size_t>(system.natoms));
  for (int i = 1; i <= system.natoms; ++i) {
    if (system.atoms(i).molecule != -1) continue;
    ++nunit;
    if (nnghb(i) == 0) {
      system.atoms(i).molecule = 0;
      continue;
    }
    ++nmol;
    queue.assign(1, i);
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const int a = queue[head];
      for (int s = 1; s <= nnghb(a); ++s) {
        const int b = mndx(a, s);
        if (system.atoms(b).molecule != -1) continue;
        system.atoms(b).molecule = nmol;
        queue.push_back(b);
      }
    }
  }
  auto& atom_pointer = vrun.atom_indices.atom_pointer;
  for (int s = 1; s <= atom_indices_types.nspe; ++s) {
    atom_pointer.species(4, s) = system.atoms(atom_pointer.inequivalent(1, atom_pointer.species(2, s))).molecule;
  }
}

void srttyp(VestromalRun& vrun, int& next, FView<int, 1> list) {
  auto& system = vrun.system;
  FArray<int, 1> in_molecule(kMaxCellAtoms);
  FArray<int, 1> work(kMaxCellAtoms);
  for (int i = 1; i <= system.natoms; ++i) in_molecule(i) = shared::lword(system.atoms(i).molecule != 0);
  shared::sortpt(list, in_molecule.view(), work.view(), 1, system.natoms, next);
}

void looprp(VestromalRun& vrun, BondLengths& dbond, double c, int nbond, BondSymbols& bonds, int& nmol, int& nunit,
            BondCounts& nnghb, BondNeighbours& mndx, BondSlotLengths& dndx, BondSlotLengths& rlengt,
            int standardise, int williams, int foreshorten, int custom, CustomTypes& custom_table) {
  auto& basrep = vrun.basrep;
  auto& cact = vrun.cact;
  auto& csymrd = vrun.csymrd;
  auto& symmi = vrun.symmi;
  auto& system = vrun.system;
  auto bonds_and_molecules = [&] {
    for (int i = 1; i <= kMaxCellAtoms; ++i) system.atoms(i).molecule = -1;
    locbnd(vrun, c, dbond, dndx, rlengt, nnghb, mndx, nbond, bonds);
    normalise(vrun, c, rlengt, nnghb, mndx, standardise, foreshorten, williams, custom, custom_table);
  };
  FArray<int, 1> lnkbas(kMaxCellAtoms);
  auto free_ions_at = [&] {
    for (int i = 1; i <= system.natoms; ++i) lnkbas(i) = i;
    int next = 0;
    srttyp(vrun, next, lnkbas.view());
    return next;
  };

  bonds_and_molecules();
  fortio::write(cact.prompt_unit, R"("CVECTOR ",F12.5)", c);
  findmoles(vrun, nnghb, mndx, nmol, nunit);

  if (free_ions_at() <= system.natoms) {
    // Free ions go to the end of the asymmetric unit and of the cell: the cell is generated
    // again in that order and searched again. After a symmetry reduction every atom of the
    // asymmetric unit is a species of its own, with the serial the reduction gave it, and each
    // cell atom points at its parent in the structure as first typed: the new cell keeps the
    // species as they stand, and its atoms find their parents again by their sites.
    fortio::write(cact.listing_unit, R"(/," SYSTEM HAS FREE IONS, THESE WILL BE REORDERED",/," TO END OF LIST",/)");
    auto& atom_pointer = vrun.atom_indices.atom_pointer;
    FArray<int, 1> linbas(kMaxInequivalent);
    int k = 0;
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 1; i <= system.n_inequiv; ++i) {
        const bool free_ion = system.atoms(atom_pointer.inequivalent(1, i)).molecule == 0;
        if (free_ion == (pass == 1)) linbas(++k) = i;
      }
    }
    const bool reduced = shared::ltrue(csymrd);
    basinp(vrun, linbas.view(), reduced);
    basrep.nsymtype = 0;
    basrep.max_members = 0;
    basgen(vrun);
    if (reduced) link_parents_by_position(vrun);
    bonds_and_molecules();
    findmoles(vrun, nnghb, mndx, nmol, nunit);
    free_ions_at();
  }

  cofm(vrun, nmol, nunit);
  fixnm1(vrun);
  basrer(vrun, char_re_view(vrun.crrep), char_im_view(vrun.crrep), mat_store_view(vrun.crrep), kMatStoreSize, trans_store_view(vrun.crrep), rot_store_view(vrun.crrep));

  // Lengths of the translation and rotation stores for the interface file.
  basrep.trans_total = 0;
  basrep.rot_total = 0;
  for (int t = 1; t <= basrep.nsymtype; ++t) {
    for (int r = 1; r <= symmi.nrep; ++r) {
      basrep.trans_total += 3 * basrep.type_members(t) * basrep.trans_count(t, r);
      basrep.rot_total += 3 * basrep.type_members(t) * basrep.rot_count(t, r);
    }
  }
}

}  // namespace vestromal
