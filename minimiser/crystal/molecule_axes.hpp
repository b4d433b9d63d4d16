// minimiser/crystal/molecule_axes.hpp — how the local axes of molecules and of anisotropic sites
// are defined: the MOLX and ANIS definitions of the MOLE section, the atoms that play each part
// of a molecule's axis definition, and the axes of the anisotropic repulsion at every site.
#pragma once

#include "crystal/capacities.hpp"
#include "farray.hpp"
#include "logical.hpp"

namespace kalmort {

inline constexpr int kMaxMoleculeTypes = 40;  // molecule types of one MOLX block

// Axis records of every molecule (`rellnk`), filled while the two-body list is written: for
// molecule n and axis M (1 x, 2 y, 3 z), words 1..11 of axis(n, word, M):
//   1     the MOLX line (1 or 2) that defines the axis; 0 when the axis has no atoms
//   2     its kind: 1 LINE, 2 PLAN
//   3..5  atoms A, B and C
//   6..8  lattice translation (cells) that brings B next to A
//   9..11 lattice translation that brings C next to A
// then the number of atom lines read by all BASI sections of the run. The run's model holds them
// (RunModel::molecule_axes). A molecule's 33 words lie together, so that clearing or writing the
// records of a few molecules touches one page of the table, not one per word and axis.
struct MoleculeAxisRecords {
  FTable<int, 11, 3, kMaxMolecules> words;  // words(word, M, n)
  int atom_lines = 0;

  int& axis(int n, int word, int m) { return words(word, m, n); }
  int axis(int n, int word, int m) const { return words(word, m, n); }
};

// Axes of the anisotropic repulsion potential at every site (`coanis`): the MOLE section's
// ANIS lines define them; the relaxation turns them with their molecules. The run owns one
// (RunContext::coanis) and hands it down by reference, so a run never sees the ANIS sites of
// an earlier run in the same process.
struct AnisotropyAxes {
  FTable<double, 3, 3, kMaxBasis> axes;  // columns = the site's axes in the crystal frame
  FTable<int, kMaxBasis> site_flag;      // 1 when the site has an ANIS definition
  int given = shared::kFalse;            // logical: an ANIS block was read
};

}  // namespace kalmort

namespace kalmort {

// The MOLX and ANIS definitions of a MOLE section (`molecule_parameters`), read by the section and
// used while it is processed: to find the atoms of every molecule's axes as the two-body list is
// written, and the axes of the anisotropic sites. The section holds one while it runs (about
// 0.4 MB: on the heap). Species are numbers of the species list; a label that names no species
// gives 0.
struct MoleculeAxisDefinitions {
  int lmolax = shared::kFalse;  // a MOLX keyword was read in this section
  int nndma = 0;                // molecule types on the MOLX line (at most 40)
  FTable<int, kMaxMoleculeTypes> linax;  // logical: type t is linear
  // Axis M of type t: word 1 the line (1 or 2) of the type's two lines that defines it, word 2
  // its kind (1 LINE, 2 PLAN).
  FTable<int, 2, 3, kMaxMoleculeTypes> kmolax;
  // Species of the first, second and third label of axis M of type t.
  FTable<int, 3, 3, kMaxMoleculeTypes> imolax;
  // Bond counts given with the second and third label of axis M of type t.
  FTable<int, 2, 3, kMaxMoleculeTypes> jmolax;
  // Per basis atom and axis line b = 1, 2: word 2b−1 the axis letter (1 x, 2 y, 3 z), word 2b
  // the kind (1 LINE, 2 PLAN, 3 BIIN, 4 BIEX).
  FTable<int, 6, kMaxBasis> kaniax;
  // Species of the first, second and third label of axis line b of each atom (b = 1, 2).
  FTable<int, 3, 3, kMaxBasis> ianiax;
  // Per atom and axis line b: word 2b−1 the bond count of the second label, word 2b that of the
  // third.
  FTable<int, 6, kMaxBasis> janiax;
};

}  // namespace kalmort
