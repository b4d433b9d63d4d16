// minimiser/evaluation/energy_terms.hpp — the bookkeeping of one energy evaluation: the
// terms in play, the strain positions of the site layout, per-site energies, totals by term,
// the pressure–volume data and the site map of the derivative layouts.
#pragma once

#include "crystal/capacities.hpp"
#include "farray.hpp"
#include "logical.hpp"

namespace kalmort {

// Bookkeeping of one energy evaluation. Energies are in 7.1998792/L eV (L the lattice unit in
// Å) unless a field says otherwise; lengths in lattice units.

// Terms of an evaluation (`partyp`), logical words from bits 0..5 of the request's term mask.
struct TermSwitches {
  int ewald = shared::kFalse;        // word 1: Ewald electrostatics of charges and dipoles
  int short_range = shared::kFalse;  // word 2: repulsion–dispersion (and anisotropic totals)
  int three_body = shared::kFalse;   // word 3: bond-angle terms
  int torsion = shared::kFalse;      // word 4: torsion terms
  int ellipsoid = shared::kFalse;    // word 5: ellipsoid-site term
  int pair_sum = shared::kFalse;     // word 6: multipole pair sum and induction

  int& word(int k) {
    switch (k) {
      case 1: return ewald;
      case 2: return short_range;
      case 3: return three_body;
      case 4: return torsion;
      case 5: return ellipsoid;
      default: return pair_sum;
    }
  }
};

// The terms a term mask switches on: bits 0..4 terms 1..5; term 6 (pair sum and induction)
// when the mask divided by 32 is exactly 1.
inline TermSwitches terms_of(int mask) {
  TermSwitches t;
  for (int k = 1; k <= 5; ++k) t.word(k) = shared::lword((mask >> (k - 1)) & 1);
  t.pair_sum = shared::lword(mask / 32 == 1);
  return t;
}

// Positions of the six strains e1..e6 (xx, yy, zz, yz, zx, xy) in the site layout (`nsind`):
// 3·NSITE + 6·NELL + k. Written whenever the evaluation carries strains; the evaluation's
// record holds them.
struct StrainPositions {
  FTable<int, 6> position;
};

// Per-site energies (`engy`): energy(a, b) is block b of basis atom a, single-counted pair
// energies credited to each end of a pair (so a block sums to twice the physical energy).
//   block 1 Ewald charge–charge, 2 charge–dipole, 3 dipole–dipole, 4..9 unused,
//   block 10 isotropic short-range repulsion–dispersion.
struct SiteEnergies {
  FTable<double, kMaxBasis, 10> energy;
};

// Energy terms of an evaluation (`engs`).
struct EnergyTerms {
  double electrostatic = 0.0;    // word 1: intramolecular + Ewald charge–charge (word 10 + word 8)
  double rd_when_off = 0.0;      // word 2: repulsion–dispersion total taken when term 2 is off
  double three_when_off = 0.0;   // word 3: three-body total taken when term 3 is off
  double torsion_when_off = 0.0; // word 4: torsion total taken when term 4 is off
  double word5 = 0.0;            // word 5: not written by the lattice sums
  double word6 = 0.0;            // word 6
  double word7 = 0.0;            // word 7
  double ewald_charge = 0.0;     // word 8: Ewald charge–charge total
  double ewald_dipole = 0.0;     // word 9: charge–dipole plus dipole–dipole total
  double intramolecular = 0.0;   // word 10: intramolecular electrostatic total (intra2)
  double pv = 0.0;               // word 11: pressure–volume term P·V

  double& word(int k) {
    switch (k) {
      case 1: return electrostatic;
      case 2: return rd_when_off;
      case 3: return three_when_off;
      case 4: return torsion_when_off;
      case 5: return word5;
      case 6: return word6;
      case 7: return word7;
      case 8: return ewald_charge;
      case 9: return ewald_dipole;
      case 10: return intramolecular;
      default: return pv;
    }
  }
};

// Totals of the non-Ewald terms (`dngs`).
struct NonEwaldTotals {
  double pair_sum = 0.0;              // word 1: multipole pair sum (doubled by the driver)
  double repulsion_dispersion = 0.0;  // word 2: isotropic short-range potentials
  double three_body = 0.0;            // word 3: bond-angle terms (doubled by the driver)
  double torsion = 0.0;               // word 4: torsion terms (doubled by the driver)
  double anisotropic = 0.0;           // word 5: anisotropic repulsion
};

// Anisotropic repulsion energy of every site (`engani` per-site words), by atom number: the pair
// sum adds each type-19 pair energy to both sites (once for a site with its own image); the
// energy driver clears it and sums it into dngs word 5.
struct SiteAnisotropic {
  FTable<double, kMaxBasis> energy;
};

// Ewald partial sums (`rrfpol`).
struct EwaldDipoleSums {
  double charge_dipole = 0.0;       // word 1: sum of engy block 2
  double charge_dipole_copy = 0.0;  // word 2: = word 1
  double dipole_dipole = 0.0;       // word 3: sum of engy block 3
};

// The pressure–volume words of one evaluation (`enthalpy` words 2, 12..20, 27..69): the pressure
// in the units of that crystal's lattice and the P·V term of its cell with half its strain
// derivatives at zero strain.
struct PressureVolume {
  double pressure = 0.0;                // word 2: pressure in energy units per cubic lattice unit
  FTable<double, 3, 3> current_cell;    // words 12..20: lattice vectors of this evaluation
  double volume = 0.0;                  // word 27: |det| of the current lattice vectors
  FTable<double, 6> pv_first;           // words 28..33: ½ dPV/de_k at zero strain
  FTable<double, 6, 6> pv_second;       // words 34..69: ½ d²PV/de_k de_l, column by column
};

// Where every basis atom lands in the derivative layouts of the current evaluation. The batch
// site columns of the real-space sum always hold atom numbers; every routine that writes a
// site derivative goes through `slot`, so one numbering holds everywhere: the atom number, or
// under FIX its free-site number (0 for an atom held fixed, which receives nothing). The
// evaluation's record holds it.
struct SiteMap {
  FTable<int, kMaxBasis> slot;           // site-layout slot of atom a, 0 = none
  FTable<int, kMaxBasis> list_position;  // position of atom a in the molecule lists (imlcul)
  FTable<double, 3, kMaxBasis> offset;   // offset of atom a from its molecule's centre
  bool centred = false;                  // every atom sits at its molecule's centre (free ions)
};

}  // namespace kalmort
