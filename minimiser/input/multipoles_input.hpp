// minimiser/input/multipoles_input.hpp — the distributed-multipole block after each atom line.
#pragma once

#include <string>

namespace kalmort {

struct RunModel;  // the run's model (crystal/run_model.hpp)
struct RunSettings;

// Reads one multipole block (LEVEL n with its value lines, or DUPL) for the atom whose label
// is LABEL into MODEL (a new label becomes a new species name); returns the atom's multipole
// level in LEVEL. An error in the block sets the input-error flag of SETTINGS.
void inpdma(RunModel& model, RunSettings& settings, const std::string& label, int& level);

}  // namespace kalmort
