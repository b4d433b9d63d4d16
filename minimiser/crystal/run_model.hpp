// minimiser/crystal/run_model.hpp — the model of one run: what the directive file and the
// interface files say the crystal is made of and how its parts interact (species, potentials,
// multipoles, polarisabilities, molecule definitions, the basis and its lattice as read). The
// readers build it, the set-up at STAR completes it, and every evaluation reads it unchanged
// through its request. The run owns one (program/run_context.hpp), so a second run in one process
// starts from an empty model by construction.
#pragma once

#include "crystal/basis_blocks.hpp"
#include "crystal/bond_tables.hpp"
#include "crystal/potential_tables.hpp"
#include "crystal/capacities.hpp"
#include "crystal/lattice_block.hpp"
#include "farray.hpp"
#include "logical.hpp"
#include "crystal/molecule_axes.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "crystal/species_blocks.hpp"

namespace kalmort {

struct RunModel {
  // Potentials: pair, anisotropic, ellipsoid and bonded constants.
  BondLabels bond_labels;                  // `potlit`
  EllipsoidConstants ellipsoid_constants;  // `elpot`
  AnisotropyFunctions anisotropy_functions;  // `engani` ISFTAB
  // The lattice and basis of the run: the structure as read and as the relaxation accepts it.
  FTable<int, kMaxAtoms> input_order;  // (`lnkbas`) input position of the atom that becomes atom i
  int basis_species_count = 0;         // (`system_parameters::nspe`, `basis` word 1) species of the sorted basis
  // (`atom_indices::new_equiv_atom_pointer`) species s owns atoms (1, s) to (2, s) of the
  // sorted basis
  FTable<int, 2, kMaxBasis> species_atoms;
  // Species, multipoles and polarisabilities.
  SpeciesTypes species_types;               // `species_types`: the SPEC lines' types and masses
  MultipoleUnits multipole_units;           // `multipole_units`: the multipoles in atomic units
  MultipoleUnitNames multipole_unit_names;  // `multipole_unit_names`: species of each column
  MolecularDipoles molecular_dipoles;       // `molecular_dipoles`: set up at STAR by intra2
  DispersionDamping dispersion_damping;     // `dispersion_damping::mol_damping`: DDMP per molecule
  Polarisabilities polarisabilities;        // `polarizabilities`: POLZ and DIND
  // Bonded sections read (RESE clears them).
  int mole_read = shared::kFalse;        // `twrun`: the MOLE section's two-body list was read
  int three_body_read = shared::kFalse;  // `thbr`: THBO read, bond-angle terms on
  int torsion_read = shared::kFalse;     // `torr`: TORS read, torsion terms on
  // Lattice and basis: the species and the free or fixed role of every basis atom.
  AtomSpecies atom_species;  // `bascas`: set at the end of each POTE section
  FreeAtoms free_atoms;      // `fixbas`: free-atom ordinals and counts
  // `bascry`: the cell coordinates of the basis atoms, as the BASI section and the accepted
  // relaxation steps leave them
  FractionalCoordinates fractional_sites;
  int atoms_read = 0;  // (`basis` word 2) basis atoms the BASI section read (its running count)
  // Bonded lists: the MOLE section's bond cut-offs and species-pair records, the three- and
  // four-body constants, the sizes of the lists; and the charge of every basis species.
  BondCutoffs bond_cutoffs;                 // `twcut`
  PairRecordRanges pair_record_ranges;      // `twbod`
  BondAngleConstants bond_angle_constants;  // `thbod`, with `thbtyp` and `thbrho`
  TorsionConstants torsion_constants;       // `torbod`, with `tortyp`
  SpeciesCharges species_charges;           // `beqlst`
  int two_body_records = 0;    // (`system_parameters::ntwar`) records of the two-body list
  int three_body_records = 0;  // (`system_parameters::nbar`) records of the three-body list
  int torsion_records = 0;     // (`system_parameters::ntar`) records of the torsion list
  // Multipoles and molecules: what the BASI, POTE and MOLE sections and the molecule set-up build.
  CellMass cell_contents;              // `ccelma`: mass of the primitive cell contents
  MoleculeAxisRecords molecule_axes;   // `rellnk`: the atoms that define every molecule's axes
  MoleculeLists molecule_lists;        // `imlcul`: the atoms of every molecule, in list order
  SpeciesNames species_names;          // `ionsch`: the name of every multipole species
  AtomFlags atom_flags;                // `ldma`: free ions, multipole levels above 1, SCAL given
  SpeciesMultipoles species_multipoles;  // `dmas`: the multipoles of every species, local axes
  MoleculeData molecule_data;          // `molcul`: the molecules' sites and masses, and Z
  // Potential constants: the species-pair heads of the potential chains and the anisotropic
  // repulsion's coefficients (the POTE and MOLE sections build them).
  SpeciesPairPotentials species_pair_potentials;   // `ident`: head of each species pair's chain
  AnisotropyCoefficients anisotropy_coefficients;  // `potani`: S-function coefficients per number
  PairPotentials pair_potentials;                  // `ptial`: the two-body potentials by number
  // The lattice: CUTO's lattice unit, the LATT vectors, BASI's CENT origin, ACCU's accuracy, and
  // the cell the relaxation accepts.
  CrystalLattice lattice;  // `lattis`
  // Species: the charge, mass and count of the multipole species (BASI, POTE and SPEC build them).
  SpeciesData species_data;  // `ions`
  // Molecules: the counts, every molecule's frame and inertia, and the molecule-pair table of the
  // higher-multipole sum with the centres and the multipole cut-off (BASI, the MOLE section and
  // the set-up at STAR build them; the accepted relaxation steps move the frames and centres).
  MoleculePairTranslations molecule_pairs;  // `rtable`: cut-off, taper window, centres, pair table
  // Basis atoms: the count and the record (label, position, molecule) of every atom of the cell,
  // as the BASI section reads them and the accepted relaxation steps move them.
  int basis_atoms = 0;                  // (`system_parameters::nbas`) number of basis atoms
  AtomRecords<kMaxAtoms> atom_records;  // (`system::atom_store`, `system::atoms(i)`) atom i's record
  // Molecules: how many the basis numbers and how many of them are free ions (BASI counts them),
  // and every molecule's axis matrix, quaternion and inertia (the set-up at STAR builds them; the
  // accepted relaxation steps turn the axes).
  MoleculeCounts molecule_counts;  // `idma`
  MoleculeFrames molecule_frames;  // `dmamol`
};

}  // namespace kalmort
