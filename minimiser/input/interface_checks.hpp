// minimiser/input/interface_checks.hpp — what the symmetry tables of fort.20 must mean before a
// symmetry-adapted relaxation may use them: a group of operators that maps the reference
// structure onto itself, representations and basis functions that fit the group, and
// displacement functions laid out and normalised as their counts say.
#pragma once

#include <array>

#include "input/input_blocks.hpp"

namespace kalmort {

struct RunModel;

// How far (Å) the image of a site under an operator may lie from the site it lands on: the
// positions of a published structure carry about five digits, and a crystal that has the symmetry
// of fort.20 to this is taken to have it.
inline constexpr double kSymmetricSiteTolerance = 2e-3;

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

// Ends the run after a message that fort.20 does not fit, with what to do about it: the file must
// be the one VESTROMAL wrote with this directive file, which a new VESTROMAL run writes again.
[[noreturn]] void stop_on_interface_file();

// Before a symmetry-adapted calculation: every operator of fort.20 maps the crystal of the
// directive file onto itself, its lattice onto the lattice and every basis site onto a site of
// the same potential type, within the tolerances the reference structure is checked
// with (1e-4 on lattice coordinates, 2e-3 Å on positions). The symmetry-adapted coordinates
// move only what the operators keep: a crystal that lacks the symmetry (a cell or site edited
// after VESTROMAL wrote the file, or the file of another structure) would be relaxed to a point
// that is no minimum, so the first site that does not map stops the run, with the operator.
void check_directive_crystal(const RunModel& model, const InterfaceTables& tables);

}  // namespace kalmort
