// minimiser/multipoles/class_breakdown.hpp — the printed breakdown of an electrostatic energy by
// interaction class, shared by the pair sum (between molecules) and the intramolecular sum.
#pragma once

#include <string_view>

namespace kalmort {

// The heading: " Contributions to <SCOPE>-molecular electrostatics", the units and Z.
void write_breakdown_heading(std::string_view scope, int z);

// One row: LABEL (10 characters), the energy in eV per cell and in kJ/mol; without formula
// units (Z = 0) the kJ/mol field reads n/a.
void write_breakdown_row(std::string_view label, double ev, double kj_per_mol, int z);

}  // namespace kalmort
