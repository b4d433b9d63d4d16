// minimiser/relaxation/cell_charge.hpp — what a stage's outcome makes of a cell whose charges do
// not sum to zero.
#pragma once

#include "crystal/run_model.hpp"
#include "relaxation/stage_blocks.hpp"
#include "run_settings/stage_settings.hpp"

namespace kalmort {

// At the end of a stage: a residual charge is warned about (in the report and on standard
// error) and leaves the outcome as computed; a charged cell turns a converged relaxation into
// the outcome "charged unit cell" and the run's status into failure, with advice on what is
// wrong.
void judge_charged_cell(const RunModel& model, const RunSettings& settings, RelaxationOutcome& cexit);

}  // namespace kalmort
