// preprocessor/structure/definition_files.hpp — the molecular definition file (axis
// definitions, damping values, anisotropic short-range sites) and the paste file of new
// molecular geometries, with the side files a reduced symmetry or custom types need.
#pragma once

#include <string>

#include "structure/structure_blocks.hpp"

namespace vestromal {

struct VestromalRun;

// Finds or asks for the molecular definition file, reads its definitions and builds the local
// axes, reads its anisotropic part, pastes new coordinates when asked and builds the axes again,
// and opens the side files. axes_flag: a definition file was read; ndefinitions: the molecule
// types it defines.
void getax(VestromalRun& vrun, const std::string& root, int root_length, int& axes_flag, BondCounts& nnghb, BondNeighbours& mndx,
           int nmol, int& ndefinitions, double c, int foreshorten, int custom, const std::string& filecust);

}  // namespace vestromal
