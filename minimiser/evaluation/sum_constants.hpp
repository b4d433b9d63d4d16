// minimiser/evaluation/sum_constants.hpp — the constant tables of the screened kernels of the
// Ewald sums (Boys functions, odd reciprocals) and their grid. The screening parameter and the
// constants derived from it are the run's (run_settings/ewald_constants.hpp); π and 2π are the
// compile-time constants of shared/math_constants.hpp.
#pragma once

#include "farray.hpp"
#include "math_constants.hpp"

namespace kalmort {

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
