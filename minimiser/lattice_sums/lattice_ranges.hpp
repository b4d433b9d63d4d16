// minimiser/lattice_sums/lattice_ranges.hpp — the summation ranges of the real-space and reciprocal
// lattice sums for the current cell.
#pragma once

#include "crystal/lattice_block.hpp"
#include "evaluation/summation_ranges.hpp"

namespace kalmort {

struct RunModel;
struct RunSettings;

// Supercell multiples nsup1..3 for a real-space cut-off cut (lattice units) and reciprocal
// index ranges nr1..3 for a reciprocal cut-off gcut (reciprocal lattice units, no 2π) of the
// run's lattice in MODEL. print is a logical word: its lowest bit asks for the reciprocal ranges.
SummationRanges ncut(const RunModel& model, double cut, double gcut, int print);
// The same for the cell of LATTICE.
SummationRanges ncut(const CrystalLattice& lattice, double cut, double gcut, int print);
// The supercell a MOLE section's search for bonded pairs spans: the supercell multiples of the
// section's search cut-off (MODEL's bond cut-offs, Ångström, as the section read it) on MODEL's
// lattice. The reciprocal ranges are those of the reciprocal cut-off of SETTINGS, unused there.
SummationRanges bond_search_reach(const RunModel& model, const RunSettings& settings);

}  // namespace kalmort
