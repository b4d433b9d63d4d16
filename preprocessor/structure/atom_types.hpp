// preprocessor/structure/atom_types.hpp — atom types from elements and bonded neighbours
// (Williams, FIT or custom scheme), hydrogen bond lengths set to standard values, hydrogens
// foreshortened along their bond, and the small vector routines this uses.
#pragma once

#include <array>

#include "structure/structure_blocks.hpp"

namespace vestromal {

struct VestromalRun;

// Types every atom of the cell and standardises and foreshortens the hydrogens bonded to C, N
// or O; `rlengt` then holds the lengths of those bonds at both ends. With custom types the
// suffixes of the custom table replace the computed ones where its labels match.
void normalise(VestromalRun& vrun, double c, BondSlotLengths& rlengt, BondCounts& nnghb, BondNeighbours& mndx, int standardise,
               int foreshorten, int williams, int custom, CustomTypes& custom_table);

// On entry `code` holds the scheme (1 FIT, 2 Williams, 3 custom); on return the type code of
// atom i (0, 501-505, 511-513, 521-524, 531-532, 540-543). Schemes 1 and 2 write the suffix into
// characters 3-4 of the label.
void set_atom_type(VestromalRun& vrun, BondCounts& nnghb, BondNeighbours& mndx, int i, int& code);

// Places atom h at distance `length` (lattice units) from atom x along the line from x to h:
// mode 1 moves its position, any other mode sets its foreshortened position.
void convrt(VestromalRun& vrun, int x, int h, double length, int mode);

// c = b - a; d = c / |c|; b = a + d.
void join(const std::array<double, 3>& a, const std::array<double, 3>& b, std::array<double, 3>& c);
void unit(const std::array<double, 3>& c, std::array<double, 3>& d);
void dadd(const std::array<double, 3>& a, const std::array<double, 3>& d, std::array<double, 3>& b);

// The foreshortening of hydrogens, 0.1 Å held in single precision.
inline constexpr double kForeshortening = static_cast<double>(0.1f);

}  // namespace vestromal
