// minimiser/crystal/run_model.hpp — the model of one run: what the directive file and the
// interface files say the crystal is made of and how its parts interact (species, potentials,
// multipoles, polarisabilities, molecule definitions, the basis and its lattice as read). The
// readers build it, the set-up at STAR completes it, and every evaluation reads it unchanged
// through its request. The run owns one (program/run_context.hpp), so a second run in one process
// starts from an empty model by construction.
#pragma once

#include "crystal/bond_tables.hpp"
#include "crystal/potential_tables.hpp"

namespace kalmort {

struct RunModel {
  // Potentials: pair, anisotropic, ellipsoid and bonded constants.
  BondLabels bond_labels;                  // `potlit`
  EllipsoidConstants ellipsoid_constants;  // `elpot`
  AnisotropyFunctions anisotropy_functions;  // `engani` ISFTAB
};

}  // namespace kalmort
