// preprocessor/structure/fdat_reader.hpp — the reader of a crystal structure in the FDAT layout:
// header, cell, text, symmetry operators, elements, atoms, reported distances and
// connectivity, kept field for field in the FDAT record store and turned into the cell
// constants, the centring table, the operators in fractional form and the asymmetric unit.
#pragma once

namespace vestromal {

struct VestromalRun;

// Reads the FDAT structure from the structure unit (its current position), fills the FDAT
// record store, `lattis` cell constants, the centring table, `system::ncentering`,
// `system::nsymmet` (Z), the operator table in fractional form with its count and the
// asymmetric unit; echoes the operators to fort.8.
void getcsd(VestromalRun& vrun);

// The warning for a structure that lists symmetry-generated atoms beside its asymmetric unit.
void warn(VestromalRun& vrun);

}  // namespace vestromal
