// minimiser/crystal/molecule_blocks.hpp — the molecules of the crystal: counts, atom lists,
// site offsets, masses, axis matrices, centres of mass and the cell mass.
#pragma once

#include "crystal/capacities.hpp"
#include "farray.hpp"
#include "logical.hpp"

namespace kalmort {

// Molecule and free-ion counts (`idma`). The run's model holds them (RunModel::molecule_counts).
struct MoleculeCounts {
  int free_ions = 0;  // word 1
  int molecules = 0;  // word 2: highest molecule number in use, free ions included

  // Molecules that turn: the free ions are numbered last and only translate.
  int rotating() const { return molecules - free_ions; }
  // The rows of the molecular layout before the six strains: the translations of every
  // molecule, then the turns of the rotating ones.
  int layout_rows() const { return 6 * molecules - 3 * free_ions; }
  // Row of the molecular layout of component AXIS (1..3: x, y, z) of molecule M's translation,
  // of its rotation vector (a rotating molecule), and of strain K (1..6: e1 .. e6).
  static int translation_row(int m, int axis) { return 3 * (m - 1) + axis; }
  int rotation_row(int m, int axis) const { return 3 * molecules + 3 * (m - 1) + axis; }
  int strain_row(int k) const { return layout_rows() + k; }
};

// Molecule lists (`imlcul`): the atoms of molecule n are list(start(n) + 1 .. start(n + 1)),
// in atom order, the first being its reference atom. The run's model holds them
// (RunModel::molecule_lists).
struct MoleculeLists {
  FTable<int, kMaxBasis + 1> start;  // atoms listed before molecule n; start(molecules + 1) = total
  FTable<int, kMaxBasis> list;       // atom numbers grouped by molecule
  FTable<int, kMaxBasis> positions;  // list position of the k-th atom that is not held fixed
};

// Molecule data (`molcul`): the sites of every molecule by position in the molecule lists, the
// molecule masses and Z. The run's model holds them (RunModel::molecule_data).
struct MoleculeData {
  FTable<double, 3, kMaxBasis> local_position;     // site in the molecule's local axes
  FTable<double, 3, kMaxBasis> relative_position;  // site minus centre of mass, crystal frame
  FTable<double, kMaxCentres> mass;                // mass of molecule m, amu
  int z = 0;  // number of formula units per cell (ZVAL)
};

// Per-molecule data (`dmamol`): the axis matrices with their quaternions, the principal axes
// and moments of inertia, and the fields the basis reader writes. The run's model holds them
// (RunModel::molecule_frames).
struct MoleculeFrames {
  FTable<double, 3, 3, kMaxMolecules> rotation;  // axis matrix of molecule m: column k = local
                                                 // axis k in the crystal frame (right-handed)
  FTable<double, 4, kMaxMolecules> quaternion;   // the same turn as (w, x, y, z), w >= 0
  FTable<double, 3, 3, kMaxMolecules> principal_axes;  // column k = principal axis k of inertia,
                                                       // in the molecule's local frame
  FTable<double, 3, kMaxMolecules> moments;      // principal moments, amu·(lattice unit)², in
                                                 // the order of those columns (largest first)
  FTable<int, kMaxMolecules> axis_type;  // bit 0: the molecule is linear; 0 = no axes yet
  int highest_explicit = 0;              // highest molecule number given in the section
  int has_multipoles = shared::kFalse;   // some atom has a multipole level of 1 or more
};

inline constexpr int kMaxTranslations = 250000;  // MAXTBL: entries of the molecule-pair table

// Higher-multipole cut-off and taper window (`rtable` words 1..3), the centre of every molecule,
// the molecule-pair table (the lattice translations that bring molecule B within the
// higher-multipole cut-off of molecule A: entries first(A, B) .. last(A, B) of the translation
// list) and the cell offset that keeps each atom in the same copy of its molecule as the
// molecule's reference atom. The run's model holds them (RunModel::molecule_pairs).
struct MoleculePairTranslations {
  double multipole_cutoff = 0.0;  // word 1: RDMA, lattice units
  double taper_start = 0.0;       // word 2: start of the multipole taper window
  double taper_end = 0.0;         // word 3: end of the window
  FTable<double, 3, kMaxCentres> centre;  // centre of mass of molecule m, Cartesian, lattice units
  FTable<int, 3, kMaxTranslations> translation;  // lattice translations (cells)
  int count = 1;                          // one more than the translations stored (next free)
  FTable<int, 3, kMaxBasis> cell_offset;  // lattice translation (cells) of atom a: the whole
                                          // molecule has the atom at position − Σ offset_k a_k
  // First and last entry of pair (A, B), last below first when there is none; sized by the
  // molecule count when the table is built (its square would not fit a fixed table).
  FArray<int, 2> first, last;
  int rebuild = shared::kFalse;           // the molecule lists are to be rebuilt
};

// Total mass of the primitive cell contents (`ccelma`), amu: the sum of the molecule masses that
// the molecule set-up forms; 0 when no MOLE section was read. The run's model holds it
// (RunModel::cell_contents).
struct CellMass {
  double cell_mass = 0.0;
};

}  // namespace kalmort
