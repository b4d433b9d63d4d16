// minimiser/lattice_sums/energy_driver.hpp — one evaluation of the lattice energy with, on
// request, its gradient and second-derivative matrix over molecule translations, rotations and
// the six strains, including the pressure–volume term. The only entry into the lattice sums.
#pragma once

#include "crystal/crystal.hpp"
#include "farray.hpp"
#include "evaluation/energy_request.hpp"

namespace kalmort {

// One evaluation of CRYSTAL as REQUEST asks (order, variable set, terms, layout, print choices
// and the caller's procedures), into the arrays of OUT; OUT.etot is the total energy. LIST2,
// LIST3 and LIST4 are the bonded lists of the directive loop (two-body, bond-angle, torsion). A
// derivative array shorter than the layout needs stops the run with a message.
void frcnst(const Crystal& crystal, FView<int, 2> list2, FView<int, 2> list3, FView<int, 2> list4,
            const EnergyRequest& request, EnergyOutputs& out);

// The run's timing table (`rmtime`, SETTINGS.timing_table) takes the section times of the
// evaluation REQUEST handed its workspace (its record's timing): the set-up time when the
// evaluation took it and the run's table has none yet, and the times of the sections, each added
// to the table's word, which so holds the section's time over every evaluation of the run.
// The caller that owns the table calls it after the evaluation, on its own thread; a request
// without a workspace leaves the table as it is.
void take_evaluation_times(RunSettings& settings, const EnergyRequest& request);

// The empty procedure the driver hands to the real-space sum as its last argument.
void dummy();

}  // namespace kalmort
