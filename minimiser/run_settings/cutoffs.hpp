// minimiser/run_settings/cutoffs.hpp — how far the lattice sums reach: the cut-offs and taper
// windows of the real-space and reciprocal sums, and their squares with the squared range ends of
// the potentials that the real-space pass compares with. The summation ranges that follow from them for
// a cell (evaluation/summation_ranges.hpp) belong to each evaluation.
#pragma once

#include "farray.hpp"
#include "logical.hpp"

namespace kalmort {

// Cut-offs and taper windows (`regcut`), lattice units.
struct CutoffRadii {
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

// Squared range ends of the real-space pair pass (`fpscut`, 10002 words), lattice units squared:
// the range ends of the potentials as the set-up of a calculation finds them, and the squared
// cut-offs.
struct SquaredRangeEnds {
  FTable<double, 10, 1000> range_end2;  // words 1..10000: RANGE(b, p)², b = 1..10 fastest
  double rd_cutoff2 = 0.0;              // word 10001: squared repulsion-dispersion cut-off
  double ewald_cutoff2 = 0.0;           // word 10002: Rc², squared real-space Ewald cut-off
};

}  // namespace kalmort
