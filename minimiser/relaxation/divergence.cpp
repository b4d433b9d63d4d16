// minimiser/relaxation/divergence.cpp — a relaxation that diverges is told from one that relaxes.
#include "relaxation/divergence.hpp"

#include <cmath>

namespace kalmort {

bool DivergenceWatch::falls_without_bound(double per_site) {
  if (!started) {
    started = true;
    start = per_site;
  }
  // Both depths must hold: from a start of -1200, a pass at -1500 is not beyond, since it fell
  // only 300 below the start.
  const bool beyond = per_site < kDeepestEnergyPerSite && per_site - start < kDeepestEnergyPerSite;
  // Passes are counted only when consecutive: a pass not beyond clears last_beyond.
  const bool diverges = beyond && last_beyond && per_site < last;
  last_beyond = beyond;
  last = per_site;
  return diverges;
}

bool step_finite(FView<double, 1> del, double scale) {
  if (!std::isfinite(scale)) return false;
  for (long k = 1; k <= del.size(); ++k) {
    // The product is tested, since finite factors can overflow to infinity.
    if (!std::isfinite(scale * del(k))) return false;
  }
  return true;
}

}  // namespace kalmort
