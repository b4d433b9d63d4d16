// preprocessor/structure/structure_blocks.hpp — the global blocks of VESTROMAL's run, structure
// input and molecules: the unit table of the dialogue, print levels, the cell and its
// tolerance, the atom tables of the asymmetric unit and the cell with their index tables, the
// record reader's character classes and the driver's work tables.
#pragma once

#include <array>
#include <string>

#include "farray.hpp"
#include "logical.hpp"

namespace vestromal {

inline constexpr int kMaxCellAtoms = 10000;   // atom records of the cell
inline constexpr int kMaxInequivalent = 2500; // atoms of the asymmetric unit, species
inline constexpr int kMaxBondEntries = 2500;  // lines of the bond-length table
inline constexpr int kFirstBondSlots = 7;     // bond slots per cell atom before any atom needs more
inline constexpr int kMaxElements = 114;      // elements one structure holds
inline constexpr int kMaxBondCentreMarks = 10000;

// Unit table (`cact`): where questions, answers, the structure, the listing and the journal
// go. Set once by the start-up from the run-mode character.
struct DialogueUnits {
  int answer_unit = 0;         // word 1: 5 (standard input) or 22 (the command file fort.22)
  int prompt_unit = 0;         // word 2: 6 (standard output) or 23 (the prompt file fort.23)
  int structure_unit = 0;      // word 3: 11, or 5 in the batch modes
  int listing_unit = 21;       // word 4: the listing file fort.21 in every mode
  int journal_unit = 0;        // word 5: 22 in the interactive modes, else not set
  int interactive = shared::kFalse;         // word 6: answers come from a user
  int structure_on_stdin = shared::kFalse;  // word 7: the FDAT structure is standard input
  int default_answers = shared::kFalse;     // word 8: questions with defaults are not asked
};

// Print levels (`prcntl`), fixed at start-up by defalt (these are its values), so every print
// they govern either always happens or never does.
struct PrintControl {
  int word1 = 0;             // word 1: read by nobody
  int group_table = 2;       // word 2: the group multiplication table
  int classes = 2;           // word 3: class and representation print-outs
  int lattice = 2;           // word 4: lattice, frame and basis print-outs
  int word5 = 0;             // word 5: read by nobody
  int functions = 2;         // word 6: symmetry-adapted function print-outs
  int basis_check = 1;       // word 7: basis generation and checking, subgroup bookkeeping
  int subgroup = 1;          // word 8: subgroup bookkeeping
  std::array<int, 8> words9_16{};  // words 9 to 16: read by nobody

  int& word(int k);
};

// Cell and frame (`lattis`). Lengths in the frame are in the lattice unit, the conventional
// cell edge c in Å.
struct CrystalLattice {
  std::array<double, 6> cell{};     // a, b, c (Å), alpha, beta, gamma (degrees), conventional cell
  FTable<double, 3, 3> vectors;     // column j = primitive translation j, orthonormal, lattice units
  FTable<double, 3, 3> reciprocal;  // column k = reciprocal vector k, no 2π
  double volume = 0.0;              // primitive cell volume, lattice units cubed
  double tolerance = 1.0e-6;        // coincidence tolerance of positions, angles and edges
};

// Transformation matrices (`latice`) of the conventional cell.
struct CellFrames {
  FTable<double, 3, 3> to_orthonormal;  // M: x = M f, columns the conventional edges
  FTable<double, 3, 3> to_fractional;   // M⁻¹
};

// Control block (`ctrl`).
struct PreprocessorControl {
  int word1 = 0;
  int adapted_switch = 0;  // word 2: read by the symmetry-adapted function builder
};

// The structure file's root name (`static_common2`): every output file is named after it.
struct StaticCommon2 {
  // The structure file name without its directory, up to its last "." (its length is the root
  // length): the name of the files the run writes, in the directory it runs in.
  std::string root;
  // The directory part of the structure file name as answered, with its last "/" ("" for a
  // name without one): the model files taken by their default names (<root>.cutoff or cutoff,
  // <root>.dma, <root>.mols, <root>.paste, pote.dat) are looked for there.
  std::string model_directory;
};

// The symmetry has been reduced to a subgroup (`csymrd`, logical word).



// One atom of the asymmetric unit or of the cell.
struct Atom {
  int element = 0;                            // element-library index (1..115)
  std::string label = std::string(15, ' ');   // 1-2 symbol, 3-4 type, 5 "_"/"I", 6-10 species
                                              // serial, 11-15 cell serial
  std::array<double, 3> position{};           // orthonormal, lattice units
  std::array<double, 3> fractional{};         // fractional coordinates as read
  std::array<double, 3> foreshortened{};      // position used for foreshortened hydrogens
  int molecule = 0;                           // -1 unassigned, 0 free ion, k molecule k
  std::string input_label = std::string(7, ' ');  // the atom's name in the structure file
  int inversion = shared::kFalse;             // an inversion image
};

using CellAtoms = FTable<Atom, kMaxCellAtoms>;
using InequivalentAtoms = FTable<Atom, kMaxInequivalent>;


// Index table: per species (records 1..2500) word 1 its number of asymmetric-unit atoms,
// words 2 and 3 its first and last sorted position, word 4 a word of the molecule search;
// per sorted asymmetric-unit atom word 1 its own cell index (first member of its orbit), word 2
// the last member, word 3 its basis symmetry type; per cell atom two link words (word 1 the
// atom's number in the unreduced structure, word 2 the same through the previous reduction).
struct AtomPointer {
  FTable<int, 4, kMaxInequivalent> species;
  FTable<int, 4, kMaxCellAtoms> inequivalent;
  FTable<int, 2, kMaxCellAtoms> cell;
};



// Character class of every position of the record buffer (`shelxw`): 1 blank, 2 "+", 3 "=",
// 4 "!", 5 decimal digit, 0 any other character.

// The driver's tables as the steps receive them.
using BondSymbols = FTable<std::string, kMaxBondEntries, 2>;  // 2 characters in a 4-character field
using BondLengths = FTable<double, kMaxBondEntries>;
using BondCentreMarks = FTable<int, kMaxBondCentreMarks>;
using BondCounts = FTable<int, kMaxCellAtoms>;
// The bond lists (cell atom, slot): one column per slot, as many columns as the most-bonded atom
// needs. Seven suit organic molecules; a metal sandwiched between two cyclopentadienyl rings has
// ten bonds, an ion inside a cage or a metal in a close-packed shell twelve or more, so the bond
// search adds columns as an atom needs them (no file holds these lists).
using BondNeighbours = FArray<int, 2>;
using BondSlotLengths = FArray<double, 2>;
using CustomTypes = FArray<std::string, 2>;  // (2, 2500): label and type, 7 characters each

// Work tables of the driver, kept for the whole run and handed from step to step.
struct NeighTables {
  BondSymbols bonds;         // element symbols of each bond-table line
  BondLengths dbond;         // maximum bond length, lattice units
  int nbond = 0;             // lines of the bond-length table
  BondCentreMarks midpnt;    // -1 where a bond-centre site is wanted
  BondCounts nnghb;          // bonds of each cell atom
  BondNeighbours mndx{kMaxCellAtoms, kFirstBondSlots};     // atom index of each bonded neighbour
  BondSlotLengths dndx{kMaxCellAtoms, kFirstBondSlots};    // table bond length per slot, lattice units
  BondSlotLengths rlengt{kMaxCellAtoms, kFirstBondSlots};  // bond length per slot, Å
  CellAtoms atoms_temp;      // the cell handed to the equivalence check
  AtomPointer atom_pointer_temp;  // index table rebuilt during a reduction
  CustomTypes custom;        // per asymmetric-unit atom its label and custom type; allocated
                             // after the structure is read
  std::string filecust;  // custom potential file
  std::string pufile;    // multipole file
  std::string file;      // directive file, <root>.dmain
  char ans = ' ';        // the last single-character answer
  int standardise = shared::kFalse;  // standardise bond lengths to hydrogen
  int williams = shared::kFalse;     // Williams atom types
  int foreshorten = shared::kFalse;  // foreshorten hydrogen bond lengths
  int custom_types = shared::kFalse; // custom atom types
  int format_choice = 0;             // 1 FDAT, 2 SHELX, 3 reduced structure
  int root_length = 0;
  double lattice_unit = 0.0;         // the cell edge c, Å
  int nmol = 0;                      // molecules
  int nunit = 0;                     // molecules and free ions
};

}  // namespace vestromal
