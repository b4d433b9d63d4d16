// First and second derivatives of the Ewald energy of charges and dipoles against central
// differences of the energy: forces, torques and strains in the gradient, and every block of
// the molecular matrix (translations, rotations, strains and all their mixed blocks), for free
// ions, molecules with charges and dipoles on turned axes, dipoles alone, constant volume,
// sites held fixed, and the cut-off taper; and the gradient of a first-derivative evaluation
// against that of a second-derivative one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/lattice_block.hpp"
#include "evaluation/energy_terms.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/run_control.hpp"
#include "test_ewald_sum_fixture.hpp"
#include "site_distances.hpp"

namespace {

using namespace ewaldtest;

constexpr double kAccuracy = 1e16;  // cut-off terms far below the noise of the differences

class EwaldDerivatives : public EwaldTest {
 protected:
  // The gradient and the molecular matrix of one evaluation against differences of the energy
  // (the totals count every pair twice, the derivatives once). Rows in `held` belong to sites
  // held fixed: they stay exactly zero.
  void check_against_differences(int mode, const std::set<int>& held = {}) {
    testsupport::settings().symmetry_switches.symm_run = shared::kTrue;  // no pinning of the first molecule
    evaluate(2, mode, kEwaldOnly);
    const std::vector<double> g(grad.data(), grad.data() + nvar);
    const FArray<double, 2> h = fcm;
    const int last = mode >= 2 ? nvar : nm;
    double gscale = 0.0, hscale = 0.0;
    for (int v = 1; v <= last; ++v) {
      gscale = std::max(gscale, std::fabs(g[static_cast<std::size_t>(v - 1)]));
      for (int w = 1; w <= last; ++w) hscale = std::max(hscale, std::fabs(h(v, w)));
    }
    ASSERT_GT(gscale, 1e-3);
    for (int v = 1; v <= last; ++v) {
      SCOPED_TRACE(testing::Message() << "variable " << v);
      if (held.count(v)) {
        EXPECT_EQ(g[static_cast<std::size_t>(v - 1)], 0.0);
        for (int w = 1; w <= nvar; ++w) {
          EXPECT_EQ(h(v, w), 0.0) << w;
          EXPECT_EQ(h(w, v), 0.0) << w;
        }
        continue;
      }
      EXPECT_NEAR(g[static_cast<std::size_t>(v - 1)], 0.5 * first_difference(v, mode, kEwaldOnly), 1e-8 * gscale);
      for (int w = v; w <= last; ++w) {
        if (held.count(w)) continue;
        SCOPED_TRACE(testing::Message() << "column " << w);
        const double expected = 0.5 * second_difference(v, w, mode, kEwaldOnly);
        EXPECT_NEAR(h(v, w), expected, 1e-7 * hscale);
        EXPECT_NEAR(h(w, v), expected, 1e-7 * hscale);
      }
    }
  }

  // The torques (rotation rows of the gradient) of the molecules carrying dipoles are not zero.
  void expect_torques() {
    double largest = 0.0;
    for (int v = 3 * nmol + 1; v <= nm; ++v) largest = std::max(largest, std::fabs(grad(v)));
    EXPECT_GT(largest, 1e-3);
  }
};

TEST_F(EwaldDerivatives, FreeIons) {
  load_crystal(ionic_crystal(kAccuracy));
  check_against_differences(2);
}

TEST_F(EwaldDerivatives, MoleculesWithChargesAndDipolesOnTurnedAxes) {
  load_crystal(molecular_crystal(kAccuracy));
  set_frames();
  check_against_differences(2);
  expect_torques();
  EXPECT_GT(std::fabs(testsupport::stage_record().engs.ewald_dipole), 1e-3);
}

TEST_F(EwaldDerivatives, DipolesAlone) {
  IonCrystal c = molecular_crystal(kAccuracy);
  for (Site& s : c.sites) {
    s.q = 0.0;
    if (!has_dipole(s) && s.molecule == 0) s.mu = {0.02, -0.07, 0.04};
    if (s.molecule == 0) s.molecule = 3;  // a dipole needs a molecule with axes
  }
  load_crystal(c);
  set_frames();
  check_against_differences(2);
  expect_torques();
  EXPECT_EQ(testsupport::stage_record().engs.ewald_charge, 0.0);
  EXPECT_EQ(testsupport::stage_record().rrfpol.charge_dipole, 0.0);
}

TEST_F(EwaldDerivatives, ConstantVolume) {
  load_crystal(molecular_crystal(kAccuracy));
  set_frames();
  check_against_differences(1);
  for (int k = 1; k <= 6; ++k) {
    for (int v = 1; v <= nvar; ++v) EXPECT_EQ(fcm(nm + k, v), 0.0);
  }
}

// Under FIX (relaxation mode 4, strains on) two ions are held: their rows stay empty, every
// other entry follows the energy of the whole crystal, the held ions' pairs included.
TEST_F(EwaldDerivatives, SitesHeldFixed) {
  IonCrystal c = molecular_crystal(kAccuracy);
  c.sites.push_back({"NA_1F", 0.8, 2.5, 0.6, 0.7});
  c.sites.push_back({"CL_1F", 2.9, 0.2, 3.1, -0.7});
  load_crystal(c, 4);
  set_frames();
  EXPECT_EQ(nsite, testsupport::model().basis_atoms);
  std::set<int> held;
  for (int a = 1; a <= testsupport::model().basis_atoms; ++a) {
    if (testsupport::model().atom_records(a).label[4] != 'F') continue;
    const int m = testsupport::model().atom_records(a).molecule;
    for (int k = 1; k <= 3; ++k) held.insert(3 * (m - 1) + k);
  }
  ASSERT_EQ(held.size(), 6u);
  check_against_differences(2, held);
}

// An evaluation to first derivatives sends its batches of ordinary charge pairs through one
// sweep from the pair rows to the sums, while one to second derivatives takes the general steps
// of the batch procedure: the two give the same energy and gradient (forces, torques, strains)
// for free ions, for charged sites off their molecules' centres beside dipoles (at constant
// volume too), and with sites held fixed. Every crystal's cell is short enough that sites meet
// their own images, which count half.
TEST_F(EwaldDerivatives, FirstDerivativeSweepAgreesWithTheGeneralSteps) {
  IonCrystal held = molecular_crystal(kAccuracy);
  held.sites.push_back({"NA_1F", 0.8, 2.5, 0.6, 0.7});
  held.sites.push_back({"CL_1F", 2.9, 0.2, 3.1, -0.7});
  IonCrystal charges = molecular_crystal(kAccuracy);
  for (Site& s : charges.sites) s.mu = {0.0, 0.0, 0.0};
  struct Case {
    const char* name;
    IonCrystal crystal;
    int relaxation_mode, mode;
    bool frames;
  };
  const Case cases[] = {
      {"free ions", ionic_crystal(kAccuracy), 2, 2, false},
      {"charges off the molecule centres", charges, 2, 2, false},
      {"charges beside dipoles", molecular_crystal(kAccuracy), 2, 2, true},
      {"constant volume", molecular_crystal(kAccuracy), 2, 1, true},
      {"sites held fixed", held, 4, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load_crystal(c.crystal, c.relaxation_mode);
    if (c.frames) set_frames();
    testsupport::settings().symmetry_switches.symm_run = shared::kTrue;
    const double e1 = evaluate(1, c.mode, kEwaldOnly);
    const std::vector<double> g1(grad.data(), grad.data() + nvar);
    const double e2 = evaluate(2, c.mode, kEwaldOnly);
    const std::vector<double> g2(grad.data(), grad.data() + nvar);
    EXPECT_NEAR(e1, e2, 1e-12 * std::fabs(e2));
    double scale = 0.0;
    for (double v : g2) scale = std::max(scale, std::fabs(v));
    ASSERT_GT(scale, 1e-3);
    for (int v = 0; v < nvar; ++v) EXPECT_NEAR(g1[static_cast<std::size_t>(v)], g2[static_cast<std::size_t>(v)], 1e-12 * scale) << v + 1;
  }
}

double clearance(const std::vector<double>& d, double r) {
  double m = 1e9;
  for (double x : d) m = std::min(m, std::fabs(x - r));
  return m;
}

// The real-space part tapered between Rc and Rc + t (SPLI): the exact radial derivatives of the
// tapered functions, up to the fourth for the dipole terms. The split and the window are chosen
// so that no pair lies near either end of the window, where the cubic taper's curvature jumps.
TEST_F(EwaldDerivatives, TaperedRealSpaceSum) {
  IonCrystal c;
  c.unit = 3.0;
  c.accuracy = kAccuracy;
  c.cell = {{{0.0, 0.5, 0.5}, {0.5, 0.0, 0.5}, {0.5, 0.5, 0.0}}};
  c.sites = {{"NA_1", 0.0, 0.0, 0.0, 0.8, {0.03, -0.02, 0.05}, 1}, {"CL_1", 0.51, 0.02, -0.01, -0.8, {-0.04, 0.01, 0.02}, 2}};
  const double margin = 0.03;
  double rc0 = 0.0, width = 0.0;
  for (double w : {2.0, 2.1, 2.2, 2.3, 2.4, 1.9, 1.8, 2.5, 2.6}) {
    c.weighting = w;
    c.spli.clear();
    load_crystal(c);
    rc0 = testsupport::settings().cutoffs.ewald_cutoff;
    const auto d = energytest::site_pair_distances(rc0 + 1.0);
    testsupport::reset_kalmort();
    if (clearance(d, rc0) < margin) continue;
    for (double t = 0.15; t <= 0.6; t += 0.01) {
      if (clearance(d, rc0 + t) < margin) continue;
      int inside = 0;
      for (double x : d) inside += (x > rc0 && x < rc0 + t) ? 1 : 0;
      if (inside == 0) continue;
      width = t;
      break;
    }
    if (width > 0.0) break;
  }
  ASSERT_GT(width, 0.0);
  char line[96];
  std::snprintf(line, sizeof line, "SPLI %.10f %.10f\n", width * c.unit, (width + 0.1) * c.unit);
  c.spli = line;
  load_crystal(c);
  ASSERT_TRUE(shared::ltrue(testsupport::settings().cutoffs.taper));
  EXPECT_NEAR(testsupport::settings().cutoffs.ewald_taper_start, rc0, 1e-12);
  EXPECT_NEAR(testsupport::settings().cutoffs.ewald_taper_end, rc0 + width, 1e-9);
  set_frames();
  check_against_differences(2);
  expect_torques();
}

}  // namespace
