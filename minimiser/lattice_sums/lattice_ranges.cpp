// minimiser/lattice_sums/lattice_ranges.cpp — the summation ranges of the lattice sums.
#include "lattice_sums/lattice_ranges.hpp"

#include <climits>
#include <cmath>

#include "crystal/lattice_block.hpp"
#include "crystal/run_model.hpp"
#include "fortio/format.hpp"
#include "logical.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/stage_settings.hpp"

namespace kalmort {
namespace {

// The smallest whole number larger than q (trunc(q) + 1). A range is at least one cell or
// index, so a negative or undefined q gives 1; a q beyond the integer range is held at its top
// instead of overflowing the conversion.
int count_beyond(double q) {
  if (!(q >= 0.0)) return 1;
  if (q >= static_cast<double>(INT_MAX - 1)) return INT_MAX;
  return static_cast<int>(q) + 1;
}

}  // namespace

SummationRanges ncut(const RunModel& model, double cut, double gcut, int print) {
  return ncut(model.lattice, cut, gcut, print);
}

SummationRanges bond_search_reach(const RunModel& model, const RunSettings& settings) {
  return ncut(model, model.bond_cutoffs.search_cutoff / model.lattice.unit, settings.cutoffs.gcut, shared::kFalse);
}

SummationRanges ncut(const CrystalLattice& lattice, double cut, double gcut, int print) {
  int nsup[3];
  int nr[3];
  for (int k = 1; k <= 3; ++k) {
    const double bx = lattice.reciprocal(1, k);
    const double by = lattice.reciprocal(2, k);
    const double bz = lattice.reciprocal(3, k);
    const double ax = lattice.vectors(1, k);
    const double ay = lattice.vectors(2, k);
    const double az = lattice.vectors(3, k);
    // Half the spacing of the lattice planes normal to b_k. A supercell of nsup_k cells has
    // planes nsup_k/|b_k| apart, and its minimum images reach every separation up to half of
    // that; nsup_k is the smallest count whose half spacing exceeds the cut-off.
    const double half_spacing = std::sqrt(1.0 / ((bx * bx + by * by) + bz * bz)) * 0.5;
    nsup[k - 1] = count_beyond(cut / half_spacing);
    // A reciprocal vector G = h b1 + k b2 + l b3 has |h| = |G·a_1| <= |G| |a_1|, so every
    // G with |G| <= gcut has |index k| <= gcut |a_k| < nr_k.
    const double length = std::sqrt((ax * ax + ay * ay) + az * az);
    nr[k - 1] = count_beyond(gcut * length);
  }
  if (shared::ltrue(print) && output_on()) {
    fortio::write(6, R"(/ " Cutoffs used in original reciprocal sum" / 3I8)", nr[0], nr[1], nr[2]);
  }
  SummationRanges ranges;
  ranges.nsup1 = nsup[0];
  ranges.nsup2 = nsup[1];
  ranges.nsup3 = nsup[2];
  ranges.nr1 = nr[0];
  ranges.nr2 = nr[1];
  ranges.nr3 = nr[2];
  return ranges;
}

}  // namespace kalmort
