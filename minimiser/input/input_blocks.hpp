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

// The asymmetric unit of a symmetry-adapted run, read from the interface file
// (`atom_indices::atom_pointer`): per species of the inequivalent atoms (entries 3s-2 .. 3s)
// the number of its inequivalent atoms and the first and last of them; per inequivalent atom i
// (entries 13500 + 4i - 3 ..) its basis position, the last member of its orbit and its basis
// symmetry type (the fourth entry is not used). Elements present (`elem_pointer`): per element
// e the number of its species (e, 1) and its first (e, 2) and last (e, 3) species.
namespace atom_indices {
struct AtomPointer {
  FTable<int, 3, 4500> species;
  FTable<int, 4, kMaxBasis> inequivalent;
};
inline AtomPointer atom_pointer;
inline FTable<int, 114, 3> elem_pointer;
}  // namespace atom_indices
namespace atom_indices_types {
inline int nspen = 0;               // species of the inequivalent atoms
inline int nielem = 0;              // elements present
inline FTable<int, 114> elem_cell;  // element-library index of element e (1 is hydrogen)
}  // namespace atom_indices_types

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
inline FdatFields fdat;

// Centring matrix (`latcen`): column j = primitive vector j in fractions of the centred
// (conventional) cell vectors. Read from the interface file in a symmetry-adapted run; built by
// the end-of-run report from the centring letter otherwise.
struct CentringMatrix {
  FTable<double, 3, 3> matrix;
};
inline CentringMatrix latcen;


}  // namespace kalmort
