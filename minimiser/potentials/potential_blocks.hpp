// minimiser/potentials/potential_blocks.hpp — the global blocks of the intermolecular
// potentials: reader switches and the charged-cell allowance.
#pragma once

#include "logical.hpp"

namespace kalmort {

inline int readpt = shared::kFalse;  // PT13: the POTE section is read from unit 13
inline int potwrt = 14;              // position of POTE among the print options

// Cell-charge check switches (`cchgc`).
struct Cchgc {
  int charged_cell_allowed = shared::kFalse;  // word 3: CHGC given
};
inline Cchgc cchgc;

}  // namespace kalmort
