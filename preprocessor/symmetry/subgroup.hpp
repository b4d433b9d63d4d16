// preprocessor/symmetry/subgroup.hpp — the steps of the run that act on the finished symmetry
// analysis: lowering the space group to the kernel of a representation, merging each pair of
// complex-conjugate representations into one real representation (KALMORT works with real
// coordinates only), and counting the symmetry-adapted coordinates of every representation.
#pragma once

namespace vestromal {

struct VestromalRun;

// Keeps the operators on which representation n has the character of the identity (its
// kernel), in their order; the identity stays operator 1. The other group tables are stale
// until the analysis runs again.
void resymm(VestromalRun& vrun, int n);

// Merges every complex-conjugate pair (r, r + 1) into representation r of dimension 2 and
// renumbers the representation tables of the basis functions and of the displacement
// functions; the character table, the occurrence counts, the matrix starts and the stores
// keep the numbering of the character table.
void comrep(VestromalRun& vrun);

// Per representation the numbers of translation, rotation and cell-strain coordinates and
// where each group starts, and the largest projected block; nmol is the number of molecules
// (units above it are free ions, which do not rotate).
void setwar(VestromalRun& vrun, int nmol);

}  // namespace vestromal
