// preprocessor/structure/vestromal_run.hpp — everything one VESTROMAL run writes: the unit table,
// the cell and its frame, the atom tables and their indices, the molecules and their frames,
// the symmetry analysis and the stores of the side files. The program's start-up makes one
// value and hands it down by reference, so two runs in one process never share a table. The
// table of stages the driver calls is added on top of it (`VestromalProgram`).
#pragma once

#include <array>
#include <string>

#include "farray.hpp"
#include "logical.hpp"
#include "structure/answer_log.hpp"
#include "structure/axis_blocks.hpp"
#include "structure/centre_blocks.hpp"
#include "structure/centring.hpp"
#include "structure/fdat_store.hpp"
#include "structure/structure_blocks.hpp"
#include "structure/basis_function_block.hpp"
#include "structure/multipole_store.hpp"
#include "structure/occupancy.hpp"
#include "structure/potential_store.hpp"
#include "structure/projection_block.hpp"
#include "structure/symmetry_blocks.hpp"

namespace vestromal {

// The clock at start-up (`control_parameters`), printed in the file headers.
struct ControlParameters {
  std::string date;                   // yyyymmdd
  std::string time;                   // hhmmss.sss
  std::string zone;                   // +hhmm
  std::array<int, 8> time_values{};   // year, month, day, UTC offset (min), hour, minute,
                                      // second, millisecond
};

// Induction damping of the molecular definition file (`polarizabilities`).
struct Polarizabilities {
  int isdind = shared::kFalse;                // the definition file asks for induction damping
  FTable<double, kMaxAxisTypes> mol_damping;  // DDMP per molecule type
  FTable<double, kMaxAxisTypes> mol_fdamp;    // DIND per molecule type
  int isddmp = shared::kFalse;                // some DDMP line was read
  FTable<double, kMaxAxisMolecules> mol_equiv_damping;  // per molecule
  FTable<double, kMaxAxisMolecules> mol_equiv_fdamp;
};

// The atom tables (`system`) of the asymmetric unit, the cell and the centres of mass. A centre
// record is an atom record whose element word holds the unit number, with the label "COFM",
// the centre of mass as position and the centre computed from the foreshortened positions as
// foreshortened position.
struct SystemTables {
  InequivalentAtoms inequiv_atoms_input;      // the asymmetric unit as read
  InequivalentAtoms inequiv_atoms_currinput;  // its working copy
  InequivalentAtoms inequiv_atoms_sorted;     // sorted by element and species
  CellAtoms atoms;           // the cell
  CellAtoms atoms_original;  // the cell as first typed
  CellAtoms atoms_old;       // the cell before the latest reduction
  int n_inequiv = 0;           // atoms of the asymmetric unit
  int n_inequiv_original = 0;  // ... as first read
  int natoms = 0;              // atoms of the cell
  int nsymmet = 0;             // Z of the conventional cell, as the structure file gives it
  // A Z the structure file writes as no whole number ("ZERR 4.5"), named with its instruction,
  // line and file: the reader leaves Z unknown, and the count replaces it with a warning.
  std::string z_not_whole;
  int ncentering = 0;          // lattice points per conventional cell
  CentreRecords centres_of_mass;       // per unit, where the whole molecule puts it
  CentreRecords centres_of_mass_crys;  // every centre of the cell, grouped by equivalent set
  FTable<Atom, kMaxInequivalentUnits> inequiv_cofm;  // one representative per set
};

// Index tables (`atom_indices`) of the atoms and of the centres.
struct AtomIndices {
  AtomPointer atom_pointer;
  AtomPointer atom_pointer_original;
  AtomPointer atom_pointer_old;
  FTable<int, kMaxElements, 3> elem_pointer;  // per element: count, first and last position
  // Species records of the centres: record 1 words 1-3 count, first and last inequivalent
  // centre; word 4 of record u is the unit number u (one record per unit).
  FTable<int, 4, kMaxUnits> in_cofm_ptr;
  // Per inequivalent centre: first and last member in centres_of_mass_crys, its symmetry type,
  // the unit number of its first member.
  FTable<int, 4, kMaxUnits> e_cofm_ptr;
  // Link words of the centres (both the unit number).
  FTable<int, 2, kMaxUnits> f_cofm_ptr;
};

// Counts of elements, species and centres (`atom_indices_types`).
struct AtomIndicesTypes {
  int nielem = 0;                       // elements present
  FTable<int, kMaxElements> elem_cell;  // element-library index of each element present
  int nspe = 0;                         // species
  int ncofm = 0;    // centres in centres_of_mass_crys
  int nspcofm = 0;  // species of centres (always 1)
};

// Local frames (`molx`): column j of edm(·,·,m) is local axis j of molecule m in the
// orthonormal crystal frame.
struct Molx {
  FTable<double, 3, 3, kMaxAxisMolecules> edm;
  FTable<double, 3, 3, kMaxAxisMolecules> edmfore;  // from foreshortened positions
  FTable<Label10, 6, kMaxAxisMolecules> jspeca;     // labels used by each distinct entry
  FTable<int, 3, kMaxAxisMolecules> jnb;
  FTable<int, 3, kMaxAxisMolecules> jaxis;
  FTable<int, kMaxAxisMolecules> jlinear;           // logical: the entry is a linear molecule
  int njspeca = 0;                                  // distinct entries
  FTable<double, 3, kMaxCellAtoms> slj;             // local positions, lattice units
};

// The sets of centres (`centre_of_mass`).
struct CentreOfMass {
  int n_inequiv_cofm = 0;  // symmetry-equivalent sets of centres
};

// One run of the preprocessor. Large (the atom tables hold tens of thousands of records): make
// it on the heap.
struct VestromalRun {
  // Dialogue, print levels and files.
  DialogueUnits cact;
  PrintControl prcntl;
  PreprocessorControl ctrl;
  StaticCommon2 static_common2;
  ControlParameters control_parameters;
  FTable<int, 1600> shelxw;  // character classes of the record buffer (`shelxw`)
  AnswerLog answers;         // the answer read last and the answers refused

  // The structure: cell, frame, centring, atoms and their indices, molecules.
  CrystalLattice lattis;
  CellFrames latice;
  CentringTable clatt;
  CentringMatrix latcen;
  FdatStore fdat_store;
  ShelxOccupations occupations;  // the site occupation factors of a SHELX file
  SystemTables system;
  AtomIndices atom_indices;
  AtomIndicesTypes atom_indices_types;
  NeighTables neigh_tables;
  CentreOfMass centre_of_mass;
  AxisDefinitions axis_definitions;
  Molx molx;
  Polarizabilities polarizabilities;
  AnisotropicSites anisotropic_sites;

  // The symmetry analysis.
  int csymrd = shared::kFalse;  // the symmetry has been reduced to a subgroup (`csymrd`)
  SymmetryOperators symmf;
  GroupTables symmi;
  SymmetryFunctionStores crrep;
  SymmetryTypeFunctions basrep;
  PointGroupFunctions basxq;
  ProjectionSizes bassym;

  // The stores of the potential, multipole and polarisability files.
  PotentialFileValues cpot;
  PotentialFileLabels cpotch;
  AnisotropyCoefficients potani;
  AnisotropyFunctions engani;
  MultipoleFileLabels punch;
  MultipoleFileValues punc;

};

}  // namespace vestromal
