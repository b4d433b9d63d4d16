// minimiser/crystal/polarisability_blocks.hpp — polarisabilities, induced moments and the
// induction and dispersion damping parameters of the molecules.
#pragma once

#include <cmath>

#include "crystal/capacities.hpp"
#include "crystal/multipole_blocks.hpp"
#include "farray.hpp"
#include "logical.hpp"

namespace kalmort {

// The Tang–Toennies constant of a pair of sites whose molecules have the damping constants A and
// B (induction or dispersion, 0 for a molecule given none): the geometric mean of the two. A
// molecule without one (a free ion, for which VESTROMAL writes none) takes its partner's; a pair
// of two such molecules is not damped (0, which every caller takes as the factor 1). The factor
// of β = 0 itself would be 0 at every distance: it would switch off the whole damped term (a
// dispersion series, the field of a neighbour) of every such pair instead of damping it.
inline double pair_damping_constant(double a, double b) {
  if (a > 0.0 && b > 0.0) return std::sqrt(a * b);
  return a > 0.0 ? a : (b > 0.0 ? b : 0.0);
}

// Polarisabilities and induction (`polarizabilities` module): what POLZ and DIND give.
struct Polarisabilities {
  int induce = shared::kFalse;  // POLZ given: induction on
  int ldamp = shared::kFalse;   // DIND given: induction damping requested
  FTable<double, kMaxMolecules> mol_fdamp;  // induction damping parameter per molecule
  FTable<int, kMaxMolecules> fdamp_line;    // line of the DIND that gave it (0: none given)
  FTable<double, 8, 8, kMaxBasis> pols;     // polarisability matrix of each entry (lattice units)
  FTable<int, kMaxBasis> iarank;  // model level: 0 none, 1 dipole, 2 with higher terms
  // Induction with damping: the fields of the charges and dipoles are damped at short range.
  bool damped() const { return shared::ltrue(induce) && shared::ltrue(ldamp); }
  // The Tang–Toennies constant β (1/bohr) of the induction damping between a site of molecule MA
  // and one of molecule MB, from the two molecules' DIND values (pair_damping_constant). The
  // sums damp only the pairs within the pair sum's reach: a factor of 0 for a molecule without
  // a value would remove the field of every such neighbour inside that reach and keep it beyond,
  // an energy that jumps as pairs cross it.
  double pair_damping(int ma, int mb) const { return pair_damping_constant(mol_fdamp(ma), mol_fdamp(mb)); }
};

// The induced moments of the induction iteration (`qind`, `eeind`, `lindguess` of the
// `polarizabilities` module): results of the run's iterations, each call starting from the
// moments the last one left.
struct InducedMoments {
  FTable<double, 25, kMaxBasis> qind;  // induced multipoles of each species: the dipole of its
                                       // first atom (the one the moment tables print)
  AtomDipoles dipoles;                 // the induced dipole of every basis atom
  double eeind = 0.0;                  // induction energy of the last iteration
  int lindguess = shared::kFalse;      // DIPOLES hold a start guess of the induced dipoles
};

}  // namespace kalmort

namespace kalmort {

// Dispersion damping (`mol_damping` of the `dispersion_damping` module): the DDMP parameter of
// each molecule, 1/lattice units (0 for a molecule given none). A pair takes
// pair_damping_constant of its two molecules' values.
using DispersionDamping = FTable<double, kMaxMolecules>;

}  // namespace kalmort
