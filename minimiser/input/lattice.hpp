// minimiser/input/lattice.hpp — the LATT section: lattice vectors, reciprocal vectors, volume.
#pragma once

#include "crystal/lattice_block.hpp"

namespace kalmort {

struct RunModel;

// Reads the three lattice vectors (one line each, lattice units) into MODEL's lattice and
// derives the rest.
void latice(RunModel& model, int iprint);

// Recomputes reciprocal vectors and volume from the lattice vectors held in MODEL's lattice
// (after the relaxation changed the cell). Stops the run when the vectors have become coplanar.
void rcplat(RunModel& model, int iprint);
// The same for the cell CELL (no print-out).
void rcplat(CrystalLattice& cell);

}  // namespace kalmort
