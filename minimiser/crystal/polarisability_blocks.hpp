// minimiser/crystal/polarisability_blocks.hpp — polarisabilities, induced moments and the
// induction and dispersion damping parameters of the molecules.
#pragma once

#include "crystal/capacities.hpp"
#include "farray.hpp"
#include "logical.hpp"

// Polarisabilities and induction (`polarizabilities` module).
namespace polarizabilities {
inline int induce = shared::kFalse;      // POLZ given: induction on
inline int ldamp = shared::kFalse;       // DIND given: induction damping requested
inline int lindguess = shared::kFalse;   // start guess of induced moments
inline FTable<double, kalmort::kMaxMolecules> mol_fdamp;  // induction damping parameter per molecule
inline FTable<double, 8, 8, kalmort::kMaxBasis> pols;     // polarisability matrix of each entry
                                                          // (lattice units)
inline FTable<int, kalmort::kMaxBasis> iarank;  // model level: 0 none, 1 dipole, 2 with higher terms
inline FTable<double, 25, kalmort::kMaxBasis> qind;  // induced multipoles of each species
inline double eeind = 0.0;               // induction energy of the last iteration
}  // namespace polarizabilities

// Dispersion damping (`dispersion_damping` module).
namespace dispersion_damping {
inline FTable<double, kalmort::kMaxMolecules> mol_damping;  // damping parameter per molecule,
                                                            // 1/lattice units
}  // namespace dispersion_damping
