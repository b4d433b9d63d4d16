// The molecular second-derivative matrix of an evaluation that goes through the multipole pair
// sum (a cluster of ions and one-site dipolar molecules meeting their images within RDMA)
// against the matrix of differences of the analytic gradients that the numerical-derivative
// route makes of the same evaluations.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>

#include "crystal/molecule_blocks.hpp"
#include "energy_fixture.hpp"
#include "relaxation/numerical_hessian.hpp"
#include "relaxation/stage.hpp"
#include "run_settings/run_control.hpp"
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
    testsupport::stage().itcntl.mode = 2;
    testsupport::stage().itcntl.cycle = 1;
    prepare_calculation(testsupport::stage());
    remember_reference();
    size_arrays();
  }
  std::unique_ptr<testsupport::ScratchDir> dir_;

  void expect_matches_differences() {
    const int pair_sum_only = 32;
    evaluate(2, 2, pair_sum_only);
    FArray<double, 2> analytic = fcm;
    FArray<double, 1> gmol(nvar), gsite(lsite), wk6n(6 * lsite), wkn1(lsite), wkn2(lsite), wkl(lsix), wkn3(lsite);
    FArray<double, 2> hmol(nvar, nvar), gdiff(nvar, 9), symms(nvar, 1);
    frcdif(list2.view(), list3.view(), list4.view(), gmol.view(), hmol.view(), gsite.view(), wk6n.view(),
           wkn1.view(), wkn2.view(), wkl.view(), wkn3.view(), gdiff.view(), symms.view(), 3, lsite, nvar, lsix,
           request(3, 2, pair_sum_only, shared::kFalse, shared::kTrue));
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

}  // namespace
