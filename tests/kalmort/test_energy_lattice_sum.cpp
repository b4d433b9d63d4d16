// The short-range lattice energy of one evaluation against an independent brute-force sum over
// lattice translations, and its first and second derivatives over molecule translations, rigid
// rotations and strains against central differences of the energy.
#include <gtest/gtest.h>

#include <cmath>

#include "crystal/basis_blocks.hpp"
#include "crystal/lattice_block.hpp"
#include "energy_fixture.hpp"
#include "evaluation/energy_terms.hpp"
#include "run_settings/run_control.hpp"

namespace {

using namespace energytest;
using energytest::Crystal;  // the test description of a crystal, not the evaluated value

TEST_F(EnergyTest, ShortRangeEnergyMatchesBruteForceSum) {
  struct Case {
    const char* name;
    bool molecules, taper, two_ranges;
  } cases[] = {
      {"free ions, plain cut-off", false, false, false},
      {"free ions, taper", false, true, false},
      {"free ions, two ranges and taper", false, true, true},
      {"molecules, two ranges", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(fixture_crystal(c.molecules, c.taper, c.two_ranges));
    const double etot = evaluate(0, 2);
    const double cutoff = (c.taper ? kTaperCutoff : kCutoff) * kUnit;
    const double expected = brute_force_energy(
        cell_in_angstrom(), sites_in_angstrom(),
        [&](const std::string& a, const std::string& b, double r) { return fixture_pair(a, b, r, c.two_ranges); },
        cutoff, c.taper ? kCutoff * kUnit : 0.0, c.taper ? kTaperEnd * kUnit : 0.0);
    EXPECT_NEAR(etot * kHalfCoulomb / kUnit, expected, 1e-10 * std::fabs(expected) + 1e-12);
    EXPECT_NEAR(testsupport::stage_record().dngs.repulsion_dispersion, etot, 1e-12 * std::fabs(etot));
    testsupport::reset_kalmort();
  }
}

// Every molecular variable (translations of molecules and the ion, rotations of the two
// molecules, the six strains): the gradient is half the derivative of the total energy (the
// totals count every pair twice, the gradient once).
TEST_F(EnergyTest, GradientMatchesDifferencesOfTheEnergy) {
  struct Case {
    const char* name;
    bool molecules;
    double pressure_pa;
    bool hand_set = false;
  } cases[] = {
      {"free ions", false, 0.0},
      {"molecules and an ion", true, 0.0},
      {"molecules under 5 GPa", true, 5.0e9},
      {"molecules with hand-set frames", true, 0.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(fixture_crystal(c.molecules));
    if (c.hand_set) hand_set_frames();
    testsupport::settings().pressure_and_strain.pressure_pa = c.pressure_pa;
    evaluate(1, 2);
    const std::vector<double> analytic(grad.data(), grad.data() + nvar);
    double scale = 0.0;
    for (double g : analytic) scale = std::max(scale, std::fabs(g));
    ASSERT_GT(scale, 1e-3);
    for (int v = 1; v <= nvar; ++v) {
      SCOPED_TRACE(v);
      const double expected = 0.5 * energy_derivative(v);
      EXPECT_NEAR(analytic[static_cast<std::size_t>(v - 1)], expected, 2e-7 * scale);
    }
    testsupport::reset_kalmort();
  }
}

// The whole molecular matrix (translations, rotations, strains and every mixed block) against
// second differences of the energy; SYMM is set so that the first molecule is not pinned.
TEST_F(EnergyTest, SecondDerivativesMatchDifferencesOfTheEnergy) {
  struct Case {
    const char* name;
    bool molecules;
    double pressure_pa;
    bool hand_set = false;
  } cases[] = {
      {"free ions", false, 0.0},
      {"molecules and an ion under 5 GPa", true, 5.0e9},
      {"molecules with hand-set frames", true, 0.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(fixture_crystal(c.molecules));
    if (c.hand_set) hand_set_frames();
    testsupport::settings().pressure_and_strain.pressure_pa = c.pressure_pa;
    testsupport::settings().symmetry_switches.symm_run = shared::kTrue;
    evaluate(2, 2);
    FArray<double, 2> analytic = fcm;
    double scale = 0.0;
    for (int i = 1; i <= nvar; ++i) scale = std::max(scale, std::fabs(analytic(i, i)));
    for (int v = 1; v <= nvar; ++v) {
      for (int w = v; w <= nvar; ++w) {
        SCOPED_TRACE(testing::Message() << "row " << v << " column " << w);
        const double expected = 0.5 * energy_second_derivative(v, w);
        EXPECT_NEAR(analytic(v, w), expected, 1e-5 * scale);
        EXPECT_NEAR(analytic(w, v), expected, 1e-5 * scale);
      }
    }
    testsupport::reset_kalmort();
  }
}

// Moving the whole crystal changes no separation: the energy stays and the forces on all the
// molecules add up to zero.
TEST_F(EnergyTest, TranslatingTheWholeCrystalChangesNothing) {
  for (bool molecules : {false, true}) {
    SCOPED_TRACE(molecules ? "molecules" : "free ions");
    load(fixture_crystal(molecules));
    const double e0 = evaluate(1, 2);
    double sum[3] = {0.0, 0.0, 0.0};
    double largest = 0.0;
    for (int m = 1; m <= nmol; ++m) {
      for (int a = 0; a < 3; ++a) {
        sum[a] += grad(3 * (m - 1) + a + 1);
        largest = std::max(largest, std::fabs(grad(3 * (m - 1) + a + 1)));
      }
    }
    ASSERT_GT(largest, 1e-3);
    for (double s : sum) EXPECT_NEAR(s, 0.0, 1e-12 * largest);
    auto x = zero();
    for (int m = 1; m <= nmol; ++m) {
      x[static_cast<std::size_t>(3 * (m - 1))] = 0.37;
      x[static_cast<std::size_t>(3 * (m - 1) + 1)] = -1.21;
      x[static_cast<std::size_t>(3 * (m - 1) + 2)] = 2.05;
    }
    EXPECT_NEAR(energy_at(x), e0, 1e-11 * std::fabs(e0));
    testsupport::reset_kalmort();
  }
}

// The site layout itself: site blocks and, with every site following the strain (displacements
// in the strained frame), the site–strain entries, for a crystal of free ions where each
// translation moves one site.
TEST_F(EnergyTest, SiteLayoutMatrixMatchesDifferencesWithSitesFollowingTheStrain) {
  load(fixture_crystal(false));
  evaluate(2, 2);
  const FArray<double, 2> site = fcs;
  const StrainPositions strains = record().strain_positions;
  translations_follow_strain = true;
  double scale = 0.0;
  for (int i = 1; i <= lsite; ++i) scale = std::max(scale, std::fabs(site(i, i)));
  for (int a = 1; a <= nsite; ++a) {
    const int m = testsupport::model().atom_records(a).molecule;
    for (int c = 1; c <= 3; ++c) {
      const int row = 3 * (a - 1) + c;
      const int tv = 3 * (m - 1) + c;
      for (int b = 1; b <= nsite; ++b) {
        const int mb = testsupport::model().atom_records(b).molecule;
        for (int d = 1; d <= 3; ++d) {
          SCOPED_TRACE(testing::Message() << "site " << a << "." << c << " site " << b << "." << d);
          EXPECT_NEAR(site(row, 3 * (b - 1) + d), 0.5 * energy_second_derivative(tv, 3 * (mb - 1) + d), 1e-5 * scale);
        }
      }
      for (int k = 1; k <= 6; ++k) {
        SCOPED_TRACE(testing::Message() << "site " << a << "." << c << " strain " << k);
        EXPECT_NEAR(site(row, strains.position(k)), 0.5 * energy_second_derivative(tv, nm + k), 1e-5 * scale);
      }
    }
  }
}

// P·V with P from pascal (6.2415094375610355e-12 eV/Å³ per Pa) and V in Å³, and the pressure
// terms of the strain derivatives: with the short-range term off the energy is P·V alone.
TEST_F(EnergyTest, PressureVolumeTermAndItsStrainDerivatives) {
  load(fixture_crystal(true));
  const double pa = 2.5e9;
  testsupport::settings().pressure_and_strain.pressure_pa = pa;
  testsupport::settings().symmetry_switches.symm_run = shared::kTrue;
  const double etot = evaluate(2, 2, 0);
  const double volume = testsupport::model().lattice.volume * kUnit * kUnit * kUnit;  // Å³
  const double pv_ev = pa * 6.2415094375610355e-12 * volume;
  const EvaluationRecord& record = testsupport::stage_record();
  EXPECT_NEAR(record.engs.pv * kHalfCoulomb / kUnit, pv_ev, 1e-12 * pv_ev);
  EXPECT_DOUBLE_EQ(etot, record.engs.pv);
  // V = det(E)·V0 with E = 1 + ε: dV/de_k = V for the normal strains, 0 for the shears;
  // d²V/de1de2 = V, d²V/de4² = −V/2; gradient and matrix carry half of them.
  const double pv = record.engs.pv;
  const double first[6] = {0.5 * pv, 0.5 * pv, 0.5 * pv, 0.0, 0.0, 0.0};
  for (int k = 1; k <= 6; ++k) EXPECT_NEAR(grad(nm + k), first[k - 1], 1e-13 * pv) << k;
  for (int k = 1; k <= 6; ++k) {
    for (int l = 1; l <= 6; ++l) {
      double expected = 0.0;
      if (k != l && k <= 3 && l <= 3) expected = 0.5 * pv;
      if (k == l && k >= 4) expected = -0.25 * pv;
      EXPECT_NEAR(fcm(nm + k, nm + l), expected, 1e-13 * pv) << k << " " << l;
    }
  }
  for (int v = 1; v <= nm; ++v) EXPECT_EQ(grad(v), 0.0) << v;
  // And the same against differences of the energy.
  for (int k = 1; k <= 6; ++k) {
    EXPECT_NEAR(grad(nm + k), 0.5 * energy_derivative(nm + k, 2, 0), 1e-8 * pv) << k;
  }
  EXPECT_NEAR(fcm(nm + 1, nm + 2), 0.5 * energy_second_derivative(nm + 1, nm + 2, 2, 0), 1e-6 * pv);
  EXPECT_NEAR(fcm(nm + 5, nm + 5), 0.5 * energy_second_derivative(nm + 5, nm + 5, 2, 0), 1e-6 * pv);
  // A zero pressure gives zero in every pressure word.
  testsupport::settings().pressure_and_strain.pressure_pa = 0.0;
  EXPECT_EQ(evaluate(2, 2, 0), 0.0);
  EXPECT_EQ(record.enthalpy.pressure, 0.0);
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(record.enthalpy.pv_first(k), 0.0);
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(record.enthalpy.pv_second(k, k), 0.0);
}

}  // namespace
