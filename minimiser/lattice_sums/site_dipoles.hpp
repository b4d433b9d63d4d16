// minimiser/lattice_sums/site_dipoles.hpp — the dipole of a site in the crystal frame, as every
// electrostatic sum of charges and dipoles (the two halves of the Ewald sum, and the field the
// induction iteration takes from them) reads it.
#pragma once

#include "crystal/basis_blocks.hpp"
#include "crystal/capacities.hpp"
#include "crystal/crystal.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/run_model.hpp"
#include "evaluation/energy_terms.hpp"
#include "logical.hpp"

namespace kalmort {

// The crystal-frame dipole MU of ATOM of CRYSTAL (free ions as MODEL marks them) whose dipole along its local axes x, y, z is LOC
// (Q11c, Q11s, Q10 of its multipole set). An atom of a molecule with axes turns with them. A free
// ion has no axes: the only dipole it can carry is the one induced on it by its polarisability,
// which the induction iteration forms in the crystal axes, so LOC is taken in the crystal axes.
// An atom of a molecule without axes carries no dipole (its multipoles above the charge have no
// frame to be given in).
inline void site_lab_dipole(const RunModel& model, const Crystal& crystal, int atom, const double loc[3], double mu[3]) {
  mu[0] = mu[1] = mu[2] = 0.0;
  if (shared::ltrue(model.atom_flags.free_ion(atom))) {
    for (int c = 0; c < 3; ++c) mu[c] = loc[c];
    return;
  }
  const int m = model.atom_records(atom).molecule;
  if (m < 1 || m > model.molecule_frames.highest_explicit || m > kMaxMolecules) return;
  for (int c = 1; c <= 3; ++c) {
    mu[c - 1] = crystal.rotation(c, 1, m) * loc[0] + crystal.rotation(c, 2, m) * loc[1] + crystal.rotation(c, 3, m) * loc[2];
  }
}

}  // namespace kalmort
