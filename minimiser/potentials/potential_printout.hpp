// minimiser/potentials/potential_printout.hpp — print-out of a finished potential block and the
// conversion of its parameters from eV and Å to the internal units of the lattice sums.
#pragma once

namespace kalmort {

struct PoteReaderState;  // the POTE reader's state (potentials/potential_blocks.hpp)

// Records the number of ranges of the block IPFRST..NPOT, prints every term with the formula of
// its type (input units) and converts it: energies to units of 14.3997584/L eV, lengths to L.
// STATUS is always 1.
void outpot(PoteReaderState& potin, int& status);

}  // namespace kalmort
