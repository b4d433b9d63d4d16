// minimiser/input/input_blocks.hpp — the tables of the interface file: the FDAT records of the
// reference structure, the centring matrix, the space-group operators and the asymmetric unit
// of a symmetry-adapted run.
#pragma once

#include <string>

#include "crystal/capacities.hpp"
#include "farray.hpp"
#include "logical.hpp"
#include "symmetry_tables.hpp"

namespace kalmort {

// The asymmetric unit of a symmetry-adapted run, read from the interface file: per species of
// the inequivalent atoms (entries 3s-2 .. 3s) the number of its inequivalent atoms and the first
// and last of them; per inequivalent atom i (entries 13500 + 4i - 3 ..) its basis position, the
// last member of its orbit and its basis symmetry type (the fourth entry is not used).
struct AtomPointer {
  FTable<int, 3, 4500> species;
  FTable<int, 4, kMaxBasis> inequivalent;
};

// FDAT records of the reference structure: text (`chicsd`) and integers (`cicsd`), and the
// title record lengths (`txtrec`).
inline constexpr int kTitleStart = 18;       // first character of the text area
inline constexpr int kTitleCapacity = 1600;  // 20 records of 80 characters
struct FdatFields {
  // Character k of the store is chicsd[k - 1]: 1 marker, 2-9 reference code, 10-17 space
  // group, 18-1617 text area, 1618-1657 element symbols, from 1658 atom labels (1000 × 5).
  std::string chicsd = std::string(1657 + 5000, ' ');
  FTable<int, 5000> cicsd;                   // header, cell, operator, atom and list integers
  FTable<int, 21> txtrec;                    // 1-20 text record lengths, 21 record count
  int text_from_file = shared::kFalse;       // the text and its four lengths are an interface
                                             //   file's, not a TITL title
};

// Centring matrix (`latcen`): column j = primitive vector j in fractions of the centred
// (conventional) cell vectors. Read from the interface file in a symmetry-adapted run; built by
// the end-of-run report from the centring letter otherwise.
struct CentringMatrix {
  FTable<double, 3, 3> matrix;
};

// What the interface file gives one run, with what the run's own directives add to it: the
// FDAT records of the reference structure (TITL's title goes into their text, the structure
// files write them back), the centring matrix and, in a symmetry-adapted run, the asymmetric
// unit, the molecule centres and the tables of the space group and of the symmetry-adapted
// displacement functions. The run owns one and hands it by reference to the interface-file
// reader, the directives that write the FDAT text, and the stage (symmetry projection,
// structure files, report); two runs in one process keep their own. About 13 MB (the function
// stores): held on the heap by its owner.
struct InterfaceTables {
  FdatFields fdat;
  CentringMatrix latcen;

  // The asymmetric unit (`atom_pointer`), its counts, and the elements present: per element e
  // the number of its inequivalent atoms (e, 1) and the first (e, 2) and last (e, 3) of them
  // (`elem_pointer`), and its element-library row (`elem_cell`, 1 is hydrogen).
  int nspen = 0;                      // species of the inequivalent atoms
  int n_inequiv = 0;                  // atoms of the asymmetric unit
  int natoms = 0;                     // atoms of the cell
  AtomPointer atom_pointer;
  int nielem = 0;                     // elements present
  FTable<int, 114, 3> elem_pointer;
  FTable<int, 114> elem_cell;

  // Sets of symmetry-equivalent molecule centres: the species record of the centres (words 2
  // and 3 give the range of inequivalent centres) and, per inequivalent centre, its first and
  // last member, its symmetry type and the number of the molecule that represents it; the
  // molecule of every centre of the cell.
  FTable<int, 4> in_cofm_ptr;                  // words 1-3 from the file
  FTable<int, 4, kMaxCellCentres> e_cofm_ptr;
  int n_inequiv_cofm = 0;                      // inequivalent centres
  int ncofm = 0;                               // centres of the cell
  FTable<CentreOfMass, kMaxCellCentres> centres_of_mass;

  // The space group and the symmetry-adapted displacement functions.
  GroupTables symmi;
  SymmetryOperators symmf;
  SymmetryTypeFunctions basrep;
  ProjectionSizes bassym;
  PointGroupFunctions basxq;
  SymmetryFunctionStores crrep;
};

}  // namespace kalmort
