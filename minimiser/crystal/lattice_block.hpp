// minimiser/crystal/lattice_block.hpp — the crystal lattice: cell constants, direct and
// reciprocal vectors, volume, basis origin, lattice unit, accuracy.
#pragma once

#include <array>

#include "farray.hpp"

namespace kalmort {

// The crystal lattice (`lattis`). The run's model holds the lattice every stage of the run shares
// (RunModel::lattice); each structure under evaluation carries its own copy (Crystal).
struct CrystalLattice {
  std::array<double, 6> cell{};   // a, b, c (Å) and alpha, beta, gamma (degrees) of the final cell
  FTable<double, 3, 3> vectors;   // column i = lattice vector i, Cartesian, lattice units
  FTable<double, 3, 3> reciprocal;  // column i = reciprocal vector i, without the 2π
  double volume = 0.0;            // |a·(b×c)|, cubic lattice units
  std::array<double, 3> origin{}; // basis origin (CENT line), lattice units
  double unit = 0.0;              // the lattice unit, Å (first value of CUTO)
  double accuracy = 1.0e-6;       // coordinate tolerance (ACCU)
};

}  // namespace kalmort
