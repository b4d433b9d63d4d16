// preprocessor/structure/basis_function_block.hpp — the basis functions of the irreducible
// representations among the simple functions of position (`basxq`): linear (x, y, z),
// quadratic (xx, yy, zz, √2·yz, √2·xz, √2·xy) and rotations (Rx, Ry, Rz), each with the
// representation it belongs to, and the number of functions of each representation.
#pragma once

#include "farray.hpp"
#include "structure/symmetry_blocks.hpp"

namespace vestromal {

// KALMORT reads the block back from the interface file in this order: the field order is
// fixed. Columns are functions; a complex-conjugate pair of representations has its
// functions stored as √2·real part (first of the pair) and √2·imaginary part (second).
struct PointGroupFunctions {
  FTable<double, 3, 3> lin_fn;   // column k: coefficients of x, y, z
  FTable<double, 6, 6> quad_fn;  // column k: coefficients of xx, yy, zz, √2·yz, √2·xz, √2·xy
  FTable<double, 3, 3> rot_fn;   // column k: coefficients of Rx, Ry, Rz
  FTable<int, 6> quad_i;         // first Cartesian index of each quadratic product: 1 2 3 2 3 1
  FTable<int, 6> quad_j;         // second Cartesian index: 1 2 3 3 1 2
  FTable<int, 3> lin_fn_rep;     // representation of each linear function
  FTable<int, 6> quad_fn_rep;    // of each quadratic function
  FTable<int, 3> rot_fn_rep;     // of each rotation function
  FTable<int, kMaxClasses> lin_fn_count;   // linear functions of each representation
  FTable<int, kMaxClasses> quad_fn_count;  // quadratic functions of each representation
  FTable<int, kMaxClasses> rot_fn_count;   // rotation functions of each representation
};

}  // namespace vestromal
