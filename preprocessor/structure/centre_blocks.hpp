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
namespace system {
inline CentreRecords centres_of_mass;       // per unit, where the whole molecule puts it
inline CentreRecords centres_of_mass_crys;  // every centre of the cell, grouped by equivalent set
inline FTable<Atom, kMaxInequivalentUnits> inequiv_cofm;  // one representative per set
}  // namespace system

namespace atom_indices {
// Species records of the centres: record 1 words 1-3 count, first and last inequivalent
// centre; word 4 of record u is the unit number u (one record per unit).
inline FTable<int, 4, kMaxUnits> in_cofm_ptr;
// Per inequivalent centre: first and last member in centres_of_mass_crys, its symmetry type,
// the unit number of its first member.
inline FTable<int, 4, kMaxUnits> e_cofm_ptr;
// Link words of the centres (both the unit number).
inline FTable<int, 2, kMaxUnits> f_cofm_ptr;
}  // namespace atom_indices

namespace atom_indices_types {
inline int ncofm = 0;    // centres in centres_of_mass_crys
inline int nspcofm = 0;  // species of centres (always 1)
}  // namespace atom_indices_types

namespace centre_of_mass {
inline int n_inequiv_cofm = 0;  // symmetry-equivalent sets of centres
}  // namespace centre_of_mass

}  // namespace vestromal
