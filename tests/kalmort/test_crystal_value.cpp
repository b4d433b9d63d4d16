// The energy of a crystal given as a value: two different crystals evaluated in one process one
// after the other keep their own Madelung energies, contact lists and real-space sums, and a
// trial structure (strained, or the whole crystal turned) is evaluated without touching the
// crystal it was made from.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/crystal.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "evaluation/contacts.hpp"
#include "evaluation/energy_terms.hpp"
#include "evaluation/sum_constants.hpp"
#include "lattice_sums/assembly.hpp"
#include "lattice_sums/energy_driver.hpp"
#include "evaluation/evaluation_record.hpp"
#include "lattice_sums/evaluation_workspace.hpp"
#include "lattice_sums/lattice_ranges.hpp"
#include "lattice_sums/main_pair_batch.hpp"
#include "lattice_sums/real_space_sum.hpp"
#include "lattice_sums/reciprocal_sum.hpp"
#include "lattice_sums/screened_kernel.hpp"
#include "math_constants.hpp"
#include "potentials/potential_blocks.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/timing.hpp"
#include "support/side_by_side.hpp"
#include "test_ewald_sum_fixture.hpp"

namespace {

using namespace ewaldtest;

constexpr double kRockSalt = 1.7475645946331822;  // Madelung constant, per ion pair at r0
constexpr double kCaesiumChloride = 1.7626747730710;
constexpr double kConverged = 1e14;               // ACCM accuracy that converges both sums

// The caesium chloride structure of the same two ions as the rock-salt fixture (and so the same
// model): a simple cube with the anion at its centre, r0 = √3/2 of the edge.
IonCrystal caesium_chloride() {
  IonCrystal c = rock_salt(false, kConverged);
  c.cell = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  c.sites = {{"NA_core", 0, 0, 0, 1.0}, {"CL_core", 0.5, 0.5, 0.5, -1.0}};
  return c;
}

class CrystalValue : public EwaldTest {
 protected:
  // Caesium chloride and then rock salt read, both kept as values; the run is left with rock
  // salt's structure and the model of the two (the same ions).
  struct TwoCrystals {
    kalmort::Crystal cscl, nacl;
  };
  TwoCrystals read_both() {
    TwoCrystals both;
    load_crystal(caesium_chloride());
    both.cscl = run_crystal(testsupport::model(), testsupport::coanis());
    testsupport::reset_kalmort();
    load_crystal(rock_salt(false, kConverged));
    both.nacl = run_crystal(testsupport::model(), testsupport::coanis());
    return both;
  }

  // Physical energy of CRYSTAL (e²/4πε₀ per lattice unit) with the run's model and the terms of
  // ITERM: the driver's totals count every pair twice.
  double energy_of(const kalmort::Crystal& crystal, int iterm = kEwaldOnly) {
    EnergyOutputs out = outputs();
    frcnst(crystal, list2.view(), list3.view(), list4.view(), request(0, 2, iterm), out);
    return 0.5 * out.etot;
  }

  // The same, and the gradient as well, in the evaluation workspace WORKSPACE (none: the
  // driver's own for this evaluation).
  double energy_in(const kalmort::Crystal& crystal, kalmort::EvaluationWorkspace* workspace) {
    EnergyOutputs out = outputs();
    EnergyRequest r = request(1, 2, kEwaldOnly);
    r.workspace = workspace;
    frcnst(crystal, list2.view(), list3.view(), list4.view(), r, out);
    return 0.5 * out.etot;
  }

  // The energy alone, with the scratch and kept tables of WORKSPACE.
  double energy_in(const kalmort::Crystal& crystal, EvaluationWorkspace& workspace) {
    EnergyOutputs out = outputs();
    EnergyRequest r = request(0, 2, kEwaldOnly);
    use_workspace(r, workspace);
    r.settings = &testsupport::settings();
    frcnst(crystal, list2.view(), list3.view(), list4.view(), r, out);
    return 0.5 * out.etot;
  }

  // Physical Ewald energy of CRYSTAL from the two halves of the sum called by themselves, as
  // the driver calls them: the site layout and the summation ranges of the crystal, then the
  // reciprocal sum and the real-space pass; the per-site charge energies. The run's Ewald
  // constant stays that of the run's cell.
  double ewald_from_the_sums(const kalmort::Crystal& crystal) {
    const EnergyRequest r = testsupport::for_crystal(request(0, 2, kEwaldOnly), crystal);
    map_sites(testsupport::model(), crystal, record_of(r).site_map);
    SiteEnergies& engy = record_of(r).engy;
    engy.energy.fill(0.0);
    record_of(r).ranges = ncut(crystal.lattice, testsupport::settings().cutoffs.ewald_cutoff, testsupport::settings().cutoffs.gcut, shared::kFalse);
    double erecip = 0.0;
    recip(drec.view(), dsix.view(), fcm.view(), fcs.view(), erecip, r, *reciprocal_);
    direct(list2.view(), daux.view(), daux.view(), dsite.view(), dextra.view(), dsix.view(), fcs.view(), fcm.view(),
           lsite, nvar, lsix, r, shared::kTrue, shared::kFalse, setpp, dummy);
    double e = 0.0;
    for (int a = 1; a <= testsupport::model().basis_atoms; ++a) e += engy.energy(a, 1);
    return 0.5 * e;
  }

  // The same in WORKSPACE, whose record already holds the summation ranges the sums are to use.
  double ewald_in(const kalmort::Crystal& crystal, EvaluationWorkspace& workspace) {
    EnergyRequest r = testsupport::for_crystal(request(0, 2, kEwaldOnly), crystal);
    use_workspace(r, workspace);
    r.settings = &testsupport::settings();
    SiteEnergies& engy = workspace.record.engy;
    engy.energy.fill(0.0);
    double erecip = 0.0;
    recip(drec.view(), dsix.view(), fcm.view(), fcs.view(), erecip, r, workspace.reciprocal);
    direct(list2.view(), daux.view(), daux.view(), dsite.view(), dextra.view(), dsix.view(), fcs.view(), fcm.view(),
           lsite, nvar, lsix, r, shared::kTrue, shared::kFalse, setpp, dummy);
    double e = 0.0;
    for (int a = 1; a <= testsupport::model().basis_atoms; ++a) e += engy.energy(a, 1);
    return 0.5 * e;
  }
};

using Matrix = std::array<std::array<double, 3>, 3>;

// M·v for a column v of three consecutive entries.
void turn(const Matrix& m, double* v) {
  const double x[3] = {v[0], v[1], v[2]};
  for (int r = 0; r < 3; ++r) v[r] = m[r][0] * x[0] + m[r][1] * x[1] + m[r][2] * x[2];
}

// The two-site crystal CRYSTAL with its cell and sites scaled by FACTOR.
kalmort::Crystal stretched(const kalmort::Crystal& crystal, double factor) {
  kalmort::Crystal t = crystal;
  double cell[3][3];
  for (int k = 1; k <= 3; ++k) {
    for (int c = 1; c <= 3; ++c) cell[c - 1][k - 1] = factor * crystal.lattice.vectors(c, k);
  }
  set_cell(t, cell);
  for (int i = 1; i <= 2; ++i) {
    const double p[3] = {factor * crystal.position(1, i), factor * crystal.position(2, i), factor * crystal.position(3, i)};
    set_site(t, i, p);
  }
  return t;
}

// CRYSTAL turned as a whole by M about the origin: cell, sites, centres, molecule axes, site
// offsets and anisotropy axes.
kalmort::Crystal turned(const kalmort::Crystal& crystal, const Matrix& m) {
  kalmort::Crystal t = crystal;
  double cell[3][3];
  for (int k = 1; k <= 3; ++k) {
    double a[3] = {crystal.lattice.vectors(1, k), crystal.lattice.vectors(2, k), crystal.lattice.vectors(3, k)};
    turn(m, a);
    for (int c = 0; c < 3; ++c) cell[c][k - 1] = a[c];
  }
  set_cell(t, cell);
  for (int i = 1; i <= crystal.position.extent(2); ++i) {
    double p[3] = {crystal.position(1, i), crystal.position(2, i), crystal.position(3, i)};
    turn(m, p);
    set_site(t, i, p);
    for (int k = 1; k <= 3; ++k) turn(m, t.aniso_axes.at(1, k, i));
  }
  for (int n = 1; n <= t.centre.extent(2); ++n) turn(m, t.centre.at(1, n));
  for (int n = 1; n <= t.rotation.extent(3); ++n) {
    for (int k = 1; k <= 3; ++k) turn(m, t.rotation.at(1, k, n));
  }
  for (int q = 1; q <= t.relative_position.extent(2); ++q) turn(m, t.relative_position.at(1, q));
  return t;
}

// Rock salt and caesium chloride read one after the other; both kept as values and evaluated in
// turn, several times, with the model of the run read last (the same ions). Each gives its own
// Madelung constant every time, and rock salt the energy a fresh evaluation of the run's own
// structure gives.
TEST_F(CrystalValue, TwoCrystalsEvaluatedAlternatelyKeepTheirOwnEnergies) {
  const auto [cscl, nacl] = read_both();
  ASSERT_NEAR(cscl.lattice.volume, 1.0, 1e-14);
  ASSERT_NEAR(nacl.lattice.volume, 0.25, 1e-14);

  const double fresh = physical_energy();
  const double r0_nacl = 0.5;
  const double r0_cscl = std::sqrt(3.0) / 2.0;
  double first_nacl = 0.0, first_cscl = 0.0;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const double e_nacl = energy_of(nacl);
    const double e_cscl = energy_of(cscl);
    EXPECT_NEAR(-e_nacl * r0_nacl, kRockSalt, 1e-11);
    EXPECT_NEAR(-e_cscl * r0_cscl, kCaesiumChloride, 1e-11);
    if (round == 0) {
      first_nacl = e_nacl;
      first_cscl = e_cscl;
      EXPECT_EQ(e_nacl, fresh);
    }
    // Nothing of one evaluation is left over for the next: the same numbers to the last bit.
    EXPECT_EQ(e_nacl, first_nacl);
    EXPECT_EQ(e_cscl, first_cscl);
  }
  // The crystal the run holds is still rock salt.
  EXPECT_EQ(physical_energy(), fresh);
}

// Each crystal evaluated in a workspace of its own, alternately: each gives its Madelung energy
// every time, the same to the last bit as an evaluation in a workspace of the evaluation's own,
// and what the reciprocal sum left in one workspace (the reciprocal vectors of its work table,
// the packed order of the phase rows) is still that crystal's after the other crystal's
// evaluation in the other workspace. Sums that wrote a table shared by the process would leave
// the other crystal's vectors behind.
TEST_F(CrystalValue, TwoWorkspacesKeepTheirOwnCrystalsTables) {
  const auto [cscl, nacl] = read_both();
  const double r0_nacl = 0.5;
  const double r0_cscl = std::sqrt(3.0) / 2.0;
  const double alone_nacl = energy_in(nacl, nullptr), alone_cscl = energy_in(cscl, nullptr);

  const auto for_nacl = std::make_unique<kalmort::EvaluationWorkspace>();
  const auto for_cscl = std::make_unique<kalmort::EvaluationWorkspace>();
  // 2π × the reciprocal vectors of CRYSTAL are what WORKSPACE's work table holds.
  auto holds_vectors_of = [](const kalmort::EvaluationWorkspace& workspace, const kalmort::Crystal& crystal) {
    for (int k = 1; k <= 3; ++k) {
      for (int c = 1; c <= 3; ++c) {
        const double want = shared::kTwoPi * crystal.lattice.reciprocal(c, k);
        if (std::fabs(workspace.reciprocal.rcbwrk.xg(c, k) - want) > 1e-12 * (1.0 + std::fabs(want))) return false;
      }
    }
    return true;
  };
  ASSERT_GT(std::fabs(nacl.lattice.reciprocal(1, 1) - cscl.lattice.reciprocal(1, 1)), 0.1);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const double e_nacl = energy_in(nacl, for_nacl.get());
    const double e_cscl = energy_in(cscl, for_cscl.get());
    EXPECT_NEAR(-e_nacl * r0_nacl, kRockSalt, 1e-11);
    EXPECT_NEAR(-e_cscl * r0_cscl, kCaesiumChloride, 1e-11);
    EXPECT_EQ(e_nacl, alone_nacl);
    EXPECT_EQ(e_cscl, alone_cscl);
    EXPECT_TRUE(holds_vectors_of(*for_nacl, nacl));
    EXPECT_TRUE(holds_vectors_of(*for_cscl, cscl));
    for (const auto* w : {for_nacl.get(), for_cscl.get()}) {
      EXPECT_EQ(w->reciprocal.phasrw.atom(1), 1);
      EXPECT_EQ(w->reciprocal.phasrw.atom(2), 2);
    }
  }
}

// Whether two evaluation records hold the same results to the last bit: the totals by term, the
// per-site energies of the first NBAS atoms, the pressure–volume words and the close-sites flag.
testing::AssertionResult same_results(const EvaluationRecord& a, const EvaluationRecord& b, int nbas) {
  auto engs_words = [](const EnergyTerms& t) {
    return std::array<double, 11>{t.electrostatic, t.rd_when_off, t.three_when_off, t.torsion_when_off, t.word5,
                                  t.word6,         t.word7,       t.ewald_charge,   t.ewald_dipole,     t.intramolecular,
                                  t.pv};
  };
  auto dngs_words = [](const NonEwaldTotals& t) {
    return std::array<double, 5>{t.pair_sum, t.repulsion_dispersion, t.three_body, t.torsion, t.anisotropic};
  };
  auto rrfpol_words = [](const EwaldDipoleSums& t) {
    return std::array<double, 3>{t.charge_dipole, t.charge_dipole_copy, t.dipole_dipole};
  };
  if (engs_words(a.engs) != engs_words(b.engs)) return testing::AssertionFailure() << "engs";
  if (dngs_words(a.dngs) != dngs_words(b.dngs)) return testing::AssertionFailure() << "dngs";
  if (rrfpol_words(a.rrfpol) != rrfpol_words(b.rrfpol)) return testing::AssertionFailure() << "rrfpol";
  for (int block = 1; block <= 10; ++block) {
    for (int atom = 1; atom <= nbas; ++atom) {
      if (a.engy.energy(atom, block) != b.engy.energy(atom, block)) {
        return testing::AssertionFailure() << "engy atom " << atom << " block " << block;
      }
    }
  }
  const PressureVolume& pa = a.enthalpy;
  const PressureVolume& pb = b.enthalpy;
  if (pa.pressure != pb.pressure || pa.volume != pb.volume) return testing::AssertionFailure() << "pressure, volume";
  for (int k = 1; k <= 3; ++k) {
    for (int c = 1; c <= 3; ++c) {
      if (pa.current_cell(c, k) != pb.current_cell(c, k)) return testing::AssertionFailure() << "current cell";
    }
  }
  for (int k = 1; k <= 6; ++k) {
    if (pa.pv_first(k) != pb.pv_first(k)) return testing::AssertionFailure() << "pv_first " << k;
    for (int l = 1; l <= 6; ++l) {
      if (pa.pv_second(k, l) != pb.pv_second(k, l)) return testing::AssertionFailure() << "pv_second " << k << l;
    }
  }
  if (a.cerrfl != b.cerrfl) return testing::AssertionFailure() << "cerrfl";
  return testing::AssertionSuccess();
}

// Three crystals under a pressure, each evaluated in a workspace of its own, in turn: rock salt,
// caesium chloride, and rock salt with its anion moved onto the cation (closer than the
// smallest allowed separation). What each evaluation records of itself (its totals by term,
// per-site energies, cell, volume, P·V words and close-sites flag) stays in its own workspace's
// record while the others run: each record holds its crystal's Madelung energy, split evenly
// over the two ions, and the P·V term of its own cell, and is the record of the same crystal
// evaluated alone to the last bit. Results written to one table of the process would leave
// whichever crystal ran last in every caller's view.
TEST_F(CrystalValue, TwoRecordsKeepTheirOwnCrystalsResults) {
  const auto [cscl, nacl] = read_both();
  testsupport::settings().pressure_and_strain.pressure_pa = 2.0e9;
  kalmort::Crystal crowded = nacl;
  const double onto_cation[3] = {nacl.position(1, 1) + 0.25 * testsupport::settings().cutoffs.min_separation, nacl.position(2, 1),
                                 nacl.position(3, 1)};
  set_site(crowded, 2, onto_cation);
  for (int c = 1; c <= 3; ++c) crowded.centre(c, 2) = crowded.position(c, 2);
  const int nbas = testsupport::model().basis_atoms;
  ASSERT_EQ(nbas, 2);

  struct Expected {
    const kalmort::Crystal* crystal;
    double madelung, r0;  // physical energy −M/r0 per ion pair
  };
  const Expected salt{&nacl, kRockSalt, 0.5}, cube{&cscl, kCaesiumChloride, std::sqrt(3.0) / 2.0};
  // Each crystal alone, in a workspace of its own.
  std::vector<std::unique_ptr<EvaluationWorkspace>> alone;
  const kalmort::Crystal* const crystals[3] = {&nacl, &cscl, &crowded};
  for (const kalmort::Crystal* c : crystals) {
    alone.push_back(std::make_unique<EvaluationWorkspace>());
    testsupport::capture("", [&] { energy_in(*c, *alone.back()); });
  }
  ASSERT_EQ(alone[2]->record.cerrfl, shared::kTrue);

  const auto for_nacl = std::make_unique<EvaluationWorkspace>();
  const auto for_cscl = std::make_unique<EvaluationWorkspace>();
  const auto for_crowded = std::make_unique<EvaluationWorkspace>();
  auto expect_own = [&](const EvaluationRecord& record, const Expected& e) {
    const double pair_energy = -e.madelung / e.r0;  // e²/4πε₀ per lattice unit
    // The driver's totals count each pair twice; each ion is credited with its half.
    EXPECT_NEAR(record.engs.ewald_charge, 2.0 * pair_energy, 1e-11);
    EXPECT_NEAR(record.engy.energy(1, 1), pair_energy, 1e-11);
    EXPECT_NEAR(record.engy.energy(2, 1), pair_energy, 1e-11);
    EXPECT_NEAR(record.enthalpy.volume, e.crystal->lattice.volume, 1e-15);
    for (int k = 1; k <= 3; ++k) {
      for (int c = 1; c <= 3; ++c) EXPECT_EQ(record.enthalpy.current_cell(c, k), e.crystal->lattice.vectors(c, k));
    }
    // 2 GPa in eV/Å³ (1 Pa = 6.2415094375610355e-12 eV/Å³), in energy units (e²/4πε₀ per 2L,
    // 7.1998792/L eV) per cubic lattice unit (L³ Å³), L = 5.64 Å.
    const double unit = e.crystal->lattice.unit;
    const double pressure = 2.0e9 * 6.2415094375610355e-12 * unit * unit * unit * unit / 7.1998792;
    EXPECT_NEAR(record.enthalpy.pressure, pressure, 1e-13 * pressure);
    const double pv = record.enthalpy.pressure * record.enthalpy.volume;
    EXPECT_GT(pv, 0.0);
    EXPECT_EQ(record.engs.pv, pv);
    EXPECT_EQ(record.enthalpy.pv_first(1), 0.5 * pv);
    EXPECT_EQ(record.enthalpy.pv_second(6, 6), -0.25 * pv);
    EXPECT_EQ(record.cerrfl, shared::kFalse);
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    energy_in(nacl, *for_nacl);
    energy_in(cscl, *for_cscl);
    const auto crowded_run = testsupport::capture("", [&] { energy_in(crowded, *for_crowded); });
    ASSERT_FALSE(crowded_run.stopped) << crowded_run.output;
    EXPECT_NE(crowded_run.output.find("are separated by less than CUTSHL"), std::string::npos);
    {
      SCOPED_TRACE("rock salt");
      expect_own(for_nacl->record, salt);
    }
    {
      SCOPED_TRACE("caesium chloride");
      expect_own(for_cscl->record, cube);
    }
    EXPECT_EQ(for_crowded->record.cerrfl, shared::kTrue);
    EXPECT_TRUE(same_results(for_nacl->record, alone[0]->record, nbas));
    EXPECT_TRUE(same_results(for_cscl->record, alone[1]->record, nbas));
    EXPECT_TRUE(same_results(for_crowded->record, alone[2]->record, nbas));
  }
}

// Caesium chloride made as a value only, from a copy of the rock salt the run read: its cell and
// sites are never written to the run's blocks, so the sums can only find them in the crystal
// they are handed. The driver and the two halves of the Ewald sum called by themselves, each
// crystal in turn, give each one its own Madelung constant (the reciprocal weights with the
// volume of the crystal summed), and leave the run's crystal and its Ewald constant as they were.
TEST_F(CrystalValue, SumsReadTheCrystalTheyAreHanded) {
  load_crystal(rock_salt(false, kConverged));
  const kalmort::Crystal nacl = run_crystal(testsupport::model(), testsupport::coanis());
  const double run_constant = testsupport::settings().ewald_constants.pi_over_v_eta2;
  kalmort::Crystal cscl = nacl;
  const double cube[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  set_cell(cscl, cube);
  const double corner[3] = {0.0, 0.0, 0.0}, body_centre[3] = {0.5, 0.5, 0.5};
  set_site(cscl, 1, corner);
  set_site(cscl, 2, body_centre);
  for (int c = 1; c <= 3; ++c) {
    for (int m = 1; m <= 2; ++m) cscl.centre(c, m) = cscl.position(c, m);
  }
  ASSERT_NEAR(cscl.lattice.volume, 1.0, 1e-14);

  const double r0_nacl = 0.5;
  const double r0_cscl = std::sqrt(3.0) / 2.0;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_NEAR(-ewald_from_the_sums(cscl) * r0_cscl, kCaesiumChloride, 1e-11);
    EXPECT_NEAR(-ewald_from_the_sums(nacl) * r0_nacl, kRockSalt, 1e-11);
    EXPECT_NEAR(-energy_of(cscl) * r0_cscl, kCaesiumChloride, 1e-11);
    EXPECT_NEAR(-energy_of(nacl) * r0_nacl, kRockSalt, 1e-11);
  }
  // The run's blocks still hold rock salt.
  EXPECT_EQ(testsupport::model().lattice.volume, nacl.lattice.volume);
  EXPECT_EQ(testsupport::settings().ewald_constants.pi_over_v_eta2, run_constant);
  for (int c = 1; c <= 3; ++c) EXPECT_EQ(testsupport::model().atom_records(2).position[static_cast<std::size_t>(c - 1)], nacl.position(c, 2));
}

// Two workspaces used alternately, one for rock salt and one for caesium chloride: each crystal
// gets its own Madelung energy, each workspace builds its candidate list once and keeps it (its
// crystal never changes), and the real-space energies a caller reads from its workspace after
// the evaluation stay those of its own crystal. Handed a changed crystal (rock salt stretched by
// 10 %), a workspace rebuilds its list: the energy scales as 1/length; handed rock salt again,
// it rebuilds again and gives the first energy to the last bit.
TEST_F(CrystalValue, EachWorkspaceKeepsTheTablesOfItsOwnCrystal) {
  load_crystal(caesium_chloride());
  const kalmort::Crystal cscl = run_crystal(testsupport::model(), testsupport::coanis());
  testsupport::reset_kalmort();
  load_crystal(rock_salt(false, kConverged));
  const kalmort::Crystal nacl = run_crystal(testsupport::model(), testsupport::coanis());
  const auto salt = std::make_unique<EvaluationWorkspace>();
  const auto cube = std::make_unique<EvaluationWorkspace>();

  double first_nacl = 0.0, first_cscl = 0.0;
  RealSpaceEnergies salt_record, cube_record;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const double e_nacl = energy_in(nacl, *salt);
    const double e_cscl = energy_in(cscl, *cube);
    EXPECT_NEAR(-e_nacl * 0.5, kRockSalt, 1e-11);
    EXPECT_NEAR(-e_cscl * std::sqrt(3.0) / 2.0, kCaesiumChloride, 1e-11);
    EXPECT_EQ(salt->real_space.counts.builds, 1);
    EXPECT_EQ(cube->real_space.counts.builds, 1);
    if (round == 0) {
      first_nacl = e_nacl;
      first_cscl = e_cscl;
      salt_record = salt->real_space.batch.record;
      cube_record = cube->real_space.batch.record;
      EXPECT_NE(salt_record.esum, cube_record.esum);
    }
    EXPECT_EQ(e_nacl, first_nacl);
    EXPECT_EQ(e_cscl, first_cscl);
    EXPECT_EQ(salt->real_space.batch.record.esum, salt_record.esum);
    EXPECT_EQ(cube->real_space.batch.record.esum, cube_record.esum);
  }

  constexpr double kStretch = 1.1;
  const kalmort::Crystal stretched_crystal = stretched(nacl, kStretch);
  EXPECT_NEAR(energy_in(stretched_crystal, *salt), first_nacl / kStretch, 1e-12 * std::fabs(first_nacl));
  EXPECT_EQ(salt->real_space.counts.builds, 2);
  EXPECT_EQ(energy_in(nacl, *salt), first_nacl);
  EXPECT_EQ(salt->real_space.counts.builds, 3);
  EXPECT_EQ(cube->real_space.counts.builds, 1);
}

// Rock salt and rock salt stretched to twice its size, whose cells need different summation
// ranges (the larger cell a smaller supercell and a larger reciprocal index box), each with a
// workspace of its own. Both have their ranges found before either is summed, in one order and
// then in the other; each crystal's sums then run over the ranges in its own record and give its
// Madelung energy. Sums that took the ranges found last would sum the larger cell over too few
// reciprocal vectors, or rock salt over too small a supercell, and miss part of the lattice.
TEST_F(CrystalValue, SumsOfEachWorkspaceRunOverTheRangesOfItsOwnCell) {
  load_crystal(rock_salt(false, kConverged));
  const kalmort::Crystal nacl = run_crystal(testsupport::model(), testsupport::coanis());
  constexpr double kStretch = 2.0;
  const kalmort::Crystal large = stretched(nacl, kStretch);
  const auto for_nacl = std::make_unique<EvaluationWorkspace>();
  const auto for_large = std::make_unique<EvaluationWorkspace>();
  // One layout for both: the same two ions.
  for (EvaluationWorkspace* w : {for_nacl.get(), for_large.get()}) map_sites(testsupport::model(), nacl, w->record.site_map);
  auto find_ranges = [](const kalmort::Crystal& crystal, EvaluationWorkspace& workspace) {
    workspace.record.ranges = ncut(crystal.lattice, testsupport::settings().cutoffs.ewald_cutoff, testsupport::settings().cutoffs.gcut, shared::kFalse);
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    if (round == 0) {
      find_ranges(large, *for_large);
      find_ranges(nacl, *for_nacl);
    } else {
      find_ranges(nacl, *for_nacl);
      find_ranges(large, *for_large);
    }
    const SummationRanges& own_nacl = for_nacl->record.ranges;
    const SummationRanges& own_large = for_large->record.ranges;
    ASSERT_LT(own_large.nsup1, own_nacl.nsup1);
    ASSERT_GT(own_large.nr1, own_nacl.nr1);
    const SummationRanges kept_nacl = own_nacl, kept_large = own_large;
    EXPECT_NEAR(-ewald_in(large, *for_large) * 0.5 * kStretch, kRockSalt, 1e-11);
    EXPECT_NEAR(-ewald_in(nacl, *for_nacl) * 0.5, kRockSalt, 1e-11);
    // Summing leaves every record's ranges as they were found.
    EXPECT_EQ(for_nacl->record.ranges, kept_nacl);
    EXPECT_EQ(for_large->record.ranges, kept_large);
  }
}

// An evaluation times its sections in its own record and writes nothing to the run's timing
// table; the caller that owns the table adds the times in afterwards, so that each section's word
// holds its time over every evaluation: the set-up time of the run's first evaluation, and each
// section's time added to what the table held (the pair sum, absent from this ionic crystal,
// adds nothing), while the words the evaluation does not time keep what was there. A later
// evaluation adds its times, and the first evaluation of a later calculation takes no second
// set-up time (it would count every evaluation before it again).
TEST_F(CrystalValue, EvaluationTimesItselfAndItsCallerAddsItToTheRunsTimingTable) {
  load_crystal(rock_salt(false, kConverged));
  const kalmort::Crystal nacl = run_crystal(testsupport::model(), testsupport::coanis());
  const auto workspace = std::make_unique<EvaluationWorkspace>();
  EnergyRequest r = request(1, 2, kEwaldOnly, shared::kTrue, shared::kTrue);
  r.cycle = 0;
  use_workspace(r, *workspace);
  r.settings = &testsupport::settings();
  TimingTable& rmtime = testsupport::settings().timing_table;
  TimingTable before;
  for (int k = 1; k <= 14; ++k) before.word(k) = -1.0 - k;  // no time or clock reading is negative
  rmtime = before;
  EnergyOutputs out = outputs();
  frcnst(nacl, list2.view(), list3.view(), list4.view(), r, out);
  for (int k = 1; k <= 14; ++k) EXPECT_EQ(rmtime.word(k), before.word(k)) << "word " << k;

  const EvaluationTiming& timing = workspace->record.timing;
  EXPECT_TRUE(timing.setup_taken);
  EXPECT_TRUE(timing.sums_timed);
  EXPECT_FALSE(timing.pair_sum_timed);
  EXPECT_EQ(timing.setup, timing.setup_clock - before.run_start);
  for (double t : {timing.reciprocal, timing.real_space, timing.short_range}) EXPECT_GE(t, 0.0);

  take_evaluation_times(testsupport::settings(), r);
  const TimingTable first = rmtime;
  EXPECT_EQ(rmtime.latest, timing.setup_clock);
  EXPECT_EQ(rmtime.setup, timing.setup);
  EXPECT_EQ(rmtime.reciprocal, before.reciprocal + timing.reciprocal);
  EXPECT_EQ(rmtime.real_space, before.real_space + timing.real_space);
  EXPECT_EQ(rmtime.short_range, before.short_range + timing.short_range);
  for (int k = 6; k <= 14; ++k) EXPECT_EQ(rmtime.word(k), before.word(k)) << "word " << k;

  r.cycle = 3;
  r.first_or_final = false;
  frcnst(nacl, list2.view(), list3.view(), list4.view(), r, out);
  EXPECT_FALSE(timing.setup_taken);
  EXPECT_TRUE(timing.sums_timed);
  take_evaluation_times(testsupport::settings(), r);
  const TimingTable second = rmtime;
  EXPECT_EQ(rmtime.latest, first.latest);
  EXPECT_EQ(rmtime.setup, first.setup);
  EXPECT_EQ(rmtime.reciprocal, first.reciprocal + timing.reciprocal);
  EXPECT_EQ(rmtime.real_space, first.real_space + timing.real_space);
  EXPECT_EQ(rmtime.short_range, first.short_range + timing.short_range);
  for (int k = 6; k <= 14; ++k) EXPECT_EQ(rmtime.word(k), before.word(k)) << "word " << k;

  // The first evaluation of a later calculation.
  r.cycle = 0;
  r.first_or_final = true;
  frcnst(nacl, list2.view(), list3.view(), list4.view(), r, out);
  EXPECT_TRUE(timing.setup_taken);
  take_evaluation_times(testsupport::settings(), r);
  EXPECT_EQ(rmtime.latest, first.latest);
  EXPECT_EQ(rmtime.setup, first.setup);
  EXPECT_EQ(rmtime.real_space, second.real_space + timing.real_space);
}

// Two workspaces, one for rock salt and one for caesium chloride, evaluated alternately with the
// contact list asked for at every evaluation: each record keeps the closest pairs of its own
// crystal after the other crystal's evaluation in the other workspace. In rock salt they are
// the six Na–Cl neighbours at r0 = 0.5 and then like ions at √2/2, in caesium chloride the eight
// at √3/2 and then like ions at the edge 1 (a site and its image listed at +T and at −T). A
// list shared by the process would hold the crystal evaluated last in both records.
TEST_F(CrystalValue, TwoWorkspacesKeepTheirOwnContactLists) {
  const auto [cscl, nacl] = read_both();
  testsupport::settings().contact_switch.requested = shared::kTrue;
  testsupport::settings().contact_settings.pairs_kept = 10;
  testsupport::settings().contact_settings.mode = 3;  // every evaluation runs the contact pass
  const auto salt = std::make_unique<EvaluationWorkspace>();
  const auto cube = std::make_unique<EvaluationWorkspace>();
  // RECORD lists UNLIKE pairs of the two ions at NEAREST, then like ions at NEXT.
  auto expect_list = [](const EvaluationRecord& record, double nearest, int unlike, double next) {
    EXPECT_EQ(record.contacts_active, shared::kTrue);
    const ContactList& list = record.contacts;
    EXPECT_EQ(list.count, 10);
    int k = 0;
    for (int s = list.head; s > 0 && k < 20; s = list.link(s, 1), ++k) {
      SCOPED_TRACE(k);
      const int a = list.link(s, 3), b = list.link(s, 4);
      if (k < unlike) {
        EXPECT_NEAR(list.value(s, 1), nearest, 1e-12);
        EXPECT_EQ(std::min(a, b), 1);
        EXPECT_EQ(std::max(a, b), 2);
      } else {
        EXPECT_NEAR(list.value(s, 1), next, 1e-12);
        EXPECT_EQ(a, b);
      }
    }
    EXPECT_EQ(k, 10);
  };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    energy_in(nacl, *salt);
    energy_in(cscl, *cube);
    expect_list(salt->record, 0.5, 6, std::sqrt(0.5));
    expect_list(cube->record, std::sqrt(0.75), 8, 1.0);
  }
}

// Two passes of the charge route open at once, each with the sums of its own evaluation's
// workspace, their partners sent in turn: each pass reduces to the screened Coulomb energy of
// its own pairs, qq erfc(ηr)/r summed twice (the sums count a pair from both ends), as it does
// when it runs alone. Sums shared by the process would be cleared when the second pass opens
// and would hand the second pass's pairs to the first.
TEST_F(CrystalValue, TwoChargeRoutePassesKeepTheirOwnSums) {
  load_crystal(rock_salt(false, kConverged));
  energy_of(run_crystal(testsupport::model(), testsupport::coanis()));  // the site layout and the Ewald tables of the run
  // The species pair of the two ions (their multipole species), charges alone.
  const KernelSpeciesPair ions{std::abs(testsupport::model().species_charges.ispcas(1)), std::abs(testsupport::model().species_charges.ispcas(2)), {}};
  ASSERT_TRUE(screened_charge_ready(testsupport::model(), testsupport::settings(), ions, 0));
  const double eta = testsupport::settings().ewald_constants.eta;
  struct Pass {
    double qq;
    std::vector<double> r;  // separations of atom 2 from atom 1 along x, lattice units
    std::unique_ptr<EvaluationWorkspace> workspace = std::make_unique<EvaluationWorkspace>();
    RealSpaceEnergies energies;
    std::vector<double> x, y, z, r2;
    std::vector<int> partner;
  };
  Pass passes[2];
  passes[0].qq = -1.0;
  passes[0].r = {0.5, 0.62, 0.81};
  passes[1].qq = 2.5;
  passes[1].r = {0.55, 0.7};
  const kalmort::Crystal nacl = run_crystal(testsupport::model(), testsupport::coanis());
  for (Pass& p : passes) {
    ASSERT_LT(p.r.back(), testsupport::settings().cutoffs.ewald_cutoff);
    map_sites(testsupport::model(), nacl, p.workspace->record.site_map);
    for (double r : p.r) {
      p.x.push_back(r);
      p.y.push_back(0.0);
      p.z.push_back(0.0);
      p.r2.push_back(r * r);
      p.partner.push_back(2);
    }
  }
  FArray<double, 1> unused(16);
  auto partners_of = [&](Pass& p) {
    ChargePartners c;
    c.site = 1;
    c.count = static_cast<int>(p.r.size());
    c.x = p.x.data();
    c.y = p.y.data();
    c.z = p.z.data();
    c.r2 = p.r2.data();
    c.partner = p.partner.data();
    c.qq = p.qq;
    c.order = 0;
    c.gs = unused.view();
    c.ge = unused.view();
    c.site_energies = p.workspace->record.engy.energy.data();
    c.site_map = &p.workspace->record.site_map;
    c.strain_positions = &p.workspace->record.strain_positions;
    screened_charge_partners(testsupport::settings(), p.workspace->real_space.charge_partners, c);
  };
  auto reduce = [&](Pass& p) {
    p.energies.esum.fill(0.0);
    p.energies.current_type = kEwaldType;
    ChargePartnerWorkspace& route = p.workspace->real_space.charge_partners;
    EvaluationRecord& record = p.workspace->record;
    screened_charge_reduce(route, p.energies, unused.view(), false, record.strain_positions);
    screened_charge_close(route, unused.view(), record.engy, record.site_map);
    return p.energies.esum[static_cast<std::size_t>(kEwaldType - 1)];
  };
  auto open = [&](Pass& p) { screened_charge_open(testsupport::settings(), p.workspace->real_space.charge_partners, 2, 1, 0); };
  double alone[2];
  for (int k = 0; k < 2; ++k) {
    Pass& p = passes[k];
    open(p);
    partners_of(p);
    alone[k] = reduce(p);
    double want = 0.0;
    for (double r : p.r) want += 2.0 * p.qq * std::erfc(eta * r) / r;
    EXPECT_NEAR(alone[k], want, 1e-12 * std::fabs(want)) << k;
  }
  open(passes[0]);
  partners_of(passes[0]);
  open(passes[1]);
  partners_of(passes[1]);
  EXPECT_EQ(reduce(passes[0]), alone[0]);
  EXPECT_EQ(reduce(passes[1]), alone[1]);
}

// A strained copy of rock salt: the Coulomb energy scales as 1/length, and neither the value the
// copy was made from nor the run's own crystal changes.
TEST_F(CrystalValue, TrialStructureLeavesTheOriginalUnchanged) {
  load_crystal(rock_salt(false, kConverged));
  const kalmort::Crystal base = run_crystal(testsupport::model(), testsupport::coanis());
  const double e0 = energy_of(base);

  constexpr double kStretch = 1.1;
  kalmort::Crystal trial = stretched(base, kStretch);
  const double e1 = energy_of(trial);
  EXPECT_NEAR(e1, e0 / kStretch, 1e-12 * std::fabs(e0));

  EXPECT_EQ(energy_of(base), e0);
  EXPECT_EQ(physical_energy(), e0);
  EXPECT_EQ(testsupport::model().lattice.volume, base.lattice.volume);
  for (int c = 1; c <= 3; ++c) EXPECT_EQ(testsupport::model().atom_records(2).position[static_cast<std::size_t>(c - 1)], base.position(c, 2));
}

// A molecular crystal of charges and dipoles turned as a whole (cell, sites, molecule axes and
// site offsets): the same energy, the Ewald and short-range terms together; the crystal it was
// turned from keeps its own.
TEST_F(CrystalValue, TurnedMolecularCrystalHasTheSameEnergy) {
  load_crystal(molecular_crystal(kConverged));
  set_frames();
  const kalmort::Crystal base = run_crystal(testsupport::model(), testsupport::coanis());
  ASSERT_GE(base.rotation.extent(3), 2);
  const double e0 = energy_of(base, kEwaldAndShort);
  ASSERT_NE(e0, 0.0);
  struct Case {
    const char* name;
    std::array<double, 3> angle;  // rotation vector
  } cases[] = {{"about z", {0.0, 0.0, 0.7}}, {"general", {0.4, -1.1, 0.9}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double e = energy_of(turned(base, rotation(c.angle)), kEwaldAndShort);
    EXPECT_NEAR(e, e0, 1e-11 * std::fabs(e0));
    EXPECT_EQ(energy_of(base, kEwaldAndShort), e0);
  }
  // The dipoles turn with their molecules: the same turn of the cell and sites without turning
  // the molecule axes is a different crystal.
  kalmort::Crystal cell_only = turned(base, rotation({0.4, -1.1, 0.9}));
  cell_only.rotation = base.rotation;
  EXPECT_GT(std::fabs(energy_of(cell_only, kEwaldAndShort) - e0), 1e-6 * std::fabs(e0));
}

// Rock salt and caesium chloride evaluated at the same time on two threads, each in a workspace
// of its own with output arrays of its own, energy and first derivatives, round after round:
// each gets, to the last bit, the energy and derivatives it gets alone. An evaluation that wrote
// anything the process shares (its totals, its layouts and ranges, the kernels' scratch) would
// hand one crystal's numbers to the other.
TEST_F(CrystalValue, TwoCrystalsEvaluatedSideBySideOnThreads) {
  const auto [cscl, nacl] = read_both();
  struct Side {
    const kalmort::Crystal* crystal = nullptr;
    std::unique_ptr<kalmort::EvaluationWorkspace> workspace = std::make_unique<kalmort::EvaluationWorkspace>();
    FArray<double, 2> fcs, fcm;
    FArray<double, 1> drec, grad, dsite, dpair, dextra, dsix, daux;
    double energy_alone = 0.0;
    std::vector<double> gradient_alone;
    int wrong = 0;
  };
  Side sides[2];
  sides[0].crystal = &nacl;
  sides[1].crystal = &cscl;
  for (Side& s : sides) {
    s.fcs.resize(lsite, lsite);
    s.fcm.resize(nvar, nvar);
    for (auto* v : {&s.drec, &s.dsite, &s.dpair, &s.dextra, &s.daux}) v->resize(lsite);
    s.grad.resize(nvar);
    s.dsix.resize(lsix);
  }
  // The request is made here, once: the threads only read it.
  const EnergyRequest base = request(1, 2, kEwaldOnly);
  auto evaluate = [&](Side& s, std::vector<double>& gradient) {
    EnergyOutputs out{s.fcs.view(),    s.fcm.view(), s.drec.view(), s.grad.view(), s.dsite.view(), s.dpair.view(),
                      s.dextra.view(), s.dsix.view(), s.daux.view(), lsite,         nvar,          lsix};
    EnergyRequest r = base;
    use_workspace(r, *s.workspace);
    r.settings = &testsupport::settings();
    frcnst(*s.crystal, list2.view(), list3.view(), list4.view(), r, out);
    gradient.assign(s.dsite.data(), s.dsite.data() + lsite);
    return 0.5 * out.etot;
  };
  for (Side& s : sides) s.energy_alone = evaluate(s, s.gradient_alone);
  EXPECT_NEAR(-sides[0].energy_alone * 0.5, kRockSalt, 1e-11);
  EXPECT_NEAR(-sides[1].energy_alone * std::sqrt(3.0) / 2.0, kCaesiumChloride, 1e-11);
  auto rounds = [&](Side& s) {
    std::vector<double> gradient;
    for (int round = 0; round < 25; ++round) {
      const double e = evaluate(s, gradient);
      if (e != s.energy_alone || gradient != s.gradient_alone) ++s.wrong;
    }
  };
  testsupport::on_two_threads(rounds, sides[0], sides[1]);
  EXPECT_EQ(sides[0].wrong, 0);
  EXPECT_EQ(sides[1].wrong, 0);
}

}  // namespace
