// minimiser/crystal/basis_blocks.hpp — the basis atoms of the cell: their records (label,
// position, molecule), the species ranges of the sorted table, the counts and the fractional
// coordinates.
#pragma once

#include <array>
#include <string>

#include "crystal/capacities.hpp"
#include "farray.hpp"

namespace kalmort {

// Basis atoms. A record per atom of the cell; the BASI section fills 1..basis_atoms (at most kMaxBasis).
struct AtomRecord {
  std::string label = std::string(15, ' ');  // site label; 1-10 the species, 1-4 the potential type
  std::array<double, 3> position{};          // Cartesian, lattice units, relative to the origin
  int molecule = 0;                          // molecule number
};
// A table of atom records: made as far as they are used (a run of a few atoms makes a few of
// the 18000), every record up to basis_atoms by the BASI section before any sum reads them.
template <long N>
using AtomRecords = FTable<AtomRecord, N>;
// Record i (1-based) of a table of atom records, bounds-checked in the test build.
template <long N>
inline AtomRecord& record_of(AtomRecords<N>& table, int i) {
  return table(i);
}
template <long N>
inline const AtomRecord& record_of(const AtomRecords<N>& table, int i) {
  return table(i);
}

// Fractional coordinates (`bascry`): position = ICELL + FRAC along each lattice axis.
struct FractionalCoordinates {
  FTable<double, kMaxBasis, 3> frac;  // (atom, axis), in [0, 1)
  FTable<int, kMaxBasis, 3> icell;    // (atom, axis)
};

// Species of every basis atom (`bascas`), set at the end of each POTE section: species index k
// of the atom's label, or -k for an atom held fixed (label character 5 is F).
struct AtomSpecies {
  FTable<int, kMaxBasis> species;
};

// Free and fixed basis atoms (`fixbas`).
struct FreeAtoms {
  int free_coordinates = 0;  // word 1: 3 x the number of free atoms
  int fixed_atoms = 0;       // word 2
  int free_atoms = 0;        // word 3
  int word4 = 0;             // words 4 and 5 belong to other parts of the program
  int word5 = 0;
  FTable<int, kMaxBasis> free_position;  // word a + 5: atom a's ordinal among the free atoms, 0 fixed
};

}  // namespace kalmort
