// minimiser/input/polarisabilities.hpp — the POLZ section: distributed polarisabilities.
#pragma once

namespace kalmort {

// Reads the POLZ section: the basis atoms in species order, each with a LEVEL block or DUPL.
void inpalph();

// Zeroes the induced-moment sets of every species (after each POLZ section).
void clear_induced_moments();

}  // namespace kalmort
