// minimiser/crystal/line_axis.hpp — the line of a linear molecule: which of its axes it is.
#pragma once

#include "crystal/capacities.hpp"
#include "crystal/run_model.hpp"
#include "logical.hpp"

namespace kalmort {

// Molecule n is marked linear (MOLX gives it the line LINE alone).
inline bool marked_linear(const RunModel& model, int n) { return (model.molecule_frames.axis_type(n) & 1) != 0; }

// Atom ATOM carries its moments in the axes of a molecule marked linear: its molecule has axes
// and the atom is no free ion (a free ion takes the crystal axes).
inline bool on_linear_molecule(const RunModel& model, int atom) {
  const int m = model.atom_records(atom).molecule;
  return m >= 1 && m <= model.molecule_frames.highest_explicit && m <= kMaxMolecules &&
         !shared::ltrue(model.atom_flags.free_ion(atom)) && marked_linear(model, m);
}

// The axis (1 x, 2 y, 3 z) that MOLX line 1 defines for molecule n — the one axis of a linear
// molecule, the other two being made up around it; 0 when none does.
inline int line_axis(const RunModel& model, int n) {
  for (int ax = 1; ax <= 3; ++ax) {
    if (model.molecule_axes.axis(n, 1, ax) == 1) return ax;
  }
  return 0;
}

}  // namespace kalmort
