// preprocessor/symmetry/representations.hpp — basis functions of the irreducible
// representations among the linear, quadratic and rotation functions, and explicit matrices
// of the multi-dimensional representations, which the displacement functions and KALMORT
// project with.
#pragma once

#include "farray.hpp"

namespace vestromal {

struct VestromalRun;

// Reduces the linear, quadratic and rotation spaces into irreducible representations,
// projects and orthonormalises each representation's functions into `basxq`, builds the
// matrices of every multi-dimensional representation into mat_store (at most mxrrep − 1
// elements; `rep_mat_start`, `mat_used`) from its first functions, or as a one-dimensional
// character times the matrices of another representation where it has no functions or its
// functions span more than one copy of it, and prints the basis functions. ops are the
// operators, chr/chi the character table (class, representation). Stops the run with a
// message when the counts do not match the characters or the store is too small.
void proprp(VestromalRun& vrun, FView<double, 3> ops, FView<double, 2> chr, FView<double, 2> chi,
            FView<double, 1> mat_store, int mxrrep);

// Matrices D(e, f; g) = a_eᵀ X(g) a_f of representation r from its d = `rep_dim`(r) basis
// functions, the columns 1..d of a (length n), X(g) the operators on the function space (the
// leading dimension is that of the view). Stored from `mat_used` on, operator after operator,
// each d × d matrix column by column; `rep_mat_start`(r) is set.
void matrep(VestromalRun& vrun, FView<double, 2> a, FView<double, 1> mat_store, FView<double, 3> x, int n, int r);

// Matrices of representation r as the character of the one-dimensional representation c
// times the matrices of representation q (dimension d), from `mat_used` on.
void matprd(VestromalRun& vrun, FView<double, 2> chr, FView<double, 1> mat_store, int c, int q, int r, int d);

// Prints the matrices of representation r (dimension d) on the listing file, four operators
// side by side.
void outrep(VestromalRun& vrun, FView<double, 1> mat_store, int d, int r);

}  // namespace vestromal
