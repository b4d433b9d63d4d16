// preprocessor/structure/cell_generation.hpp — the contents of one primitive cell from the
// asymmetric unit: atoms ordered by element and species, orthonormal positions in the home
// cell, every operator's image with coinciding images dropped, labels with serials and
// inversion marks, and the basis symmetry types with their operator-member tables.
#pragma once

#include <functional>

#include "farray.hpp"

namespace vestromal {

// The cell from the asymmetric unit as read: the working copy takes every record of it and is
// sorted in the reader's order, then generated.
void run();

// Orders the asymmetric unit (its first n_inequiv entries of `order`, reordered in place): by
// element in order of first appearance, within an element by species (same input label);
// rebuilds the element and species tables and the two sorted copies, and gives every atom its
// orthonormal position. After a symmetry reduction every atom of the asymmetric unit is a
// species of its own (the relabelling of the reduction tells them apart, not their input
// labels): one_atom_species keeps them so.
void basinp(FView<int, 1> order, bool one_atom_species = false);

// After the cell of a reduced structure has been generated again: the pointer of every cell
// atom to its parent, the atom of the structure as first typed at the same site (modulo the
// lattice), whose label and multipoles it carries.
void link_parents_by_position();

// Groups the atoms order(1..n) by element, elements in the order of their first atom, atoms
// keeping their order within an element (a stable partition per element); sets nielem,
// elem_cell and elem_pointer (count, first and last position). element_of(atom) gives the
// element index of an atom number.
void group_by_element(FView<int, 1> order, int n, const std::function<int(int)>& element_of);

// Orthonormal position of every atom of the working copy: M × fractional, in the home cell.
void ortbas();

// Generates the cell into system::atoms from the sorted working copy.
void basgen();

}  // namespace vestromal
