// minimiser/input/molecule_pair_table.cpp — for every ordered pair of molecules, the lattice
// translations that bring the second molecule's centre within the higher-multipole cut-off of
// the first.
#include <algorithm>
#include <cmath>
#include <utility>

#include "crystal/crystal.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/run_model.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "input/molecule_geometry.hpp"
#include "math_constants.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/stage_settings.hpp"

namespace kalmort {

namespace {

// Stops the run, before the box of translations is scanned, when the table could not hold the
// translations of cut-off R even at the fewest the cell allows: the scan costs the cube of R
// (a cut-off of a million lattice units would run for days before the count is known). Every
// point lies within h, half the longest diagonal of the cell, of a lattice point, so the cells of
// the lattice points within R of a centre cover the sphere of radius R - h about it: each
// ordered pair of molecules has at least (4/3)π(R - h)³/V translations (one fewer for a
// molecule with itself). A cut-off refused here can hold no fewer than the table's capacity;
// one let through is counted exactly below.
void refuse_cutoff_beyond_table(const CrystalLattice& lattice, int nmol, double r) {
  if (!(lattice.volume > 0.0) || nmol < 1) return;
  double h = 0.0;
  for (int s1 = -1; s1 <= 1; s1 += 2) {
    for (int s2 = -1; s2 <= 1; s2 += 2) {
      double d2 = 0.0;
      for (int c = 1; c <= 3; ++c) {
        const double d = lattice.vectors(c, 1) + s1 * lattice.vectors(c, 2) + s2 * lattice.vectors(c, 3);
        d2 += d * d;
      }
      h = std::max(h, 0.5 * std::sqrt(d2));
    }
  }
  if (!(r > h)) return;
  const double per_pair = 4.0 / 3.0 * shared::kPi * (r - h) * (r - h) * (r - h) / lattice.volume;
  const double fewest = static_cast<double>(nmol) * nmol * std::floor(per_pair) - nmol;
  if (fewest < kMaxTranslations) return;
  if (output_on()) {
    fortio::write(6, R"(/," ERROR - Too many molecule interactions within RDMA: a cut-off of",1P,E12.4," lattice units",)"
                     R"(" over",I4," molecules",/," in a cell of",E12.4," cubic lattice units gives at least",E11.3,)"
                     R"(" multipole centre interactions;",/," the maximum allowed [MAXTBL] is",0P,I7,": reduce RDMA",/)",
                  r, nmol, lattice.volume, fewest, kMaxTranslations);
  }
  fortio::stop(fortio::kFatal);
}

// The pair table of the cell LATTIS and the centres CENTRE(c, m) of NMOL molecules into PAIRS,
// for the multipole cut-off R. Past MAXTBL entries nothing more is stored and the run stops once
// the count is known.
template <class Centre>
void build_pairs(const RunSettings& settings, const CrystalLattice& lattice, Centre centre, int nmol, double r,
                 MoleculePairs& pairs) {
  if (output_on() && settings.print_levels.geom >= 2) fortio::write(6, R"("tblcnt called")");
  refuse_cutoff_beyond_table(lattice, nmol, r);
  const double r2 = r * r;
  // Half-widths of the box of translations around the nearest image: N_k whole cells cover
  // every image within R along reciprocal direction k.
  int half[3];
  for (int k = 1; k <= 3; ++k) {
    const double b = std::sqrt(lattice.reciprocal(1, k) * lattice.reciprocal(1, k) + lattice.reciprocal(2, k) * lattice.reciprocal(2, k) +
                               lattice.reciprocal(3, k) * lattice.reciprocal(3, k));
    half[k - 1] = static_cast<int>(std::trunc(b * r)) + 1;
  }
  int count = 1;
  bool storing = true;
  pairs.first.resize(std::max(nmol, 1), std::max(nmol, 1));
  pairs.last.resize(std::max(nmol, 1), std::max(nmol, 1));
  pairs.translation.resize(3, 0);
  for (int a = 1; a <= nmol; ++a) {
    for (int b = 1; b <= nmol; ++b) {
      double delta[3];
      for (int c = 1; c <= 3; ++c) delta[c - 1] = centre(c, b) - centre(c, a);
      // Whole cells between the centres, to the nearest integer.
      int near[3];
      for (int k = 1; k <= 3; ++k) {
        double rho = delta[0] * lattice.reciprocal(1, k) + delta[1] * lattice.reciprocal(2, k) + delta[2] * lattice.reciprocal(3, k) + 0.5;
        if (std::fabs(rho) < 1e-12) rho = 0.0;
        near[k - 1] = static_cast<int>(std::trunc(rho)) - (rho < 0.0 ? 1 : 0);
      }
      pairs.first(a, b) = count;
      for (int t1 = -near[0] - half[0]; t1 <= -near[0] + half[0]; ++t1) {
        for (int t2 = -near[1] - half[1]; t2 <= -near[1] + half[1]; ++t2) {
          for (int t3 = -near[2] - half[2]; t3 <= -near[2] + half[2]; ++t3) {
            // A molecule is not its own partner at the translation that maps it onto itself.
            if (a == b && t1 == -near[0] && t2 == -near[1] && t3 == -near[2]) continue;
            double d2 = 0.0;
            for (int c = 1; c <= 3; ++c) {
              const double d = delta[c - 1] + t1 * lattice.vectors(c, 1) + t2 * lattice.vectors(c, 2) + t3 * lattice.vectors(c, 3);
              d2 += d * d;
            }
            if (d2 > r2) continue;
            if (storing) {
              // Room grows by doubling, so the table is built in linear time.
              if (count > pairs.translation.extent(2)) pairs.translation.extend_last(std::max<long>(2L * count, 64L));
              pairs.translation(1, count) = t1;
              pairs.translation(2, count) = t2;
              pairs.translation(3, count) = t3;
            }
            ++count;
            if (count >= kMaxTranslations) storing = false;
          }
        }
      }
      pairs.last(a, b) = count - 1;
    }
  }
  pairs.count = count;
  if (!storing) {
    if (output_on()) {
      fortio::write(6, R"(/," ERROR - Too many molecule interactions within"," RDMA.",/,"With your current RDMA you are getting, ",I7,)"
                       R"(" multipole centre interactions.",/," Whereas the maximum allowed [MAXTBL] =",I7,/,)"
                       R"("Increase parameter MAXTBL if this is not enough, ","otherwise reduce RDMA.")",
                    count, kMaxTranslations);
    }
    fortio::stop(fortio::kFatal);
  }
  if (pairs.translation.extent(2) != count - 1) {
    // The table exactly as long as its entries.
    FArray<int, 2> kept(3, count - 1);
    std::copy_n(pairs.translation.data(), kept.size(), kept.data());
    pairs.translation = std::move(kept);
  }
}

}  // namespace

void tblcnt(RunModel& model, const RunSettings& settings) {
  MoleculePairTranslations& table = model.molecule_pairs;
  MoleculePairs pairs;
  build_pairs(settings, model.lattice, [&table](int c, int m) { return table.centre(c, m); }, model.molecule_counts.molecules,
              table.multipole_cutoff, pairs);
  table.first = std::move(pairs.first);
  table.last = std::move(pairs.last);
  table.count = pairs.count;
  for (int e = 1; e < pairs.count; ++e) {
    for (int k = 1; k <= 3; ++k) table.translation(k, e) = pairs.translation(k, e);
  }
}

void tblcnt(const RunModel& model, const RunSettings& settings, Crystal& crystal) {
  build_pairs(settings, crystal.lattice, [&](int c, int m) { return crystal.centre(c, m); }, model.molecule_counts.molecules,
              model.molecule_pairs.multipole_cutoff, crystal.pairs);
}

}  // namespace kalmort
