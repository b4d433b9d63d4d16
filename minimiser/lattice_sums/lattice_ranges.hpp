// minimiser/lattice_sums/lattice_ranges.hpp — the summation ranges of the real-space and reciprocal
// lattice sums for the current cell.
#pragma once

#include "crystal/lattice_block.hpp"

namespace kalmort {

// Supercell multiples nsup1..3 for a real-space cut-off cut (lattice units) and reciprocal
// index ranges nr1..3 for a reciprocal cut-off gcut (reciprocal lattice units, no 2π), stored
// in system_parameters. print is a logical word: its lowest bit asks for the reciprocal ranges.
void ncut(double cut, double gcut, int print);
// The same for the cell of LATTIS (the run's own lattice above).
void ncut(const CrystalLattice& lattis, double cut, double gcut, int print);

}  // namespace kalmort
