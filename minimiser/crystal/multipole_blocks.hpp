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

// Induced dipoles of the basis atoms, by atom number: (Q10, Q11c, Q11s) of each atom's own
// dipole along the local axes of its molecule (a free ion: the crystal axes). Every polarisable
// atom carries the dipole its own field induces, whatever species it shares with others.
using AtomDipoles = FTable<double, 3, kMaxBasis>;

// The species multipole sets one evaluation uses, and the dipoles induced on the atoms. By
// default the run model's own sets and no induced dipoles; the induction iteration hands the
// dipoles of its current cycle, which every sum adds to the dipole of each atom's species set
// (the sets themselves stay the permanent ones, so that the evaluation can form the energy of
// induction damping from both). The run's sets are never written by an evaluation.
struct SpeciesMomentSets {
  const SpeciesComponents* in_use = nullptr;   // none: the components of the model's RUN sets
  const AtomDipoles* atom_dipoles = nullptr;   // set: the induced dipole of every atom
  const SpeciesComponents& components(const SpeciesMultipoles& run) const {
    return in_use != nullptr ? *in_use : run.components;
  }
  // Induced dipoles are in place beside the permanent sets.
  bool induced() const { return atom_dipoles != nullptr; }
  // Adds ATOM's induced dipole to the dipole DIPOLE of its set, in multipole order (Q10, Q11c,
  // Q11s); nothing without induced dipoles.
  void add_induced(int atom, double dipole[3]) const {
    if (atom_dipoles == nullptr || atom < 1) return;
    for (int c = 0; c < 3; ++c) dipole[c] += (*atom_dipoles)(c + 1, atom);
  }
  // The same for a dipole LOC in the order of the local axes x, y, z (Q11c, Q11s, Q10).
  void add_induced_local(int atom, double loc[3]) const {
    if (atom_dipoles == nullptr || atom < 1) return;
    loc[0] += (*atom_dipoles)(2, atom);
    loc[1] += (*atom_dipoles)(3, atom);
    loc[2] += (*atom_dipoles)(1, atom);
  }
  // The permanent dipole of set SET along its local axes x, y, z (Q11c, Q11s, Q10) into LOC, zero
  // for no set or one below level 1 (RUN the model's sets, for the levels and the default
  // components); whether it is not zero. An atom's whole dipole adds add_induced_local.
  bool set_local_dipole(const SpeciesMultipoles& run, int set, double loc[3]) const {
    loc[0] = loc[1] = loc[2] = 0.0;
    if (set < 1 || set > kMaxBasis || run.level(set) < 1) return false;
    const SpeciesComponents& sets = components(run);
    loc[0] = sets(3, set);
    loc[1] = sets(4, set);
    loc[2] = sets(2, set);
    return loc[0] != 0.0 || loc[1] != 0.0 || loc[2] != 0.0;
  }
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
