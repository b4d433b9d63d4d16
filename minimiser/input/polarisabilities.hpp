// minimiser/input/polarisabilities.hpp — the POLZ section: distributed polarisabilities.
#pragma once

#include "crystal/polarisability_blocks.hpp"
#include "crystal/run_model.hpp"
#include "run_settings/stage_settings.hpp"

namespace kalmort {

// Reads the POLZ section: the basis atoms in species order, each with a LEVEL block or DUPL. An
// error ends the section and sets the input-error flag of SETTINGS.
void inpalph(RunModel& model, RunSettings& settings);

// Turns induction on in MODEL and zeroes the induced-moment sets of every species in
// INDUCED_MOMENTS (after each POLZ section).
void clear_induced_moments(RunModel& model, InducedMoments& induced_moments);

}  // namespace kalmort
