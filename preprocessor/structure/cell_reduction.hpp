// preprocessor/structure/cell_reduction.hpp — moving a position into the home primitive cell.
#pragma once

#include "farray.hpp"

namespace vestromal {

struct VestromalRun;

// Moves the orthonormal position r (3 values, lattice units) by whole primitive lattice
// vectors so that each of its fractional coordinates along the primitive vectors lies from
// -tolerance to just below 1 - tolerance: a coordinate within the tolerance below a cell face
// stays on the low side, so points that coincide within the tolerance land on the same image.
void cktr(VestromalRun& vrun, FView<double, 1> r);

}  // namespace vestromal
