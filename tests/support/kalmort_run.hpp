// tests/support/kalmort_run.hpp — runs KALMORT's directive loop in-process on a directive
// text, from a clean set of global blocks.
#pragma once

#include <string>
#include <vector>

#include "crystal/crystal.hpp"
#include "lattice_sums/energy_terms.hpp"
#include "support/capture.hpp"

namespace testsupport {

// Returns every global block to its state before the program entry, with output on.
void reset_kalmort();

// The symmetry tables and asymmetric-unit bookkeeping of the interface file, empty.
void reset_symmetry_tables();

// Resets the blocks and runs the directive loop on `directives` as standard input.
Run run_directives(const std::string& directives);

// The molecular gradient (translations, rotations, then the six strains) of the structure as
// the last run left it: one gradient evaluation of the energy driver with the stage's
// procedures, every term but the Ewald sums (a non-ionic model), no contact pass.
std::vector<double> molecular_gradient_now();

// The run's structure as it stands, named as the crystal under evaluation while the object
// lives: for a test that calls one of the energy driver's sums by itself.
struct RunCrystalUnderEvaluation {
  const kalmort::Crystal crystal = kalmort::run_crystal();
  const kalmort::EvaluatedCrystal evaluated{crystal};
};

}  // namespace testsupport
