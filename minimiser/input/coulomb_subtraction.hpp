// minimiser/input/coulomb_subtraction.hpp — the bonded-only Coulomb terms that cancel the
// charge–charge energy of the bonded pairs of a molecule.
#pragma once

#include "crystal/run_model.hpp"
#include "farray.hpp"

namespace kalmort {

struct RunModel;     // the run's model (crystal/run_model.hpp)
struct RunSettings;  // the run's settings (run_settings/stage_settings.hpp)

// For every species pair among the connected candidates (bond count not 0) of the MOLE
// section's pair search, puts a bonded-only Coulomb term −q_a·q_b (type 9000, one per range of
// the pair's potential) at the head of the pair's potential chain; a pair without potential
// also gets a NONE term for its non-bonded pairs. CUTM is the search cut-off in lattice units.
// Stops when the store would need more than its 1000 potential numbers (a new head may not be
// number 1000, which the species-pair table cannot tell from "no potential"). The species pairs
// are listed at the MOLE print level of SETTINGS.
void coulomb_subtraction(RunModel& model, const RunSettings& settings, FView<int, 2> candidates, int count, double cutm);

}  // namespace kalmort
