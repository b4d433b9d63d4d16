// minimiser/potentials/potential_blocks.hpp — the potential store: short-range two-body
// potentials of every species pair, anisotropic repulsion, harmonic core-shell terms, three-
// and four-body constants, and the state of the POTE reader.
#pragma once

#include <array>
#include <string>

#include "crystal/capacities.hpp"
#include "farray.hpp"
#include "logical.hpp"

namespace kalmort {

inline constexpr int kMaxPotentials = 1000;  // potential numbers
inline constexpr int kMaxRanges = 10;        // range slots per potential number
inline constexpr int kMaxHarmonic = 20;      // harmonic core-shell entries
inline constexpr int kMaxBondedConstants = 50;  // three- and four-body constant indices

// Two-body potentials (`ptial`). Potential number p is a column, range slot s a row. The meaning
// of P1..P8 depends on the slot's type code (BUCK: A, 1/rho, C, ...).
struct PairPotentials {
  FTable<double, kMaxRanges, kMaxPotentials> p1, p2, p3, p4, p5, p6, p7, p8;
  FTable<double, kMaxRanges, kMaxPotentials> range;  // upper limit of slot s (head of a chain)
  FTable<double, 3, kMaxHarmonic> hk;                // K1, K2, K3 of harmonic entry h
  std::array<double, 7> hser{};                      // 1/2, 1/24, 1/720, 1/6, 1/120, 1/3, 1/30
  FTable<int, kMaxPotentials> nrange;                // range slots of the chain headed by p
  FTable<int, kMaxRanges, kMaxPotentials> itype;     // term code of slot s of number p
  int npot = 0;                                      // potential numbers in use
  int pote_count = 0;  // numbers the last POTE section made; the MOLE section appends after them
  int nharm = 0;                                     // harmonic entries in use
  FTable<int, kMaxPotentials> next;                  // chain link; -h attaches harmonic entry h

  // P1..P8 by number (k = 1..8).
  FTable<double, kMaxRanges, kMaxPotentials>& param(int k);
};
inline PairPotentials ptial;

// Species-pair table (`ident`): head of the pair's chain, +1000 when given with the labels in
// the other order (always for a like pair); 0 none. Readers take the value modulo 1000.
struct SpeciesPairPotentials {
  FTable<int, kMaxPotentials, kMaxPotentials> ident;
};
inline SpeciesPairPotentials ident;

// Bond labels in order of first use (`potlit`); their count is `bond_label_count`.
struct BondLabels {
  std::array<std::string, kMaxPotentials> label;  // 4 characters each
  int bond_label_count = 0;                       // last word of `twbod`
};
inline BondLabels potlit;

// Anisotropic repulsion (`potani`): coefficient of S-function k held by potential number p.
struct AnisotropyCoefficients {
  FTable<double, 5, kMaxPotentials> aniso;
  FTable<int, 5, kMaxPotentials> ianiso;  // logical: S-function k given for p
};
inline AnisotropyCoefficients potani;

// True when a potential of the store holds an anisotropic repulsion (an ANIS member).
bool holds_anisotropic_repulsion();

// Accepted S-functions of the anisotropic repulsion (`engani` ISFTAB): column k holds
// (K1, K2, L1, L2, J).
struct AnisotropyFunctions {
  FTable<int, 5, 5> isftab;
};
inline AnisotropyFunctions engani;

// Ellipsoid constants of the harmonic entries (`elpot`).
struct EllipsoidConstants {
  FTable<double, 2, kMaxPotentials> kel;   // KEL1, KEL2, internal units
  FTable<double, 2, kMaxPotentials> ranh;  // RANH1, RANH2, dimensionless
};
inline EllipsoidConstants elpot;

// Three-body constants (`thbod`, `thbtyp`, `thbrho`).
struct BondAngleConstants {
  FTable<double, kMaxBondedConstants> k3;
  FTable<double, kMaxBondedConstants> theta0;  // radians
  FTable<int, kMaxBasis> ifirst;                // filled by the THBO section, per basis atom
  FTable<int, kMaxBasis> ilast;
  int nthbk = 0;                                // three-body constants read
};
inline BondAngleConstants thbod;
// Form of index n: 1 BOHA, 2 TRID, 3 MOLD, 4 QART, 5 SIXT, 6 BOHZ, 7 KUMA, 0 not in use.
inline FTable<int, kMaxBondedConstants> thbtyp;
// MOLD: 1/RHO1, 1/RHO2 (inverse lattice units); KUMA: RM (lattice units), GR (inverse).
inline FTable<double, 2, kMaxBondedConstants> thbrho;

// Four-body constants (`torbod`, `tortyp`).
struct TorsionConstants {
  FTable<double, kMaxBondedConstants> k4;
  FTable<double, kMaxBondedConstants> s;
  FTable<int, kMaxBondedConstants> n;
  FTable<int, kMaxBondedConstants> ifirst;  // filled by the TORS section
  FTable<int, kMaxBondedConstants> ilast;
  int ntork = 0;                             // torsion constants read
};
inline TorsionConstants torbod;
// Form of index n: 1 TOHA, 0 not in use.
inline FTable<int, kMaxBondedConstants> tortyp;

// State of the POTE reader (`potin`, `pinlit`): the section holds one while it is read and hands
// it to every routine that reads, stores or prints its lines.
struct PoteReaderState {
  std::array<double, 11> pval{};  // PVAL(1..11) at index 0..10: values of the current line
  int ntypes = 0;   // type lines read for the current potential (chain depth in the walk)
  int ipfrst = 1;   // head of the current potential
  int ihnext = 1;   // harmonic entry the next HARM links
  int ipcur = 0;    // potential number receiving the current values
  int nlines = 0;   // parameter lines read for the current type line
  int ityp = 0;     // current type code
  int ircur = 0;    // range cursor: slot of the last values
  std::array<int, 2> iexp{};  // integer exponents of the type line
  int nrcur = 0;    // ranges defined for the current potential
  int ibond = 0;    // bond label index of the current type line
  int ibfrst = 0;   // first bond label index the current potential introduced
  int ikey = 0;     // position of the current keyword in the keyword table
  std::array<int, 2> ispec{};  // species of the two labels of the line
  int lsplo = shared::kFalse;   // two SPLP options given
  int lbond = shared::kFalse;   // BOND given on the current type line
  int lbondp = shared::kFalse;  // BOND given anywhere in the current potential
  int lperr = shared::kFalse;   // POTE error flag
  std::array<std::string, 2> pinlit{"    ", "    "};  // the two labels of the current line
  int unit = 5;     // unit the section is read from: 13 under PT13, else the directive file
};

inline constexpr int potwrt = 14;  // position of POTE among the print options

// Species of every basis atom (`bascas`), set at the end of each POTE section: species index k
// of the atom's label, or -k for an atom held fixed (label character 5 is F).
struct AtomSpecies {
  FTable<int, kMaxBasis> species;
};
inline AtomSpecies bascas;

// Free and fixed basis atoms (`fixbas`).
struct FreeAtoms {
  int free_coordinates = 0;  // word 1: 3 x the number of free atoms
  int fixed_atoms = 0;       // word 2
  int free_atoms = 0;        // word 3
  int word4 = 0;             // words 4 and 5 belong to other parts of the program
  int word5 = 0;
  FTable<int, kMaxBasis> free_position;  // word a + 5: atom a's ordinal among the free atoms, 0 fixed
};
inline FreeAtoms fixbas;

// Charge and signed species of every basis species (`beqlst`).
struct SpeciesCharges {
  FTable<double, kMaxSpecies> qspec;  // QSPEC: charge of basis species s
  FTable<int, kMaxSpecies> ispcas;    // ISPCAS: signed species index of its last atom
};
inline SpeciesCharges beqlst;

}  // namespace kalmort
