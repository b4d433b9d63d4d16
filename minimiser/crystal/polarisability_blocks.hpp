// minimiser/crystal/polarisability_blocks.hpp — polarisabilities, induced moments and the
// induction and dispersion damping parameters of the molecules.
#pragma once

#include "crystal/capacities.hpp"
#include "crystal/multipole_blocks.hpp"
#include "farray.hpp"
#include "logical.hpp"

namespace kalmort {

// Polarisabilities and induction (`polarizabilities` module): what POLZ and DIND give.
struct Polarisabilities {
  int induce = shared::kFalse;  // POLZ given: induction on
  int ldamp = shared::kFalse;   // DIND given: induction damping requested
  FTable<double, kMaxMolecules> mol_fdamp;  // induction damping parameter per molecule
  FTable<double, 8, 8, kMaxBasis> pols;     // polarisability matrix of each entry (lattice units)
  FTable<int, kMaxBasis> iarank;  // model level: 0 none, 1 dipole, 2 with higher terms
  // Induction with damping: the fields of the charges and dipoles are damped at short range.
  bool damped() const { return shared::ltrue(induce) && shared::ltrue(ldamp); }
};

// The induced moments of the induction iteration (`qind`, `eeind`, `lindguess` of the
// `polarizabilities` module): results of the run's iterations, each call starting from the
// moments the last one left.
struct InducedMoments {
  FTable<double, 25, kMaxBasis> qind;  // induced multipoles of each species: the dipole of its
                                       // first atom (the one the moment tables print)
  AtomDipoles dipoles;                 // the induced dipole of every basis atom
  double eeind = 0.0;                  // induction energy of the last iteration
  int lindguess = shared::kFalse;      // DIPOLES hold a start guess of the induced dipoles
};

}  // namespace kalmort

namespace kalmort {

// Dispersion damping (`mol_damping` of the `dispersion_damping` module): the DDMP parameter of
// each molecule, 1/lattice units.
using DispersionDamping = FTable<double, kMaxMolecules>;

}  // namespace kalmort
