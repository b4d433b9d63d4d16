// preprocessor/structure/formula_units.hpp — the number of formula units per cell (Z) that a
// structure file gives.
#pragma once

#include <string_view>

namespace vestromal {

struct VestromalRun;

// The largest Z the cell record of the interface file holds (a three-column field); KALMORT
// refuses a larger one, and a negative one.
inline constexpr int kMaxFileZ = 999;

// Stops the run (status 1) when the Z that `where` gives (the instruction, its line and file)
// is below 0 or above kMaxFileZ: KALMORT divides every energy per mole by Z and would refuse the
// interface file written with it. A Z of 0 means "not given": VESTROMAL counts Z itself.
void check_file_z(VestromalRun& vrun, int z, std::string_view where);

}  // namespace vestromal
