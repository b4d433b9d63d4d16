// minimiser/input/interface_checks.hpp — what the symmetry tables of fort.20 must mean before a
// symmetry-adapted relaxation may use them: a group of operators that maps the reference
// structure onto itself, representations and basis functions that fit the group, and
// displacement functions laid out and normalised as their counts say.
#pragma once

#include <array>

#include "input/input_blocks.hpp"

namespace kalmort {

// The records of the file that hold one table: first and last line (0 when not read).
struct FileLines {
  int first = 0;
  int last = 0;
};

// Where the reader found each part of the file: the cell, symmetry and atom records of the
// reference structure, and the twelve tables of the symmetry part (1 to 12, in the order of the file).
struct InterfaceFileLines {
  FileLines cell_record;
  FileLines operator_records;
  FileLines atom_records;
  std::array<FileLines, 13> table{};
};

// The tables of the file, in the order of the file (for messages).
enum InterfaceTable {
  kAtomTables = 1,
  kCentreTables,
  kElementTables,
  kCentringMatrix,
  kCentreMolecules,
  kGroupTables,
  kOperatorMatrices,
  kTypeTables,
  kProjectionSizes,
  kBasisFunctions,
  kBasisFunctionIndices,
  kFunctionStores,
};

// Checks, once every table has been read, that the tables describe one crystal and its space
// group consistently; the first table found at fault stops the run with a message that names
// the file, the table and its lines. Every table VESTROMAL writes passes: the tolerances are
// well above the rounding of the file's printed digits.
void check_symmetry_meaning(const InterfaceTables& tables, const InterfaceFileLines& lines);

}  // namespace kalmort
