// minimiser/crystal/capacities.hpp — the sizes of the crystal tables: atom records of the cell,
// basis atoms, species, molecules and the centres of mass. The interface file and the
// preprocessor rely on them.
#pragma once

namespace kalmort {

inline constexpr int kMaxAtoms = 18000;     // atom records of the cell
// Basis atoms: as many as the cell has atom records. The tables by atom are large fixed tables
// whose pages cost nothing until a crystal writes them (FTable), so the capacity costs a small
// crystal nothing; BASI refuses a larger basis with one message that names it.
inline constexpr int kMaxBasis = kMaxAtoms;
// A molecule or a free ion holds at least one basis atom, so the tables by molecule number hold
// every crystal the basis tables hold: numbered up to the basis capacity.
inline constexpr int kMaxCentres = kMaxBasis;    // molecules and free ions with a centre of mass
inline constexpr int kMaxMolecules = kMaxBasis;  // molecules that carry local axes
inline constexpr int kMaxSpecies = 1000;    // multipole species

}  // namespace kalmort
