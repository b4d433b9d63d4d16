// Crystals of rigid molecules built by a MOLE section: the lattice energy of point-charge
// molecules against an independent sum (the Ewald energy of all sites, less the Coulomb
// energy inside each molecule, plus the short-range terms of the pairs that are not in one
// molecule), every derivative against differences of the energy as the relaxation step moves
// the crystal, the same tables through an empty MOLE section for free ions, and the
// intramolecular charge–charge energy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/bond_tables.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/species_blocks.hpp"
#include "potentials/potential_blocks.hpp"
#include "input/bonded_lists.hpp"
#include "energy_fixture.hpp"
#include "relaxation/calculation_setup.hpp"
#include "molecule_fixture.hpp"
#include "multipoles/pair_sum.hpp"
#include "relaxation/stage_blocks.hpp"
#include "relaxation/step.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/run_control.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace kalmort;
using moltest::Cell;
using moltest::Vec;

constexpr int kAllTerms = 63;

// ---------------------------------------------------------------------------------------------
// Crystals. Each molecule is described whole (Å); the basis gets the atoms folded by the
// lattice translations FOLD, so that a molecule may lie across a cell face.

struct Molecule {
  std::vector<moltest::Site> sites;  // whole, Å
  std::vector<std::array<int, 3>> fold;  // cells taken off each site for the basis (empty: none)
};

struct Model {
  Cell cell;
  std::vector<Molecule> molecules;
  std::function<double(const std::string&, const std::string&, double)> pair;  // eV, r in Å
  double cutoff;
  moltest::Crystal crystal;  // the directive description
};

// Sites of a dry-ice molecule: C at C0, the oxygens 1.149 Å along ±U.
Molecule carbon_dioxide(const Vec& c0, const Vec& u, int number) {
  const Vec d = moltest::scale(u, 1.149 / moltest::norm(u));
  return {{{"C_1", c0, number, 0.6512}, {"O_1", moltest::add(c0, d), number, -0.3256},
           {"O_1", moltest::sub(c0, d), number, -0.3256}},
          {}};
}

// Water: O at O0, the hydrogens in the plane of the frame's first two columns.
Molecule water(const Vec& o0, const moltest::Mat& frame, int number) {
  auto at = [&](double x, double y) {
    return moltest::add(o0, moltest::apply(frame, {x, y, 0.0}));
  };
  return {{{"O_1", o0, number, -0.8}, {"H_1", at(0.757, 0.586), number, 0.4}, {"H_2", at(-0.757, 0.586), number, 0.4}}, {}};
}

const char* const kCarbonDioxideMole = "CUTM 3.0\nNNCU\nC_ O_ 1.3\nENDS\nMOLX 1\nZ LINE O_1        C_1        1\nLINE\n";
const char* const kWaterMole =
    "CUTM 3.0\nNNCU\nO_ H_ 1.1\nENDS\nMOLX 1\nX LINE O_1        H_1        1\nY PLAN O_1        H_1        1 H_2        1\nENDS\n";

// Lennard-Jones sites of dry ice (eV, Å), as the directive file gives them.
struct LennardJones {
  double a, b;
  double operator()(double r) const { return a / std::pow(r, 12) - b / std::pow(r, 6); }
};
const LennardJones kCC{1869.943, 4.258021}, kCO{5684.728, 9.656467}, kOO{16816.49, 21.60235};

Model dry_ice(double a, double accuracy) {
  Model m;
  m.cell = {{{a, 0, 0}, {0, a, 0}, {0, 0, a}}};
  const Vec centres[4] = {{0, 0, 0}, {0.5 * a, 0, 0.5 * a}, {0, 0.5 * a, 0.5 * a}, {0.5 * a, 0.5 * a, 0}};
  const Vec axes[4] = {{1, 1, 1}, {-1, -1, 1}, {-1, 1, -1}, {1, -1, -1}};
  for (int k = 0; k < 4; ++k) m.molecules.push_back(carbon_dioxide(centres[k], axes[k], k + 1));
  m.pair = [](const std::string& x, const std::string& y, double r) {
    if (x == "C_1" && y == "C_1") return kCC(r);
    if (x == "O_1" && y == "O_1") return kOO(r);
    return kCO(r);
  };
  m.cutoff = 9.0;
  m.crystal.unit = 1.0;
  m.crystal.accuracy = accuracy;
  m.crystal.species_lines = "C_ 0.0 12.011\nO_ 0.0 15.999\n";
  m.crystal.pote = "LENN C_1 C_1 12 6\n 1869.943 4.258021 9.0\nENDS\nLENN C_1 O_1 12 6\n 5684.728 9.656467 9.0\nENDS\n"
                   "LENN O_1 O_1 12 6\n 16816.49 21.60235 9.0\nENDS\n";
  m.crystal.mole = kCarbonDioxideMole;
  m.crystal.after_basis = "ZVAL 4\n";
  return m;
}

double buckingham(double a, double rho, double c, double r) { return a * std::exp(-r / rho) - c / std::pow(r, 6); }

// Two water molecules in a triclinic cell: the first across the a face (its second hydrogen
// folded in by one cell), the second turned in a general orientation.
Model triclinic_water(double accuracy) {
  Model m;
  m.cell = {{{6.3, 0, 0}, {0.8, 5.9, 0}, {-0.6, 1.0, 6.5}}};
  const moltest::Mat first = moltest::axis_angle({0.0, 0.0, 1.0}, 0.35);
  const moltest::Mat second = moltest::multiply(moltest::axis_angle(moltest::scale({0.3, -0.5, 0.8}, 1.0 / std::sqrt(0.98)), 1.1),
                                                moltest::axis_angle({1.0, 0.0, 0.0}, 0.4));
  m.molecules.push_back(water({0.25, 2.1, 2.2}, first, 1));
  m.molecules.back().fold = {{0, 0, 0}, {0, 0, 0}, {-1, 0, 0}};
  m.molecules.push_back(water({3.6, 3.9, 4.4}, second, 2));
  m.pair = [](const std::string& x, const std::string& y, double r) {
    if (x == "O_1" && y == "O_1") return buckingham(2200.0, 0.27, 20.0, r);
    if (x == "O_1" || y == "O_1") return buckingham(350.0, 0.25, 0.0, r);
    return 0.0;
  };
  m.cutoff = 7.0;
  m.crystal.unit = 1.4;
  m.crystal.accuracy = accuracy;
  m.crystal.species_lines = "O_ 0.0 15.999\nH_ 0.0 1.008\n";
  m.crystal.pote = "BUCK O_1 O_1\n 2200.0 0.27 20.0 7.0\nENDS\nBUCK O_1 H_1\n 350.0 0.25 0.0 7.0\nENDS\n"
                   "BUCK O_1 H_2\n 350.0 0.25 0.0 7.0\nENDS\n";
  m.crystal.mole = kWaterMole;
  m.crystal.after_basis = "ZVAL 2\n";
  return m;
}

// The model's basis: every site folded by its cells.
void fill_basis(Model& m) {
  m.crystal.cell = m.cell;
  m.crystal.cutoff = m.cutoff;
  m.crystal.sites.clear();
  for (const Molecule& mol : m.molecules) {
    for (std::size_t s = 0; s < mol.sites.size(); ++s) {
      moltest::Site site = mol.sites[s];
      if (!mol.fold.empty()) {
        for (int k = 0; k < 3; ++k) site.r = moltest::sub(site.r, moltest::scale(m.cell[k], mol.fold[s][k]));
      }
      m.crystal.sites.push_back(site);
    }
  }
}

// The independent energy (eV per cell) of the model.
double independent_energy(const Model& m) {
  std::vector<Vec> r;
  std::vector<double> q;
  std::vector<std::string> species;
  std::vector<int> molecule;
  std::vector<Vec> whole;  // the site in its molecule's copy
  for (std::size_t k = 0; k < m.molecules.size(); ++k) {
    const Molecule& mol = m.molecules[k];
    for (std::size_t s = 0; s < mol.sites.size(); ++s) {
      Vec p = mol.sites[s].r;
      whole.push_back(p);
      if (!mol.fold.empty()) {
        for (int c = 0; c < 3; ++c) p = moltest::sub(p, moltest::scale(m.cell[c], mol.fold[s][c]));
      }
      r.push_back(p);
      q.push_back(mol.sites[s].charge);
      species.push_back(mol.sites[s].species);
      molecule.push_back(static_cast<int>(k));
    }
  }
  double e = moltest::ewald_energy(m.cell, r, q);
  // Less the Coulomb energy inside each molecule.
  for (std::size_t i = 0; i < r.size(); ++i) {
    for (std::size_t j = i + 1; j < r.size(); ++j) {
      if (molecule[i] == molecule[j]) e -= moltest::kCoulomb * q[i] * q[j] / moltest::norm(moltest::sub(whole[j], whole[i]));
    }
  }
  // Short-range terms of every pair within the cut-off that is not a pair of one molecule copy.
  const int n = 4;
  for (std::size_t i = 0; i < r.size(); ++i) {
    for (std::size_t j = 0; j < r.size(); ++j) {
      for (int t1 = -n; t1 <= n; ++t1) {
        for (int t2 = -n; t2 <= n; ++t2) {
          for (int t3 = -n; t3 <= n; ++t3) {
            Vec d = moltest::sub(r[j], r[i]);
            for (int c = 0; c < 3; ++c) d[c] += t1 * m.cell[0][c] + t2 * m.cell[1][c] + t3 * m.cell[2][c];
            const double x = moltest::norm(d);
            if (x < 1e-8 || x > m.cutoff) continue;
            // A pair of one copy of a molecule is intramolecular.
            if (molecule[i] == molecule[j] && moltest::norm(moltest::sub(d, moltest::sub(whole[j], whole[i]))) < 1e-9) continue;
            e += 0.5 * m.pair(species[i], species[j], x);
          }
        }
      }
    }
  }
  return e;
}

// ---------------------------------------------------------------------------------------------
// The energy driver on a crystal the directive loop read with its MOLE section.

class MolecularEnergy : public energytest::EnergyTest {
 protected:
  // Reads the crystal with the directive loop and then its MOLE section, whose two-body list the
  // energy driver receives (the loop frees its lists at STOP).
  void load_model(Model& m, int relaxation_mode = 2) {
    fill_basis(m);
    const moltest::Loaded l = moltest::load(m.crystal);
    ASSERT_FALSE(l.crystal.stopped) << l.crystal.output;
    ASSERT_EQ(l.crystal.output.find("ERROR"), std::string::npos) << l.crystal.output;
    ASSERT_FALSE(l.mole.stopped) << l.mole.output;
    testsupport::stage().itcntl.mode = relaxation_mode;
    testsupport::stage().itcntl.cycle = 1;
    prepare_calculation(testsupport::stage());
    size_arrays();
    if (shared::ltrue(testsupport::model().mole_read) && testsupport::model().two_body_records > 0) list2 = testsupport::bonded_lists().twobody;
  }
  double energy_ev(int order = 0) { return evaluate(order, 2, kAllTerms) * energytest::kHalfCoulomb / testsupport::model().lattice.unit; }
};

TEST_F(MolecularEnergy, PointChargeMoleculesMatchAnIndependentSum) {
  struct Case {
    const char* name;
    Model model;
  } cases[] = {
      {"dry ice, a = 5.40", dry_ice(5.40, 1e14)},
      {"dry ice, a = 5.624", dry_ice(5.624, 1e14)},
      {"dry ice, a = 5.90", dry_ice(5.90, 1e14)},
      {"two waters in a triclinic cell, one across a face", triclinic_water(1e14)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    load_model(c.model);
    const double expected = independent_energy(c.model);
    EXPECT_NEAR(energy_ev(), expected, 1e-9 * std::fabs(expected));
    testsupport::reset_kalmort();
  }
}

// Gradient and molecular matrix (translations, rotations, strains and every mixed block) of the
// water crystal against differences of the energy, the crystal moved as the relaxation step
// moves it: centres strained and translated, molecules turned about their centres of mass,
// every atom kept in the cell image it had.
TEST_F(MolecularEnergy, DerivativesMatchDifferencesThroughTheStep) {
  Model m = triclinic_water(1e16);
  load_model(m);
  testsupport::settings().symmetry_switches.symm_run = shared::kTrue;  // no pins: the matrix as the sums give it
  auto reference = std::make_unique<LineReference>();
  keep_structure(testsupport::model(), *reference, testsupport::coanis());
  evaluate(2, 2, kAllTerms);
  const std::vector<double> g(grad.data(), grad.data() + nvar);
  const FArray<double, 2> h = fcm;
  FArray<double, 1> x(nvar);
  auto energy_at = [&](int v, double sv, int w, double sw) {
    x.fill(0.0);
    x(v) += sv;
    x(w) += sw;
    place_from(testsupport::model(), testsupport::settings(), *reference, x.view(), 1.0, 3, 2, testsupport::coanis());
    return evaluate(0, 2, kAllTerms);
  };
  double gscale = 0.0, hscale = 0.0;
  for (int v = 1; v <= nvar; ++v) {
    gscale = std::max(gscale, std::fabs(g[static_cast<std::size_t>(v - 1)]));
    for (int w = 1; w <= nvar; ++w) hscale = std::max(hscale, std::fabs(h(v, w)));
  }
  ASSERT_GT(gscale, 1e-3);
  for (int v = 1; v <= nvar; ++v) {
    SCOPED_TRACE(testing::Message() << "variable " << v);
    // Strain steps of 4e-4: at 1e-4 the rounding of the energies (a sum at an accuracy of 1e-16)
    // already moves the second differences by the tolerance.
    const double hv = v > nm ? 4e-4 : 2e-4;
    const double d1 = (-energy_at(v, 2 * hv, v, 0) + 8 * energy_at(v, hv, v, 0) - 8 * energy_at(v, -hv, v, 0) +
                       energy_at(v, -2 * hv, v, 0)) /
                      (12 * hv);
    EXPECT_NEAR(g[static_cast<std::size_t>(v - 1)], 0.5 * d1, 1e-7 * gscale);
    for (int w = v; w <= nvar; ++w) {
      const double hw = w > nm ? 4e-4 : 2e-4;
      const double d2 = energytest::second_difference(energy_at, v, w, hv, hw);
      EXPECT_NEAR(h(v, w), 0.5 * d2, 2e-6 * hscale) << "column " << w;
      EXPECT_NEAR(h(w, v), 0.5 * d2, 2e-6 * hscale) << "column " << w;
    }
  }
}

// A crystal of free ions read through an empty MOLE section has the molecule tables and the
// energy, gradient and matrix it has without one.
TEST_F(MolecularEnergy, EmptyMoleSectionChangesNothingForFreeIons) {
  Model m;
  m.cell = {{{4.1, 0, 0}, {0.6, 3.9, 0}, {0.3, -0.4, 4.4}}};
  m.molecules = {{{{"NA", {0.3, 0.5, 0.2}, 0, 1.0}}, {}}, {{{"CL", {2.5, 2.1, 2.4}, 0, -1.0}}, {}}};
  m.cutoff = 6.0;
  m.crystal.unit = 1.2;
  m.crystal.species_lines = "NA 0.0 22.99\nCL 0.0 35.453\n";
  m.crystal.pote = "BUCK NA CL\n 1254.0 0.3078 0.0 6.0\nENDS\nBUCK CL CL\n 3488.0 0.3078 40.0 6.0\nENDS\n";
  struct Tables {
    std::vector<double> numbers;
    std::vector<int> integers;
  };
  auto tables = [&] {
    Tables t;
    const int total = testsupport::model().molecule_lists.start(testsupport::model().molecule_counts.molecules + 1);
    for (int n = 1; n <= testsupport::model().molecule_counts.molecules + 1; ++n) t.integers.push_back(testsupport::model().molecule_lists.start(n));
    for (int q = 1; q <= total; ++q) {
      t.integers.push_back(testsupport::model().molecule_lists.list(q));
      t.integers.push_back(testsupport::model().molecule_lists.positions(q));
      for (int c = 1; c <= 3; ++c) {
        t.numbers.push_back(testsupport::model().molecule_data.relative_position(c, q));
        t.numbers.push_back(testsupport::model().molecule_data.local_position(c, q));
        t.integers.push_back(testsupport::model().molecule_pairs.cell_offset(c, testsupport::model().molecule_lists.list(q)));
      }
    }
    for (int n = 1; n <= testsupport::model().molecule_counts.molecules; ++n) {
      t.numbers.push_back(testsupport::model().molecule_data.mass(n));
      for (int c = 1; c <= 3; ++c) t.numbers.push_back(testsupport::model().molecule_pairs.centre(c, n));
    }
    t.numbers.push_back(testsupport::model().cell_contents.cell_mass);
    t.numbers.push_back(evaluate(2, 2, kAllTerms));
    for (int v = 1; v <= nvar; ++v) {
      t.numbers.push_back(grad(v));
      for (int w = 1; w <= nvar; ++w) t.numbers.push_back(fcm(v, w));
    }
    return t;
  };
  m.crystal.with_mole = false;
  load_model(m);
  const Tables without = tables();
  testsupport::reset_kalmort();
  m.crystal.with_mole = true;
  m.crystal.mole = "";
  load_model(m);
  ASSERT_TRUE(shared::ltrue(testsupport::model().mole_read));
  const Tables with = tables();
  EXPECT_EQ(with.integers, without.integers);
  ASSERT_EQ(with.numbers.size(), without.numbers.size());
  // The tables agree exactly; the sums may add their terms in another order.
  for (std::size_t k = 0; k < with.numbers.size(); ++k) {
    EXPECT_NEAR(with.numbers[k], without.numbers[k], 1e-12 * std::max(1.0, std::fabs(without.numbers[k]))) << k;
  }
  EXPECT_GT(testsupport::model().cell_contents.cell_mass, 58.0);
}

// Dry ice relaxed at constant pressure ends at the minimum of its energy along the one path its
// symmetry leaves (Pa-3 keeps the cell cubic and the molecules on the body diagonals): the edge
// of the test's own scan of E(a), the cell cubic, and no singular matrix on the way (the
// spin of each linear molecule about its axis is held).
TEST(DryIce, RelaxesToTheMinimumOfItsOneParameterScan) {
  // Golden-section search for the minimum of E(a).
  auto energy = [](double a) {
    Model m = dry_ice(a, 1e14);
    fill_basis(m);
    return independent_energy(m);
  };
  const double a_min = energytest::least_of(energy, 5.2, 5.9, 1e-7);
  ASSERT_GT(a_min, 5.3);
  ASSERT_LT(a_min, 5.8);

  Model m = dry_ice(5.624, 1e14);
  fill_basis(m);
  auto run = testsupport::run_directives(moltest::directives(m.crystal) + "STAR VARN\nCONP\nMAXI 50\nSTAR\nSTOP\n");
  ASSERT_FALSE(run.stopped) << run.output.substr(run.output.size() > 3000 ? run.output.size() - 3000 : 0);
  EXPECT_EQ(run.output.find("Singular"), std::string::npos);
  EXPECT_NE(run.output.find("Changes in structure during program run"), std::string::npos);
  const double unit = testsupport::model().lattice.unit;
  for (int k = 1; k <= 3; ++k) {
    for (int c = 1; c <= 3; ++c) {
      if (c == k) {
        EXPECT_NEAR(testsupport::model().lattice.vectors(c, k) * unit, a_min, 1e-6) << k;
      } else {
        EXPECT_NEAR(testsupport::model().lattice.vectors(c, k), 0.0, 1e-9) << c << " " << k;
      }
    }
  }
  // Every molecule still lies along its body diagonal.
  const Vec diagonals[4] = {{1, 1, 1}, {-1, -1, 1}, {-1, 1, -1}, {1, -1, -1}};
  for (int n = 1; n <= 4; ++n) {
    Vec axis{};
    for (int c = 0; c < 3; ++c) axis[c] = testsupport::model().molecule_frames.rotation(c + 1, 3, n);
    EXPECT_NEAR(std::fabs(moltest::dot(axis, diagonals[n - 1])) / std::sqrt(3.0), 1.0, 1e-9) << n;
  }
  testsupport::reset_kalmort();
}

// ---------------------------------------------------------------------------------------------
// The intramolecular electrostatics.

// Two sites of one molecule with charges q1, q2 at distance R: T1 = 2 q1 q2 / R (lattice
// units), printed as q1 q2 · 14.3997584 / (R L) eV; with the taper the pair counts S(R).
TEST(Intra2, TwoChargesAtDistanceR) {
  struct Case {
    const char* name;
    std::string spli;
    double taper;  // S(R) for R = 1.2 Å
  } cases[] = {
      {"no taper", "", 1.0},
      // Window 1.0 .. 1.5 Å: x = (1.2 − 1.5)/(1.0 − 1.5) = 0.6, S = 3x² − 2x³ = 0.648.
      {"taper window 1.0 .. 1.5 Å", "RDMA 0.5\nSPLI 0.5 0.5\n", 0.648},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    moltest::Crystal x;
    x.cell = {{{6.0, 0, 0}, {0, 6.0, 0}, {0, 0, 6.0}}};
    x.unit = 2.0;
    x.sites = {{"A_1", {1.0, 1.0, 1.0}, 1, 0.7}, {"B_1", {2.2, 1.0, 1.0}, 1, -0.3},
               {"C_1", {1.0, 2.0, 1.0}, 1, -0.4}};
    x.species_lines = "A_ 0.0 10.0\nB_ 0.0 10.0\nC_ 0.0 10.0\n";
    x.after_basis = c.spli;
    x.mole = "NFXP\nCUTM 2.5\nNNCU\nA_ B_ 1.3\nA_ C_ 1.3\nENDS\nMOLX 1\nX LINE A_1        B_1        1\n"
             "Y PLAN A_1        B_1        1 C_1        1\n";
    auto run = testsupport::run_directives(moltest::directives(x) + "ZVAL 1\nSTOP\n");
    ASSERT_FALSE(run.stopped) << run.output;
    auto out = testsupport::capture("", [] { intra2(testsupport::model(), testsupport::settings()); });
    ASSERT_FALSE(out.stopped) << out.output;
    // Pairs A–B at 1.2 Å, A–C at 1.0 Å and B–C at √2.44 Å; lattice units of 2 Å. The pairs
    // within the window start are untapered.
    const double rbc = std::sqrt(1.44 + 1.0);
    const double s_bc = c.taper < 1.0 ? 0.0 : 1.0;  // B–C lies beyond the window end
    const double t1 = 2.0 * (c.taper * 0.7 * -0.3 / 0.6 + 0.7 * -0.4 / 0.5 + s_bc * -0.3 * -0.4 / (rbc / 2.0));
    EXPECT_NEAR(testsupport::model().species_multipoles.intramolecular_charge, t1, 1e-12);
    char row[80];
    std::snprintf(row, sizeof row, "\nCHAR-CHAR     %12.4f    (  %12.4f  )\n", 0.5 * t1 * moltest::kCoulomb / 2.0,
                  0.5 * t1 * 1389.3542381322366 / 2.0);
    EXPECT_NE(out.output.find(row), std::string::npos) << row << out.output;
    EXPECT_NE(out.output.find("\nNumber of Energy calculations =        3\n"), std::string::npos);
    testsupport::reset_kalmort();
  }
}

// A free ion listed before the molecule takes atom number 1 but the last place of the molecule
// lists: the free-ion test goes by atom, so the molecule's first site (list position 1) still
// has its pairs.
TEST(Intra2, FreeIonBeforeTheMoleculeInAtomOrder) {
  moltest::Crystal x;
  x.cell = {{{6.0, 0, 0}, {0, 6.0, 0}, {0, 0, 6.0}}};
  x.sites = {{"F_1", {4.0, 4.0, 4.0}, 0, 0.5},
             {"A_1", {1.0, 1.0, 1.0}, 1, 0.7},
             {"B_1", {2.2, 1.0, 1.0}, 1, -0.3},
             {"C_1", {1.0, 2.0, 1.0}, 1, -0.9}};
  x.species_lines = "F_ 0.0 10.0\nA_ 0.0 10.0\nB_ 0.0 10.0\nC_ 0.0 10.0\n";
  x.mole = "NFXP\nCUTM 2.5\nNNCU\nA_ B_ 1.3\nA_ C_ 1.3\nENDS\nMOLX 1\nX LINE A_1        B_1        1\n"
           "Y PLAN A_1        B_1        1 C_1        1\n";
  auto run = testsupport::run_directives(moltest::directives(x) + "STOP\n");
  ASSERT_FALSE(run.stopped) << run.output;
  ASSERT_TRUE(shared::ltrue(testsupport::model().atom_flags.free_ion(1)));
  ASSERT_EQ(testsupport::model().molecule_lists.list(1), 2);
  auto out = testsupport::capture("", [] { intra2(testsupport::model(), testsupport::settings()); });
  ASSERT_FALSE(out.stopped) << out.output;
  const double t1 = 2.0 * (0.7 * -0.3 / 1.2 + 0.7 * -0.9 / 1.0 + -0.3 * -0.9 / std::sqrt(2.44));
  EXPECT_NEAR(testsupport::model().species_multipoles.intramolecular_charge, t1, 1e-12);
  EXPECT_NE(out.output.find("\nNumber of Energy calculations =        3\n"), std::string::npos) << out.output;
  testsupport::reset_kalmort();
}

// A molecule holding a dipole site: the charge–dipole total T2 is 2 q_B (μ_A·e)/R² of its one
// pair with a charge and a dipole, T3 is 0 with one dipole, and the molecule's dipole is
// Σ q ρ + μ in its local axes (here the crystal's: x along A→B, y towards C). Two sites on top
// of each other stop the calculation.
TEST(Intra2, DipoleClassesMolecularDipoleAndCoincidentSites) {
  moltest::Crystal x;
  x.cell = {{{6.0, 0, 0}, {0, 6.0, 0}, {0, 0, 6.0}}};
  const moltest::Vec mu{0.2, 0.1, 0.0};
  x.sites = {{"A_1", {1.0, 1.0, 1.0}, 1, 0.3, 1, mu}, {"B_1", {2.2, 1.0, 1.0}, 1, -0.3},
             {"C_1", {1.0, 2.0, 1.0}, 1, 0.0}};
  x.species_lines = "A_ 0.0 10.0\nB_ 0.0 10.0\nC_ 0.0 10.0\n";
  x.mole = "NFXP\nCUTM 2.5\nNNCU\nA_ B_ 1.3\nA_ C_ 1.3\nENDS\nMOLX 1\nX LINE A_1        B_1        1\n"
           "Y PLAN A_1        B_1        1 C_1        1\n";
  auto run = testsupport::run_directives(moltest::directives(x) + "STOP\n");
  ASSERT_FALSE(run.stopped) << run.output;
  auto out = testsupport::capture("", [] { intra2(testsupport::model(), testsupport::settings()); });
  ASSERT_FALSE(out.stopped) << out.output;
  EXPECT_NEAR(testsupport::model().species_multipoles.intramolecular_charge, 2.0 * (0.3 * -0.3 / 1.2), 1e-12);
  const double bohr = 0.529177;  // the dipole is read in e·bohr; the lattice unit is 1 Å
  EXPECT_NEAR(testsupport::model().species_multipoles.intramolecular_higher[0], 2.0 * (-0.3 * mu[0] * bohr / 1.44), 1e-12);  // T2
  for (std::size_t k = 1; k < 8; ++k) EXPECT_EQ(testsupport::model().species_multipoles.intramolecular_higher[k], 0.0) << k + 2;
  // Σ q ρ is origin-free for a neutral molecule: 0.3 (1,1,1) − 0.3 (2.2,1,1).
  const moltest::Vec dipole{-0.36 + mu[0] * bohr, mu[1] * bohr, 0.0};
  const MolecularDipoles& dipoles = testsupport::model().molecular_dipoles;
  for (int c = 1; c <= 3; ++c) EXPECT_NEAR(dipoles.molecule(c, 1), dipole[static_cast<std::size_t>(c - 1)], 1e-12);
  char row[96];
  std::snprintf(row, sizeof row, "\n      1   %12.7f  %12.7f  %12.7f  %12.7f", dipole[0], dipole[1], dipole[2],
                std::hypot(dipole[0], dipole[1]));
  EXPECT_NE(out.output.find(row), std::string::npos) << row << out.output;

  // A quadrupole Q20 on A (lattice units) adds T4: B's charge in the field of A's quadrupole,
  // q_B Q20 P2(e·z_A) / R³ with e along A's x axis, P2(0) = −1/2.
  const int set_a = std::abs(testsupport::model().species_charges.ispcas(1));
  ASSERT_EQ(testsupport::model().species_names.name[static_cast<std::size_t>(set_a - 1)].substr(0, 3), "A_1");
  testsupport::model().species_multipoles.level(set_a) = 2;
  testsupport::model().species_multipoles.components(5, set_a) = 0.4;
  out = testsupport::capture("", [] { intra2(testsupport::model(), testsupport::settings()); });
  ASSERT_FALSE(out.stopped) << out.output;
  EXPECT_NEAR(testsupport::model().species_multipoles.intramolecular_higher[2], 2.0 * (-0.3 * 0.4 * -0.5 / (1.2 * 1.2 * 1.2)), 1e-12);  // T4
  EXPECT_NEAR(testsupport::model().species_multipoles.intramolecular_higher[0], 2.0 * (-0.3 * mu[0] * bohr / 1.44), 1e-12);

  // The charges alone, with the third site moved onto the first.
  testsupport::model().species_multipoles.level(set_a) = 0;
  const int q = testsupport::model().molecule_lists.positions(3);
  for (int c = 1; c <= 3; ++c) testsupport::model().molecule_data.relative_position(c, q) = testsupport::model().molecule_data.relative_position(c, testsupport::model().molecule_lists.positions(1));
  out = testsupport::capture("", [] { intra2(testsupport::model(), testsupport::settings()); });
  EXPECT_TRUE(out.stopped);
  EXPECT_EQ(out.status, 1);
  EXPECT_NE(out.output.find("\nERROR: A pair of sites in molecule    1 coincide.\n Task abandoned.\n"), std::string::npos)
      << out.output;
  testsupport::reset_kalmort();
}

}  // namespace
