// minimiser/lattice_sums/sum_blocks.hpp — the global blocks of the lattice sums: cut-offs,
// Ewald constants and the squared range ends of the potentials.
#pragma once

#include "farray.hpp"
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

}  // namespace kalmort
