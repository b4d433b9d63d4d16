// tests/support/vestromal_frame.hpp — VESTROMAL's orthonormal frame for a cell of any crystal
// system and centring, built here from the cell constants so that the symmetry tests can run
// on their own: conventional-to-orthonormal matrix M and its inverse, primitive lattice
// vectors of the centred lattice, reciprocal vectors and volume; and the operators of a space
// group in crystal form turned into the orthonormal operator table.
#pragma once

#include <array>
#include <vector>

namespace testsupport {

// An operator in crystal form: rotation W (rows) and translation w (fractions of the
// conventional edges).
struct CrystalOp {
  std::array<std::array<double, 3>, 3> rot{};
  std::array<double, 3> tran{};
};

// Sets the test run's lattis (cell, primitive vectors, reciprocal vectors, volume) and
// latice for the cell constants (Å, degrees) and centring letter (P A B C I F R):
// x along a* (along a for a hexagonal cell), z along c, lengths in units of c.
void set_vestromal_frame(const std::array<double, 6>& cell, char centring);

// The primitive translation j (1..3) of the centring letter, in conventional fractions.
std::array<double, 3> centring_vector(char centring, int j);

// Writes the operators into the test run's symmf.sym_op in orthonormal form (R = M W M⁻¹,
// t = M w) and sets symmi.nsym.
void load_vestromal_operators(const std::vector<CrystalOp>& ops);

// Orthonormal form of one operator, column by column (16 values).
std::array<double, 16> orthonormal_operator(const CrystalOp& op);

}  // namespace testsupport
