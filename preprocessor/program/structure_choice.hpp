// preprocessor/program/structure_choice.hpp — the first dialogue of a run: the structure file
// and its root name, the bond-length table, the contact distance, the bond-centre marks; and the
// custom type file.
#pragma once

#include <string>
#include <string_view>

#include "structure/structure_blocks.hpp"

namespace vestromal {

struct VestromalRun;
struct VestromalProgram;

// The structure step: asks for the structure file, derives the root name, finds and reads the
// bond-length table (lengths in lattice units), asks for the contact distance, runs the
// structure reader, the frame, the first symmetry analysis and the cell generation, and asks
// for bond-centre sites. All arguments are outputs.
void getdat(VestromalProgram& vrun, std::string& root, int& root_length, int& nbond, BondSymbols& bonds, BondLengths& dbond, double& c,
            BondCentreMarks& midpnt, int& format_choice);

// The bond-centre dialogue over the element pairs present in the cell.
void getcen(VestromalRun& vrun, BondCentreMarks& midpnt);

// Reads the custom type file: one record (label, type) per asymmetric-unit atom.
void getcust(VestromalRun& vrun, CustomTypes& custom, const std::string& name);

// Length of the root of a structure file name as answered (of any length): the characters
// before the last "." of the name's last path component, when that "." is not the component's
// first character; otherwise the characters before the first blank. 0 when the name starts with
// a blank.
int root_name_length(std::string_view name);

}  // namespace vestromal
