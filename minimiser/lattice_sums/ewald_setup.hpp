// minimiser/lattice_sums/ewald_setup.hpp — choice of the Ewald screening parameter and cut-offs,
// and the constant tables (Boys functions, odd reciprocals) of the screened real-space kernels.
#pragma once

#include "crystal/lattice_block.hpp"
#include "evaluation/sum_constants.hpp"

namespace kalmort {

struct RunModel;
struct RunSettings;

// Chooses η, the real-space cut-off Rc and the reciprocal cut-off Gcut from the Ewald accuracy
// and weighting (ACCM), the volume of MODEL's cell and the number of basis atoms, stores the
// derived constants and the cut-offs in SETTINGS. Run at the end of every BASI section; mode is 1.
void parmad(const RunModel& model, RunSettings& settings, int mode);

// Fills the odd reciprocals 1/(2k-1) of FCON.
void conset(RecurrenceConstants& fcon);

// Tabulates F_0 .. F_mmax on the grid of `erfcon` into TABAUX (the other orders untouched).
void buxtab(int mmax, BoysTable& tabaux);

// The odd reciprocals and the Boys functions F_0 .. F_13 on the grid of `erfcon`: constant
// tables computed when the program is compiled (read-only data), shared by every evaluation.
const RecurrenceConstants& fcon();
const BoysTable& tabaux();

// The Boys table by grid point for the order m (0..4) the screened kernels start from:
// T_m .. T_{m+5} of the point side by side with e^{-x} (one cache line per point, where the
// table block keeps each order's column whole, so that one Taylor step would touch six lines
// far apart). Row g (0-based) of order m starts kPointStride·g words after boys_points(m).
// Constant like `tabaux()`, computed from it when the program is compiled.
inline constexpr int kPointStride = 8;  // T_m .. T_{m+5}, e^{-x}, unused
inline constexpr int kStartOrders = 5;  // m = 0 .. 4
const double* boys_points(int m);

// Run after each POTE section. π is a compile-time constant, so nothing is left to restore.
void sncut();

// Refreshes the volume-dependent Ewald constant (word 2 of SETTINGS.ewald_constants) after a
// change of MODEL's cell; Rc, η and Gcut keep their values.
void prmrst(const RunModel& model, RunSettings& settings);
// The same for the cell of LATTICE (not the run's own lattice above).
void prmrst(RunSettings& settings, const CrystalLattice& lattice);
// The volume-dependent Ewald constant π/(Vη²) of the cell of LATTICE with the η of SETTINGS, as
// prmrst sets it; without a chosen η or a positive volume, the value SETTINGS holds.
double ewald_volume_constant(const RunSettings& settings, const CrystalLattice& lattice);

}  // namespace kalmort
