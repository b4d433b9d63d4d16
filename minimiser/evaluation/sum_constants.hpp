// minimiser/evaluation/sum_constants.hpp — the constants of the Ewald sums: screening
// parameter and derived constants, and the tables of the screened kernels (Boys functions, odd
// reciprocals). π and 2π are the compile-time constants of shared/math_constants.hpp.
#pragma once

#include "farray.hpp"
#include "math_constants.hpp"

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
inline EwaldConstants ewald;

// Grid of the Boys-function table (`erfcon`). The table covers x = 0..XMAX, which is also the
// (ηr)² below which the real-space kernels interpolate instead of recurring upward. The grid is
// the same for every cell and every run.
struct BoysGrid {
  double xmax = 10.0;   // XMAX: upper end of the table
  double step = 0.01;   // h: grid step
  int npts = 1001;      // NPTS: number of grid points, x_i = i·h, i = 0..NPTS-1
};
inline constexpr BoysGrid erfcon{};

// Real-space energy type (ESUM word) of the screened electrostatics.
inline constexpr int kEwaldType = 17;

// Number of grid points and of orders (0..13) of the Boys-function table.
inline constexpr int kBoysPoints = 1001;
inline constexpr int kBoysOrders = 14;

// Boys functions F_m(x) = ∫₀¹ t^(2m) exp(-x t²) dt on the grid (`tabaux`): values(i + 1, m + 1)
// is F_m(i·h). Column-major, so entry m·NPTS + i + 1 of the whole table is F_m(x_i) and the
// orders m, m+1, m+2, m+3 of one point lie NPTS apart. The table depends on the grid alone: one
// constant table serves every evaluation (`tabaux()`, lattice_sums/ewald_setup.hpp).
struct BoysTable {
  FTable<double, kBoysPoints, kBoysOrders, 1, true> values;  // in place: a table of constants
};

// Small numerical constants of the recurrences (`fcon`); only the words the sums read are kept.
// Constant, computed when the program is compiled (`fcon()`, lattice_sums/ewald_setup.hpp).
struct RecurrenceConstants {
  FTable<double, 191> odd_reciprocal;  // words 27..217: odd_reciprocal(k) = 1/(2k-1), k = 1..191
};

}  // namespace kalmort
