// minimiser/lattice_sums/sum_constants.hpp — the constants of the Ewald sums: screening
// parameter and derived constants, the squared range ends of the real-space pass, and the
// tables of the screened kernels (Boys functions, odd reciprocals).
#pragma once

#include "farray.hpp"

namespace kalmort {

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

}  // namespace kalmort
