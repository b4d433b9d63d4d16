// Trial structures as values: the crystal that placed_crystal builds from a reference and a step
// is, to the last bit, what the step writes into the run's blocks; its molecule pairs follow its
// own cell and centres; evaluating it gives what evaluating the run moved there gives, and the
// run's structure stays as it was; the numerical second derivatives no longer move the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "crystal/crystal.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal_compare.hpp"
#include "energy_fixture.hpp"
#include "relaxation/numerical_hessian.hpp"
#include "relaxation/stage.hpp"
#include "relaxation/step.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace energytest;
using crystaltest::expect_same_crystal;

// Two ions and two one-site dipolar molecules summed as a cluster within RDMA: the multipole
// pair sum runs, so every structure carries its molecule-pair table.
const char* const kDipolarCluster =
    "CUTO 1.0 6.0\nLATT\n 4.1 0.0 0.0\n 0.9 4.4 0.0\n -0.7 0.6 5.0\nBASI\n"
    "NA_1            0.2 0.3 0.1\nLEVEL 0\n 0.8\n"
    "CL_1            2.3 1.9 2.6\nLEVEL 0\n -0.8\n"
    "OX_1            1.1 3.2 1.4 1\nLEVEL 1\n 0.3\n 0.31 0.12 -0.25\n"
    "HY_1            3.4 0.7 3.9 2\nLEVEL 1\n -0.3\n 0.17 -0.2 0.05\nENDS\n"
    "CLUS\nZVAL 1\nRDMA 6.0\nPOTE\nSPEC\nNA 0.0 23.0\nCL 0.0 35.5\nOX 0.0 16.0\nHY 0.0 1.0\nENDS\nENDS\nSTOP\n";

constexpr int kPairSumOnly = 32;

class TrialCrystal : public EnergyTest {
 protected:
  void SetUp() override { dir_ = std::make_unique<testsupport::ScratchDir>("trial_crystal"); }
  void TearDown() override {
    dir_.reset();
    EnergyTest::TearDown();
  }
  void load_cluster() {
    run_ = testsupport::run_directives(kDipolarCluster);
    ASSERT_FALSE(run_.stopped) << run_.output;
    prepare_first_cycle(2);
    ASSERT_EQ(nrot, 2);
    ASSERT_GT(testsupport::model().molecule_pairs.count, 1);  // the pair table is there
  }
  // A step that moves everything: translations, rotations of both molecules, all six strains.
  std::vector<double> full_step(double strain) const {
    std::vector<double> x(static_cast<std::size_t>(nvar));
    for (int i = 1; i <= nvar; ++i) x[static_cast<std::size_t>(i - 1)] = 0.013 * std::sin(1.7 * i);
    for (int k = 0; k < 6; ++k) x[static_cast<std::size_t>(nm + k)] = strain * (k < 3 ? 1.0 + 0.3 * k : 0.4 - 0.2 * k);
    return x;
  }
  std::unique_ptr<testsupport::ScratchDir> dir_;
};

// placed_crystal from the run's structure against relmov from a kept reference: every table of
// the two structures equal bit for bit, in the modes that strain the cell and those that keep
// it, with a step scale; building the trial writes nothing into the run.
TEST_F(TrialCrystal, PlacedCrystalIsWhatTheStepWritesIntoTheRun) {
  struct Case {
    int mode;
    double scale;
    double strain;
  };
  const Case cases[] = {{2, 0.7, 0.02}, {1, 1.0, 0.02}, {2, 1.0, -0.05}, {1, -0.4, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " scale " << c.scale);
    load_cluster();
    const kalmort::Crystal base = run_crystal(testsupport::model(), testsupport::coanis());
    auto reference = std::make_unique<LineReference>();
    keep_structure(testsupport::model(), *reference, testsupport::coanis());
    std::vector<double> x = full_step(c.strain);
    FView<double, 1> xv(x.data(), {nvar});

    const kalmort::Crystal trial = placed_crystal(testsupport::model(), testsupport::settings(), base, xv, c.scale, c.mode, testsupport::coanis());
    expect_same_crystal(run_crystal(testsupport::model(), testsupport::coanis()), base);  // nothing written
    EXPECT_NE(trial.position(1, 3), base.position(1, 3));

    place_from(testsupport::model(), testsupport::settings(), *reference, xv, c.scale, 1, c.mode, testsupport::coanis());
    expect_same_crystal(trial, run_crystal(testsupport::model(), testsupport::coanis()));
    testsupport::reset_kalmort();
  }
}

// The molecule pairs of a trial with a cell 20% larger: every translation that brings one
// molecule's centre within RDMA of another's, and no other, found by searching a wide box of
// cells here; the table differs from the reference's, which the run keeps.
TEST_F(TrialCrystal, MoleculePairsFollowTheTrialsCellAndCentres) {
  load_cluster();
  const kalmort::Crystal base = run_crystal(testsupport::model(), testsupport::coanis());
  std::vector<double> x = full_step(0.0);
  for (int k = 0; k < 3; ++k) x[static_cast<std::size_t>(nm + k)] = 0.2;
  const kalmort::Crystal trial = placed_crystal(testsupport::model(), testsupport::settings(), base, FView<double, 1>(x.data(), {nvar}), 1.0, 2, testsupport::coanis());
  ASSERT_NE(trial.pairs.count, base.pairs.count);
  EXPECT_EQ(testsupport::model().molecule_pairs.count, base.pairs.count);

  const double r = testsupport::model().molecule_pairs.multipole_cutoff;
  ASSERT_GT(r, 0.0);
  using Translation = std::tuple<int, int, int>;
  int entries = 0;
  for (int a = 1; a <= nmol; ++a) {
    for (int b = 1; b <= nmol; ++b) {
      SCOPED_TRACE(::testing::Message() << "molecules " << a << ", " << b);
      std::vector<Translation> expected;
      constexpr int kBox = 6;  // cells of at least 3.3 units against a radius of 6
      for (int t1 = -kBox; t1 <= kBox; ++t1) {
        for (int t2 = -kBox; t2 <= kBox; ++t2) {
          for (int t3 = -kBox; t3 <= kBox; ++t3) {
            if (a == b && t1 == 0 && t2 == 0 && t3 == 0) continue;
            double d2 = 0.0;
            for (int c = 1; c <= 3; ++c) {
              const double d = trial.centre(c, b) - trial.centre(c, a) + t1 * trial.lattice.vectors(c, 1) +
                               t2 * trial.lattice.vectors(c, 2) + t3 * trial.lattice.vectors(c, 3);
              d2 += d * d;
            }
            if (d2 <= r * r) expected.emplace_back(t1, t2, t3);
          }
        }
      }
      std::vector<Translation> got;
      for (int e = trial.pairs.first(a, b); e <= trial.pairs.last(a, b); ++e) {
        got.emplace_back(trial.pairs.translation(1, e), trial.pairs.translation(2, e), trial.pairs.translation(3, e));
      }
      std::sort(expected.begin(), expected.end());
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, expected);
      entries += static_cast<int>(expected.size());
    }
  }
  EXPECT_EQ(trial.pairs.count, entries + 1);
}

// The pair-sum energy and gradient of a trial equal, bit for bit, those of the run moved to the
// same structure by the step; evaluating the trial leaves the run's structure and its own
// energy as they were, whichever of the two is evaluated first.
TEST_F(TrialCrystal, EvaluatingATrialIsEvaluatingTheRunMovedThere) {
  load_cluster();
  const kalmort::Crystal base = run_crystal(testsupport::model(), testsupport::coanis());
  std::vector<double> x = full_step(0.03);
  FView<double, 1> xv(x.data(), {nvar});
  const kalmort::Crystal trial = placed_crystal(testsupport::model(), testsupport::settings(), base, xv, 1.0, 2, testsupport::coanis());

  auto evaluate_crystal = [&](const kalmort::Crystal& c) {
    EnergyOutputs out = outputs();
    frcnst(c, list2.view(), list3.view(), list4.view(), request(1, 2, kPairSumOnly), out);
    return std::make_pair(out.etot, std::vector<double>(grad.data(), grad.data() + nvar));
  };
  const auto at_base = evaluate_crystal(base);
  const auto at_trial = evaluate_crystal(trial);
  ASSERT_NE(at_trial.first, at_base.first);
  expect_same_crystal(run_crystal(testsupport::model(), testsupport::coanis()), base);
  EXPECT_EQ(evaluate_crystal(base), at_base);

  auto reference = std::make_unique<LineReference>();
  keep_structure(testsupport::model(), *reference, testsupport::coanis());
  place_from(testsupport::model(), testsupport::settings(), *reference, xv, 1.0, 1, 2, testsupport::coanis());
  EXPECT_EQ(evaluate_crystal(run_crystal(testsupport::model(), testsupport::coanis())), at_trial);
}

// The numerical second derivatives evaluate every displaced structure as a trial of its own:
// the run's structure afterwards is the one before, bit for bit (placing the reference again
// would round the sites' positions), for molecules of two sites turning about points of their
// own and for the dipolar cluster with its pair table.
TEST_F(TrialCrystal, NumericalSecondDerivativesLeaveTheRunsStructureAsItWas) {
  struct Case {
    const char* name;
    bool cluster;
  };
  for (const Case& c : {Case{"two-site molecules", false}, Case{"dipolar cluster", true}}) {
    SCOPED_TRACE(c.name);
    if (c.cluster) {
      load_cluster();
    } else {
      load(fixture_crystal(true));
      hand_set_frames();
    }
    const kalmort::Crystal before = run_crystal(testsupport::model(), testsupport::coanis());
    FArray<double, 1> gmol(nvar), gsite(lsite), wk6n(6 * lsite), wkn1(lsite), wkn2(lsite), wkl(lsix), wkn3(lsite);
    FArray<double, 2> hmol(nvar, nvar), gdiff(nvar, 9), symms(nvar, 1);
    frcdif(testsupport::stage().induced_moments, testsupport::settings(), DifferenceArrays{list2.view(),
        list3.view(), list4.view(), hmol.view(), gsite.view(), wk6n.view(), wkn1.view(), wkn2.view(), wkl.view(),
        wkn3.view(), gdiff.view(), symms.view(), lsite, nvar, lsix}, 3, request(3, 2,
        c.cluster ? kPairSumOnly : kShortRangeOnly, shared::kFalse, shared::kTrue), testsupport::coanis());
    EXPECT_NE(hmol(1, 1), 0.0);
    expect_same_crystal(run_crystal(testsupport::model(), testsupport::coanis()), before);
    testsupport::reset_kalmort();
  }
}

}  // namespace
