// minimiser/potentials/bonded_constants.hpp — the force constants of the bond-angle (three-body)
// and torsion (four-body) terms given in the POTE section.
#pragma once

namespace kalmort {

struct PoteReaderState;  // the POTE reader's state (potentials/potential_blocks.hpp)

// Reads a three-body constant line of form FORM (1 BOHA, 2 TRID, 3 MOLD, 4 QART, 5 SIXT, 6 BOHZ,
// 7 KUMA, 8 THRH, 9 RRHA), checks the equilibrium angle, prints and converts the constants.
void inpthb(PoteReaderState& potin, int form);

// Reads a four-body constant line of form FORM (1 TOHA), prints and converts it.
void inptor(PoteReaderState& potin, int form);

}  // namespace kalmort
