// minimiser/relaxation/cell_charge.hpp — what a stage makes of a cell whose charges do not sum
// to zero.
#pragma once

#include "crystal/run_model.hpp"
#include "run_settings/stage_settings.hpp"

namespace kalmort {

// A cell with a net charge (allowed by CHGC) has no lattice energy: its Coulomb sum does not
// converge, and the Ewald sums give it the energy of the crystal in a uniform background that
// neutralises its charge, a background no crystal has. The strain derivatives follow that
// energy (the background's grows as the cell shrinks), so a relaxation of it, converged or not,
// is no result. Whether the cell of MODEL is such a cell: its charges sum to
// kResidualChargePerMolecule per molecule or more.
bool charged_cell(const RunModel& model, const RunSettings& settings);

// The refusal of a relaxation of a charged cell, before its first evaluation: the charge, and
// advice on what is wrong (the labels whose atoms carry no multipoles, or the charges to
// correct); the run stops with the failure status. (A stage that only evaluates, MAXI 0, keeps
// its energy.)
[[noreturn]] void refuse_charged_cell(const RunModel& model, const RunSettings& settings);

// At the end of a stage: a residual of rounded charges below that tolerance is a crystal's
// charges as people write them; the cell is relaxed as a neutral one (with the background of its
// residual, so that its energy does not depend on how the Ewald sums are split), and a warning in
// the report and on standard error asks for charges that sum to zero.
void warn_residual_charge(const RunModel& model, const RunSettings& settings);

}  // namespace kalmort
