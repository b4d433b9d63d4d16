// minimiser/lattice_sums/charge_partner_sums.hpp — what the charge route of the real-space sum
// (lattice_sums/screened_kernel.hpp, screened_charge_partners) keeps in the evaluation's
// workspace: the per-atom sums of every lane over a pass of the walk, and the Boys table that
// reaches the Ewald cut-off.
//
// Both are written while the evaluation runs: the sums by its threads (each its own lane), the
// table when the pass opens, for the order and the Ewald parameters of the evaluation. An
// evaluation with a workspace of its own therefore shares neither with another.
#pragma once

#include <vector>

namespace kalmort {

// The Boys table of the charge partners by grid point from x = 0 to the Ewald cut-off's
// η²r_c²: T_m .. T_{m+5} and e^{-x} of each point (eight words a point), for one order m, with
// what it was built for, so that it is built again only when one of them changes.
struct ReachTable {
  std::vector<double> rows;
  int order = -1;  // m of the rows
  int points = 0;
  double step = 0.0, eta = 0.0, cut = 0.0, first = 0.0, last = 0.0;
  int npts = 0;
};

// Per-atom sums of the charge route over one real-space pass: the energy and the force r⁻¹ dE/dr d
// summed over the pairs in which the atom is the second site, four words per atom, added to the
// per-atom energies and the electrostatic site derivatives when the pass ends (one vector
// update per pair instead of four scalar ones).
// With several threads each lane (thread) has sums of its own, and its own sums of the energy
// and the strain derivatives of the sites it walks; they are added in the order of the lanes.
struct PartnerSums {
  std::vector<double> v;       // lane l, atom a at 4 (l atoms + a − 1)
  std::vector<double> energy;  // per lane: twice the energy of its sites' pairs
  std::vector<double> strain;  // per lane: six strain derivatives
  // The same of the short-range term that some species pairs carry with their charges.
  std::vector<double> v_short;       // lane l, atom a at 4 (l atoms + a − 1)
  std::vector<double> energy_short;  // per lane: twice the energy of its sites' pairs
  int short_type = 0;                // potential type of the current species pair
  int atoms = 0;
  int lanes = 1;
  bool open = false;
};

struct ChargePartnerWorkspace {
  PartnerSums sums;
  ReachTable reach;  // of the order the evaluations ask for (energies alone are rare)
};

}  // namespace kalmort
