// minimiser/lattice_sums/ewald_setup.cpp — Ewald parameters, cut-offs and the constant tables of
// the screened real-space kernels.
#include "lattice_sums/ewald_setup.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "crystal/basis_blocks.hpp"
#include "compile_time_math.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/run_model.hpp"
#include "farray.hpp"
#include "fortio/format.hpp"
#include "evaluation/sum_constants.hpp"
#include "logical.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "run_settings/stage_settings.hpp"

namespace kalmort {
namespace {

using shared::kPi;
using shared::kSqrtPi;

// Highest order of the Boys table.
constexpr int kTopOrder = kBoysOrders - 1;

// Number of extra orders the downward recursion starts above the highest stored one. Each
// step multiplies the error of the start value by 2x/(2j+1) < 20/(2j+1), so 100 steps leave
// nothing of it at working precision anywhere on the grid.
constexpr int kRecursionSteps = 100;

// The odd reciprocals 1/(2k-1) into FCON.
constexpr void fill_odd_reciprocals(RecurrenceConstants& fcon) {
  for (int k = 1; k <= 191; ++k) fcon.odd_reciprocal(k) = 1.0 / (2 * k - 1);
}

// The odd reciprocals, computed when the program is compiled: read-only data.
constexpr RecurrenceConstants kOddReciprocals = [] {
  RecurrenceConstants t;
  fill_odd_reciprocals(t);
  return t;
}();

// F_0 .. F_mmax on the grid of `erfcon` into TABAUX (the other orders untouched), with the odd
// reciprocals ODD.
constexpr void tabulate_boys(int mmax, const RecurrenceConstants& odd, BoysTable& tabaux) {
  const double h = erfcon.step;
  const double inv_h = 1.0 / h;
  const int npts = static_cast<int>(inv_h * erfcon.xmax + 1.50001);

  // The table has room for orders 0..13 and kBoysPoints grid points.
  const int top = std::clamp(mmax, 0, kTopOrder);
  const int points = std::min(npts, kBoysPoints);
  const int start = top + kRecursionSteps;  // order M of the start value

  // F_m(x) = (2x F_(m+1)(x) + exp(-x)) / (2m + 1), run downward from a rough start value at
  // order M = top + 100: the recursion is stable downward, the start error dies away.
  for (int i = 0; i < points; ++i) {
    const double x = i * h;
    const double e = std::exp(-x);
    const double d = 2.0 * x;
    double value = d * odd.odd_reciprocal(start + 1);  // d/(2M+1)
    for (int j = start; j >= top + 1; --j) value = (d * value + e) * odd.odd_reciprocal(j);
    tabaux.values(i + 1, top + 1) = value;
    for (int m = top - 1; m >= 0; --m) {
      tabaux.values(i + 1, m + 1) = (d * tabaux.values(i + 1, m + 2) + e) * odd.odd_reciprocal(m + 1);
    }
  }
}

// The Boys functions F_0 .. F_13 on the grid, computed when the program is compiled where the
// compiler can (the compiler's exponential is the library's to the last bit on this grid, which
// a test checks): read-only data, the same for every run.
KALMORT_EXP_TABLE BoysTable kBoysTable = [] {
  BoysTable t;
  tabulate_boys(kTopOrder, kOddReciprocals, t);
  return t;
}();

// The rows of boys_points, each on a cache line of its own.
struct BoysPointRows {
  alignas(64) double words[static_cast<std::size_t>(kStartOrders) * kBoysPoints * kPointStride];
};
KALMORT_EXP_TABLE BoysPointRows kBoysPointRows = [] {
  BoysPointRows p{};
  for (int o = 0; o < kStartOrders; ++o) {
    for (int g = 0; g < kBoysPoints; ++g) {
      double* row = &p.words[(static_cast<std::size_t>(o) * kBoysPoints + static_cast<std::size_t>(g)) * kPointStride];
      for (int j = 0; j <= 5; ++j) row[j] = kBoysTable.values(g + 1, o + j + 1);
      row[6] = std::exp(-g * erfcon.step);
    }
  }
  return p;
}();

}  // namespace

void parmad(const RunModel& model, RunSettings& settings, int /*mode*/) {
  EwaldConstants& ewald = settings.ewald_constants;
  CutoffRadii& regcut = settings.cutoffs;
  const double accuracy = ewald.accuracy;
  const double weighting = ewald.weighting;
  const double volume = model.lattice.volume;
  const int nbas = model.basis_atoms;

  // sqrt(ln A) needs A > 1, the cut-off formula a positive weighting, atoms to share the cell
  // among and a cell with a volume. Without them no sensible η exists: the constants and
  // cut-offs are set to 0 (never NaN or infinite) and the input-error flag stops the run
  // before any calculation can use them. The comparisons are written so that NaN fails them.
  if (!(accuracy > 1.0) || !(weighting > 0.0) || nbas < 1 || !(volume > 0.0)) {
    if (output_on()) {
      fortio::write(6,
                    R"(/," ERROR - Ewald sums need an accuracy above 1, a positive weighting, at least one basis atom and a cell of positive volume",/)");
    }
    settings.directive_state.input_error = shared::kTrue;
    regcut.ewald_cutoff = 0.0;
    regcut.gcut = 0.0;
    settings.squared_range_ends.ewald_cutoff2 = 0.0;
    ewald.quarter_inv_eta2 = 0.0;
    ewald.pi_over_v_eta2 = 0.0;
    ewald.eta = 0.0;
    ewald.table_r2 = 0.0;
    return;
  }

  // Both Gaussian factors, exp(-η²Rc²) of the real-space part and exp(-|G|²/4η²) of the
  // reciprocal part at |G| = 2π Gcut, equal exp(-s²) = 1/A. Rc grows with the volume per atom,
  // so the work of the real-space sum per atom stays the same; w moves work between the halves.
  const double s = std::sqrt(std::log(accuracy));
  const double rc = std::pow(volume * volume / nbas, 1.0 / 6.0) * s / (kSqrtPi * weighting);
  regcut.ewald_cutoff = rc;
  settings.squared_range_ends.ewald_cutoff2 = rc * rc;

  const double eta = s / rc;
  ewald.quarter_inv_eta2 = 1.0 / (4.0 * eta * eta);
  ewald.pi_over_v_eta2 = kPi / (volume * eta * eta);
  ewald.eta = eta;
  ewald.table_r2 = 10.0 / (eta * eta);  // (ηr)² = XMAX: end of the tabulated kernels

  regcut.gcut = s * s / (kPi * rc);  // = sη/π

  if (output_on()) {
    fortio::write(6,
                  R"(//" Cut off value for direct lattice sum = ",F12.6," lattice units"/" Cut off value for reciprocal lattice sum = ",F12.6," reciprocal lattice units"/" Values of the"," constants used in these summations are:"/"Eta parameter for division of sum between real and reciprocal",1X,"lattice=",F12.6/"PI/(ETA^2 * Vol.Cell) = ",F12.6//)",
                  rc, regcut.gcut, eta, ewald.pi_over_v_eta2);
  }
}

void conset(RecurrenceConstants& fcon) { fill_odd_reciprocals(fcon); }

void buxtab(int mmax, BoysTable& tabaux) { tabulate_boys(mmax, kOddReciprocals, tabaux); }

const RecurrenceConstants& fcon() { return kOddReciprocals; }

const BoysTable& tabaux() { return kBoysTable; }

const double* boys_points(int m) {
  return kBoysPointRows.words + static_cast<std::size_t>(m) * kBoysPoints * kPointStride;
}

void sncut() {
  // π and 2π are compile-time constants (shared::kPi, kTwoPi); after a POTE section there is
  // nothing to restore.
}

void prmrst(const RunModel& model, RunSettings& settings) { prmrst(settings, model.lattice); }

void prmrst(RunSettings& settings, const CrystalLattice& lattice) {
  settings.ewald_constants.pi_over_v_eta2 = ewald_volume_constant(settings, lattice);
}

double ewald_volume_constant(const RunSettings& settings, const CrystalLattice& lattice) {
  const EwaldConstants& ewald = settings.ewald_constants;
  const double eta = ewald.eta;
  const double volume = lattice.volume;
  // η is fixed during a calculation (chosen at BASI, or from the taper's start by SPLI), so
  // only the volume changes word 2; it is taken as it stands rather than formed again from Rc,
  // which SPLI extends beyond the radius η was chosen for. Without a chosen η or a positive
  // volume the word keeps its value rather than become NaN.
  if (!(eta > 0.0) || !(volume > 0.0)) return ewald.pi_over_v_eta2;
  return kPi / (eta * eta * volume);
}

}  // namespace kalmort
