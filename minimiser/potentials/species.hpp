// minimiser/potentials/species.hpp — the species of the POTE section: the SPEC masses, the
// multipoles put into lattice units, and the two potential labels of every potential line.
#pragma once

#include <array>
#include <string>

#include "crystal/capacities.hpp"
#include "farray.hpp"
#include "physical_constants.hpp"

namespace kalmort {

struct PoteReaderState;  // the POTE reader's state (potentials/potential_blocks.hpp)

// Lattice unit conversions: one bohr in Å.
using shared::kBohrAngstrom;

// SPEC lines of the current section: species types (label characters 1-2) and their masses
// (STYPL, BMASS). Every section starts the table afresh, so a later section can change a mass.
struct SpeciesTypes {
  std::array<std::string, kMaxSpecies> stypl;  // two characters each, in input order
  FTable<double, kMaxSpecies> bmass;           // mass of type t, atomic mass units
  int count = 0;                               // types held
};
inline SpeciesTypes species_types;

// The multipoles BASI read, kept in atomic units. BASI stores the species' moments in atomic
// units; every POTE section needs them in lattice units. Converting the stored column in place
// would scale it again at the next POTE section, so the atomic-unit values are kept here and the
// column is always rebuilt from them. A column that no longer holds the values last written into
// it was read afresh by a BASI section since, and its values become the new atomic-unit copy.
struct MultipoleUnits {
  FTable<double, 25, kMaxSpecies> atomic;     // components in atomic units (e, bohr)
  FTable<double, 25, kMaxSpecies> converted;  // the lattice-unit column last written to `dmas`
  FTable<int, kMaxSpecies> level;             // its multipole level then
  FTable<int, kMaxSpecies> held;              // logical: the copies above describe species k
};
inline MultipoleUnits multipole_units;
// The species name when the column was written. Kept apart: strings need constructing at start,
// which would write over every page of the numeric tables too; alone, those stay untouched
// (no memory) until a run uses them.
inline std::array<std::string, kMaxSpecies> multipole_unit_names;

// Reads the SPEC lines up to their ENDS, sets the mass of every species, prints the species with
// their multipoles in atomic units and puts the multipoles into lattice units.
void inpspe(PoteReaderState& potin);

// Reads the two potential labels of the current line and records the species pairs they name
// in IDENT. STATUS: 1 success, 2 error. HARMONIC is the keyword position of HARM, compared with
// the current keyword to tell a harmonic core-shell line.
void ckspe(PoteReaderState& potin, int& status, int harmonic);

}  // namespace kalmort
