// minimiser/input/input_blocks.hpp — the global blocks of directive input and the crystal
// model: run control, print levels, directive state, timing and allocation status.
#pragma once

#include <array>
#include <string>

#include "farray.hpp"
#include "logical.hpp"
#include "symmetry_tables.hpp"

namespace kalmort {

inline constexpr int kMaxAtoms = 18000;     // atom records of the cell
inline constexpr int kMaxBasis = 5000;      // basis atoms
inline constexpr int kMaxCentres = 80;      // molecules and free ions with a centre of mass

// Print control (`prcntl`): the DUMP level, the 19 print levels of PRIN and the output switch.
struct Prcntl {
  int dump_level = 0;   // word 1: DUMP
  int reg1 = 202;       // word 2: REG1
  int reg2 = 101;       // word 3: REG2
  int reci = 1;         // word 4: RECI
  int symm = 0;         // word 5: SYMM
  int varn = 11;        // word 6: VARN
  int clas = 0;         // word 7: CLAS
  int latt = 0;         // word 8: LATT
  int basi = 0;         // word 9: BASI
  int stru = 1;         // word 10: STRU
  int matr = 0;         // word 11: MATR
  int engy = 0;         // word 12: ENGY
  int mini = 0;         // word 13: MINI
  int bond = 0;         // word 14: BOND
  int pote = 1;         // word 15: POTE
  int tors = 0;         // word 16: TORS
  int phon = 0;         // word 17: PHON
  int mole = 1;         // word 18: MOLE
  int eprs = 0;         // word 19: EPRS
  int geom = 1;         // word 20: GEOM
  int word21 = 0;       // word 21: unused
  int output_on = shared::kFalse;  // word 22: logical output switch, set on at start-up

  // Print level of PRIN option k (1..19), which is word k + 1.
  int& option(int k);
};
inline Prcntl prcntl;

// True while the report's output switch is on (every optional report line asks this).
inline bool output_on() { return shared::ltrue(prcntl.output_on); }

// Directive state (`cancel`): the global input-error flag and the directive-given flags.
struct Cancel {
  int input_error = shared::kFalse;   // word 1: global input-error flag
  int latt_given = shared::kFalse;    // word 3
  int basi_given = shared::kFalse;    // word 5
  int pote_given = shared::kFalse;    // word 7
  int thbo_given = shared::kFalse;    // word 8: since the last calculation
  int cuto_given = shared::kFalse;    // word 10
  int ther_given = shared::kTrue;     // word 13
  int mole_given = shared::kFalse;    // word 15
  int tors_given = shared::kFalse;    // word 16: since the last calculation
  int symm_or_fdat = shared::kFalse;  // word 18: SYMM or FDAT given
};
inline Cancel cancel;

// Timing block (`rmtime`), CPU seconds.
struct Rmtime {
  double latest = 0.0;            // word 1: latest clock reading of a timed section
  double setup = 0.0;             // word 2: set-up time
  double reciprocal = 0.0;        // word 3: reciprocal-space part of the Ewald sum
  double real_space = 0.0;        // word 4: real-space part of the Ewald sum
  double short_range = 0.0;       // word 5: short-range potentials
  double multipole_energy = 0.0;  // word 6: higher-multipole energy
  double multipole_first = 0.0;   // word 7: higher-multipole first-derivative chain rule
  double multipole_second = 0.0;  // word 8: higher-multipole second-derivative chain rule
  double other = 0.0;             // word 9: all other program sections
  double total = 0.0;             // word 10: total run time
  double unused = 0.0;            // word 11
  double interval_start = 0.0;    // word 12: clock at the start of the current timed interval
  double run_start = 0.0;         // word 13: clock when the directive loop started
  double table_time = 0.0;        // word 14: clock when the timing table was made

  double& word(int k);
};
inline Rmtime rmtime;

// The crystal lattice (`lattis`), shared by every stage of a run.
struct Lattis {
  std::array<double, 6> cell{};   // a, b, c (Å) and alpha, beta, gamma (degrees) of the final cell
  FTable<double, 3, 3> vectors;   // column i = lattice vector i, Cartesian, lattice units
  FTable<double, 3, 3> reciprocal;  // column i = reciprocal vector i, without the 2π
  double volume = 0.0;            // |a·(b×c)|, cubic lattice units
  std::array<double, 3> origin{}; // basis origin (CENT line), lattice units
  double unit = 0.0;              // the lattice unit, Å (first value of CUTO)
  double accuracy = 1.0e-6;       // coordinate tolerance (ACCU)
};
inline Lattis lattis;

// Higher-multipole cut-off and taper window (`rtable` words 1..3; the translation tables of
// the molecule-pair table follow them), the centre of every molecule and the cell offset that
// keeps each atom in the same copy of its molecule as the molecule's reference atom.
struct Rtable {
  double multipole_cutoff = 0.0;  // word 1: RDMA, lattice units
  double taper_start = 0.0;       // word 2: start of the multipole taper window
  double taper_end = 0.0;         // word 3: end of the window
  FTable<double, 3, kMaxCentres> centre;  // centre of mass of molecule m, Cartesian, lattice units
  FTable<int, 3, kMaxBasis> cell_offset;  // lattice translation (cells) of atom a: the whole
                                          // molecule has the atom at position − Σ offset_k a_k
  int rebuild = shared::kFalse;           // the molecule lists are to be rebuilt
};
inline Rtable rtable;

// Molecule data (`molcul`): the sites of every molecule by position in the molecule list of
// `imlcul`, the molecule masses and Z.
struct Molcul {
  FTable<double, 3, kMaxBasis> local_position;     // site in the molecule's local axes
  FTable<double, 3, kMaxBasis> relative_position;  // site minus centre of mass, crystal frame
  FTable<double, 2000> mass;                       // mass of molecule m, amu
  int z = 0;  // number of formula units per cell (ZVAL)
};
inline Molcul molcul;

// Molecule lists (`imlcul`): the atoms of molecule n are list(start(n) + 1 .. start(n + 1)),
// in atom order, the first being its reference atom.
struct Imlcul {
  FTable<int, kMaxBasis + 1> start;  // atoms listed before molecule n; start(idma(2) + 1) = total
  FTable<int, kMaxBasis> list;       // atom numbers grouped by molecule
  FTable<int, kMaxBasis> positions;  // list position of the k-th atom that is not held fixed
};
inline Imlcul imlcul;


// Free-ion and multipole-level flags (`ldma`).
struct Ldma {
  FTable<int, 5000> free_ion;        // words 1-5000: atom n (species order) is a free ion
  FTable<int, 5000> auto_numbered;   // words 5001-10000: atom n's molecule number was automatic
  int high_level = shared::kFalse;   // word 10001: some atom has a multipole level of 2 or more
  int scal_given = shared::kFalse;   // word 10002: SCAL given
};
inline Ldma ldma;

// Multipole species: names (`ionsch`), charges, masses and their count (`ions`).
inline constexpr int kMaxSpecies = 1000;
struct Ions {
  FTable<double, kMaxSpecies> charge;  // Q00 of each species (after scaling)
  FTable<double, kMaxSpecies> mass;    // written by the SPEC reader
  int species_count = 0;               // the integer after the charges and masses
};
inline Ions ions;
struct Ionsch {
  std::array<std::string, kMaxSpecies> name;  // first 10 label characters of each species
};
inline Ionsch ionsch;

// Basis atoms. A record per atom of the cell; the BASI section fills 1..nbas (at most 5000).
struct AtomRecord {
  std::string label = std::string(15, ' ');  // site label; 1-10 the species, 1-4 the potential type
  std::array<double, 3> position{};          // Cartesian, lattice units, relative to the origin
  int molecule = 0;                          // molecule number
};
namespace system {
inline std::array<AtomRecord, kMaxAtoms> atom_store;
// Record i (1-based) of the atom table.
inline AtomRecord& atoms(int i) {
#ifdef FARRAY_BOUNDS_CHECK
  if (i < 1 || i > kMaxAtoms) farray_detail::bounds_failure(1, i, 1, kMaxAtoms);
#endif
  return atom_store[static_cast<std::size_t>(i - 1)];
}
}  // namespace system

// Species ranges in the sorted atom table (`atom_indices::new_equiv_atom_pointer`): species s
// owns atoms (1, s) to (2, s).
namespace atom_indices {
inline FTable<int, 2, kMaxBasis> new_equiv_atom_pointer;
}  // namespace atom_indices

// The asymmetric unit of a symmetry-adapted run, read from the interface file
// (`atom_indices::atom_pointer`): per species of the inequivalent atoms (entries 3s-2 .. 3s)
// the number of its inequivalent atoms and the first and last of them; per inequivalent atom i
// (entries 13500 + 4i - 3 ..) its basis position, the last member of its orbit and its basis
// symmetry type (the fourth entry is not used). Elements present (`elem_pointer`): per element
// e the number of its species (e, 1) and its first (e, 2) and last (e, 3) species.
namespace atom_indices {
struct AtomPointer {
  FTable<int, 3, 4500> species;
  FTable<int, 4, kMaxBasis> inequivalent;
};
inline AtomPointer atom_pointer;
inline FTable<int, 114, 3> elem_pointer;
}  // namespace atom_indices
namespace atom_indices_types {
inline int nspen = 0;               // species of the inequivalent atoms
inline int nielem = 0;              // elements present
inline FTable<int, 114> elem_cell;  // element-library index of element e (1 is hydrogen)
}  // namespace atom_indices_types

// Counts of the basis (`basis`).
struct Basis {
  int species_count = 0;  // word 1: number of species
  int atom_count = 0;     // word 2: number of basis atoms (running count while BASI is read)
};
inline Basis basis;

// Fractional coordinates (`bascry`): position = ICELL + FRAC along each lattice axis.
struct Bascry {
  FTable<double, kMaxBasis, 3> frac;  // (atom, axis), in [0, 1)
  FTable<int, kMaxBasis, 3> icell;    // (atom, axis)
};
inline Bascry bascry;

// Molecule and free-ion counts (`idma`).
struct Idma {
  int free_ions = 0;  // word 1
  int molecules = 0;  // word 2: highest molecule number in use, free ions included
};
inline Idma idma;

// Per-molecule data (`dmamol`): the axis matrices and the fields the basis reader writes.
inline constexpr int kMaxMolecules = 200;
struct Dmamol {
  FTable<double, 3, 3, kMaxMolecules> rotation;  // axis matrix of molecule m: column k = local
                                                 // axis k in the crystal frame (right-handed)
  FTable<int, kMaxMolecules> axis_type;  // 0 = no axes yet
  int highest_explicit = 0;              // highest molecule number given in the section
  int has_multipoles = shared::kFalse;   // some atom has a multipole level of 1 or more
};
inline Dmamol dmamol;

// Twice the highest multipole level of any basis atom (orders of the Ewald function tables).
inline int polinf = 0;

// Atom lines read by all BASI sections of the run (`rellnk`).
struct Rellnk {
  int atom_lines = 0;
};
inline Rellnk rellnk;

// Distributed multipoles per species (`dmas`): 25 components Q00; Q10 Q11c Q11s; Q20 ...
// Q22s; Q30 ... Q33s; Q40 ... Q44s, referred to the molecule's local axes.
struct Dmas {
  FTable<double, 25, kMaxBasis> components;  // (component, species)
  FTable<int, kMaxBasis> level;              // highest rank of each species
  double scale_factor = 1.0;                 // SCAL: applied to every multipole read afterwards
  double intramolecular_charge = 0.0;        // first intramolecular class total of intra2: the
                                             // charge–charge energy inside the molecules
};
inline Dmas dmas;

// Symmetry and interface-file switches (`clsymm`).
struct Clsymm {
  int symm_run = shared::kFalse;      // word 1: SYMM given (symmetry-adapted run)
  int word2 = shared::kFalse;         // word 2
  int fdat_read = shared::kFalse;     // word 3: SYMM or FDAT data read
  int word4 = shared::kFalse;         // word 4
  int word5 = 0;                      // word 5
};
inline Clsymm clsymm;

// FDAT records of the reference structure: text (`chicsd`) and integers (`cicsd`), and the
// title record lengths (`txtrec`).
inline constexpr int kTitleStart = 18;       // first character of the text area
inline constexpr int kTitleCapacity = 1600;  // 20 records of 80 characters
struct Fdat {
  // Character k of the store is chicsd[k - 1]: 1 marker, 2-9 reference code, 10-17 space
  // group, 18-1617 text area, 1618-1657 element symbols, from 1658 atom labels (1000 × 5).
  std::string chicsd = std::string(1657 + 5000, ' ');
  FTable<int, 5000> cicsd;                   // header, cell, operator, atom and list integers
  FTable<int, 21> txtrec;                    // 1-20 text record lengths, 21 record count
  int text_from_file = shared::kFalse;       // the text and its four lengths are an interface
                                             //   file's, not a TITL title
};
inline Fdat fdat;

// Centring matrix (`latcen`): column j = primitive vector j in fractions of the centred
// (conventional) cell vectors. Read from the interface file in a symmetry-adapted run; built by
// the end-of-run report from the centring letter otherwise.
struct Latcen {
  FTable<double, 3, 3> matrix;
};
inline Latcen latcen;

// Total mass of the primitive cell contents (`ccelma`), amu: the sum of the molecule masses that
// the MOLE section forms; 0 when no MOLE section was read.
struct Ccelma {
  double cell_mass = 0.0;
};
inline Ccelma ccelma;

// First and last two-body record of each species-pair slot (`twbod`); 0 and 0 when the pair
// has no records. Slot of species a <= b: row by row (1,1), (1,2), ..., (1,n), (2,2), ...
inline constexpr long kSpeciesPairSlots = 500500;
struct Twbod {
  FTable<int, kSpeciesPairSlots> first;
  FTable<int, kSpeciesPairSlots> last;
};
inline Twbod twbod;

// Model switches the directive loop sets.
inline int cluste = shared::kFalse;  // CLUS: cluster calculation, no Ewald sums
inline int nion = shared::kFalse;    // NOIO: non-ionic model

}  // namespace kalmort

// Polarisabilities and induction (`polarizabilities` module).
namespace polarizabilities {
inline int induce = shared::kFalse;      // POLZ given: induction on
inline int ldamp = shared::kFalse;       // DIND given: induction damping requested
inline int lindguess = shared::kFalse;   // start guess of induced moments
inline FTable<double, 5000> mol_fdamp;   // induction damping parameter per molecule
inline FTable<double, 8, 8, 5000> pols;  // polarisability matrix of each entry (lattice units)
inline FTable<int, 5000> iarank;         // model level: 0 none, 1 dipole, 2 with higher terms
inline FTable<double, 25, 5000> qind;    // induced multipoles of each species
inline double eeind = 0.0;               // induction energy of the last iteration
}  // namespace polarizabilities

// Dispersion damping (`dispersion_damping` module).
namespace dispersion_damping {
inline FTable<double, 5000> mol_damping;  // damping parameter per molecule, 1/lattice units
}  // namespace dispersion_damping

// Bonded-list sizes and basis counts (`system_parameters` module).
namespace system_parameters {
inline int ntwar = 0;  // records of the two-body list
inline int nbar = 0;   // records of the three-body list
inline int ntar = 0;   // records of the torsion list
inline int nbas = 0;   // number of basis atoms
inline int nsup1 = 1;  // real-space supercell multiple along lattice vector a (ncut)
inline int nsup2 = 1;  // along b
inline int nsup3 = 1;  // along c
inline int nr1 = 1;    // reciprocal index range |h| < nr1 along reciprocal vector 1 (ncut)
inline int nr2 = 1;    // |k| < nr2 along reciprocal vector 2
inline int nr3 = 1;    // |l| < nr3 along reciprocal vector 3
inline int nspe = 0;   // number of species
inline FTable<int, kalmort::kMaxAtoms> lnkbas;  // input position of the atom that becomes atom i
}  // namespace system_parameters

// Run-wide switches and status words of the program entry.
namespace control_parameters {
inline int logwr = shared::kFalse;                 // allocation reports on
inline std::array<int, 8> time_values{};           // run date and time (year .. millisecond)
inline FTable<int, 50> ialloc;                     // allocation status words (0 = success)
inline int logext = shared::kFalse;                // EXTN given
inline double exth = 0.0;                          // EXTN: extension of bonds to hydrogen, Å
}  // namespace control_parameters
