// The molecular second-derivative matrix of an evaluation that goes through the multipole pair
// sum (a cluster of ions and one-site dipolar molecules meeting their images within RDMA)
// against the matrix of differences of the analytic gradients that the numerical-derivative
// route makes of the same evaluations; the pair sum on several threads and in several
// workspaces against the same sum on one.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "crystal/molecule_blocks.hpp"
#include "energy_fixture.hpp"
#include "lattice_sums/energy_driver.hpp"
#include "lattice_sums/evaluation_workspace.hpp"
#include "relaxation/numerical_hessian.hpp"
#include "relaxation/stage.hpp"
#include "run_settings/run_control.hpp"
#include "support/all_loops_threaded.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace energytest;
using energytest::Crystal;  // the test description of a crystal, not the evaluated value

class PairSumMatrix : public EnergyTest {
 protected:
  void SetUp() override { dir_ = std::make_unique<testsupport::ScratchDir>("pair_sum_matrix"); }
  void TearDown() override {
    dir_.reset();
    EnergyTest::TearDown();
  }
  // The crystal of TEXT read up to STAR and the calculation prepared, as load() does.
  void load_text(const std::string& text) {
    run_ = testsupport::run_directives(text);
    ASSERT_FALSE(run_.stopped) << run_.output;
    prepare_first_cycle(2);
  }
  std::unique_ptr<testsupport::ScratchDir> dir_;

  // The text of a shipped example, STOP put before its calculation so that load_text reads the
  // crystal alone.
  static std::string example_crystal(const std::string& path) {
    std::ifstream in(std::string(TEST_DATA_DIR) + "/../../examples/" + path);
    EXPECT_TRUE(in.good()) << path;
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    const auto at = text.find("STAR VARN");
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) text.insert(at, "STOP\n");
    return text;
  }

  // What one evaluation of the pair-sum terms alone at order 2 with strains (mode 2) gives.
  struct Sums {
    double energy = 0.0;
    std::vector<double> grad, fcm;
    PairSumTotals totals;
  };
  Sums pair_sums(const kalmort::Crystal& crystal, EvaluationWorkspace& workspace) {
    EnergyRequest r = request(2, 2, kTermPairSum);
    use_workspace(r, workspace);
    r.settings = &testsupport::settings();
    EnergyOutputs out = outputs();
    frcnst(crystal, list2.view(), list3.view(), list4.view(), r, out);
    return {out.etot, std::vector<double>(grad.storage().begin(), grad.storage().end()),
            std::vector<double>(fcm.storage().begin(), fcm.storage().end()), workspace.pair_sum.totals};
  }

  void expect_matches_differences() {
    const int pair_sum_only = 32;
    evaluate(2, 2, pair_sum_only);
    FArray<double, 2> analytic = fcm;
    FArray<double, 1> gmol(nvar), gsite(lsite), wk6n(6 * lsite), wkn1(lsite), wkn2(lsite), wkl(lsix), wkn3(lsite);
    FArray<double, 2> hmol(nvar, nvar), gdiff(nvar, 9), symms(nvar, 1);
    frcdif(testsupport::stage().induced_moments, testsupport::settings(), DifferenceArrays{list2.view(),
        list3.view(), list4.view(), hmol.view(), gsite.view(), wk6n.view(), wkn1.view(), wkn2.view(), wkl.view(),
        wkn3.view(), gdiff.view(), symms.view(), lsite, nvar, lsix}, 3, request(3, 2, pair_sum_only, shared::kFalse,
        shared::kTrue), testsupport::coanis());
    double scale = 0.0, rotations = 0.0;
    for (int j = 1; j <= nm; ++j) {
      for (int i = 1; i <= nm; ++i) scale = std::max(scale, std::fabs(analytic(i, j)));
    }
    for (int i = 3 * nmol + 1; i <= nm; ++i) rotations += std::fabs(analytic(i, i));
    ASSERT_GT(scale, 0.0);
    ASSERT_GT(rotations, 1e-3 * scale);
    for (int i = 1; i <= nm; ++i) {
      for (int j = 1; j <= nm; ++j) EXPECT_NEAR(hmol(i, j), analytic(i, j), 2e-6 * scale) << i << " " << j;
    }
  }
};

// Two ions and two one-site molecules with dipoles (e·bohr, local axes z x y after the charge)
// in a triclinic cell, summed as a cluster within 6 Å (no pair within 0.02 Å of it): pairs of
// different sites and every site with its images. The translation and rotation block of the analytic matrix equals the
// difference matrix (the structure is not relaxed, so the strain rows are left out).
TEST_F(PairSumMatrix, ClusterOfDipolarMoleculesAgreesWithDifferences) {
  const std::string text =
      "CUTO 1.0 6.0\nLATT\n 4.1 0.0 0.0\n 0.9 4.4 0.0\n -0.7 0.6 5.0\nBASI\n"
      "NA_1            0.2 0.3 0.1\nLEVEL 0\n 0.8\n"
      "CL_1            2.3 1.9 2.6\nLEVEL 0\n -0.8\n"
      "OX_1            1.1 3.2 1.4 1\nLEVEL 1\n 0.3\n 0.31 0.12 -0.25\n"
      "HY_1            3.4 0.7 3.9 2\nLEVEL 1\n -0.3\n 0.17 -0.2 0.05\nENDS\n"
      "CLUS\nZVAL 1\nRDMA 6.0\nPOTE\nSPEC\nNA 0.0 23.0\nCL 0.0 35.5\nOX 0.0 16.0\nHY 0.0 1.0\nENDS\nENDS\nSTOP\n";
  load_text(text);
  ASSERT_EQ(nrot, 2);
  expect_matches_differences();
}

// Dry ice with charges and axial dipoles on every site, summed as a cluster: pairs of two sites
// of one molecule with the molecule's images among them.
TEST_F(PairSumMatrix, DryIceWithSiteDipolesAgreesWithDifferences) {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/../../examples/co2/co2_relax.dmain");
  ASSERT_TRUE(in.good());
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  auto replace = [&](const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  };
  replace("LEVEL 0\n 0.6512\n", "LEVEL 1\n 0.6512\n 0.0 0.0 0.0\n");
  replace("LEVEL 0\n-0.3256\n", "LEVEL 1\n-0.3256\n 0.08 0.0 0.0\n");
  replace("ZVAL 4\n", "ZVAL 4\nCLUS\nRDMA 1.3\n");
  replace("STAR VARN", "STOP\nSTAR VARN");
  load_text(text);
  ASSERT_EQ(nrot, 4);
  expect_matches_differences();
}

// The pair sum shares the atoms out over the threads, each thread collecting batches of its own
// and summing into arrays of its own, added in thread order. Carbon dioxide with multipoles to
// hexadecapole and dipole polarisabilities (every kernel, the fields, rotations and strains):
// one thread and three give the same energy, molecular gradient and second derivatives to
// rounding, the same class energies and the same pair count, and the three threads all had work.
TEST_F(PairSumMatrix, ThreadCountChangesNothingBeyondRounding) {
  load_text(example_crystal("co2_basis/co2_basis.dmain"));
  ASSERT_EQ(nrot, 2);
  const kalmort::Crystal crystal = run_crystal(testsupport::model(), testsupport::coanis());
  const int before = omp_get_max_threads();
  const testsupport::AllLoopsThreaded threaded;
  EvaluationWorkspace one_thread, three_threads;
  omp_set_num_threads(1);
  const Sums one = pair_sums(crystal, one_thread);
  omp_set_num_threads(3);
  const Sums three = pair_sums(crystal, three_threads);
  omp_set_num_threads(before);

  ASSERT_EQ(three_threads.pair_sum.parts.size(), 3u);
  for (const auto& part : three_threads.pair_sum.parts) EXPECT_GT(part->pair_count, 0);
  EXPECT_EQ(three.totals.pair_count, one.totals.pair_count);
  ASSERT_GT(std::fabs(one.energy), 1e-3);
  EXPECT_NEAR(three.energy, one.energy, 1e-13 * std::fabs(one.energy));
  for (std::size_t c = 0; c < kClasses; ++c) {
    EXPECT_NEAR(three.totals.contrb[c], one.totals.contrb[c], 1e-13 * std::fabs(one.energy)) << c;
  }
  double big = 0.0;
  for (double v : one.grad) big = std::max(big, std::fabs(v));
  for (double v : one.fcm) big = std::max(big, std::fabs(v));
  ASSERT_GT(big, 0.0);
  for (std::size_t k = 0; k < one.grad.size(); ++k) EXPECT_NEAR(three.grad[k], one.grad[k], 1e-12 * big) << k;
  for (std::size_t k = 0; k < one.fcm.size(); ++k) EXPECT_NEAR(three.fcm[k], one.fcm[k], 1e-12 * big) << k;
}

// Two workspaces, each used in turn for two crystals (the second one with one molecule's axes
// turned): every evaluation of a crystal gives what its first evaluation gave, bit for bit,
// whatever the workspace evaluated before (no sum, batch or axis table carried over).
TEST_F(PairSumMatrix, TwoWorkspacesInTurnGiveEachCrystalItsOwnSums) {
  load_text(example_crystal("co2_basis/co2_basis.dmain"));
  const kalmort::Crystal first = run_crystal(testsupport::model(), testsupport::coanis());
  kalmort::Crystal turned = first;
  const double c = std::cos(0.7), s = std::sin(0.7);
  for (int k = 1; k <= 3; ++k) {
    const double x = first.rotation(1, k, 1), z = first.rotation(3, k, 1);
    turned.rotation(1, k, 1) = c * x - s * z;
    turned.rotation(3, k, 1) = s * x + c * z;
  }
  const int before = omp_get_max_threads();
  const testsupport::AllLoopsThreaded threaded;
  omp_set_num_threads(3);
  EvaluationWorkspace a, b;
  const Sums first_in_a = pair_sums(first, a);
  const Sums turned_in_b = pair_sums(turned, b);
  const Sums first_in_b = pair_sums(first, b);
  const Sums turned_in_a = pair_sums(turned, a);
  omp_set_num_threads(before);

  EXPECT_GT(std::fabs(turned_in_b.energy - first_in_a.energy), 1e-6 * std::fabs(first_in_a.energy));
  struct Case {
    const char* name;
    const Sums& got;
    const Sums& want;
  } cases[] = {{"first crystal in the second workspace", first_in_b, first_in_a},
               {"turned crystal in the first workspace", turned_in_a, turned_in_b}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(k.got.energy, k.want.energy);
    EXPECT_EQ(k.got.grad, k.want.grad);
    EXPECT_EQ(k.got.fcm, k.want.fcm);
    EXPECT_EQ(k.got.totals.contrb, k.want.totals.contrb);
    EXPECT_EQ(k.got.totals.pair_count, k.want.totals.pair_count);
  }
}

}  // namespace
