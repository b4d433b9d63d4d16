// preprocessor/symmetry/pending_stages.hpp — stages of the output files that this version does
// not have yet. Most report on the listing file that they are not available and end the run
// (status 1); those whose results reach no file before the directive file leave a note and
// return. A stage that is built replaces its line here.
#pragma once

#include <string>

#include "farray.hpp"
#include "structure/structure_blocks.hpp"

namespace vestromal {

// Multipole file dialogue and reader (note only: runs as if no multipole file were given, the
// name is left empty).
void getpun(const std::string& root, int root_length, std::string& pufile);
// Polarisability file reader.
void getpol(const std::string& pufile);
// Directive file writer.
void thbip(int axes_flag, int ndefinitions, FTable<double, 3, 3>& vectors, BondSlotLengths& dndx, double c,
           BondCounts& nnghb, BondNeighbours& mndx, int nmol, int foreshorten, int custom,
           CustomTypes& custom_table);

}  // namespace vestromal
