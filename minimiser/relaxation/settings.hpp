// minimiser/relaxation/settings.hpp — the settings block of a calculation stage: the keyword
// lines after "STAR VARN" (or PROP) up to the line "STAR".
#pragma once

#include "relaxation/stage_blocks.hpp"

namespace kalmort {

// Puts every stage setting to its default, reads one keyword per line from unit 5 until the
// line "STAR", completes the settings and prints their summary.
void setpl(Stage& stage);

// The number of molecules in the cell that the formula units (Z) are compared with and default
// to: the highest molecule number given in the basis when the cell holds molecules; for a cell
// of free ions only, the greatest common divisor of the atom counts of its species (a primitive
// rock-salt cell holds 1 formula unit, the conventional cell 4). 0 for an empty basis.
int molecules_per_cell(const RunModel& model);

}  // namespace kalmort
