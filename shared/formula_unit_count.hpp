// shared/formula_unit_count.hpp — Z, the number of formula units a cell's composition allows, the
// one rule both programs count it by.
#pragma once

#include <string>
#include <vector>

namespace shared {

// The units of a cell (every molecule and every free ion), each given by the element codes of
// its atoms in any order ("O_", "H_", "H_" for a water): units made of the same elements in the
// same numbers are one kind, and Z is the greatest common divisor of the counts of the kinds,
// the largest number of identical formula units the cell divides into. A cell of 16 La, 16 Zr
// and 56 O ions holds 8 units of La2Zr2O7; one of 12 Al and 18 O ions 6 of Al2O3; one of four
// benzene molecules 4; one of four molecules A with eight waters 4. 0 for a cell without units.
int formula_units(std::vector<std::vector<std::string>> units);

}  // namespace shared
