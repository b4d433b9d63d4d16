// tests/kalmort/site_distances.hpp — the pair distances of the crystal the program holds, by
// brute force over the images, for tests that place taper windows clear of every pair.
#pragma once

#include <cmath>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/lattice_block.hpp"
#include "support/kalmort_run.hpp"

namespace energytest {

using namespace kalmort;

// The distances (lattice units) of every pair of sites of the crystal as it stands, the pair
// of a site with itself and each pair once, over the images within 8 cells of every lattice
// vector, up to RMAX (brute force).
inline std::vector<double> site_pair_distances(double rmax) {
  std::vector<double> d;
  const int nbas = testsupport::model().basis_atoms;
  const int n = 8;
  for (int i = 1; i <= nbas; ++i) {
    for (int j = i; j <= nbas; ++j) {
      for (int t1 = -n; t1 <= n; ++t1) {
        for (int t2 = -n; t2 <= n; ++t2) {
          for (int t3 = -n; t3 <= n; ++t3) {
            double r2 = 0.0;
            for (int c = 1; c <= 3; ++c) {
              const double x = testsupport::model().atom_records(j).position[static_cast<std::size_t>(c - 1)] -
                               testsupport::model().atom_records(i).position[static_cast<std::size_t>(c - 1)] + t1 * testsupport::model().lattice.vectors(c, 1) +
                               t2 * testsupport::model().lattice.vectors(c, 2) + t3 * testsupport::model().lattice.vectors(c, 3);
              r2 += x * x;
            }
            if (r2 > 1e-12 && r2 <= rmax * rmax) d.push_back(std::sqrt(r2));
          }
        }
      }
    }
  }
  return d;
}

}  // namespace energytest
