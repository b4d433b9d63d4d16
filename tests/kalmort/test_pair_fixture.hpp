// tests/kalmort/test_pair_fixture.hpp — what the pair-potential tests share: a fixture that
// gives every test an empty potential store and puts the global blocks back afterwards, a
// small batch of site pairs at chosen distances, and finite-difference radial coefficients of
// an energy function, the independent reference for every g and h the evaluators report.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "farray.hpp"
#include "logical.hpp"
#include "potentials/pair_batch_workspace.hpp"
#include "potentials/pair_dispatch.hpp"
#include "potentials/potential_blocks.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/print_control.hpp"
#include "support/kalmort_run.hpp"

namespace pairtest {

using Energy = std::function<long double(long double)>;

// V, g = V'/r and h = (V'' − V'/r)/r² at r: V' and V'' by five-point central differences in
// extended precision, step 3e-4·r (truncation and rounding both near 1e-12 relative).
struct Radial {
  double v, g, h;
};
inline Radial radial_by_differences(const Energy& e, double r) {
  const long double x = r;
  const long double d = 3e-4L * x;
  const long double vp2 = e(x + 2 * d), vp1 = e(x + d), v0 = e(x), vm1 = e(x - d), vm2 = e(x - 2 * d);
  const long double d1 = (-vp2 + 8 * vp1 - 8 * vm1 + vm2) / (12 * d);
  const long double d2 = (-vp2 + 16 * vp1 - 30 * v0 + 16 * vm1 - vm2) / (12 * d * d);
  return {static_cast<double>(v0), static_cast<double>(d1 / x),
          static_cast<double>((d2 - d1 / x) / (x * x))};
}

// A tolerance relative to the size of the expected value, with a small absolute floor.
inline double rel(double expected, double factor = 1e-8) {
  return factor * std::fabs(expected) + 1e-13;
}

// The batch buffers the evaluators under test write (gwork, vtmpc, record), made afresh by
// every test's SetUp.
inline kalmort::PairBatchWorkspace& pair_buffers() {
  static auto buffers = std::make_unique<kalmort::PairBatchWorkspace>();
  return *buffers;
}

// Up to 512 kept pairs. Pair k (k = 1..n) of the bin sits at kept position 3 + 2(n − k)
// (reverse order, with gaps), so an evaluator that ignored the bin list would read the wrong
// pairs; its site numbers sit at uncompressed position 513 − (that position). At most 255 pairs.
struct Batch {
  FArray<double, 2> rx{kalmort::kBatch, 2};
  FArray<double, 1> w{kalmort::kBatch};
  FArray<int, 1> idx{kalmort::kBatch};
  FArray<int, 2> sites{kalmort::kBatch, 2};
  FArray<int, 1> cmap{kalmort::kBatch};
  FArray<int, 1> nb{10};

  // Places pairs at distances r (weight w) into bin `bin`, optionally with their two sites.
  void place(const std::vector<double>& r, int bin, double weight = 1.0,
             const std::vector<std::pair<int, int>>& site_pairs = {}) {
    const int n = static_cast<int>(r.size());
    for (int b = 1; b <= 10; ++b) nb(b) = 0;
    nb(bin) = n;
    for (int k = 1; k <= n; ++k) {
      const int pos = 3 + 2 * (n - k);
      const double rk = r[static_cast<std::size_t>(k - 1)];
      rx(pos, 1) = rk * rk;
      rx(pos, 2) = rk > 0.0 ? 1.0 / rk : 0.0;
      w(pos) = weight;
      idx(k) = pos;
      cmap(pos) = 513 - pos;
      if (!site_pairs.empty()) {
        sites(513 - pos, 1) = site_pairs[static_cast<std::size_t>(k - 1)].first;
        sites(513 - pos, 2) = site_pairs[static_cast<std::size_t>(k - 1)].second;
      }
    }
  }

  // int1 on the bin.
  void run(int level, int bin, int head, bool bonded = false) {
    kalmort::int1(pair_buffers(), rx.view(), kalmort::kBatch, w.view(), idx.view(), sites.view(), cmap.view(),
                  level, bin, head, nb.view(), shared::lword(bonded));
  }
};

// gwork column c at bin position k.
inline double out(int k, int c) { return pair_buffers().gwork.column(k, c); }

// Gives each test an empty store (P2 = 1 as the POTE reset leaves it), output on, no taper, and
// restores every block the library reads or writes afterwards.
class PairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ptial_ = std::make_unique<kalmort::PairPotentials>(testsupport::model().pair_potentials);
    saved_regcut_ = testsupport::settings().cutoffs;
    saved_report_ = shared::report_output();
    saved_lattis_ = testsupport::model().lattice;
    saved_damping_ = std::make_unique<kalmort::DispersionDamping>(testsupport::model().dispersion_damping);
    for (int i = 1; i <= 8; ++i) saved_molecule_[i - 1] = testsupport::model().atom_records(i).molecule;

    auto& p = testsupport::model().pair_potentials;
    for (int k = 1; k <= 8; ++k) p.param(k).fill(0.0);
    p.p2.fill(1.0);
    p.range.fill(0.0);
    p.hk.fill(0.0);
    p.hser = {0.5, 0.041666666666667, 0.001388888888889, 0.166666666666667,
              0.008333333333333, 0.333333333333333, 0.033333333333333};
    p.nrange.fill(0);
    p.itype.fill(0);
    p.next.fill(0);
    p.npot = 0;
    p.nharm = 0;
    shared::report_output().output_on = true;
    testsupport::settings().cutoffs.taper = shared::kFalse;
    pair_buffers() = kalmort::PairBatchWorkspace{};
    pair_buffers().model = &testsupport::model();  // the batch procedure points it at the run's
    pair_buffers().settings = &testsupport::settings();
  }
  void TearDown() override {
    testsupport::model().pair_potentials = *saved_ptial_;
    testsupport::settings().cutoffs = saved_regcut_;
    shared::report_output() = saved_report_;
    testsupport::model().lattice = saved_lattis_;
    testsupport::model().dispersion_damping = *saved_damping_;
    for (int i = 1; i <= 8; ++i) testsupport::model().atom_records(i).molecule = saved_molecule_[i - 1];
  }

  // One potential number p holding a term of type t in range slot s.
  static void term(int p, int s, int t, std::vector<double> params) {
    testsupport::model().pair_potentials.itype(s, p) = t;
    for (std::size_t k = 0; k < params.size(); ++k)
      testsupport::model().pair_potentials.param(static_cast<int>(k) + 1)(s, p) = params[k];
  }

  Batch batch;
  // The model the fixture's potentials are set up in (the test run's, which the batches read),
  // and the POTE reader's state as a set-up routine receives it from the reader.
  kalmort::RunModel& model = testsupport::model();
  kalmort::PoteReaderState potin{model, testsupport::settings()};

 private:
  std::unique_ptr<kalmort::PairPotentials> saved_ptial_;
  kalmort::CutoffRadii saved_regcut_;
  shared::ReportOutput saved_report_;
  kalmort::CrystalLattice saved_lattis_;
  std::unique_ptr<kalmort::DispersionDamping> saved_damping_;
  int saved_molecule_[8]{};
};

}  // namespace pairtest
