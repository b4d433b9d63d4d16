// minimiser/potentials/species.hpp — the species of the POTE section: the SPEC masses, the
// multipoles put into lattice units, and the two potential labels of every potential line.
#pragma once

#include <array>
#include <string>

#include "crystal/capacities.hpp"
#include "crystal/species_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "farray.hpp"
#include "physical_constants.hpp"

namespace kalmort {

struct PoteReaderState;  // the POTE reader's state (potentials/potential_blocks.hpp)
struct RunModel;

// Lattice unit conversions: one bohr in Å.
using shared::kBohrAngstrom;

// Reads the SPEC lines up to their ENDS, sets the mass of every species, prints the species with
// their multipoles in atomic units and puts the multipoles into lattice units.
void inpspe(RunModel& model, PoteReaderState& potin);

// When MODEL holds no species at all, the line that says why no label or basis atom finds one:
// the basis is missing (BASI must come before POTE, and again after RESE, which clears it).
void explain_missing_species(const RunModel& model);

// Reads the two potential labels of the current line and records the species pairs they name
// in IDENT. STATUS: 1 success, 2 error. HARMONIC is the keyword position of HARM, compared with
// the current keyword to tell a harmonic core-shell line.
void ckspe(PoteReaderState& potin, int& status, int harmonic);

}  // namespace kalmort
