// minimiser/program/star.hpp — STAR: the start of a calculation. Checks that the run may start,
// hands the bonded lists to the calculation its route word names (VARN or PROP) and returns to
// the directive loop when the calculation ends.
#pragma once

#include "input/bonded_lists.hpp"
#include "relaxation/stage_blocks.hpp"

namespace kalmort {

// The rest of the STAR line is in the tokenizer. A missing or unknown route word, a missing
// POTE section or THER after RESE set the input-error flag; with the flag set the run stops.
// STAGE is the run's stage blocks, which the calculation continues from and leaves behind;
// LISTS the run's bonded lists, completed here for the calculation.
void star_directive(Stage& stage, BondedLists& lists);

}  // namespace kalmort
