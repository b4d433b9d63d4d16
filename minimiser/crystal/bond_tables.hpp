// minimiser/crystal/bond_tables.hpp — the two-body records of every species pair, the bond
// cut-offs that decide which atoms of a molecule are bonded, and the three- and four-body
// constants of the POTE section. The run's model holds them (crystal/run_model.hpp).
#pragma once

#include "crystal/capacities.hpp"
#include "farray.hpp"
#include "logical.hpp"

namespace kalmort {

// First and last two-body record of each species-pair slot (`twbod`); 0 and 0 when the pair
// has no records. Slot of species a <= b: row by row (1,1), (1,2), ..., (1,n), (2,2), ...
inline constexpr long kSpeciesPairSlots = 500500;
struct PairRecordRanges {
  FTable<int, kSpeciesPairSlots> first;
  FTable<int, kSpeciesPairSlots> last;
};

// Bond cut-offs of the MOLE section (`twcut`).
inline constexpr int kMaxBondCutoffs = 1000;
struct BondCutoffs {
  // NNCU distances in the order read: Ångström while the section is read, then the square of
  // the distance in lattice units.
  FTable<double, kMaxBondCutoffs> value;
  double search_cutoff = 0.0;  // CUTM: Ångström while the section is read, then lattice units
  // (a, b): the number of the cut-off value that bonds atoms of species a and b, 0 for none.
  FTable<int, kMaxSpecies, kMaxSpecies> pair;
  // Every entry of `pair` outside rows and columns 1..pair_extent is 0: a new section clears
  // only that square instead of the whole table, whose pages a small crystal never touches.
  int pair_extent = 0;
};

// Three- and four-body constant indices.
inline constexpr int kMaxBondedConstants = 50;

// Three-body constants (`thbod`, `thbtyp`, `thbrho`).
struct BondAngleConstants {
  FTable<double, kMaxBondedConstants> k3;
  FTable<double, kMaxBondedConstants> theta0;  // radians
  FTable<int, kMaxBasis> ifirst;                // filled by the THBO section, per basis atom
  FTable<int, kMaxBasis> ilast;
  int nthbk = 0;                                // three-body constants read
  // (`thbtyp`) form of index n: 1 BOHA, 2 TRID, 3 MOLD, 4 QART, 5 SIXT, 6 BOHZ, 7 KUMA, 0 not
  // in use.
  FTable<int, kMaxBondedConstants> form;
  // (`thbrho`) MOLD: 1/RHO1, 1/RHO2 (inverse lattice units); KUMA: RM (lattice units), GR
  // (inverse).
  FTable<double, 2, kMaxBondedConstants> rho;
};

// Four-body constants (`torbod`, `tortyp`).
struct TorsionConstants {
  FTable<double, kMaxBondedConstants> k4;
  FTable<double, kMaxBondedConstants> s;
  FTable<int, kMaxBondedConstants> n;
  FTable<int, kMaxBondedConstants> ifirst;  // filled by the TORS section
  FTable<int, kMaxBondedConstants> ilast;
  int ntork = 0;                             // torsion constants read
  FTable<int, kMaxBondedConstants> form;     // (`tortyp`) form of index n: 1 TOHA, 0 not in use
};

}  // namespace kalmort
