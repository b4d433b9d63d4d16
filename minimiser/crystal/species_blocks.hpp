// minimiser/crystal/species_blocks.hpp — the multipole species: names, charges, masses, and the
// species types and masses of the SPEC lines.
#pragma once

#include <array>
#include <string>

#include "crystal/capacities.hpp"
#include "farray.hpp"

namespace kalmort {

// Multipole species: charges, masses and their count (`ions`); the names are `ionsch`. The run
// model holds them (RunModel::species_data).
struct SpeciesData {
  FTable<double, kMaxSpecies> charge;  // Q00 of each species (after scaling)
  FTable<double, kMaxSpecies> mass;    // written by the SPEC reader
  int species_count = 0;               // the integer after the charges and masses
};
// The names are the run model's (RunModel::species_names).
struct SpeciesNames {
  std::array<std::string, kMaxSpecies> name;  // first 10 label characters of each species
};

// SPEC lines of the current POTE section: species types (label characters 1-2) and their masses
// (STYPL, BMASS). Every section starts the table afresh, so a later section can change a mass.
struct SpeciesTypes {
  std::array<std::string, kMaxSpecies> stypl;  // two characters each, in input order
  FTable<double, kMaxSpecies> bmass;           // mass of type t, atomic mass units
  int count = 0;                               // types held
};

}  // namespace kalmort
