// minimiser/lattice_sums/calculation_setup.cpp — preparation of a calculation.
#include "lattice_sums/calculation_setup.hpp"

#include <cstdlib>

#include "crystal/basis_blocks.hpp"
#include "crystal/capacities.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/species_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "input/bonded_lists.hpp"
#include "lattice_sums/energy_terms.hpp"
#include "lattice_sums/sum_constants.hpp"
#include "logical.hpp"
#include "potentials/potential_blocks.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/print_control.hpp"

namespace kalmort {
namespace {

constexpr int kBsplineType = 15;
constexpr double kSmallestMass = 0.0001;  // amu

}  // namespace

void prepare_calculation() {
  for (int p = 1; p <= kMaxPotentials; ++p) {
    for (int b = 1; b <= kMaxRanges; ++b) {
      const double r = ptial.range(b, p);
      fpscut.range_end2(b, p) = r * r;
    }
  }
  fpscut.rd_cutoff2 = regcut.rd_cutoff * regcut.rd_cutoff;
  for (int p = 1; p <= ptial.npot; ++p) {
    const int n = ptial.nrange(p);
    if (n > 0 && ptial.itype(1, p) != kBsplineType) ptial.range(n, p) = regcut.rd_cutoff + 1.0;
  }
  for (int k : {1, 2, 3, 4, 5, 7}) engs.word(k) = 0.0;
  if (!shared::ltrue(twrun)) basis_molecules();
}

void basis_molecules() {
  const int nbas = system_parameters::nbas;
  const int nmol = idma.molecules;
  if (nmol > kMaxCentres) {
    if (shared::ltrue(prcntl.output_on)) {
      fortio::write(6, R"(/," ERROR - ",I5," molecules and free ions; at most ",I3," can be held",/)", nmol,
                    kMaxCentres);
    }
    fortio::stop(fortio::kFatal);
  }
  int listed = 0;
  ccelma.cell_mass = 0.0;
  for (int m = 1; m <= nmol; ++m) {
    imlcul.start(m) = listed;
    double mass = 0.0;
    double weighted[3] = {0.0, 0.0, 0.0};
    for (int a = 1; a <= nbas; ++a) {
      if (system::atoms(a).molecule != m) continue;
      imlcul.list(++listed) = a;
      if (fixbas.free_position(a) > 0) imlcul.positions(fixbas.free_position(a)) = listed;
      for (int k = 1; k <= 3; ++k) rtable.cell_offset(k, a) = 0;
      const int species = std::abs(bascas.species(a));
      const double w = species >= 1 ? ions.mass(species) : 0.0;
      mass += w;
      for (int c = 0; c < 3; ++c) weighted[c] += w * system::atoms(a).position[static_cast<std::size_t>(c)];
    }
    imlcul.start(m + 1) = listed;
    molcul.mass(m) = mass;
    ccelma.cell_mass += mass;  // the cell contents, for the density of the report
    const int first = imlcul.start(m) + 1;
    for (int c = 0; c < 3; ++c) {
      double centre = 0.0;
      if (mass >= kSmallestMass) {
        centre = weighted[c] / mass;
      } else if (first <= listed) {
        centre = system::atoms(imlcul.list(first)).position[static_cast<std::size_t>(c)];
      }
      rtable.centre(c + 1, m) = centre;
    }
    for (int q = first; q <= listed; ++q) {
      const auto& p = system::atoms(imlcul.list(q)).position;
      for (int c = 1; c <= 3; ++c) {
        const double rel = p[static_cast<std::size_t>(c - 1)] - rtable.centre(c, m);
        molcul.relative_position(c, q) = rel;
        molcul.local_position(c, q) = rel;  // local axes = crystal axes
      }
    }
    if (m <= kMaxMolecules) {
      for (int r = 1; r <= 3; ++r) {
        for (int c = 1; c <= 3; ++c) dmamol.rotation(r, c, m) = r == c ? 1.0 : 0.0;
      }
    }
  }
  imlcul.start(nmol + 1) = listed;
  rtable.rebuild = shared::kFalse;
}

}  // namespace kalmort
