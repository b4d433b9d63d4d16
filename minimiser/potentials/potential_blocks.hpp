// minimiser/potentials/potential_blocks.hpp — the potential store: short-range two-body
// potentials of every species pair, anisotropic repulsion, harmonic core-shell terms, and the
// state of the POTE reader.
#pragma once

#include <array>
#include <string>

#include "crystal/bond_tables.hpp"
#include "crystal/capacities.hpp"
#include "crystal/potential_tables.hpp"
#include "crystal/run_model.hpp"
#include "farray.hpp"
#include "logical.hpp"

namespace kalmort {

struct RunSettings;  // the run's settings (run_settings/stage_settings.hpp)

// The types of the potential store live in crystal/ (the run's model holds them).


// True when a potential of MODEL holds an anisotropic repulsion (an ANIS member).
bool holds_anisotropic_repulsion(const RunModel& model);

// True when the POTE section of MODEL gave pair potentials and none of them has a repulsion:
// every term is a Buckingham form (BUCK or DBUC) with A = 0, or NONE. VESTROMAL writes A = 0
// and C = 0 for every pair that its potential file does not hold; with nothing to keep the
// sites apart, the charges (or the dispersion) pull a relaxed crystal together without bound.
bool pair_potentials_without_repulsion(const RunModel& model);

// State of the POTE reader (`potin`, `pinlit`): the section holds one while it is read and hands
// it to every routine that reads, stores or prints its lines.
struct PoteReaderState {
  RunModel& model;  // the run's model, whose potentials the section builds
  const RunSettings& settings;  // the run's settings, whose print levels the section's printout follows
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

// The species and the free or fixed role of every basis atom live in crystal/basis_blocks.hpp
// (the run's model holds them).

}  // namespace kalmort
