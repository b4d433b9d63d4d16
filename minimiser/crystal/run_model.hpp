// minimiser/crystal/run_model.hpp — the model of one run: what the directive file and the
// interface files say the crystal is made of and how its parts interact (species, potentials,
// multipoles, polarisabilities, molecule definitions, the basis and its lattice as read). The
// readers build it, the set-up at STAR completes it, and every evaluation reads it unchanged
// through its request. The run owns one (program/run_context.hpp), so a second run in one process
// starts from an empty model by construction.
#pragma once

#include "crystal/multipole_blocks.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "crystal/species_blocks.hpp"

namespace kalmort {

struct RunModel {
  // Species, multipoles and polarisabilities.
  SpeciesTypes species_types;               // `species_types`: the SPEC lines' types and masses
  MultipoleUnits multipole_units;           // `multipole_units`: the multipoles in atomic units
  MultipoleUnitNames multipole_unit_names;  // `multipole_unit_names`: species of each column
  MolecularDipoles molecular_dipoles;       // `molecular_dipoles`: set up at STAR by intra2
  DispersionDamping dispersion_damping;     // `dispersion_damping::mol_damping`: DDMP per molecule
  Polarisabilities polarisabilities;        // `polarizabilities`: POLZ and DIND
};

}  // namespace kalmort
