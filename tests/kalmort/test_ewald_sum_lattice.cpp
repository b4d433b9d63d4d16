// The Ewald sum of charges and dipoles as a lattice energy: Madelung constants, independence of
// the screening split and of the lattice unit, a lattice of parallel point dipoles, a dipole as
// the limit of a pair of charges, the homogeneity of the Coulomb energy, and the energy of a
// crystal with sites held fixed.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "crystal/basis_blocks.hpp"
#include "crystal/lattice_block.hpp"
#include "evaluation/energy_terms.hpp"
#include "evaluation/sum_constants.hpp"
#include "run_settings/cutoffs.hpp"
#include "support/kalmort_run.hpp"
#include "test_ewald_sum_fixture.hpp"

namespace {

using namespace ewaldtest;

constexpr double kMadelung = 1.7475645946331822;  // rock salt, per ion pair at r0
constexpr double kPi = 3.14159265358979323846;
constexpr double kHighAccuracy = 1e16;

TEST_F(EwaldTest, MadelungConstantOfRockSalt) {
  struct Case {
    const char* name;
    bool conventional;
    double accuracy;
    double tolerance;  // on M
  } cases[] = {
      {"primitive cell, converged", false, 1e14, 1e-12},
      {"conventional cell, converged", true, 1e14, 1e-12},
      {"primitive cell, default accuracy", false, 0.0, 2e-6},
      {"conventional cell, default accuracy", true, 0.0, 2e-6},
      {"primitive cell, low accuracy", false, 1e4, 3e-4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load_crystal(rock_salt(c.conventional, c.accuracy));
    // E = -M/r0 per ion pair (e²/4πε₀ = 1, lattice units), r0 = 1/2.
    const double pairs = c.conventional ? 4.0 : 1.0;
    const double m = -physical_energy() * 0.5 / pairs;
    EXPECT_NEAR(m, kMadelung, c.tolerance);
    // The split of the total: all of it is charge–charge.
    EXPECT_EQ(testsupport::stage_record().engs.ewald_dipole, 0.0);
    EXPECT_DOUBLE_EQ(testsupport::stage_record().engs.ewald_charge, 2.0 * physical_energy());
    testsupport::reset_kalmort();
  }
}

// The shipped examples, read as a user gives them, evaluated by the energy driver.
TEST_F(EwaldTest, RockSaltExamplesGiveTheMadelungConstant) {
  struct Case {
    const char* file;
    double pairs;
  } cases[] = {{"rocksalt.dmain", 1.0}, {"rocksalt_cubic.dmain", 4.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::ifstream in(std::string(TEST_DATA_DIR) + "/../../examples/rocksalt/" + c.file);
    ASSERT_TRUE(in.good());
    std::stringstream text;
    text << in.rdbuf();
    run_ = testsupport::run_directives(text.str());
    ASSERT_FALSE(run_.stopped) << run_.output;
    ASSERT_EQ(run_.output.find("ERROR"), std::string::npos) << run_.output;
    testsupport::stage().itcntl.mode = 2;
    testsupport::stage().itcntl.cycle = 1;
    prepare_calculation(testsupport::stage());
    size_arrays();
    const double e = 0.5 * evaluate(0, 2, kEwaldOnly);
    EXPECT_NEAR(-e * 0.5 / c.pairs, kMadelung, 1e-12);
    // In eV per formula unit: -M e²/(4πε₀ r0), r0 = 2.82 Å.
    const double ev = evaluate(0, 2, kEwaldOnly) * energytest::kHalfCoulomb / testsupport::model().lattice.unit / c.pairs;
    EXPECT_NEAR(ev, -kMadelung * 14.3997584 / 2.82, 1e-9);
    testsupport::reset_kalmort();
  }
}

// SPLI tapers the screened terms from the old real-space cut-off on and extends every cut-off.
// The Ewald sum must keep the accuracy ACCM asks for whatever the taper: rock salt at the
// default accuracy gives the Madelung constant as closely with the taper as without it, and the
// Ewald energy of any crystal (here also one of molecules with dipoles) moves with the taper
// by no more than that accuracy. Windows as a user writes them, VESTROMAL's first.
TEST_F(EwaldTest, SplineTaperKeepsTheAccuracyOfTheEwaldSum) {
  const char* windows[] = {"SPLI 2.0 4.0\n", "SPLI 1.0 2.0\n", "SPLI 0.5 0.5\n", "SPLI 1.0 2.0\nSPLI 1.0 2.0\n"};
  // 1/A of the default accuracy A = 10⁶; the sum without a taper lies within 2e-6 of M.
  const double accuracy = 1e-6;
  IonCrystal salt = rock_salt(false, 0.0);
  load_crystal(salt);
  const double plain = -physical_energy() * 0.5;
  const double eta = testsupport::settings().ewald_constants.eta;
  EXPECT_NEAR(plain, kMadelung, 2e-6);
  testsupport::reset_kalmort();
  for (const char* w : windows) {
    SCOPED_TRACE(w);
    salt.spli = w;
    load_crystal(salt);
    ASSERT_TRUE(shared::ltrue(testsupport::settings().cutoffs.taper));
    const double m = -physical_energy() * 0.5;
    EXPECT_NEAR(m, kMadelung, 2e-6);
    EXPECT_NEAR(m, plain, accuracy * kMadelung);
    // The screened terms have decayed to the accuracy where the taper starts:
    // exp(-(η r_start)²) = 1/A, so the split of BASI is kept by a single SPLI.
    EXPECT_NEAR(std::exp(-std::pow(testsupport::settings().ewald_constants.eta * testsupport::settings().cutoffs.ewald_taper_start, 2)), 1e-6, 1e-12);
    if (std::string(w).size() < 16) {
      EXPECT_DOUBLE_EQ(testsupport::settings().ewald_constants.eta, eta);
    }
    // The reciprocal half is cut where its Gaussian has decayed as far, and the constant of the
    // weights is the one of this η and the cell.
    EXPECT_NEAR(std::exp(-std::pow(kPi * testsupport::settings().cutoffs.gcut / testsupport::settings().ewald_constants.eta, 2)), 1e-6, 1e-12);
    EXPECT_NEAR(testsupport::settings().ewald_constants.pi_over_v_eta2, kPi / (testsupport::model().lattice.volume * testsupport::settings().ewald_constants.eta * testsupport::settings().ewald_constants.eta), 1e-12 * testsupport::settings().ewald_constants.pi_over_v_eta2);
    testsupport::reset_kalmort();
  }

  // Dipoles and charges in a triclinic cell: the Ewald energy of the default accuracy, with and
  // without the taper, against the converged sum.
  IonCrystal molecules = molecular_crystal(kHighAccuracy);
  load_crystal(molecules);
  const double exact = physical_energy();
  testsupport::reset_kalmort();
  molecules.accuracy = 0.0;
  for (const char* w : {"", "SPLI 2.0 4.0\n", "SPLI 1.0 2.0\n"}) {
    SCOPED_TRACE(w);
    molecules.spli = w;
    load_crystal(molecules);
    EXPECT_NEAR(physical_energy(), exact, 2.0 * accuracy * std::fabs(exact));
    testsupport::reset_kalmort();
  }
}

// The crystal with its cell and sites scaled to another lattice unit: the same crystal in Å
// (dipoles in e·Å stay, so in lattice units they scale too).
IonCrystal in_unit(IonCrystal c, double unit) {
  const double f = c.unit / unit;
  for (auto& v : c.cell) {
    for (double& x : v) x *= f;
  }
  for (Site& s : c.sites) {
    s.x *= f;
    s.y *= f;
    s.z *= f;
    for (double& m : s.mu) m *= f;
  }
  c.cutoff *= f;
  c.unit = unit;
  return c;
}

// The Ewald split moves work between the two halves but not the total: the energy in eV is the
// same for every weighting and every lattice unit.
TEST_F(EwaldTest, EnergyIndependentOfWeightingAndLatticeUnit) {
  struct Case {
    const char* name;
    IonCrystal crystal;
  } cases[] = {{"free ions", ionic_crystal(kHighAccuracy)}, {"molecules with dipoles", molecular_crystal(kHighAccuracy)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double reference = 0.0;
    double dipolar = 0.0;
    struct Variant {
      double weighting, unit;
    } variants[] = {{1.0, 2.0}, {0.5, 2.0}, {0.75, 2.0}, {1.5, 2.0}, {2.0, 2.0}, {1.0, 1.3}, {1.0, 3.7}, {0.6, 0.9}};
    for (const Variant& v : variants) {
      SCOPED_TRACE(testing::Message() << "weighting " << v.weighting << " unit " << v.unit);
      IonCrystal k = in_unit(c.crystal, v.unit);
      k.weighting = v.weighting;
      load_crystal(k);
      const double ev = evaluate(0, 2, kEwaldOnly) * energytest::kHalfCoulomb / v.unit;
      const double ev_dipole = testsupport::stage_record().engs.ewald_dipole * energytest::kHalfCoulomb / v.unit;
      if (reference == 0.0) {
        reference = ev;
        dipolar = ev_dipole;
        // The reciprocal half carries a real part of the energy at w = 1.
        ASSERT_GT(testsupport::stage().workspace->record.ranges.nr1, 1);
      }
      EXPECT_NEAR(ev, reference, 1e-9 * std::fabs(reference));
      EXPECT_NEAR(ev_dipole, dipolar, 1e-9 * std::fabs(reference));
      testsupport::reset_kalmort();
    }
    if (std::string(c.name) == "molecules with dipoles") {
      EXPECT_GT(std::fabs(dipolar), 1e-3 * std::fabs(reference));
    }
  }
}

// Parallel dipoles on a simple cubic lattice: the Lorentz sum over a sphere vanishes by cubic
// symmetry, so with the Ewald (conducting) boundary the energy per dipole is -(2π/3) μ²/a³,
// whatever the direction of the dipoles and however the molecular axes turn them.
TEST_F(EwaldTest, ParallelDipolesOnSimpleCubicLattice) {
  struct Case {
    const char* name;
    std::array<double, 3> mu;
    bool turned_axes;
    double weighting;
  } cases[] = {
      {"along z", {0.0, 0.0, 0.12}, false, 1.0},
      {"along a body diagonal", {0.07, 0.07, 0.07}, false, 1.0},
      {"skew, turned axes", {0.031, -0.094, 0.052}, true, 1.0},
      {"skew, reciprocal-heavy split", {0.031, -0.094, 0.052}, false, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IonCrystal k;
    k.unit = 3.0;
    k.accuracy = kHighAccuracy;
    k.weighting = c.weighting;
    k.cell = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    k.sites = {{"DP_1", 0.2, 0.3, 0.4, 0.0, c.mu, 1}};
    load_crystal(k);
    const double mu2 = c.mu[0] * c.mu[0] + c.mu[1] * c.mu[1] + c.mu[2] * c.mu[2];
    if (c.turned_axes) set_frames();  // the lab dipole is the axes times the local one
    const double e = physical_energy();
    EXPECT_NEAR(e, -(2.0 * kPi / 3.0) * mu2, 1e-12);
    EXPECT_NEAR(testsupport::stage_record().engs.ewald_dipole, 2.0 * e, 1e-13);  // all of it dipole–dipole
    EXPECT_NEAR(testsupport::stage_record().rrfpol.charge_dipole, 0.0, 1e-15);
    testsupport::reset_kalmort();
  }
}

// A point dipole is the limit of a pair of charges ±q at ∓δ/2 with qδ = μ: the Ewald energy of
// the pair crystal, less the direct attraction -q²/δ of the two charges, tends to that of the
// dipole crystal as δ² (the pair's next moment is an octupole).
TEST_F(EwaldTest, ChargeDipoleEnergyIsTheLimitOfAChargePair) {
  const std::array<double, 3> mu{0.05, -0.03, 0.08};
  const double mlen = std::sqrt(mu[0] * mu[0] + mu[1] * mu[1] + mu[2] * mu[2]);
  const double n[3] = {mu[0] / mlen, mu[1] / mlen, mu[2] / mlen};
  const double centre[3] = {1.1, 0.9, 1.7};
  IonCrystal base = ionic_crystal(kHighAccuracy);
  IonCrystal dipolar = base;
  dipolar.sites.push_back({"DP_1", centre[0], centre[1], centre[2], 0.0, mu, 1});
  load_crystal(dipolar);
  const double e_dipole = physical_energy();
  ASSERT_GT(std::fabs(testsupport::stage_record().rrfpol.charge_dipole), 1e-3);  // a real charge–dipole energy
  testsupport::reset_kalmort();

  auto pair_energy = [&](double delta) {
    const double q = mlen / delta;
    IonCrystal k = base;
    k.sites.push_back({"PP_1", centre[0] + 0.5 * delta * n[0], centre[1] + 0.5 * delta * n[1],
                       centre[2] + 0.5 * delta * n[2], q});
    k.sites.push_back({"PM_1", centre[0] - 0.5 * delta * n[0], centre[1] - 0.5 * delta * n[1],
                       centre[2] - 0.5 * delta * n[2], -q});
    load_crystal(k);
    const double e = physical_energy() + q * q / delta;
    testsupport::reset_kalmort();
    return e;
  };
  const double d1 = pair_energy(0.04) - e_dipole;
  const double d2 = pair_energy(0.02) - e_dipole;
  const double d3 = pair_energy(0.01) - e_dipole;
  // Second-order convergence, and the extrapolated limit on the dipole crystal's energy.
  EXPECT_NEAR(d1 / d2, 4.0, 0.05);
  EXPECT_NEAR(d2 / d3, 4.0, 0.02);
  EXPECT_LT(std::fabs((4.0 * d3 - d2) / 3.0), 1e-8 * std::fabs(e_dipole));
}

// The Coulomb energy of point charges is homogeneous of degree -1 in the lengths: a uniform
// dilation changes it as dE/dλ = -E, so the three normal strain derivatives add up to -E.
TEST_F(EwaldTest, NormalStrainDerivativesOfPointChargesAddUpToMinusTheEnergy) {
  for (double w : {0.7, 1.0, 1.8}) {
    SCOPED_TRACE(w);
    IonCrystal k = ionic_crystal(kHighAccuracy);
    k.weighting = w;
    load_crystal(k);
    const double e = 0.5 * evaluate(1, 2, kEwaldOnly);
    const double sum = grad(nm + 1) + grad(nm + 2) + grad(nm + 3);
    EXPECT_NEAR(sum, -e, 1e-11 * std::fabs(e));
    // Each term by itself is not -E/3: the cell is triclinic.
    EXPECT_GT(std::fabs(grad(nm + 1) + e / 3.0), 1e-3);
    testsupport::reset_kalmort();
  }
}

// Under FIX the sums visit every pair with at least one free site: the energy is that of the
// whole crystal less that of the sites held fixed on their own.
// Two ions of one species moved closer than the smallest allowed separation: the real-space sum
// of charges reports the pair and sets the close-contact flag at first derivatives as at second,
// and goes on (the pair is not summed); on one thread and on three, where the sites of the
// charge route are shared out and the pair is reported after them.
TEST_F(EwaldTest, IonsCloserThanTheMinimumSeparationAreReported) {
  const int threads_before = omp_get_max_threads();
  for (const int threads : {1, 3}) {
    for (const int order : {1, 2}) {
      SCOPED_TRACE(order);
      SCOPED_TRACE(threads);
      omp_set_num_threads(threads);
      load_crystal(ionic_crystal(kHighAccuracy));
      ASSERT_EQ(testsupport::model().atom_records(1).label.substr(0, 2), "NA");
      ASSERT_EQ(testsupport::model().atom_records(2).label.substr(0, 2), "NA");
      const int m2 = testsupport::model().atom_records(2).molecule;
      std::vector<double> x = zero();
      for (int c = 0; c < 3; ++c) {
        x[static_cast<std::size_t>(3 * (m2 - 1) + c)] =
            testsupport::model().atom_records(1).position[static_cast<std::size_t>(c)] - testsupport::model().atom_records(2).position[static_cast<std::size_t>(c)];
      }
      x[static_cast<std::size_t>(3 * (m2 - 1))] += 0.25 * testsupport::settings().cutoffs.min_separation;
      place(x);
      testsupport::stage_record().cerrfl = shared::kFalse;
      const auto run = testsupport::capture("", [&] { evaluate(order, 2, kEwaldOnly); });
      EXPECT_NE(run.output.find("are separated by less than CUTSHL"), std::string::npos) << run.output;
      EXPECT_EQ(testsupport::stage_record().cerrfl, shared::kTrue);
      EXPECT_FALSE(run.stopped);
      testsupport::reset_kalmort();
    }
  }
  omp_set_num_threads(threads_before);
}

// Under FIX the held atoms stay part of the crystal: the energy with a pair of ions held is the
// whole crystal's, at constant volume and with a variable cell, the held pair's own interactions
// (no small part of it) included.
TEST_F(EwaldTest, FixedSitesKeepTheirOwnInteractions) {
  IonCrystal all = molecular_crystal(kHighAccuracy);
  // A neutral pair of free ions, held fixed.
  all.sites.push_back({"NA_1F", 0.8, 2.5, 0.6, 0.7});
  all.sites.push_back({"CL_1F", 2.9, 0.2, 3.1, -0.7});
  load_crystal(all);
  const double e_all = physical_energy();
  testsupport::reset_kalmort();
  IonCrystal fixed_only = all;
  fixed_only.sites.assign(all.sites.end() - 2, all.sites.end());
  load_crystal(fixed_only);
  const double e_fixed = physical_energy();
  testsupport::reset_kalmort();
  for (int mode : {3, 4}) {
    SCOPED_TRACE(mode);
    load_crystal(all, mode);
    EXPECT_NEAR(physical_energy(), e_all, 1e-11 * std::fabs(e_all));
    testsupport::reset_kalmort();
  }
  EXPECT_GT(std::fabs(e_fixed), 0.05);
}

}  // namespace
