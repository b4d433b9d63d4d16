// minimiser/input/mole_section.hpp — the MOLE section: bond cut-offs, the intramolecular pair
// search, the bond network and the two-body list, the Coulomb subtraction, the MOLX and ANIS
// axis definitions, and the molecule geometry built from them.
#pragma once

#include "crystal/molecule_axes.hpp"
#include "crystal/run_model.hpp"
#include "farray.hpp"
#include "input/intramolecular_pairs.hpp"

namespace kalmort {

struct RunSettings;

// Reads the MOLE section (READ = 1: from standard input, up to its ENDS line) and runs its end
// sequence. L7 receives the two-body list (7, two_body_records records, at least one); T holds the pair
// search's work tables, which grow with the crystal up to T.capacity records. COLUMNS is set to
// capacity / nbas, the most supercell images along one axis that the capacity allows.
// COANIS receives the section's ANIS sites and their axes (none without an ANIS block).
// Every failure prints its message and stops the run (status 1).
void twobin1(RunModel& model, const RunSettings& settings, FArray<int, 2>& l7, PairSearchTables& t, int& columns, int read,
             AnisotropyAxes& coanis);

// Every site's anisotropy frame in COANIS the crystal frame, no site with axes of its own: what
// an ANIS block starts from, and what the sites of a cluster without one take.
void crystal_frame_anisotropy(const RunModel& model, AnisotropyAxes& coanis);

// End-sequence step for the higher-multipole cut-offs of MODEL (`rtable` words 1..3), from the
// largest intramolecular distance D (Ångström): with the taper of SETTINGS on, word 1 grows by
// D/2 and the reach is printed; otherwise word 3 = word 1 + D.
void multipole_reach(RunModel& model, const RunSettings& settings, double largest_distance);

}  // namespace kalmort
