// preprocessor/symmetry/symmetry_blocks.hpp — the global blocks of the space-group analysis.
#pragma once

namespace vestromal {

// Symmetry tables (`symmi`), integer and real words of the group analysis.
struct Symmi {
  double sym_tol = 1.0e-8;  // comparison tolerance of the class and representation analysis
};
inline Symmi symmi;

// Basis symmetry types of the cell (`basrep`).
struct Basrep {
  int nsymtype = 0;  // word 1: number of basis symmetry types
};
inline Basrep basrep;

}  // namespace vestromal
