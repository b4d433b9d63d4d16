// preprocessor/structure/structure_blocks.hpp — the global blocks of VESTROMAL's run, structure
// and frame that the symmetry analysis reads: the unit table, the fixed print levels, the cell
// with its tolerance and the fractional/orthonormal transformation matrices.
#pragma once

#include <array>

#include "farray.hpp"
#include "logical.hpp"

namespace vestromal {

// Unit table (`cact`), set once at start-up from the run mode.
struct Cact {
  int answer_unit = 0;                     // word 1: where answers are read
  int prompt_unit = 0;                     // word 2: where questions go
  int structure_unit = 0;                  // word 3: where the structure file is read
  int listing_unit = 21;                   // word 4: the listing file fort.21 in every mode
  int journal_unit = 0;                    // word 5: where answers are echoed
  int interactive = shared::kFalse;        // word 6
  int structure_on_stdin = shared::kFalse; // word 7
  int default_answers = shared::kFalse;    // word 8
};
inline Cact cact;

// Print levels (`prcntl`): fixed at start-up, so every print they govern either always
// happens or never does.
struct Prcntl {
  int word1 = 0;
  int group_table = 2;      // word 2: the group multiplication table
  int classes = 2;          // word 3: class, character and representation print-outs
  int lattice = 2;          // word 4: lattice, frame and basis print-outs
  int word5 = 0;
  int functions = 2;        // word 6: symmetry-adapted function print-outs
  int basis_check = 1;      // word 7: basis generation and checking, subgroup bookkeeping
  int subgroup = 1;         // word 8: subgroup bookkeeping
  std::array<int, 8> words9_16{};
};
inline Prcntl prcntl;

// Cell and frame (`lattis`): conventional cell, primitive lattice vectors in the orthonormal
// frame (lattice unit = conventional c edge), their reciprocal vectors, the primitive volume
// and the coordinate tolerance that decides coincidences and home-cell placement.
struct Lattis {
  std::array<double, 6> cell{};        // a, b, c (Å), alpha, beta, gamma (degrees)
  FTable<double, 3, 3> vectors;        // column j = primitive translation j
  FTable<double, 3, 3> reciprocal;     // column k = reciprocal vector b*k, no 2π
  double volume = 0.0;                 // primitive cell volume, lattice units cubed
  double tolerance = 1.0e-6;           // coordinate tolerance
};
inline Lattis lattis;

// Transformation matrices (`latice`) of the conventional cell.
struct Latice {
  FTable<double, 3, 3> to_orthonormal;  // M: x = M f, columns the conventional edges
  FTable<double, 3, 3> to_fractional;   // M⁻¹
};
inline Latice latice;

}  // namespace vestromal
