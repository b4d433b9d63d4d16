// minimiser/lattice_sums/sum_blocks.hpp — the global blocks of the lattice sums: cut-offs,
// Ewald constants, the squared range ends of the potentials, and the bookkeeping of one energy
// evaluation (terms, strain positions, per-site energies, totals, pressure–volume data, the
// close-contact list and the site map of the derivative layout).
#pragma once

#include "farray.hpp"
#include "input_blocks.hpp"
#include "logical.hpp"

namespace kalmort {

// Cut-offs and taper windows (`regcut`), lattice units.
struct Regcut {
  double ewald_cutoff = 0.0;        // word 1: real-space Ewald cut-off Rc
  double gcut = 0.0;                // word 2: reciprocal cut-off, reciprocal lattice units
  double rd_cutoff = 0.0;           // word 3: repulsion-dispersion cut-off
  double gcut2 = 0.0;               // word 4: (2π Gcut)²
  double min_separation = 1.0e-6;   // word 5: smallest allowed site separation
  double angle_tolerance = 0.0;     // word 6: allowed bond-angle deviation, radians
  double word7 = 0.0;               // word 7
  double spline_width = 0.0;        // word 8: SPLI taper width
  double spline_extension = 0.0;    // word 9: SPLI extension of every cut-off
  double rd_taper_start = 0.0;      // word 10: repulsion-dispersion taper window
  double rd_taper_end = 0.0;        // word 11
  double ewald_taper_start = 0.0;   // word 12: real-space Ewald taper window
  double ewald_taper_end = 0.0;     // word 13
  int taper = shared::kFalse;       // word 14: SPLI given, pair terms are tapered
};
inline Regcut regcut;

// Ewald constants (`ewald`).
struct Ewald {
  double quarter_inv_eta2 = 0.0;    // word 1: 1/(4η²)
  double pi_over_v_eta2 = 0.0;      // word 2: π/(V η²)
  double word3 = 0.0;               // word 3: word 2 × word 1
  double word4 = 0.0;               // word 4: word 1² × word 2
  double eta = 0.0;                 // word 5: η
  double word6 = 0.0;               // word 6
  double word7 = 0.0;               // word 7
  double word8 = 0.0;               // word 8
  double table_r2 = 0.0;            // word 9: 10/η², where the tabulated kernels end
  double accuracy = 1000000.0;      // word 10: Ewald accuracy A (ACCM)
  double weighting = 1.0;           // word 11: reciprocal-space weighting w (ACCM)
};
inline Ewald ewald;

// Mathematical constants of the sums (`ncutc` words 6 and 7).
struct Ncutc {
  double pi = 3.14159265358979323846;       // word 6
  double two_pi = 6.28318530717958647692;   // word 7
};
inline Ncutc ncutc;

// Squared range ends of the real-space pair pass (`fpscut`, 10002 words), lattice units squared.
struct Fpscut {
  FTable<double, 10, 1000> range_end2;  // words 1..10000: RANGE(b, p)², b = 1..10 fastest
  double rd_cutoff2 = 0.0;              // word 10001: squared repulsion-dispersion cut-off
  double ewald_cutoff2 = 0.0;           // word 10002: Rc², squared real-space Ewald cut-off
};
inline Fpscut fpscut;

// Grid of the Boys-function table (`erfcon`). The table covers x = 0..XMAX, which is also the
// (ηr)² below which the real-space kernels interpolate instead of recurring upward.
struct Erfcon {
  double xmax = 10.0;   // XMAX: upper end of the table
  double step = 0.01;   // h: grid step
  int npts = 1001;      // NPTS: number of grid points, x_i = i·h, i = 0..NPTS-1
};
inline Erfcon erfcon;

// Number of grid points and of orders (0..13) of the Boys-function table.
inline constexpr int kBoysPoints = 1001;
inline constexpr int kBoysOrders = 14;

// Boys functions F_m(x) = ∫₀¹ t^(2m) exp(-x t²) dt on the grid (`tabaux`): values(i + 1, m + 1)
// is F_m(i·h). Column-major, so entry m·NPTS + i + 1 of the whole table is F_m(x_i) and the
// orders m, m+1, m+2, m+3 of one point lie NPTS apart.
struct Tabaux {
  FTable<double, kBoysPoints, kBoysOrders> values;
};
inline Tabaux tabaux;

// Small numerical constants of the recurrences (`fcon`); only the words the sums read are kept.
struct Fcon {
  FTable<double, 191> odd_reciprocal;  // words 27..217: odd_reciprocal(k) = 1/(2k-1), k = 1..191
  FTable<double, 50> whole_number;     // words 370..419: whole_number(n + 1) = n, n = 0..49

  // Word w of the block, for code that addresses it by word number (27..217, 370..419).
  double& word(int w);
};
inline Fcon fcon;

// Work area and constants of the screened electrostatic kernels (`pqcon`).
struct Pqcon {
  FTable<double, 190, 512> work;    // reals 1..97280: per-pair radial work, 190 per pair
  double real1 = 0.0;               // real 1: not read by the sums
  double inv_step = 0.0;            // real 2: 1/h, grid index of x is int(x/h + 0.5)
  double sixth = 0.0;               // real 3: 1/6, third-order Taylor coefficient
  double two_c_plus_1 = 0.0;        // real 4: 2c + 1, asymptotic start of F_0
  double two_c_plus_1p5 = 0.0;      // real 5: 2c + 1.5
  double c = 0.0;                   // real 6: c = 0.75 (XMAX + 2.5)/(XMAX + 4.5)
  double real7 = 0.0;               // real 7: not read by the sums
  double half_pi = 0.0;             // real 8: π/2
  int maxf = 0;                     // integer 1: MAXF, the table order interpolated directly
  int up_orders = 0;                // integer 2: orders built by upward recursion (long list)
  int maxf_plus1 = 0;               // integer 3: MAXF + 1
  int maxf_start = 0;               // integer 4: MAXF·NPTS + 1, first entry of column MAXF
  int two_npts = 0;                 // integer 5: 2·NPTS, offset of order MAXF + 2
  int three_npts = 0;               // integer 6: 3·NPTS, offset of order MAXF + 3
};
inline Pqcon pqcon;

// ---------------------------------------------------------------------------------------------
// Bookkeeping of one energy evaluation. Energies are in 7.1998792/L eV (L the lattice unit in
// Å) unless a field says otherwise; lengths in lattice units.

// Terms of the current evaluation (`partyp`), logical words set from bits 0..5 of the term mask.
struct Partyp {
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
inline Partyp partyp;

// Positions of the six strains e1..e6 (xx, yy, zz, yz, zx, xy) in the site layout (`nsind`):
// 3·NSITE + 6·NELL + k. Written whenever the evaluation carries strains.
struct Nsind {
  FTable<int, 6> position;
};
inline Nsind nsind;

// Per-site energies (`engy`): energy(a, b) is block b of basis atom a, single-counted pair
// energies credited to each end of a pair (so a block sums to twice the physical energy).
//   block 1 Ewald charge–charge, 2 charge–dipole, 3 dipole–dipole, 4..9 unused,
//   block 10 isotropic short-range repulsion–dispersion.
struct Engy {
  FTable<double, kMaxBasis, 10> energy;
};
inline Engy engy;

// Energy terms of the last evaluation (`engs`).
struct Engs {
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
inline Engs engs;

// Totals of the non-Ewald terms (`dngs`).
struct Dngs {
  double pair_sum = 0.0;              // word 1: multipole pair sum (doubled by the driver)
  double repulsion_dispersion = 0.0;  // word 2: isotropic short-range potentials
  double three_body = 0.0;            // word 3: bond-angle terms (doubled by the driver)
  double torsion = 0.0;               // word 4: torsion terms (doubled by the driver)
  double anisotropic = 0.0;           // word 5: anisotropic repulsion
};
inline Dngs dngs;

// Ewald partial sums (`rrfpol`).
struct Rrfpol {
  double charge_dipole = 0.0;       // word 1: sum of engy block 2
  double charge_dipole_copy = 0.0;  // word 2: = word 1
  double dipole_dipole = 0.0;       // word 3: sum of engy block 3
};
inline Rrfpol rrfpol;

// Pressure–volume data with the reference and current cell (`enthalpy`, 69 words).
struct Enthalpy {
  double pressure_pa = 0.0;             // word 1: external pressure, Pa (PRES)
  double pressure = 0.0;                // word 2: pressure in energy units per cubic lattice unit
  FTable<double, 3, 3> reference_cell;  // words 3..11: lattice vectors of the run's first
                                        //   evaluation, column k = vector k (x, y, z)
  FTable<double, 3, 3> current_cell;    // words 12..20: lattice vectors of this evaluation
  FTable<double, 6> strain;             // words 21..26: strain e1..e6 of the last cell step
  double volume = 0.0;                  // word 27: |det| of the current lattice vectors
  FTable<double, 6> pv_first;           // words 28..33: ½ dPV/de_k at zero strain
  FTable<double, 6, 6> pv_second;       // words 34..69: ½ d²PV/de_k de_l, column by column
};
inline Enthalpy enthalpy;

// Two sites came closer than the smallest allowed separation in this evaluation (`cerrfl`).
inline int cerrfl = shared::kFalse;

// Close-contact switches (`contac`).
struct Contac {
  int requested = shared::kFalse;  // word 1: close-contact listing requested (CCLS)
  int active = shared::kFalse;     // word 2: the contact pass runs in this evaluation
};
inline Contac contac;

// Close-contact settings (`cctac`).
struct Cctac {
  double distance = 0.0;  // words 1-2: contact distance, lattice units
  int pairs_kept = 0;     // word 3: number of contacts kept (at most 2500)
  int mode = 0;           // word 4: contact mode (which cycles run the contact pass)
};
inline Cctac cctac;

// Close-contact list (`ceprs`): slots 1..2500 linked in ascending order of distance.
inline constexpr int kMaxContacts = 2500;
struct Ceprs {
  // Real columns: 1 distance, 2 dispersion, 3 repulsion, 4 charge-and-dipole energy,
  // 5 higher-multipole energy, 6 anisotropic repulsion, 7..9 dx, dy, dz of r(i) − r(j);
  // 10..18 the first-cycle copies of 1..9.
  FTable<double, kMaxContacts, 18> value;
  // Integer columns: 1 next slot (0 ends the list), 2 its first-cycle copy, 3 and 4 the two
  // atoms, 5 and 6 their first-cycle copies.
  FTable<int, kMaxContacts, 6> link;
  int count = 0;        // word 1 after the arrays: entries in the list
  int head = 0;         // word 2: first slot, 0 for an empty list
  int first_count = 0;  // word 3: first-cycle copy of the count
  int first_head = 0;   // word 4: first-cycle copy of the head
};
inline Ceprs ceprs;

// Multipole species of the current species pair of the real-space sum (`erfpol`), read by the
// screened electrostatic kernel.
struct Erfpol {
  int species_a = 0;  // word 1
  int species_b = 0;  // word 2
};
inline Erfpol erfpol;

// Batch work table of the screened electrostatic kernel that travels with the multipoles
// (`dmas` batch area, 8 words per list position): word 1 charge–dipole, word 2 dipole–dipole.
struct DmasBatch {
  FTable<double, 8, 512> work;
};
inline DmasBatch dmas_batch;

// Where every basis atom lands in the derivative layouts of the current evaluation. The batch
// site columns of the real-space sum always hold atom numbers; every routine that writes a
// site derivative goes through `slot`, so one numbering holds everywhere: the atom number, or
// under FIX its free-site number (0 for an atom held fixed, which receives nothing).
struct Sitmap {
  FTable<int, kMaxBasis> slot;           // site-layout slot of atom a, 0 = none
  FTable<int, kMaxBasis> list_position;  // position of atom a in the molecule lists (imlcul)
};
inline Sitmap sitmap;

}  // namespace kalmort
