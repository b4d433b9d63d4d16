// minimiser/potentials/species_mapping.hpp — the species and free or fixed role of every basis
// atom, and the neutrality check of the unit cell.
#pragma once

namespace kalmort {

struct PoteReaderState;  // the POTE reader's state (potentials/potential_blocks.hpp)
struct RunModel;         // the run's model (crystal/run_model.hpp)
struct RunSettings;

// Gives every basis atom its species (MODEL.atom_species) and free-atom ordinal
// (MODEL.free_atoms), records the charge of every basis species (MODEL.species_charges) and
// calls `checkb`. An atom whose label names no species is a section error.
void setpot(RunModel& model, RunSettings& settings, PoteReaderState& potin);

// Sums and prints the charge of every molecule and keeps the cell's total in SETTINGS; stops the
// run when the cell carries a charge and CHGC was not given.
void checkb(const RunModel& model, RunSettings& settings);

}  // namespace kalmort
