// minimiser/input/mole_section.hpp — the MOLE section: bond cut-offs, the intramolecular pair
// search, the bond network and the two-body list, the Coulomb subtraction, the MOLX and ANIS
// axis definitions, and the molecule geometry built from them.
#pragma once

#include <memory>

#include "crystal/molecule_axes.hpp"
#include "crystal/run_model.hpp"
#include "farray.hpp"
#include "input/intramolecular_pairs.hpp"

namespace kalmort {

struct RunSettings;

inline constexpr int kDefaultBondDepth = 5000;  // NBUR: bonds the network grows over unless told

// What a MOLE section says besides what it writes into the model: NBUR, the NNCU cut-offs read,
// NFXP, and the MOLX and ANIS definitions. Its end sequence reads it.
struct MoleSection {
  int depth = kDefaultBondDepth;  // NBUR
  int cutoffs = 0;                // NNCU cut-offs read
  bool subtract = true;           // Coulomb subtraction (NFXP turns it off)
  std::unique_ptr<MoleculeAxisDefinitions> defs;
};

// Reads the MOLE section from standard input, up to its ENDS line: the search cut-off (CUTM,
// Ångström, from the RD cut-off of SETTINGS unless given) and the bond cut-offs (NNCU,
// Ångström) into MODEL, the rest into the section returned. COANIS receives the section's ANIS
// sites (none without an ANIS block). Every failure prints its message and stops the run.
MoleSection read_mole_section(RunModel& model, const RunSettings& settings, AnisotropyAxes& coanis);

// The end sequence of the MOLE section S: the intramolecular pair search over the supercell
// REACH (the supercell multiples of the search cut-off on the lattice), the bond network, the
// Coulomb subtraction and the two-body list, then the molecule axes, centres and the
// higher-multipole reach, the molecule-pair table and the ANIS site axes. L7 receives the two-body list
// (7, two_body_records records, at least one); T holds the pair search's work tables, which grow
// with the crystal up to T.capacity records. COLUMNS is set to capacity / nbas, the most
// supercell images along one axis that the capacity allows. COANIS receives the axes of the
// section's ANIS sites. Every failure prints its message and stops the run (status 1).
void twobin1(RunModel& model, const RunSettings& settings, const MoleSection& s, const SummationRanges& reach,
             FArray<int, 2>& l7, PairSearchTables& t, int& columns, AnisotropyAxes& coanis);

// Every site's anisotropy frame in COANIS the crystal frame, no site with axes of its own: what
// an ANIS block starts from, and what the sites of a cluster without one take.
void crystal_frame_anisotropy(const RunModel& model, AnisotropyAxes& coanis);

// End-sequence step for the higher-multipole cut-offs of MODEL (`rtable` words 1..3), from the
// largest intramolecular distance D (Ångström): with the taper of SETTINGS on, word 1 grows by
// D/2 and the reach is printed; otherwise word 3 = word 1 + D.
void multipole_reach(RunModel& model, const RunSettings& settings, double largest_distance);

}  // namespace kalmort
