// preprocessor/symmetry/displacement_functions.hpp — the symmetry-adapted translation and
// rotation functions of every set of symmetry-equivalent molecules and free ions: for each
// set and each irreducible representation an orthonormal set of collective displacements of
// the set's members that transform by the representation, on which KALMORT builds its
// symmetry-adapted relaxation coordinates.
#pragma once

#include "farray.hpp"
#include "structure/symmetry_blocks.hpp"

namespace vestromal {

struct VestromalRun;

// Room of each of the translation and rotation stores (`MXSYMB`).
inline constexpr int kFunctionFill = kFunctionStoreSize;

// Projects the translations and the rotations of the members of every basis symmetry type
// (`nsymtype` types of `basrep`, their member tables in `symmf`) onto each representation and
// stores the orthonormal functions type by type, representation by representation, in
// trans_store and rot_store with their first positions and counts in `basrep`. Translations of
// a polar representation start with the uniform translations of all members along its linear
// basis functions. chr/chi are the character table (class, representation); mat_store holds
// the matrices of the multi-dimensional representations; `capacity` (its size) is not used.
// Stops the run with a message when the functions found disagree with the characters or the
// stores are too small.
void basrer(VestromalRun& vrun, FView<double, 2> char_re, FView<double, 2> char_im, FView<double, 1> mat_store, int capacity,
            FView<double, 1> trans_store, FView<double, 1> rot_store);

}  // namespace vestromal
