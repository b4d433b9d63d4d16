// minimiser/crystal/species_blocks.hpp — the multipole species: names, charges, masses.
#pragma once

#include <array>
#include <string>

#include "crystal/capacities.hpp"
#include "farray.hpp"

namespace kalmort {

// Multipole species: names (`ionsch`), charges, masses and their count (`ions`).
struct SpeciesData {
  FTable<double, kMaxSpecies> charge;  // Q00 of each species (after scaling)
  FTable<double, kMaxSpecies> mass;    // written by the SPEC reader
  int species_count = 0;               // the integer after the charges and masses
};
inline SpeciesData ions;
struct SpeciesNames {
  std::array<std::string, kMaxSpecies> name;  // first 10 label characters of each species
};
inline SpeciesNames ionsch;

}  // namespace kalmort
