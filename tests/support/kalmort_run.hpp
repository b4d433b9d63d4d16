// tests/support/kalmort_run.hpp — runs KALMORT's directive loop in-process on a directive
// text, from a clean set of global blocks.
#pragma once

#include <string>
#include <vector>

#include "program/run_context.hpp"
#include "crystal/crystal.hpp"
#include "evaluation/energy_request.hpp"
#include "evaluation/energy_terms.hpp"
#include "support/capture.hpp"

namespace testsupport {

// Starts a fresh run context (its model, settings, interface-file tables and stage empty) and
// sets the process-wide services as the program entry does: the tokenizer for directive files
// and the report output on.
void reset_kalmort();

// Starts a fresh run context and leaves the process-wide services as they are: for a test that
// calls one of the program's readers by itself.
void new_run_context();

// The run context of the current test: made fresh by reset_kalmort (and so by every
// run_directives); after a run it holds what the run left, for the test to inspect.
kalmort::RunContext& run_context();
// Its stage blocks.
kalmort::Stage& stage();
// The record of its stage's evaluations: what the last evaluation handed the stage's workspace
// (the stage's own, those of a test fixture, for_crystal below) left there.
inline kalmort::EvaluationRecord& stage_record() { return stage().workspace->record; }
// Its settings.
kalmort::RunSettings& settings();
// Its model (species, potentials, multipoles, molecules, basis).
kalmort::RunModel& model();
// Its bonded lists.
kalmort::BondedLists& bonded_lists();
// Its anisotropic sites and their axes (the MOLE section's ANIS block).
kalmort::AnisotropyAxes& coanis();

// Its interface-file tables (FDAT records, symmetry tables, asymmetric unit).
kalmort::InterfaceTables& interface_tables();

// The symmetry tables and asymmetric-unit bookkeeping of the current run's interface-file
// tables, empty (the FDAT records are left as they are).
void reset_symmetry_tables();

// Resets the blocks and runs the directive loop on `directives` as standard input, in a fresh
// run context.
Run run_directives(const std::string& directives);

// The molecular gradient (translations, rotations, then the six strains) of the structure as
// the last run left it: one gradient evaluation of the energy driver with the stage's
// procedures, every term but the Ewald sums (a non-ionic model), no contact pass.
std::vector<double> molecular_gradient_now();

// The run's structure as it stands, taken when the object is made: for a test that calls one of
// the energy driver's sums by itself.
struct RunCrystal {
  const kalmort::Crystal crystal = kalmort::run_crystal(model(), coanis());
};

// REQUEST evaluating CRYSTAL, for a test that hands a request to one of the sums by itself;
// without a workspace, model or settings of its own it takes the current run's, as the stage's
// evaluations do.
inline kalmort::EnergyRequest for_crystal(kalmort::EnergyRequest request, const kalmort::Crystal& crystal) {
  request.crystal = &crystal;
  if (request.model == nullptr) request.model = &model();
  if (request.settings == nullptr) request.settings = &settings();
  if (request.workspace == nullptr) use_workspace(request, *stage().workspace);
  return request;
}

}  // namespace testsupport
