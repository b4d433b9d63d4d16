// preprocessor/program/molecule_pipeline.cpp — the molecule pipeline: the structure's bonds,
// molecules, types and centres, then the symmetry functions of the cell it leaves.
#include "program/molecule_pipeline.hpp"

#include "fortio/format.hpp"
#include "structure/atom_types.hpp"
#include "structure/cell_generation.hpp"
#include "structure/cell_warnings.hpp"
#include "structure/centres.hpp"
#include "structure/molecules.hpp"
#include "structure/screen.hpp"
#include "structure/symmetry_blocks.hpp"
#include "structure/vestromal_run.hpp"
#include "symmetry/displacement_functions.hpp"

namespace vestromal {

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
    // A crystal of single ions is a model of its own (rock salt, quartz as a rigid-ion model),
    // but a bond table that misses the pairs of a molecular ion gives the same result silently:
    // every atom then moves alone and carries its charge alone. The user must hear of it on
    // the first pass (a reduction searches the same bonds again).
    if (nmol == 0 && !shared::ltrue(csymrd)) {
      fortio::write(kScreenUnit,
                    R"(/," Note - the bond-length table bonds no two atoms of this crystal: every atom is a free",)"
                    R"(" ion,",/," moving alone with the charge of its site alone. If the crystal holds molecules or",)"
                    R"(" molecular",/," ions (sulfate, carbonate, ...), add their element pairs to the bond-length",)"
                    R"(" table and run again.",/)");
    }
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

  // Errors of the structure file that the molecules show, said once, on the first pass (a
  // reduction searches the same bonds again).
  if (!shared::ltrue(csymrd)) {
    warn_missing_hydrogen(vrun, nnghb, mndx);
    warn_overlapping_molecules(vrun);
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
