// The Ewald sums of a cell whose charges do not sum to zero (CHGC, or the residual of rounded
// charges): the energy is that of the crystal in the uniform background that neutralises the
// cell's charge, so it does not depend on how ACCM splits the sums between real and reciprocal
// space, and it is the energy of an independent sum written for the tests; the strain
// derivatives are those of that energy; under FIX the background meets the free charges only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "math_constants.hpp"
#include "run_settings/ewald_constants.hpp"
#include "support/point_charge_ewald.hpp"
#include "test_ewald_sum_fixture.hpp"

namespace {

using namespace ewaldtest;

constexpr double kAccuracy = 1e16;       // both halves of the sums converged at every weighting
const double kWeights[] = {0.3, 1.0, 3.0};

// The independent energy (e²/4πε₀ per lattice unit) of the point charges of C, at two screening
// parameters of its own (which must agree), and of its sites whose label has F in character 5.
struct Independent {
  double all = 0.0, held = 0.0;
};
Independent independent_energy(const IonCrystal& c) {
  std::array<testsupport::Vec3, 3> cell;
  for (std::size_t k = 0; k < 3; ++k) cell[k] = {c.cell[k][0], c.cell[k][1], c.cell[k][2]};
  std::vector<testsupport::Vec3> r, r_held;
  std::vector<double> q, q_held;
  for (const Site& s : c.sites) {
    r.push_back({s.x, s.y, s.z});
    q.push_back(s.q);
    if (s.label.size() > 4 && s.label[4] == 'F') {
      r_held.push_back({s.x, s.y, s.z});
      q_held.push_back(s.q);
    }
  }
  Independent e;
  e.all = testsupport::point_charge_ewald(cell, r, q, 0.9);
  EXPECT_NEAR(testsupport::point_charge_ewald(cell, r, q, 2.3), e.all, 1e-12 * std::fabs(e.all));
  if (!q_held.empty()) e.held = testsupport::point_charge_ewald(cell, r_held, q_held, 0.9);
  return e;
}

// The net charge and volume of C (lattice units).
double net_charge(const IonCrystal& c) {
  double total = 0.0;
  for (const Site& s : c.sites) total += s.q;
  return total;
}
double volume_of(const IonCrystal& c) {
  const auto& a = c.cell;
  return std::fabs(a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                   a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]));
}

struct Charged {
  const char* name;
  IonCrystal crystal;
  bool point_charges;  // the independent sum applies (no dipoles)
};

// Crystals whose charges leave a net charge, read with CHGC at the weighting W.
std::vector<Charged> charged_crystals(double w) {
  auto at = [w](IonCrystal c) {
    c.weighting = w;
    c.spli = "CHGC\n" + c.spli;
    return c;
  };
  // Rock salt with the anion's charge rounded short, 0.0095 e per ion.
  IonCrystal salt = rock_salt(false, kAccuracy);
  salt.sites[1].q = -0.981;
  // The cubic cell, one anion of four a tenth of a charge short (a species of its own).
  IonCrystal cube = rock_salt(true, kAccuracy);
  cube.sites[7].label = "CL_short";
  cube.sites[7].q = -0.9;
  // Five ions of three kinds in a triclinic cell, 0.2 e over.
  IonCrystal ions = ionic_crystal(kAccuracy);
  ions.sites[4].q = 1.2;
  // Molecules with charges and dipoles on turned axes beside a free ion 0.13 e short.
  IonCrystal molecules = molecular_crystal(kAccuracy);
  molecules.sites[6].q = -0.63;
  return {{"rock salt", at(salt), true},
          {"cubic rock salt", at(cube), true},
          {"triclinic ions", at(ions), true},
          {"molecules with dipoles", at(molecules), false}};
}

class EwaldBackground : public EwaldTest {
 protected:
  // Energy (e²/4πε₀ per lattice unit), strain gradient and strain–strain block of one
  // evaluation of C, and the background's energy at the run's η.
  struct Result {
    double energy = 0.0, background = 0.0;
    std::vector<double> strain_gradient, strain_block;
  };
  Result evaluate_crystal(const IonCrystal& c, bool frames) {
    load_crystal(c);
    if (frames) set_frames();
    Result r;
    r.energy = physical_energy();
    const double eta = testsupport::settings().ewald_constants.eta;
    r.background = -shared::kPi * net_charge(c) * net_charge(c) / (2.0 * volume_of(c) * eta * eta);
    evaluate(2, 2, kEwaldOnly);
    for (int k = 1; k <= 6; ++k) {
      r.strain_gradient.push_back(grad(nm + k));
      for (int l = 1; l <= 6; ++l) r.strain_block.push_back(fcm(nm + k, nm + l));
    }
    testsupport::reset_kalmort();
    return r;
  }
};

// At every weighting the energy is the independent sum's, and so are the strain derivatives of
// one weighting those of the others (the background's energy grows as the cell shrinks, and
// the analytic strain derivatives carry it). Left out, the background's energy alone would move
// the energy by far more than the tolerance between the weightings.
TEST_F(EwaldBackground, TheEnergyOfAChargedCellDoesNotDependOnTheSplit) {
  const std::size_t cases = charged_crystals(1.0).size();
  for (std::size_t i = 0; i < cases; ++i) {
    std::vector<Result> results;
    std::string name;
    for (double w : kWeights) {
      const Charged c = charged_crystals(w)[i];
      name = c.name;
      SCOPED_TRACE(testing::Message() << c.name << ", weighting " << w);
      results.push_back(evaluate_crystal(c.crystal, !c.point_charges));
      const Result& r = results.back();
      if (c.point_charges) {
        const Independent want = independent_energy(c.crystal);
        EXPECT_NEAR(r.energy, want.all, 1e-11 * std::fabs(want.all));
      }
    }
    SCOPED_TRACE(name);
    const Result& first = results.front();
    double gscale = 0.0, hscale = 0.0;
    for (double g : first.strain_gradient) gscale = std::max(gscale, std::fabs(g));
    for (double h : first.strain_block) hscale = std::max(hscale, std::fabs(h));
    for (const Result& r : results) {
      EXPECT_NEAR(r.energy, first.energy, 1e-11 * std::fabs(first.energy));
      for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(r.strain_gradient[k], first.strain_gradient[k], 1e-10 * gscale) << k;
      for (std::size_t k = 0; k < 36; ++k) EXPECT_NEAR(r.strain_block[k], first.strain_block[k], 1e-10 * hscale) << k;
    }
    EXPECT_GT(std::fabs(results.front().background - results.back().background), 1e4 * 1e-11 * std::fabs(first.energy));
  }
}

// The strain gradient and the strain–strain block (the background enters no other entry) against
// differences of the energy of a charged cell (the Ewald constant of the placements follows the
// volume, as the stage's steps make it), for free ions, for molecules with dipoles, and with
// sites held fixed. The background's share of the strain gradient is some 1e4 times the
// tolerance.
TEST_F(EwaldBackground, DerivativesAreThoseOfTheEnergy) {
  IonCrystal free_ions = charged_crystals(1.0)[2].crystal;
  IonCrystal molecules = charged_crystals(1.0)[3].crystal;
  IonCrystal held = molecules;
  held.sites.push_back({"NA_1F", 0.8, 2.5, 0.6, 0.9});
  held.sites.push_back({"CL_1F", 2.9, 0.2, 3.1, -0.7});
  const struct {
    const char* name;
    IonCrystal crystal;
    int mode;
  } cases[] = {{"free ions", free_ions, 2}, {"molecules", molecules, 2}, {"sites held fixed", held, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    load_crystal(c.crystal, c.mode);
    set_frames();
    testsupport::settings().symmetry_switches.symm_run = shared::kTrue;  // no pinning of the first molecule
    evaluate(2, 2, kEwaldOnly);
    const std::vector<double> g(grad.data(), grad.data() + nvar);
    const FArray<double, 2> h = fcm;
    double gscale = 0.0, hscale = 0.0;
    for (int v = 1; v <= nvar; ++v) {
      gscale = std::max(gscale, std::fabs(g[static_cast<std::size_t>(v - 1)]));
      for (int w = 1; w <= nvar; ++w) hscale = std::max(hscale, std::fabs(h(v, w)));
    }
    for (int v = nm + 1; v <= nvar; ++v) {
      SCOPED_TRACE(testing::Message() << "strain " << v - nm);
      EXPECT_NEAR(g[static_cast<std::size_t>(v - 1)], 0.5 * first_difference(v, 2, kEwaldOnly), 1e-8 * gscale);
      for (int w = nm + 1; w <= nvar; ++w) {
        EXPECT_NEAR(h(v, w), 0.5 * second_difference(v, w, 2, kEwaldOnly), 1e-7 * hscale) << "strain " << w - nm;
      }
    }
    testsupport::reset_kalmort();
  }
}

// Under FIX the held atoms stay part of the crystal: the energy is the whole crystal's in the
// background of the whole cell's charge (the held sites' own part, which is no small one, kept),
// at every weighting and with the cell fixed (mode 3) or free (mode 4); also where the whole cell
// is neutral and only the held sites carry a net charge.
TEST_F(EwaldBackground, HeldSitesKeepTheCrystalsBackground) {
  // The magnesium ion's charge and the held cation's: charges of few binary digits, so that the
  // second cell sums to exactly zero.
  const double charges[2][2] = {{1.2, 0.9}, {1.25, 0.5}};
  for (const auto& q : charges) {
    for (double w : kWeights) {
      IonCrystal c = charged_crystals(w)[2].crystal;
      c.sites[4].q = q[0];
      c.sites.push_back({"NA_1F", 0.8, 2.5, 0.6, q[1]});
      c.sites.push_back({"CL_1F", 2.9, 0.2, 3.1, -0.75});
      const Independent want = independent_energy(c);
      for (int mode : {3, 4}) {
        SCOPED_TRACE(testing::Message() << "net charge " << net_charge(c) << ", weighting " << w << ", mode " << mode);
        load_crystal(c, mode);
        ASSERT_GT(std::fabs(want.held), 1e-3 * std::fabs(want.all));
        EXPECT_NEAR(physical_energy(), want.all, 1e-11 * std::fabs(want.all));
        testsupport::reset_kalmort();
      }
    }
  }
}

}  // namespace
