// preprocessor/structure/cell_generation.hpp — the contents of one primitive cell from the
// asymmetric unit: atoms ordered by element and species, orthonormal positions in the home
// cell, every operator's image with coinciding images dropped, labels with serials and
// inversion marks, and the basis symmetry types with their operator-member tables.
#pragma once

#include <functional>

#include "farray.hpp"

namespace vestromal {

struct VestromalRun;

// The cell from the asymmetric unit as read: atoms given near a special position are first
// placed on it (settle_special_positions), then the working copy takes every record and is
// sorted in the reader's order, then generated.
void run(VestromalRun& vrun);

// Copies of one atom closer than this (Å) are one atom on a special position. No two distinct
// atoms of a crystal come closer than about 0.5 Å (the shortest bond, H–H in H₂, is 0.74 Å),
// while coordinates published to four or five decimals put the symmetry copies of an atom on a
// special position up to about 0.001 Å apart (z = 0.6667 for 2/3 is 0.0002 Å off along a 5 Å
// edge). A tenth of an ångström lies far from both. The coincidence tolerance of the frame
// (1e-6 lattice units) still decides whether two positions are the same site; this distance
// only says which published positions mean a special position.
inline constexpr double kMergeDistance = 0.1;

// Moves every atom of the asymmetric unit as read that lies closer than kMergeDistance to one of
// its own symmetry copies onto the special position those copies stand for (the mean of the
// copies over the operators that keep it within that distance, which that site symmetry leaves
// fixed), so that its copies coincide within the tolerance and generate one atom each. Each
// atom moved is named in the listing and on the screen with the distance it moved.
void settle_special_positions(VestromalRun& vrun);

// Orders the asymmetric unit (its first n_inequiv entries of `order`, reordered in place): by
// element in order of first appearance, within an element by species (same input label);
// rebuilds the element and species tables and the two sorted copies, and gives every atom its
// orthonormal position. After a symmetry reduction every atom of the asymmetric unit is a
// species of its own (the relabelling of the reduction tells them apart, not their input
// labels): one_atom_species keeps them so.
void basinp(VestromalRun& vrun, FView<int, 1> order, bool one_atom_species = false);

// After the cell of a reduced structure has been generated again: the pointer of every cell
// atom to its parent, the atom of the structure as first typed at the same site (modulo the
// lattice), whose label and multipoles it carries.
void link_parents_by_position(VestromalRun& vrun);

// Groups the atoms order(1..n) by element, elements in the order of their first atom, atoms
// keeping their order within an element (a stable partition per element); sets nielem,
// elem_cell and elem_pointer (count, first and last position). element_of(atom) gives the
// element index of an atom number.
void group_by_element(VestromalRun& vrun, FView<int, 1> order, int n, const std::function<int(int)>& element_of);

// Orthonormal position of every atom of the working copy: M × fractional, in the home cell.
void ortbas(VestromalRun& vrun);

// Generates the cell into system::atoms from the sorted working copy.
void basgen(VestromalRun& vrun);

}  // namespace vestromal
