// minimiser/potentials/special_input.hpp — anisotropic repulsion blocks, harmonic core-shell
// lines and the ellipsoid-axis reader.
#pragma once

#include "farray.hpp"

namespace kalmort {

struct PoteReaderState;  // the POTE reader's state (potentials/potential_blocks.hpp)
struct RunModel;

// Axes of the ellipsoids read by `inpel`: unit vectors X1, X2, X3 per index and the axes divided
// by their semi-axes (YD(k, 3(i-1)+1..3i) = Xi / (R + A(k, i))).
struct EllipsoidAxes {
  FTable<double, 300, 3> x1, x2, x3;
  FTable<double, 300, 9> yd;
};

// Reads an ANIS block after its type line: moves the repulsion of the head's last range into a
// chain member of its own and reads the S-function coefficients. STATUS: 1 success, 2 error.
void inanis(PoteReaderState& potin, int& status);

// Reads the constants of a HARM line after its two labels, prints and converts them.
void inphrm(PoteReaderState& potin);

// Reads the ellipsoid of index K from three lines of standard input: R(K) and the semi-axis
// increments A(K, 1..3), then the axis vectors X1 and X2; fills C(K, 1..6) with the quadratic
// form whose value 1 is the ellipsoid surface. LD is the leading dimension of A and C. The axes
// of index K go to ELLIPSOID_AXES; R is converted to units of MODEL's lattice.
void inpel(const RunModel& model, FView<double, 1> r, FView<double, 2> a, FView<double, 2> c, int ld, int k,
           EllipsoidAxes& ellipsoid_axes);

}  // namespace kalmort
