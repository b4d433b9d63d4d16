// minimiser/multipoles/pair_sum_workspace.hpp — what the multipole pair sum writes while it
// runs: the batch each thread collects, the kernels' results, each thread's own sums, the axis
// tables of the crystal in hand, and the totals the last sum left.
//
// The evaluation's caller owns it (a member of the evaluation workspace) and the energy driver
// hands it to the pair sum, so that two evaluations with a workspace each share nothing the
// pair sum writes.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "farray.hpp"
#include "multipoles/kernel_contract.hpp"

namespace kalmort {

// What the last pair sum left besides dngs word 1 of its evaluation's record: its
// single-counted energy per interaction class (CONTRB, labels kContyp) and the number of site
// pairs it evaluated.
struct PairSumTotals {
  std::array<double, kClasses> contrb{};
  int pair_count = 0;
};

// One thread's part of the pair sum: the batch it collects and the kernels' results, and its own
// sums of what its batches add, which the sum adds up in the order of the parts when the threads
// are done. The first part adds its derivatives straight into the energy driver's arrays (so that
// one thread sums exactly as a serial loop); the others into arrays of their own, sized on use.
struct PairSumPart {
  PairBatch batch;
  PairResults results;
  double energy = 0.0;                    // single-counted energy of its batches (dngs word 1)
  std::array<double, kClasses> contrb{};  // its class energies
  int pair_count = 0;
  // Seconds its thread spent in the kernels, the first and the second chain rule.
  double time_energy = 0.0, time_first = 0.0, time_second = 0.0;
  // Own derivative arrays of the parts after the first: site gradients (central, orientation),
  // site fields, molecular gradient, per-site anisotropic repulsion, site and molecular second
  // derivatives.
  FArray<double, 1> gcen, gori, fsite, gvec, site_energy;
  FArray<double, 2> amat, wmat;
};

// Cosines and cross products of the local axes of every ordered pair of molecules with axes
// (`XX`, `XXCROS`): xx(i + 3(j − 1), M1, M2) = a_i(M1)·a_j(M2) and
// xxcros(m + 3(i − 1) + 9(j − 1), M1, M2) = component m of a_i(M1) × a_j(M2). Built once per
// evaluation before the threads start, then only read.
struct AxisTables {
  FArray<double, 3> xx;
  FArray<double, 3> xxcros;
};

struct PairSumWorkspace {
  std::vector<std::unique_ptr<PairSumPart>> parts;  // one per thread, the first always present
  AxisTables axes;
  PairSumTotals totals;  // of the last pair sum

  PairSumWorkspace() { parts.push_back(std::make_unique<PairSumPart>()); }
  // Part K (0-based), made when first asked for.
  PairSumPart& part(int k) {
    while (static_cast<int>(parts.size()) <= k) parts.push_back(std::make_unique<PairSumPart>());
    return *parts[static_cast<std::size_t>(k)];
  }
};

}  // namespace kalmort
