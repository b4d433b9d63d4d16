// preprocessor/program/molecule_pipeline.hpp — the molecule pipeline the driver runs after the
// first symmetry analysis and after every symmetry reduction.
#pragma once

#include "structure/structure_blocks.hpp"

namespace vestromal {

struct VestromalRun;

// The molecule pipeline: bonds and whole molecules, atom types and hydrogen standardisation,
// molecule numbers, free ions moved to the end of the asymmetric unit (with a second pass),
// centres of mass and Z, label renumbering, symmetry functions and their store lengths.
void looprp(VestromalRun& vrun, BondLengths& dbond, double c, int nbond, BondSymbols& bonds, int& nmol, int& nunit,
            BondCounts& nnghb, BondNeighbours& mndx, BondSlotLengths& dndx, BondSlotLengths& rlengt,
            int standardise, int williams, int foreshorten, int custom, CustomTypes& custom_table);

}  // namespace vestromal
