// preprocessor/symmetry/space_group.hpp — the factor group of the space group: closure of the
// operator list read from the structure file, the group tables, the operator print-out, and
// the driver of the whole symmetry analysis.
#pragma once

#include "farray.hpp"

namespace vestromal {

struct VestromalRun;

// The symmetry analysis of the operators in `symmf`/`symmi` (orthonormal form): group
// closure and tables, classes, operator print-out, character table, then the matrix
// representations. Needs the frame (`lattis`, `latice`).
void defsym(VestromalRun& vrun);

// Closes the operator list into the factor group modulo lattice translations (at most 48
// operators), builds the multiplication table, inverses, determinant signs, the position of
// the pure inversion and the generator flags, and reorders the operators: proper rotations
// first, then the improper coset in the same order.
void matrix(VestromalRun& vrun);

// Looks the product p (4×4) of operators i and j up among operators 1..nsym of ops; a match k
// sets found = k and mult(i, j) = k (and records i, j as mutual inverses when k is the
// identity); otherwise p is appended, found = 0 and mult(i, j) = the new number.
void ckmt(VestromalRun& vrun, FView<const double, 2> p, FView<double, 3> ops, int i, int j, int& found,
          FView<int, 2> mult);

// Prints every operator in orthonormal and crystal form with its class, and the group
// multiplication table, on the listing file.
void matout(VestromalRun& vrun);

}  // namespace vestromal
