// minimiser/input/multipoles_input.hpp — the distributed-multipole block after each atom line.
#pragma once

#include <string>

namespace kalmort {

struct RunSettings;

// Reads one multipole block (LEVEL n with its value lines, or DUPL) for the atom whose label
// is LABEL; returns the atom's multipole level in LEVEL. An error in the block sets the
// input-error flag of SETTINGS.
void inpdma(RunSettings& settings, const std::string& label, int& level);

}  // namespace kalmort
