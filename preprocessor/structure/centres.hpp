// preprocessor/structure/centres.hpp — centres of mass of the molecules and free ions, their
// symmetry-equivalent sets, Z, and distinct label serials for symmetry copies inside a molecule.
#pragma once

namespace vestromal {

struct VestromalRun;

// One centre per unit (molecules 1..nmol, then every free ion), sorted into equivalent sets by
// the equivalence check; Z counted from the composition of the units (shared::formula_units)
// and compared with the structure file's Z. A file's Z that is no whole number, or no multiple of
// the lattice points of a centred cell, is replaced by the count, with a warning.
void cofm(VestromalRun& vrun, int nmol, int nunit);

// Atoms of one molecule generated from one asymmetric-unit atom with one inversion flag get
// distinct serials: in the representative molecule of every set the c-th further such atom
// (index order) takes serial + c·M (M the cell count raised to a multiple of 100), and in
// every other molecule of the set its image under the operator that takes the representative's
// centre to that molecule's centre takes the same offset.
void fixnm1(VestromalRun& vrun);

}  // namespace vestromal
