// preprocessor/structure/cell_warnings.hpp — warnings on the molecules of the generated cell
// that point at an error in the structure file: hydrogens left out of organic molecules, and
// molecules that overlap because the file gives a symmetry the crystal has not.
#pragma once

#include "structure/structure_blocks.hpp"

namespace vestromal {

struct VestromalRun;

// A structure without any hydrogen (H, D or T) whose molecules hold a carbon that needs one: a
// carbon bonded to two atoms at a bent angle (below 150 degrees: a CH or CH2 group), or to one
// atom by a bond longer than a triple bond (1.28 Å: a methyl group). Such a file lacks its
// hydrogen atoms (many refinements leave them out), and its carbons are typed by their heavy
// neighbours alone. Carbonates, carbon dioxide, cyanides and carbonyls have no such carbon.
// A warning on the screen and in the listing names the carbon.
void warn_missing_hydrogen(VestromalRun& vrun, const BondCounts& nnghb, const BondNeighbours& mndx);

// Atoms of two different molecules of the cell closer than atoms of two molecules ever come
// (H...H 1.5 Å, H with another element 1.0 Å, any other pair 2.0 Å; free ions are left out, as
// their neighbours sit as close as their charges pull them): most often a symmetry the crystal
// has not (a centrosymmetric LATT for a structure without a centre of symmetry, a SYMM too
// many) has put molecules on top of each other, else the file places atoms badly. A warning on
// the screen and in the listing names the closest such pair and the likely causes.
void warn_overlapping_molecules(VestromalRun& vrun);

}  // namespace vestromal
