// minimiser/crystal/multipole_blocks.hpp — the distributed multipoles of every species and the
// free-ion and multipole-level flags of the basis atoms.
#pragma once

#include <array>
#include <string>

#include "crystal/capacities.hpp"
#include "farray.hpp"
#include "logical.hpp"

namespace kalmort {

// Distributed multipoles per species (`dmas`): 25 components Q00; Q10 Q11c Q11s; Q20 ...
// Q22s; Q30 ... Q33s; Q40 ... Q44s, referred to the molecule's local axes. The run's model holds
// them (RunModel::species_multipoles).
struct SpeciesMultipoles {
  FTable<double, 25, kMaxBasis> components;  // (component, species)
  FTable<int, kMaxBasis> level;              // highest rank of each species
  double scale_factor = 1.0;                 // SCAL: applied to every multipole read afterwards
  double intramolecular_charge = 0.0;        // T1, the first intramolecular class total of
                                             // intra2: the charge–charge energy inside the
                                             // molecules (internal units, twice the sum)
  std::array<double, 8> intramolecular_higher{};  // T2..T9: CHAR-DIPL + DIPL-CHAR, DIPL-DIPL,
                                                  // QUAD-CHAR + CHAR-QUAD, QUAD-DIPL + DIPL-QUAD,
                                                  // OCTO-CHAR + CHAR-OCTO, QUAD-QUAD,
                                                  // OCTO-DIPL + DIPL-OCTO, HEXA-CHAR + CHAR-HEXA
};

// The multipole components of every species, laid out as SpeciesMultipoles::components.
using SpeciesComponents = FTable<double, 25, kMaxBasis>;

// The species multipole sets one evaluation uses. By default the run model's own; the
// induction iteration hands its own copy with the induced dipoles added, together with the
// permanent sets they were added to, so that the evaluation can form the energy of induction
// damping. The run's sets are never written by an evaluation.
struct SpeciesMomentSets {
  const SpeciesComponents* in_use = nullptr;     // none: the components of the model's RUN sets
  const SpeciesComponents* permanent = nullptr;  // set: IN_USE holds permanent + induced moments
  const SpeciesComponents& components(const SpeciesMultipoles& run) const {
    return in_use != nullptr ? *in_use : run.components;
  }
  // Induced moments are in place: the sets in use are the permanent ones plus induced dipoles.
  bool induced() const { return permanent != nullptr; }
};

// Free-ion and multipole-level flags (`ldma`). The run's model holds them (RunModel::atom_flags).
struct AtomFlags {
  FTable<int, kMaxBasis> free_ion;       // atom n (species order) is a free ion
  FTable<int, kMaxBasis> auto_numbered;  // atom n's molecule number was automatic
  int high_level = shared::kFalse;   // word 10001: some atom has a multipole level of 2 or more
  int scal_given = shared::kFalse;   // word 10002: SCAL given
};

// Dipoles of the molecules, written by the intramolecular electrostatics when a calculation is
// set up and compared with the final structure's by the end-of-run report (e × lattice units).
struct MolecularDipoles {
  FTable<double, 3, kMaxMolecules> molecule;  // dipole of each molecule, its local axes
  std::array<double, 3> cell{};               // dipole of the cell, crystal axes
};

// The multipoles BASI read, kept in atomic units. BASI stores the species' moments in atomic
// units; every POTE section needs them in lattice units. Converting the stored column in place
// would scale it again at the next POTE section, so the atomic-unit values are kept here and the
// column is always rebuilt from them. A column that no longer holds the values last written into
// it was read afresh by a BASI section since, and its values become the new atomic-unit copy.
struct MultipoleUnits {
  FTable<double, 25, kMaxSpecies> atomic;     // components in atomic units (e, bohr)
  FTable<double, 25, kMaxSpecies> converted;  // the lattice-unit column last written to the sets
  FTable<int, kMaxSpecies> level;             // its multipole level then
  FTable<int, kMaxSpecies> held;              // logical: the copies above describe species k
};
// The species name of each column when it was written (run model's `multipole_unit_names`).
using MultipoleUnitNames = std::array<std::string, kMaxSpecies>;

}  // namespace kalmort
