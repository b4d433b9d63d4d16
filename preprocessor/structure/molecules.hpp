// preprocessor/structure/molecules.hpp — bonds and molecules of the cell: the bond search that
// makes every molecule whole, the bond-table look-up, the lattice translations it tries, the
// molecule numbering and the free-ion check.
#pragma once

#include <array>

#include "farray.hpp"
#include "structure/structure_blocks.hpp"

namespace vestromal {

struct VestromalRun;

// The bond search: every pair in the bond table bonds through the first of its 343 lattice
// images (translation order) within the table maximum, growing one molecule per cycle from
// its lowest unfinished atom and moving every atom reached to the image bonded to the atom
// that reached it. Positions are copied to the foreshortened positions at the end. An atom may
// hold any number of bonds: the lists gain slots as it needs them.
void locbnd(VestromalRun& vrun, double c, BondLengths& dbond, BondSlotLengths& dndx, BondSlotLengths& rlengt, BondCounts& nnghb,
            BondNeighbours& mndx, int nbond, BondSymbols& bonds);

// The last bond-table entry whose two symbols are the element symbols (first two characters)
// of labels a and b, in either order; 0 when none is.
int willbond(const BondSymbols& bonds, int nbond, const std::string& a, const std::string& b);

// Adds lattice translation k (0..342) to x and returns its components along the primitive
// vectors: na, nb, nc = f(k mod 7), f(k div 7 mod 7), f(k div 49) with f = 0, -1, 1, -2, 2, -3, 3.
void translat(double* x, int k, const FTable<double, 3, 3>& vectors, std::array<int, 3>& n);

// The translation number of components (na, nb, nc), each in -3..3.
int translation_number(int na, int nb, int nc);

// The distance the bond search compares with the table maximum.
double bond_distance(const std::array<double, 3>& a, const std::array<double, 3>& b);

// Numbers the molecules (bonded groups) 1, 2, ... in the order of their lowest atom, gives free
// ions molecule number 0, and sets word 4 of every species record.
void findmoles(VestromalRun& vrun, BondCounts& nnghb, BondNeighbours& mndx, int& nmol, int& nunit);

// Stable partition of list(1..natoms): atoms in molecules first; next = 1 + their number.
void srttyp(VestromalRun& vrun, int& next, FView<int, 1> list);

}  // namespace vestromal
