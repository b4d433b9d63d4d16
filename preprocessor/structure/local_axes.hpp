// preprocessor/structure/local_axes.hpp — the local axis frame of every molecule that the
// molecular definition file describes: the atoms a definition names, the bond distances it
// states, the frame from their positions (and foreshortened positions), its print-out with the
// atoms in the local frame, and element masses by symbol.
#pragma once

#include <array>
#include <string>

#include "farray.hpp"
#include "structure/axis_blocks.hpp"
#include "structure/structure_blocks.hpp"
#include "physical_constants.hpp"

namespace vestromal {

struct VestromalRun;

// Builds the frames of the n definitions for the molecules their atoms are found in, records
// the distinct definitions with the labels used, and prints every frame with the molecule's
// atoms in it.
void axes(VestromalRun& vrun, int n, FTable<Label10, 6, kMaxAxisTypes>& ispica, FTable<int, 3, kMaxAxisTypes>& inb,
          FTable<int, 3, kMaxAxisTypes>& iaxis, BondCounts& nnghb, BondNeighbours& mndx, int nmol, double c,
          int foreshorten);

// One frame from the LINE atoms p1, p2 and the PLAN atoms p3, p4, p5: the LINE axis along
// p2 - p1, the PLAN axis in the plane, the remaining axis completing them, column 3 reversed
// when the set would be left-handed. Writes frame(·, ·, m) columns iaxis(1..3, k).
void locaxis(VestromalRun& vrun, const std::array<std::array<double, 3>, 5>& p, FTable<double, 3, 3, kMaxAxisMolecules>& frame, int m,
             FTable<int, 3, kMaxAxisTypes>& iaxis, int k);

// The frame of a linear molecule from its two LINE atoms p1, p2: z along p2 - p1, x normal to
// it and to the first lattice vector (the second when the molecule lies along the first), y
// completing a right-handed set. Writes all three columns of frame(·, ·, m).
void linear_axis(VestromalRun& vrun, const std::array<double, 3>& p1, const std::array<double, 3>& p2,
                 FTable<double, 3, 3, kMaxAxisMolecules>& frame, int m);

// Returns when the shortest bond path from atom `start` to atom `target` has exactly n bonds;
// otherwise ends the run.
void nbchk(VestromalRun& vrun, BondCounts& nnghb, BondNeighbours& mndx, int start, int target, int n);

// The element-library mass of the atoms whose labels begin with `symbol` (1.0, with a
// warning, when none does).
void lokmas(VestromalRun& vrun, const std::string& symbol, double& mass);

// Bohr in Ångström.
inline constexpr double kBohr = shared::kBohrAngstrom;

}  // namespace vestromal
