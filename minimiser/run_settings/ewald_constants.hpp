// minimiser/run_settings/ewald_constants.hpp — how the run splits the electrostatic sums
// between real and reciprocal space: the accuracy and weighting ACCM gives, the screening
// parameter η chosen from them for the basis, and the constants that follow from η.
#pragma once

namespace kalmort {

// Ewald constants (`ewald`; the words no part of the program reads, 3, 4 and 6 to 8, are not
// kept).
struct EwaldConstants {
  double quarter_inv_eta2 = 0.0;    // word 1: 1/(4η²)
  double pi_over_v_eta2 = 0.0;      // word 2: π/(V η²)
  double eta = 0.0;                 // word 5: η
  double table_r2 = 0.0;            // word 9: 10/η², where the tabulated kernels end
  double accuracy = 1000000.0;      // word 10: Ewald accuracy A (ACCM)
  double weighting = 1.0;           // word 11: reciprocal-space weighting w (ACCM)
};

}  // namespace kalmort
