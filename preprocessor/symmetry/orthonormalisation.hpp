// preprocessor/symmetry/orthonormalisation.hpp — the two numerical services of every function
// space the symmetry analysis reduces: how often each irreducible representation occurs in
// the space (from its character), and an orthonormal set from the projected functions of one
// representation.
#pragma once

#include "farray.hpp"

namespace vestromal {

struct VestromalRun;

// Reduces the character of a function space (`func_char`, one value per class) with the real
// characters chr (class, representation): `rep_count`(r) = Σ_c size(c)·chr(c, r)·χ(c) / nsym,
// rounded to the nearest integer with halves away from zero.
void repcha(VestromalRun& vrun, FView<double, 2> chr);

// Turns the n projected functions in columns 1..n of (xr, xi) (real and imaginary parts, one
// complex function of length n per column; the leading dimension is that of the views) into
// an orthonormal set by modified Gram–Schmidt: null and dependent columns are dropped, the
// found survivors are compacted into columns 1..found in the order they were accepted.
// With insert ≠ 0 the uniform translations of representation r along its linear basis
// functions (n = 3 × members) are put in front first; the caller then provides three columns
// beyond n for the columns they displace.
void orteig(VestromalRun& vrun, FView<double, 2> xr, FView<double, 2> xi, int n, int& found, int r, int insert);

}  // namespace vestromal
