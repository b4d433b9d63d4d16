// preprocessor/structure/frame.hpp — the frame every later step works in: the centring type and
// lattice class of the cell, the orthonormal Cartesian frame with the matrices between
// fractional and orthonormal coordinates, the primitive lattice vectors of the centred lattice,
// their reciprocal vectors and the primitive cell volume.
#pragma once

#include <string>

#include "farray.hpp"

namespace vestromal {

struct VestromalRun;

// The cell constants of `lattis` as the structure file gave them make a cell: three positive
// edges and three angles, each between 0 and 180 degrees, that span a volume (each angle less
// than the sum of the other two, the three less than 360 degrees). Otherwise the run stops,
// naming the constants and `where` they came from (the file, its line and the record).
void check_cell_constants(VestromalRun& vrun, const std::string& where);

// Makes the cell constants agree with the rotations of the structure file's operators (still in
// fractional form): the metric becomes its average over the point group they generate, so that
// every operator is a rotation of the cell. A change beyond the rounding of published constants
// (shared::kCellRounding) stops the run naming the constants; a smaller one is made, told on the
// screen and in the listing with each constant's change, and carried into the cell record of
// the FDAT store. Called by inlat before it classifies the lattice.
void fit_cell_to_operators(VestromalRun& vrun);

// Centring type from the centring letter (first character of `labcsd`), lattice class from the
// cell constants, a warning when the centring does not suit the class, and the centring matrix
// of `latcen` (primitive translations in conventional fractions). Prints the centring type and
// the cell constants on the listing file.
void inlat(VestromalRun& vrun);

// Orthonormal frame (x along a* — along a for a hexagonal cell —, z along c, lengths in units
// of the conventional edge c): the fractional-to-orthonormal matrix M of `latice` and its
// inverse, the primitive lattice vectors of `lattis`, the first `symmi.nsym` operators of OPS
// converted in place from fractional to orthonormal form (R -> M R M⁻¹, t -> M t), the
// reciprocal vectors (rcplat), and the print-out of the frame.
void orthog(VestromalRun& vrun, FView<double, 3> ops);

// Reciprocal vectors (no 2π) and the volume of the primitive cell from the lattice vectors of
// `lattis`. A cell of no volume stops the run.
void rcplat(VestromalRun& vrun);

}  // namespace vestromal
