// Second derivatives by differences of gradients against the energy driver's analytic matrix,
// and the derivative file fort.30 written, read back under R2ND, and refused when it does not
// fit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "crystal/basis_blocks.hpp"
#include "energy_fixture.hpp"
#include "fortio/format.hpp"
#include "fortio/units.hpp"
#include "relaxation/numerical_hessian.hpp"
#include "relaxation/stage.hpp"
#include "run_settings/run_control.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace energytest;
using energytest::Crystal;  // the test description of a crystal, not the evaluated value

// The arrays frcdif receives from the stage, sized for the fixture's layouts.
struct FrcdifArrays {
  FArray<double, 1> gmol, gsite, wk6n, wkn1, wkn2, wkl, wkn3;
  FArray<double, 2> hmol, gdiff, symms;
  FrcdifArrays(int n, int m, int l)
      : gmol(m), gsite(n), wk6n(6 * n), wkn1(n), wkn2(n), wkl(l), wkn3(n), hmol(m, m), gdiff(m, 9), symms(m, 1) {}
};

int lines_in(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

class NumericalHessian : public EnergyTest {
 protected:
  void SetUp() override { dir_ = std::make_unique<testsupport::ScratchDir>("numerical_hessian"); }
  void TearDown() override {
    dir_.reset();
    EnergyTest::TearDown();
  }
  // frcdif as the stage calls it on a first-or-final evaluation of derivative order ORDER.
  void run_frcdif(FrcdifArrays& a, int order, int iterm = kShortRangeOnly) {
    frcdif(testsupport::stage().induced_moments, testsupport::settings(), DifferenceArrays{list2.view(),
        list3.view(), list4.view(), a.hmol.view(), a.gsite.view(), a.wk6n.view(), a.wkn1.view(), a.wkn2.view(),
        a.wkl.view(), a.wkn3.view(), a.gdiff.view(), a.symms.view(), lsite, nvar, lsix}, 3, request(order, 2, iterm,
        shared::kFalse, shared::kTrue), testsupport::coanis());
  }
  std::vector<std::array<double, 3>> positions() const {
    std::vector<std::array<double, 3>> r;
    for (int s = 1; s <= testsupport::model().basis_atoms; ++s) r.push_back(testsupport::model().atom_records(s).position);
    return r;
  }
  std::unique_ptr<testsupport::ScratchDir> dir_;
};

double largest_entry(const FArray<double, 2>& h, int n) {
  double x = 0.0;
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) x = std::max(x, std::fabs(h(i, j)));
  }
  return x;
}

// Molecules that turn, translate and an ion, at a structure that is not relaxed: the
// translation and rotation block of the difference matrix is the analytic one (symmetrising
// removes the torque part of the rotation rows; both hold the first molecule alike), and the
// crystal is back where it was.
TEST_F(NumericalHessian, MolecularBlockEqualsTheAnalyticSecondDerivatives) {
  load(fixture_crystal(true));
  hand_set_frames();
  const auto before = positions();
  evaluate(2, 2);
  FArray<double, 2> analytic = fcm;
  FrcdifArrays a(lsite, nvar, lsix);
  run_frcdif(a, 3);
  const double scale = largest_entry(analytic, nm);
  ASSERT_GT(scale, 0.0);
  for (int i = 1; i <= nm; ++i) {
    for (int j = 1; j <= nm; ++j) {
      EXPECT_NEAR(a.hmol(i, j), analytic(i, j), 2e-6 * scale) << i << " " << j;
      EXPECT_EQ(a.hmol(i, j), a.hmol(j, i));
    }
  }
  const auto after = positions();
  for (std::size_t s = 0; s < before.size(); ++s) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(after[s][static_cast<std::size_t>(c)], before[s][static_cast<std::size_t>(c)], 1e-13);
  }
  for (int i = 1; i <= nvar; ++i) EXPECT_EQ(a.symms(i, 1), 0.0);
}

// Under FIX a molecule whose atoms are held is no variable, at constant volume and with a
// variable cell: the differences leave its rows and columns empty, as the energy driver's
// matrix does (displacing it would couple it, by halves after the symmetrising, to the free
// molecules around it), and the rest of the molecular block is the analytic one.
TEST_F(NumericalHessian, HeldMoleculeIsNoVariable) {
  struct Case {
    const char* name;
    int relaxation_mode;
  } cases[] = {{"constant volume", 3}, {"variable cell", 4}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Crystal c = fixture_crystal(true);
    c.sites[4].label = "NE_1F";  // the ion: molecule 3, translations 7 to 9
    load(c, k.relaxation_mode);
    hand_set_frames();
    EnergyRequest r = request(3, 2, kShortRangeOnly, shared::kFalse, shared::kTrue);
    ASSERT_TRUE(r.held_atoms);
    EnergyOutputs out = outputs();
    frcnst(run_crystal(testsupport::model(), testsupport::coanis()), list2.view(), list3.view(), list4.view(), r, out);
    const FArray<double, 2> analytic = fcm;
    FrcdifArrays a(lsite, nvar, lsix);
    frcdif(testsupport::stage().induced_moments, testsupport::settings(), DifferenceArrays{list2.view(),
        list3.view(), list4.view(), a.hmol.view(), a.gsite.view(), a.wk6n.view(), a.wkn1.view(), a.wkn2.view(),
        a.wkl.view(), a.wkn3.view(), a.gdiff.view(), a.symms.view(), lsite, nvar, lsix}, 3, r, testsupport::coanis());
    const double scale = largest_entry(analytic, nm);
    ASSERT_GT(scale, 0.0);
    for (int i = 1; i <= nm; ++i) {
      const bool held_i = i >= 7 && i <= 9;
      for (int j = 1; j <= nvar; ++j) {
        if (held_i || (j >= 7 && j <= 9)) {
          EXPECT_EQ(a.hmol(i, j), 0.0) << i << " " << j;
          EXPECT_EQ(analytic(i, j), 0.0) << i << " " << j;
        } else if (j <= nm) {
          EXPECT_NEAR(a.hmol(i, j), analytic(i, j), 2e-6 * scale) << i << " " << j;
        }
      }
    }
    EXPECT_GT(std::fabs(analytic(1, 1)), 1e-3 * scale);  // the free molecules are stiff
  }
}

// At a relaxed structure (no forces, no stress) the whole matrix, strains included, equals
// the analytic one: the strain applied on top of a strained cell differs from the sum of the
// two strains only by terms that the vanishing gradient multiplies.
TEST_F(NumericalHessian, WholeMatrixAtARelaxedStructure) {
  auto run = testsupport::run_directives(relaxed_rock_salt_directives());
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_TRUE(testsupport::stage().cexit.outcome == 1 || testsupport::stage().cexit.outcome == 2);
  testsupport::stage().itcntl.mode = 2;
  size_arrays();
  evaluate(2, 2, kAllButEwald);
  FArray<double, 2> analytic = fcm;
  FrcdifArrays a(lsite, nvar, lsix);
  run_frcdif(a, 3, kAllButEwald);
  const double scale = largest_entry(analytic, nvar);
  for (int i = 1; i <= nvar; ++i) {
    for (int j = 1; j <= nvar; ++j) EXPECT_NEAR(a.hmol(i, j), analytic(i, j), 1e-6 * scale) << i << " " << j;
  }
}

// Under a stress the strain gradient of a strained structure is that of a strain applied to the
// strained cell, and its differences carry the stress times the product of the two strains. The
// strain block of the differences is nonetheless the energy's own second derivatives, as the
// analytic matrix has them, at a structure far from relaxed: ions, and molecules that turn.
TEST_F(NumericalHessian, StrainBlockUnderStressIsTheEnergysCurvature) {
  for (const bool molecules : {false, true}) {
    SCOPED_TRACE(molecules ? "turned molecules" : "ions");
    load(fixture_crystal(molecules));
    if (molecules) hand_set_frames();
    testsupport::stage().itcntl.mode = 2;
    size_arrays();
    evaluate(2, 2);
    FArray<double, 2> analytic = fcm;
    double stress = 0.0;
    for (int i = nvar - 5; i <= nvar; ++i) stress = std::max(stress, std::fabs(grad(i)));
    FrcdifArrays a(lsite, nvar, lsix);
    run_frcdif(a, 3);
    const double scale = largest_entry(analytic, nvar);
    ASSERT_GT(stress, 0.01 * scale);  // the terms taken out are far above the tolerance
    for (int i = nvar - 5; i <= nvar; ++i) {
      for (int j = nvar - 5; j <= nvar; ++j) EXPECT_NEAR(a.hmol(i, j), analytic(i, j), 1e-7 * scale) << i << " " << j;
    }
  }
}

// fort.30: a header naming M, then M² values five to a record; read back under R2ND it gives
// the matrix to the eight digits written, clears R2ND and moves nothing; written twice, R2ND
// takes the first matrix.
TEST_F(NumericalHessian, DerivativeFileRoundTrip) {
  load(fixture_crystal(true));
  hand_set_frames();
  FrcdifArrays a(lsite, nvar, lsix);
  run_frcdif(a, 3);
  fortio::flush_all();
  const std::string text = dir_->read_file("fort.30");
  std::istringstream in(text);
  std::string header;
  std::getline(in, header);
  EXPECT_EQ(header, "KALMORT second derivatives, order M =" + fortio::format("I8", nvar)[0]);
  int records = 0;
  for (std::string l; std::getline(in, l);) {
    ++records;
    EXPECT_LE(l.size(), 80u);
  }
  EXPECT_EQ(records, (nvar * nvar + 4) / 5);

  // Another matrix after it: R2ND still reads the first one.
  FArray<double, 2> other(nvar, nvar);
  other.fill(7.0);
  write_derivative_file(other.view(), nvar);
  FArray<double, 2> computed = a.hmol;
  a.hmol.fill(0.0);
  testsupport::settings().symmetry_switches.word2 = shared::kTrue;
  const auto before = positions();
  auto r = testsupport::capture("", [&] { run_frcdif(a, 3); });
  ASSERT_FALSE(r.stopped) << r.output;
  EXPECT_FALSE(shared::ltrue(testsupport::settings().symmetry_switches.word2));
  for (int j = 1; j <= nvar; ++j) {
    for (int i = 1; i <= nvar; ++i) EXPECT_NEAR(a.hmol(i, j), computed(i, j), 5.0001e-8 * std::fabs(computed(i, j)) + 1e-300);
  }
  EXPECT_EQ(positions(), before);
  // Nothing was written by the read.
  fortio::flush_all();
  EXPECT_EQ(lines_in(dir_->read_file("fort.30")), 2 * (1 + (nvar * nvar + 4) / 5));
}

// A gradient-only pass: nothing computed, read or written; R2ND waits for a pass that wants
// second derivatives.
TEST_F(NumericalHessian, NothingBelowSecondOrder) {
  load(fixture_crystal(true));
  FrcdifArrays a(lsite, nvar, lsix);
  a.hmol.fill(3.25);
  testsupport::settings().symmetry_switches.word2 = shared::kTrue;
  run_frcdif(a, 1);
  fortio::flush_all();
  for (long k = 1; k <= a.hmol.size(); ++k) EXPECT_EQ(a.hmol.flat(k), 3.25);
  EXPECT_TRUE(shared::ltrue(testsupport::settings().symmetry_switches.word2));
  EXPECT_FALSE(fortio::unit_file_exists(kDerivativeUnit));
  testsupport::settings().symmetry_switches.word2 = shared::kFalse;
}

// A stored matrix that does not fit is refused with a message: another order, no header, no
// file at all.
TEST_F(NumericalHessian, MismatchedDerivativeFileIsRefused) {
  load(fixture_crystal(true));
  struct Case {
    const char* name;
    std::string file;  // empty: no file
    const char* message;
  } cases[] = {
      {"another order", "", "\n ERROR - R2ND: the derivative file holds a matrix of order       5\n but this structure has      21 relaxation variables\n"},
      {"no header", "  0.10000000E+01  0.20000000E+01\n", "does not begin with a matrix header"},
      {"short", "KALMORT second derivatives, order M =      21\n  0.10000000E+01\n", "is short or unreadable"},
      {"missing", "-", "the derivative file fort.30 does not exist"},
  };
  ASSERT_EQ(nvar, 21);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fortio::reset_units();
    std::remove("fort.30");
    if (c.file.empty()) {
      FArray<double, 2> h(5, 5);
      h.fill(1.0);
      write_derivative_file(h.view(), 5);
      fortio::flush_all();
    } else if (c.file != "-") {
      dir_->write_file("fort.30", c.file);
    }
    FrcdifArrays a(lsite, nvar, lsix);
    testsupport::settings().symmetry_switches.word2 = shared::kTrue;
    auto r = testsupport::capture("", [&] { run_frcdif(a, 3); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
  }
  testsupport::settings().symmetry_switches.word2 = shared::kFalse;
}

}  // namespace
