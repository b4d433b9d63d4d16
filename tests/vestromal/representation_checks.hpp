// tests/vestromal/representation_checks.hpp — checks of the basis functions and
// representation matrices against their defining properties, with the action of an operator
// on each function space computed here from the rotation alone.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace symtest {

enum class FunctionSpace { Linear, Quadratic, Rotation };

// Length of the functions of a space: 3, 6, 3.
int space_size(FunctionSpace s);

// The image of the function with coefficients c under operator g (its rotation R in
// `sym_op`): R c for x, y, z; R Q Rᵀ for the symmetric tensor Q of the quadratic form
// (basis xx, yy, zz, √2·yz, √2·xz, √2·xy); det R · R c for the axial vector Rx, Ry, Rz.
std::vector<double> image(FunctionSpace s, int g, const std::vector<double>& c);

// Stored function k of a space (column k of lin_fn, quad_fn or rot_fn) and its representation.
std::vector<double> stored_function(FunctionSpace s, int k);
int stored_rep(FunctionSpace s, int k);
int stored_count(FunctionSpace s, int rep);

// Matrix element D(e, f; g) of a multi-dimensional representation from the store.
double rep_matrix(int r, int e, int f, int g);

// Per space the realified multiset of (dimension, multiplicity): a complex-conjugate pair is
// one real representation of dimension 2 whose multiplicity is that of either member.
using Multiset = std::vector<std::pair<int, int>>;
std::array<Multiset, 3> realified_counts();

// Every property of the tables proprp leaves that does not depend on which group it is:
// 3, 6 and 3 orthonormal functions; the counts agree with the representation entries; the
// matrices form an orthogonal representation with the group's characters; every stored set
// of d partners transforms by the matrices, every one-dimensional function (complex pairs
// as √2·Re, √2·Im) by its character; the store is used without gaps.
void check_representations(const std::string& where);

}  // namespace symtest
