// minimiser/relaxation/cell_turn.hpp — the rigid turn of the cell over a relaxation, and the
// results measured against the crystal with that turn taken out.
//
// A relaxation at constant pressure deforms the cell by a product of strain steps: each step is
// a symmetric matrix, but their product is not, and so the cell ends turned as a whole by an
// amount that depends on the path (a relaxation in symmetry-adapted coordinates turns it about
// another axis than one without). A rigid turn is no change of the crystal: orientations of the
// molecules, their movements and the frame of the elastic constants are therefore measured with
// it removed. The deformation of the cell, F = S1·S0⁻¹ (S0, S1 the starting and final cell
// vectors as columns), splits uniquely into F = R·U, U symmetric and positive definite (the
// stretch the crystal took) and R a rotation (the turn).
#pragma once

#include "farray.hpp"

namespace kalmort {

// R of the polar decomposition of S1·S0⁻¹: the rigid turn that takes the starting cell's
// frame to the final cell's. The unit matrix when the cell did not turn.
FTable<double, 3, 3> cell_turn(const FTable<double, 3, 3>& s0, const FTable<double, 3, 3>& s1);

// The angle of a rotation, degrees (0 to 180).
double turn_angle(const FTable<double, 3, 3>& r);

// Rᵀ·a for a 3 × 3 table A: its columns (vectors of the turned frame) turned back.
FTable<double, 3, 3> turned_back(const FTable<double, 3, 3>& r, const FTable<double, 3, 3>& a);

// A stiffness tensor C (Voigt order xx, yy, zz, yz, zx, xy, the strains with off-diagonal
// components halved in the strain matrix, so that C_IJ = C_ijkl) given in the frame of the
// turned cell, re-expressed in the frame turned back by R: C'_ijkl = R_pi R_qj R_rk R_sl C_pqrs.
void stiffness_turned_back(const FTable<double, 3, 3>& r, FTable<double, 6, 6>& c);

}  // namespace kalmort
