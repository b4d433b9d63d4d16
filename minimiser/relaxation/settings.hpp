// minimiser/relaxation/settings.hpp — the settings block of a calculation stage: the keyword
// lines after "STAR VARN" (or PROP) up to the line "STAR".
#pragma once

#include "relaxation/stage_blocks.hpp"

namespace kalmort {

// Puts every stage setting to its default, reads one keyword per line from unit 5 until the
// line "STAR", completes the settings and prints their summary.
void setpl(Stage& stage);

// The formula units (Z) of the cell's composition, which Z is compared with and defaults to
// (shared::formula_units, the rule VESTROMAL counts by too). Every molecule and every free ion is
// a unit. The element of an atom is its label's first two characters, so atoms of one element
// under labels of their own (site types that symmetry splits, or labels given by hand) count as
// one element. 0 for an empty basis.
int composition_formula_units(const RunModel& model);

}  // namespace kalmort
