// preprocessor/symmetry/directive_file.hpp — the directive file <root>.dmain that KALMORT reads
// on standard input: title, switches, cell, basis atoms with multipoles, polarisabilities,
// potentials, molecules with local axes and damping, and one relaxation.
#pragma once

#include "farray.hpp"
#include "structure/structure_blocks.hpp"

namespace vestromal {

struct VestromalRun;

inline constexpr int kDirectiveUnit = 8;

// Writes the directive file on unit 8 (reading the potential file on the way) and the side
// files of a reduced structure and of custom types. axes_flag: a molecular definition file
// was read; ndefinitions: the molecule types it announced (the MOLX block writes every
// distinct definition entry the axes built); vectors: the primitive lattice vectors; c: the
// lattice unit in Å.
void thbip(VestromalRun& vrun, int axes_flag, int ndefinitions, FTable<double, 3, 3>& vectors, BondSlotLengths& dndx, double c,
           BondCounts& nnghb, BondNeighbours& mndx, int nmol, int foreshorten, int custom,
           CustomTypes& custom_table);

// The MOLX block: "MOLX" with the number of definition entries, then each entry's LINE and
// PLANE records.
void write_molx_block(VestromalRun& vrun, int unit);

}  // namespace vestromal
