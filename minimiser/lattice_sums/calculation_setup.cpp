// minimiser/lattice_sums/calculation_setup.cpp — preparation of a calculation.
#include "lattice_sums/calculation_setup.hpp"

#include <cmath>
#include <cstdlib>

#include "crystal/basis_blocks.hpp"
#include "crystal/capacities.hpp"
#include "crystal/lattice_block.hpp"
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

// The last range end this program wrote into each potential number, so that a later stage does
// not take its own stretch for a range end of the input.
FTable<double, kMaxPotentials> stretched_end;

// A potential line's own range maximum gives way to the cut-off: say so once, so that nobody
// takes it for a cut-off of that potential. Potential numbers of the MOLE section's Coulomb
// subtraction, and lines without a maximum, have none to report.
void note_range_end(int p, double given) {
  if (p > ptial.pote_count || given <= 0.0 || given == stretched_end(p) || !output_on()) return;
  const double cutoff = regcut.rd_cutoff;
  if (std::fabs(given - cutoff) <= 1e-9 * cutoff) return;
  const double unit = lattis.unit;
  fortio::write(6, R"(" Note - potential ",I0,": its last range ends at the cut-off (",F0.4," Å), not at the ",F0.4," Å given")",
                p, cutoff * unit, given * unit);
}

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
    if (n > 0 && ptial.itype(1, p) != kBsplineType) {
      note_range_end(p, ptial.range(n, p));
      ptial.range(n, p) = regcut.rd_cutoff + 1.0;
      stretched_end(p) = ptial.range(n, p);
    }
  }
  for (int k : {1, 2, 3, 4, 5, 7}) engs.word(k) = 0.0;
  if (!shared::ltrue(twrun)) basis_molecules();
}

void basis_molecules() {
  const int nbas = system_parameters::nbas;
  const int nmol = idma.molecules;
  if (nmol > kMaxCentres) {
    if (shared::ltrue(prcntl.output_on)) {
      fortio::write(6, R"(/," ERROR - ",I5," molecules and free ions; at most ",I5," can be held",/)", nmol,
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
