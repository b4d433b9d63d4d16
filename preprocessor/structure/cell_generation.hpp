// preprocessor/structure/cell_generation.hpp — the contents of one primitive cell from the
// asymmetric unit: atoms ordered by element and species, orthonormal positions in the home
// cell, every operator's image with coinciding images dropped, labels with serials and
// inversion marks, and the basis symmetry types with their operator-member tables.
#pragma once

#include "farray.hpp"

namespace vestromal {

// The cell from the asymmetric unit as read: the working copy takes every record of it and is
// sorted in the reader's order, then generated.
void run();

// Orders the asymmetric unit (its first n_inequiv entries of `order`, reordered in place): by
// element in order of first appearance, within an element by species (same input label);
// rebuilds the element and species tables and the two sorted copies, and gives every atom its
// orthonormal position.
void basinp(FView<int, 1> order);

// Orthonormal position of every atom of the working copy: M × fractional, in the home cell.
void ortbas();

// Generates the cell into system::atoms from the sorted working copy.
void basgen();

}  // namespace vestromal
