// minimiser/lattice_sums/ewald_setup.cpp — Ewald parameters, cut-offs and the constant tables of
// the screened real-space kernels.
#include "lattice_sums/ewald_setup.hpp"

#include <algorithm>
#include <cmath>

#include "crystal/basis_blocks.hpp"
#include "crystal/lattice_block.hpp"
#include "farray.hpp"
#include "fortio/format.hpp"
#include "lattice_sums/sum_constants.hpp"
#include "logical.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"

namespace kalmort {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSqrtPi = 1.7724538509055159;

// Highest table order and the number of orders beyond MAXF that the Taylor interpolation of
// the short-list kernels reads (F_MAXF .. F_MAXF+3).
constexpr int kTopOrder = kBoysOrders - 1;
constexpr int kTaylorReach = 3;

// Number of extra orders the downward recursion starts above the highest stored one. Each
// step multiplies the error of the start value by 2x/(2j+1) < 20/(2j+1), so 100 steps leave
// nothing of it at working precision anywhere on the grid.
constexpr int kRecursionSteps = 100;

}  // namespace

double& Fcon::word(int w) {
  if (w >= 370) return whole_number(w - 369);
  return odd_reciprocal(w - 26);
}

void parmad(int /*mode*/) {
  const double accuracy = ewald.accuracy;
  const double weighting = ewald.weighting;
  const double volume = lattis.volume;
  const int nbas = system_parameters::nbas;

  // The tables depend only on the fixed grid, so they are built whatever the cell: the kernels
  // never meet an unfilled table.
  erfcon.xmax = 10.0;
  conset();
  erfcon.step = 0.01;
  pqcon.maxf = 9;
  pqcon.up_orders = 11;
  pqcon.maxf_plus1 = 10;
  buxtab(kTopOrder);
  pqcon.maxf_start = 9 * erfcon.npts + 1;

  // sqrt(ln A) needs A > 1, the cut-off formula a positive weighting, atoms to share the cell
  // among and a cell with a volume. Without them no sensible η exists: the constants and
  // cut-offs are set to 0 (never NaN or infinite) and the input-error flag stops the run
  // before any calculation can use them. The comparisons are written so that NaN fails them.
  if (!(accuracy > 1.0) || !(weighting > 0.0) || nbas < 1 || !(volume > 0.0)) {
    if (output_on()) {
      fortio::write(6,
                    R"(/," ERROR - Ewald sums need an accuracy above 1, a positive weighting, at least one basis atom and a cell of positive volume",/)");
    }
    cancel.input_error = shared::kTrue;
    regcut.ewald_cutoff = 0.0;
    regcut.gcut = 0.0;
    fpscut.ewald_cutoff2 = 0.0;
    ewald.quarter_inv_eta2 = 0.0;
    ewald.pi_over_v_eta2 = 0.0;
    ewald.word3 = 0.0;
    ewald.word4 = 0.0;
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
  fpscut.ewald_cutoff2 = rc * rc;

  const double eta = s / rc;
  ewald.quarter_inv_eta2 = 1.0 / (4.0 * eta * eta);
  ewald.pi_over_v_eta2 = kPi / (volume * eta * eta);
  // Words 3 and 4 follow word 2 as prmrst keeps them, so they agree from the start.
  ewald.word3 = ewald.pi_over_v_eta2 * ewald.quarter_inv_eta2;
  ewald.word4 = ewald.quarter_inv_eta2 * ewald.quarter_inv_eta2 * ewald.pi_over_v_eta2;
  ewald.eta = eta;
  ewald.table_r2 = 10.0 / (eta * eta);  // (ηr)² = XMAX: end of the tabulated kernels

  regcut.gcut = s * s / (kPi * rc);  // = sη/π

  if (output_on()) {
    fortio::write(6,
                  R"(//" Cut off value for direct lattice sum = ",F12.6," lattice units"/" Cut off value for reciprocal lattice sum = ",F12.6," reciprocal lattice units"/" Values of the"," constants used in these summations are:"/"Eta parameter for division of sum between real and reciprocal",1X,"lattice=",F12.6/"PI/(ETA^2 * Vol.Cell) = ",F12.6//)",
                  rc, regcut.gcut, eta, ewald.pi_over_v_eta2);
  }
}

void conset() {
  for (int k = 1; k <= 191; ++k) fcon.odd_reciprocal(k) = 1.0 / (2 * k - 1);
  for (int n = 0; n <= 49; ++n) fcon.whole_number(n + 1) = n;
}

void buxtab(int mmax) {
  const double h = erfcon.step;
  const double inv_h = 1.0 / h;
  const int npts = static_cast<int>(inv_h * erfcon.xmax + 1.50001);
  erfcon.npts = npts;

  // Constants of the kernels: the grid index and Taylor coefficient of the short list, and the
  // rational start of F_0 for the long list, whose leading term is sqrt((π/2)/(2t)).
  const double c = 0.75 * (erfcon.xmax + 2.5) / (erfcon.xmax + 4.5);
  pqcon.inv_step = inv_h;
  pqcon.sixth = 1.0 / 6.0;
  pqcon.two_c_plus_1 = 2.0 * c + 1.0;
  pqcon.two_c_plus_1p5 = 2.0 * c + 1.5;
  pqcon.c = c;
  pqcon.half_pi = 0.5 * kPi;
  pqcon.two_npts = 2 * npts;
  pqcon.three_npts = 3 * npts;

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
    double value = d * fcon.odd_reciprocal(start + 1);  // d/(2M+1)
    for (int j = start; j >= top + 1; --j) value = (d * value + e) * fcon.odd_reciprocal(j);
    tabaux.values(i + 1, top + 1) = value;
    for (int m = top - 1; m >= 0; --m) {
      tabaux.values(i + 1, m + 1) = (d * tabaux.values(i + 1, m + 2) + e) * fcon.odd_reciprocal(m + 1);
    }
  }
}

void sncut() { ncutc.pi = kPi; }

void prmrst() {
  const double rc = regcut.ewald_cutoff;
  const double volume = lattis.volume;
  // η' = sqrt(ln A)/Rc is the η chosen at BASI (A and Rc are fixed during a calculation), so
  // only the volume changes word 2. Without a chosen cut-off, an accuracy above 1 or a
  // positive volume there is no η' and the words keep their values rather than become NaN.
  if (!(rc > 0.0) || !(ewald.accuracy > 1.0) || !(volume > 0.0)) return;
  const double x = std::sqrt(std::log(ewald.accuracy)) / rc;
  const double f = kPi / (x * x * volume);
  ewald.pi_over_v_eta2 = f;
  ewald.word3 = f * ewald.quarter_inv_eta2;
  ewald.word4 = ewald.quarter_inv_eta2 * ewald.quarter_inv_eta2 * f;
}

int set_table_order(int maxf) {
  // The Taylor interpolation reads orders maxf .. maxf+3 and the downward recursion needs
  // maxf >= 0, so the order must lie within 0 .. 13-3.
  const int k = std::clamp(maxf, 0, kTopOrder - kTaylorReach);
  pqcon.maxf = k;
  pqcon.maxf_plus1 = k + 1;
  pqcon.maxf_start = k * erfcon.npts + 1;
  return k;
}

}  // namespace kalmort
