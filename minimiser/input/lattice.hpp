// minimiser/input/lattice.hpp — the LATT section: lattice vectors, reciprocal vectors, volume.
#pragma once

#include "crystal/lattice_block.hpp"

namespace kalmort {

struct RunModel;
struct RunSettings;  // the run's settings (run_settings/stage_settings.hpp)

// Reads the three lattice vectors (one line each, lattice units) into MODEL's lattice and
// derives the rest; with IPRINT > 0 prints them, and the reciprocal vectors at the DUMP or LATT
// print level of SETTINGS.
void latice(RunModel& model, const RunSettings& settings, int iprint);

// Recomputes reciprocal vectors and volume from the lattice vectors held in MODEL's lattice
// (after the relaxation changed the cell). Stops the run when the vectors have become coplanar.
// IPRINT and SETTINGS as for latice.
void rcplat(RunModel& model, const RunSettings& settings, int iprint);
// The same for the cell CELL (no print-out).
void rcplat(CrystalLattice& cell);

}  // namespace kalmort
