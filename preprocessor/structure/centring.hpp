// preprocessor/structure/centring.hpp — lattice centring: the centring table the structure
// readers fill (`clatt`), the centring block of the frame (`latcen`), and the choice of the
// primitive translations of a centred lattice from its letter and cell angles.
#pragma once

#include <array>
#include <string_view>

#include "farray.hpp"

namespace vestromal {

struct VestromalRun;

// The centring letters in the order of their type numbers 1..7.
inline constexpr std::string_view kCentringLetters = "PABCIFR";

// Centring table (`clatt`), written by the structure readers.
struct CentringTable {
  // Per centring type (third index 1..7): column j = primitive translation j of the centred
  // lattice in sixths of the conventional edges (6 a whole edge, 3 a half, 2 a third).
  FTable<double, 3, 3, 7> matrices;
  // Flag j = 1: primitive translation j is a centring translation (a lattice point inside the
  // conventional cell), not a conventional edge. The FDAT entry lists one copy of every
  // operator per flagged translation.
  FTable<int, 3> flags;
  int points = 0;  // lattice points per conventional cell: 1, 2, 3 or 4
};

// Centring block of the frame (`latcen`), written by inlat.
struct CentringMatrix {
  FTable<double, 3, 3> matrix;  // column j = primitive translation j, conventional fractions
  int type = 0;                 // 1..7, P A B C I F R
  int lattice_class = 0;        // 0 unclassified .. 9 cubic
};

// Primitive translations of a centred lattice as the readers choose them.
struct CentringChoice {
  int type = 0;                                // 1..7; 0 for a letter outside the table
  std::array<std::array<int, 3>, 3> columns{};  // translation j, sixths of the edges
  std::array<int, 3> flags{};
  int points = 0;
  // "b" or "a" when the angles do not say which axis is unique for an A, B or C centring (the
  // only oblique angle lies across the centred face) and that axis is assumed (the reader
  // warns), else empty; a cell with three right angles has no unique axis to assume.
  std::string_view assumed_axis;
};

// The translations of the centring letter for a cell whose angles alpha, beta, gamma are
// oblique (differ from 90 degrees) as flagged. The angles choose among the settings of A, B,
// C and I lattices; P, F and R have one.
CentringChoice centring_choice(char letter, const std::array<bool, 3>& oblique);

// Clears the centring table and stores the choice in it: the matrix of its type, its flags and
// its number of lattice points.
void store_centring(VestromalRun& vrun, const CentringChoice& choice);

// Type number of a centring letter (1..7), 0 when it is not one.
int centring_type(char letter);

}  // namespace vestromal
