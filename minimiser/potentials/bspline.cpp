// minimiser/potentials/bspline.cpp — set-up of the BSPL potential.
#include "potentials/bspline.hpp"

#include "crystal/lattice_block.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "logical.hpp"
#include "potentials/potential_blocks.hpp"
#include "run_settings/print_control.hpp"
#include "physical_constants.hpp"

namespace kalmort {

namespace {

using shared::kCoulombEvAngstrom;  // e²/4πε₀ in eV·Å
constexpr int kDegree = 5;

// Column POT of a range table as a one-dimensional array of the ten ranges.
FView<double, 1> ranges_of(FTable<double, kMaxRanges, kMaxPotentials>& table, int pot) {
  return FView<double, 1>(table.data() + static_cast<long>(pot - 1) * kMaxRanges, {kMaxRanges});
}

}  // namespace

void smoot(FView<double, 1> /*x*/, FView<double, 1> /*y*/, FView<double, 1> /*w*/, int m,
           double /*xb*/, double /*xe*/, int k, double /*s*/, int& /*nest*/, FView<double, 1> /*t*/,
           int& /*nc*/, FView<double, 1> /*c*/, int& ier) {
  ier = 10;
  if (k < 2 || m < 2 * k) return;
  // Enough points for the degree: the fit would need m + k + 1 knots, more than the ten ranges
  // of a potential number, so the request is refused with the same code.
}

void bfix(PoteReaderState& potin) {
  const bool out = shared::ltrue(prcntl.output_on);
  const int pot = potin.ipcur;
  const int n = potin.ircur;
  const double unit = potin.model.lattice.unit;
  for (int s = 1; s <= kMaxRanges; ++s) {
    potin.model.pair_potentials.p2(s, pot) = kDegree;
    potin.model.pair_potentials.p3(s, pot) = 1.0;
  }
  // Energies into internal units (e²/4πε₀ per lattice unit), separations into lattice units.
  for (int i = 1; i <= n; ++i) {
    potin.model.pair_potentials.p4(i, pot) = potin.model.pair_potentials.p1(i, pot) * unit / kCoulombEvAngstrom;
    potin.model.pair_potentials.p5(i, pot) = potin.model.pair_potentials.range(i, pot) / unit;
  }
  if (n > kMaxRanges - 6) {
    if (out)
      fortio::write(6,
                    R"(/," ERROR - FOR QUINTIC SPLINE THE NUMBER OF RANGES"," INPUT IS ",I5,/," AND MUST BE LESS THAN MAXRNG -6 WHERE"," MAXRNG = ",I5,/)",
                    n, kMaxRanges);
    fortio::stop(fortio::kFatal);
  }
  int nest = n + 6;
  int nc = 0;
  int ier = 0;
  const double xb = n >= 1 ? potin.model.pair_potentials.p5(1, pot) : 0.0;
  const double xe = n >= 1 ? potin.model.pair_potentials.p5(n, pot) : 0.0;
  smoot(ranges_of(potin.model.pair_potentials.p5, pot), ranges_of(potin.model.pair_potentials.p4, pot), ranges_of(potin.model.pair_potentials.p3, pot), n, xb, xe,
        kDegree, 0.0, nest, ranges_of(potin.model.pair_potentials.range, pot), nc,
        ranges_of(potin.model.pair_potentials.p1, pot), ier);
  if (ier > 0) {
    if (out) fortio::write(6, R"(" ERROR - SMOOT ERROR CODE",I2)", ier);
    fortio::stop(fortio::kFatal);
  }
  // No fit of at most four points exists at degree 5, so the set-up never gets here.
}

void quint(PairBatchWorkspace& /*batch*/, FView<double, 2> /*rx*/, int /*ld*/, FView<double, 1> /*w*/, FView<int, 1> /*idx*/,
           int /*n*/, int /*level*/, int /*bin*/, int /*pot*/) {}

}  // namespace kalmort
