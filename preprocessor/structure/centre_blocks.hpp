// preprocessor/structure/centre_blocks.hpp — the centres of mass of the molecules and free ions
// of the cell, sorted into symmetry-equivalent sets, with the index tables that the symmetry
// functions, the interface file and the local axes read.
#pragma once

#include "farray.hpp"
#include "structure/structure_blocks.hpp"

namespace vestromal {

inline constexpr int kMaxUnits = 250;               // molecules and free ions of the cell
inline constexpr int kMaxInequivalentUnits = 62;    // symmetry-inequivalent ones

using CentreRecords = FTable<Atom, kMaxUnits>;

// A centre record is an atom record whose element word holds the unit number, with the label
// "COFM", the centre of mass as position and the centre computed from the foreshortened
// positions as foreshortened position.

// Species records of the centres: record 1 words 1-3 count, first and last inequivalent
// centre; word 4 of record u is the unit number u (one record per unit).
// Per inequivalent centre: first and last member in centres_of_mass_crys, its symmetry type,
// the unit number of its first member.
// Link words of the centres (both the unit number).



}  // namespace vestromal
