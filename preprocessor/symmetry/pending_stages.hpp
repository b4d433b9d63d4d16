// preprocessor/symmetry/pending_stages.hpp — stages of the symmetry analysis and the output
// files that this version does not have yet. Most report on the listing file that they are not
// available and end the run (status 1); those whose results reach no file before the interface
// file leave a note and return. A stage that is built replaces its line here.
#pragma once

#include <string>

#include "farray.hpp"
#include "structure/structure_blocks.hpp"

namespace vestromal {

// Reduces the operators to the kernel of representation n.
void resymm(int n);
// Merges complex-conjugate representations (note only).
void comrep();
// Projection counts of the displacement functions (note only).
void setwar(int nmol);
// Multipole file dialogue and reader (note only: runs as if no multipole file were given, the
// name is left empty).
void getpun(const std::string& root, int root_length, std::string& pufile);
// Polarisability file reader.
void getpol(const std::string& pufile);
// Interface file fort.20 (the stores of the representation block join the arguments when that
// block exists).
void interf(const std::string& name, int root_length);
// Directive file writer.
void thbip(int axes_flag, int ndefinitions, FTable<double, 3, 3>& vectors, BondSlotLengths& dndx, double c,
           BondCounts& nnghb, BondNeighbours& mndx, int nmol, int foreshorten, int custom,
           CustomTypes& custom_table);
// Symmetry-adapted displacement functions (note only).
void basrer(FView<double, 2> char_re, FView<double, 2> char_im, FView<double, 1> mat_store, int capacity,
            FView<double, 1> trans_store, FView<double, 1> rot_store);

}  // namespace vestromal
