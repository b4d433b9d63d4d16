// minimiser/lattice_sums/ewald_setup.hpp — choice of the Ewald screening parameter and cut-offs,
// and the constant tables (Boys functions, odd reciprocals) of the screened real-space kernels.
#pragma once

namespace kalmort {

// Chooses η, the real-space cut-off Rc and the reciprocal cut-off Gcut from the Ewald accuracy
// and weighting (ACCM), the cell volume and the number of basis atoms, stores the derived
// constants and rebuilds the tables. Run at the end of every BASI section; mode is 1.
void parmad(int mode);

// Fills the odd reciprocals 1/(2k-1) and the whole numbers 0..49 of `fcon`.
void conset();

// Tabulates F_0 .. F_mmax on the grid of `erfcon` and stores the interpolation constants.
void buxtab(int mmax);

// Restores π in `ncutc` after a POTE section.
void sncut();

// Refreshes the volume-dependent Ewald constants (`ewald` words 2..4) after a change of the
// cell; Rc, η and Gcut keep their values.
void prmrst();

// Sets the Boys-table order the short-list kernels interpolate (`pqcon` integers 1, 3 and 4).
// The kernels read orders maxf .. maxf+3 of the table, so maxf is held within 0..10; returns
// the order stored.
int set_table_order(int maxf);

}  // namespace kalmort
