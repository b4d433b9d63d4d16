// Relaxations with atoms held fixed (FIX): a rock-salt crystal with its sodium held reaches the
// minimum of the free crystal, which a brute-force lattice sum minimised here also gives, with
// the elastic constants and the second derivatives of the free crystal; at constant volume as
// at constant pressure the energy is the whole crystal's; clusters with a held ion or molecule
// end normally, and the matrix they keep in fort.30 leaves the held molecule out and is, for
// the free molecules, the second differences of the program's own energy.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crystal/lattice_block.hpp"
#include "energy_fixture.hpp"
#include "relaxation/stage_blocks.hpp"
#include "relaxation/step.hpp"
#include "site_distances.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace energytest;

constexpr double kCoulomb = 14.3997584;         // e²/4πε₀, eV·Å
constexpr double kMadelung = 1.74756459463318;  // rock salt, on the nearest-neighbour distance
constexpr double kRockSaltUnit = 5.64;          // Å
constexpr double kRockSaltCutoff = 1.9;         // lattice units (10.716 Å)

// Buckingham pairs of the rock salt (eV, Å): A, ρ, C.
const Buck kNaCl{1254.0, 0.3078, 0.0};
const Buck kClCl{3488.0, 0.3078, 40.0};

// Rock salt of ±1 ions in its primitive cell, the Ewald sum converged far beyond print (the
// Madelung energy exact), relaxed as SETTINGS (the settings block) asks. SODIUM is the sodium
// site's label: an F as its fifth character holds it fixed.
std::string rock_salt(const std::string& sodium, const std::string& settings) {
  std::string label = sodium;
  label.resize(20, ' ');
  return "CUTO 5.64 1.9\nACCM 100000000000000.0\nLATT\n 0.0 0.5 0.5\n 0.5 0.0 0.5\n 0.5 0.5 0.0\nBASI\n" + label +
         "0.0 0.0 0.0\nLEVEL 0\n 1.0\nCL_core             0.5 0.0 0.0\nLEVEL 0\n-1.0\nENDS\n"
         "POTE\nSPEC\nNA 0.0 22.99\nCL 0.0 35.453\nENDS\n"
         "BUCK NA_c CL_c\n 1254.0 0.3078 0.0 10.716\nENDS\nBUCK CL_c CL_c\n 3488.0 0.3078 40.0 10.716\nENDS\nENDS\n"
         "ZVAL 1\nSTAR VARN\n" +
         settings + "STAR\nSTOP\n";
}

// The lattice energy of the cubic crystal of edge A (Å), eV per formula unit: the Madelung energy
// of the point charges and the Buckingham pairs within the cut-off summed one by one.
double rock_salt_energy(double a) {
  const double h = 0.5 * a;
  const std::array<std::array<double, 3>, 3> cell{{{0.0, h, h}, {h, 0.0, h}, {h, h, 0.0}}};
  const std::vector<std::pair<std::string, std::array<double, 3>>> sites{{"NA", {0.0, 0.0, 0.0}}, {"CL", {h, 0.0, 0.0}}};
  const PairPotential v = [](const std::string& p, const std::string& q, double r) {
    if (p != q) return kNaCl(r);
    return p == "CL" ? kClCl(r) : 0.0;
  };
  return -kMadelung * kCoulomb / h + brute_force_energy(cell, sites, v, kRockSaltCutoff * kRockSaltUnit, 0.0, 0.0);
}

// The matrix a calculation wrote to fort.30: its order and its values column by column.
struct StoredMatrix {
  int order = 0;
  std::vector<double> values;
  double operator()(int i, int j) const { return values[static_cast<std::size_t>((j - 1) * order + i - 1)]; }
};
StoredMatrix read_stored(const std::string& text) {
  StoredMatrix s;
  std::istringstream in(text);
  std::string header;
  std::getline(in, header);
  const auto at = header.find('=');
  if (at == std::string::npos) return s;
  s.order = std::stoi(header.substr(at + 1));
  for (double v; in >> v;) s.values.push_back(v);
  return s;
}

// What a finished rock-salt relaxation leaves: the cubic edge (Å) the cell volume gives, the
// energy per formula unit (eV), the sodium position, the elastic constants and fort.30.
struct RockSaltResult {
  testsupport::Run run;
  double edge = 0.0, energy = 0.0;
  std::array<double, 3> sodium{};
  std::array<std::array<double, 6>, 6> stiffness{};
  StoredMatrix stored;
};

RockSaltResult relax_rock_salt(const std::string& sodium, const std::string& settings) {
  testsupport::ScratchDir dir("fixed_atoms_rock_salt");
  RockSaltResult r;
  r.run = testsupport::run_directives(rock_salt(sodium, settings));
  const auto& lattice = testsupport::model().lattice;
  r.edge = std::cbrt(4.0 * lattice.volume) * lattice.unit;
  r.energy = testsupport::stage().varsav.etot * 0.5 * kCoulomb / lattice.unit;
  for (int c = 0; c < 3; ++c) r.sodium[static_cast<std::size_t>(c)] = testsupport::model().atom_records(1).position[static_cast<std::size_t>(c)];
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) r.stiffness[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = testsupport::stage().prop.stiffness(i + 1, j + 1);
  }
  r.stored = read_stored(dir.read_file("fort.30"));
  return r;
}

// One rock-salt relaxation of a table: its name, the sodium's label and the settings block.
struct RockSaltCase {
  const char* name;
  const char* sodium;
  const char* settings;
};

// The elastic constants of A are those of B, each to 1e-6 of B's C11.
void expect_same_stiffness(const RockSaltResult& a, const RockSaltResult& b) {
  const double c11 = b.stiffness[0][0];
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      EXPECT_NEAR(a.stiffness[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)],
                  b.stiffness[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)], 1e-6 * c11)
          << "C" << i + 1 << j + 1;
    }
  }
}

class FixedAtoms : public EnergyTest {};

// Holding one ion of a crystal of ions is the common way to take away its free translation: the
// relaxation is the free crystal's, to the edge and energy of the brute-force minimum, and the
// held ion does not move at all. FIX with no atom marked relaxes every atom, as without it.
TEST_F(FixedAtoms, RockSaltWithAnIonHeldReachesTheFreeMinimum) {
  const double edge = least_of(rock_salt_energy, 5.0, 6.5, 1e-9);
  const double energy = rock_salt_energy(edge);
  // No pair shell within 0.1 Å of the cut-off at the minimum: the minimum is a smooth one. The
  // pairs lie at half an edge times (i, j, k), i + j + k odd between unlike ions.
  for (int i = 0; i <= 6; ++i) {
    for (int j = 0; j <= 6; ++j) {
      for (int k = 0; k <= 6; ++k) {
        const double r = 0.5 * edge * std::sqrt(i * i + j * j + k * k);
        EXPECT_GT(std::fabs(r - kRockSaltCutoff * kRockSaltUnit), 0.1) << i << j << k;
      }
    }
  }
  const RockSaltCase cases[] = {{"free", "NA_core", "CONP\nMAXI 50\n"},
                                {"sodium held", "NA_cFre___", "CONP\nFIX\nMAXI 50\n"},
                                {"FIX with no atom held", "NA_core", "CONP\nFIX\nMAXI 50\n"}};
  for (const RockSaltCase& k : cases) {
    SCOPED_TRACE(k.name);
    const RockSaltResult r = relax_rock_salt(k.sodium, k.settings);
    ASSERT_EQ(r.run.status, 0) << r.run.output.substr(0, 4000);
    EXPECT_EQ(r.run.output.find("Singular"), std::string::npos);
    const int outcome = testsupport::stage().cexit.outcome;
    EXPECT_TRUE(outcome == 1 || outcome == 2) << outcome;
    EXPECT_NEAR(r.edge, edge, 1e-6);
    EXPECT_NEAR(r.energy, energy, 1e-9 * std::fabs(energy));
  }
  const RockSaltResult held = relax_rock_salt("NA_cFre___", "CONP\nFIX\nMAXI 50\n");
  for (double x : held.sodium) EXPECT_EQ(x, 0.0);
}

// The matrix of the final properties with the sodium held: its translations no variables (their
// rows and columns empty in fort.30), the rest that of the free crystal, and so are the elastic
// constants (each ion sits on a centre of inversion: the chloride has nothing to relax).
TEST_F(FixedAtoms, HeldIonLeavesTheConstantsOfTheFreeCrystal) {
  const RockSaltResult free = relax_rock_salt("NA_core", "CONP\nMAXI 50\n");
  const RockSaltResult held = relax_rock_salt("NA_cFre___", "CONP\nFIX\nMAXI 50\n");
  ASSERT_EQ(free.run.status, 0) << free.run.output.substr(0, 4000);
  ASSERT_EQ(held.run.status, 0) << held.run.output.substr(0, 4000);
  ASSERT_EQ(held.stored.order, 12);
  ASSERT_EQ(free.stored.order, 12);
  ASSERT_EQ(held.stored.values.size(), 144u);
  double scale = 0.0;
  for (double v : free.stored.values) scale = std::max(scale, std::fabs(v));
  ASSERT_GT(scale, 0.0);
  for (int i = 1; i <= 12; ++i) {
    for (int j = 1; j <= 12; ++j) {
      if (i <= 3 || j <= 3) {
        EXPECT_EQ(held.stored(i, j), 0.0) << i << " " << j;
      } else {
        EXPECT_NEAR(held.stored(i, j), free.stored(i, j), 1e-6 * scale) << i << " " << j;
      }
    }
  }
  ASSERT_GT(free.stiffness[0][0], 1.0);
  expect_same_stiffness(held, free);
}

// The crystal's energy and elastic constants in every mode: rock salt at the edge of its
// lattice unit (5.64 Å, not at its minimum), evaluated with the final properties (MAXI 0), and
// relaxed at constant volume, where nothing can move (each ion on a centre of inversion). With
// the sodium held the energy is the free crystal's, which the brute-force lattice sum gives, at
// constant volume as at constant pressure: the pairs among held ions are the crystal's too.
// The elastic constants are those of the crystal with the sodium held, which here are the free
// crystal's (the chloride has nothing to relax).
TEST_F(FixedAtoms, EveryModeGivesTheCrystalsEnergyAndElasticConstants) {
  const double energy = rock_salt_energy(kRockSaltUnit);
  const RockSaltResult free = relax_rock_salt("NA_core", "CONP\nMAXI 0\n");
  ASSERT_EQ(free.run.status, 0) << free.run.output.substr(0, 4000);
  EXPECT_NEAR(free.energy, energy, 1e-9 * std::fabs(energy));
  ASSERT_GT(free.stiffness[0][0], 1.0);
  const RockSaltCase cases[] = {{"free, constant volume", "NA_core", "CONV\nMAXI 0\n"},
                                {"sodium held, constant volume", "NA_cFre___", "CONV\nFIX\nMAXI 0\n"},
                                {"sodium held, constant pressure", "NA_cFre___", "CONP\nFIX\nMAXI 0\n"},
                                {"sodium held, relaxed at constant volume", "NA_cFre___", "CONV\nFIX\nMAXI 10\n"}};
  for (const RockSaltCase& k : cases) {
    SCOPED_TRACE(k.name);
    const RockSaltResult r = relax_rock_salt(k.sodium, k.settings);
    ASSERT_EQ(r.run.status, 0) << r.run.output.substr(0, 4000);
    EXPECT_NEAR(r.energy, energy, 1e-9 * std::fabs(energy));
    EXPECT_EQ(r.edge, free.edge);
    expect_same_stiffness(r, free);
  }
}

// Clusters of an ion and dipolar one-site molecules, one of them held, with the final
// properties at the start (MAXI 0): the run ends normally with its summary, and the matrix in
// fort.30 has empty rows and columns for the held molecule while its block of the free
// molecules' translations and rotations is ½ ∂²E/∂x∂y of the program's own energy, moved as the
// relaxation step moves the crystal. (The strain rows are left out: in a cluster the
// electrostatics are no lattice sum to strain.)
TEST_F(FixedAtoms, ClusterMatricesLeaveTheHeldMoleculeOut) {
  struct Case {
    const char* name;
    std::string text;
    int held;  // the held molecule
  } cases[] = {
      {"charged dipolar molecule beside a held ion",
       "CUTO 1.0 10.0\nLATT\n 8.0 0.0 0.0\n 0.0 8.0 0.0\n 0.0 0.0 8.0\nBASI\n"
       "NA_cFre             0.0 0.0 0.0\nLEVEL 0\n 1.0\n"
       "DP_1                1.39 -0.70 1.39 1\nLEVEL 1\n-1.0\n 0.31 0.12 -0.25\nENDS\n"
       "CLUS\nZVAL 1\nRDMA 10.0\nDUMP 2\nPOTE\nSPEC\nNA 0.0 22.99\nDP 0.0 35.453\nENDS\n"
       "BUCK NA_c DP_1\n 1254.0 0.3078 0.0 10.0\nENDS\nENDS\n"
       "STAR VARN\nCONP\nFIX\nMAXI 0\nSTAR\nSTOP\n",
       2},
      {"two dipolar molecules in a triclinic cell, one held",
       "CUTO 1.0 6.0\nLATT\n 4.1 0.0 0.0\n 0.9 4.4 0.0\n -0.7 0.6 5.0\nBASI\n"
       "OX_1                1.1 3.2 1.4 1\nLEVEL 1\n 0.3\n 0.31 0.12 -0.25\n"
       "HY_1F               3.4 0.7 3.9 2\nLEVEL 1\n -0.3\n 0.17 -0.2 0.05\nENDS\n"
       "CLUS\nZVAL 1\nRDMA 6.0\nPOTE\nSPEC\nOX 0.0 16.0\nHY 0.0 1.0\nENDS\n"
       "BUCK OX_1 HY_1\n 900.0 0.28 5.0 6.0\nENDS\nBUCK OX_1 OX_1\n 1500.0 0.28 20.0 6.0\nENDS\nENDS\n"
       "STAR VARN\nCONP\nFIX\nMAXI 0\nSTAR\nSTOP\n",
       2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    testsupport::ScratchDir dir("fixed_atoms_cluster");
    const auto run = testsupport::run_directives(k.text);
    ASSERT_EQ(run.status, 0) << run.output.substr(0, 6000);
    EXPECT_EQ(run.output.find("Singular"), std::string::npos);
    EXPECT_NE(dir.read_file("fort.12").find("minimisation"), std::string::npos);
    prepare_first_cycle(4);
    const StoredMatrix h = read_stored(dir.read_file("fort.30"));
    ASSERT_EQ(h.order, nvar);
    ASSERT_EQ(h.values.size(), static_cast<std::size_t>(nvar * nvar));
    std::vector<bool> held(static_cast<std::size_t>(nvar) + 1, false);
    for (int c = 1; c <= 3; ++c) {
      held[static_cast<std::size_t>(3 * (k.held - 1) + c)] = true;
      if (k.held <= nrot) held[static_cast<std::size_t>(3 * nmol + 3 * (k.held - 1) + c)] = true;
    }
    for (int i = 1; i <= nvar; ++i) {
      for (int j = 1; j <= nvar; ++j) {
        if (held[static_cast<std::size_t>(i)] || held[static_cast<std::size_t>(j)]) {
          EXPECT_EQ(h(i, j), 0.0) << i << " " << j;
        }
      }
    }
    // The energy of the crystal moved by X from where the run left it.
    LineReference reference;
    keep_structure(testsupport::model(), reference, testsupport::coanis());
    FArray<double, 1> x(nvar);
    auto energy_at = [&](int v, double sv, int w, double sw) {
      x.fill(0.0);
      x(v) += sv;
      x(w) += sw;
      place_from(testsupport::model(), testsupport::settings(), reference, x.view(), 1.0, 3, 4, testsupport::coanis());
      return evaluate(0, 2, 63);
    };
    double scale = 0.0;
    for (int i = 1; i <= nm; ++i) {
      for (int j = 1; j <= nm; ++j) scale = std::max(scale, std::fabs(h(i, j)));
    }
    ASSERT_GT(scale, 0.0);
    const double step = 2e-4;
    for (int v = 1; v <= nm; ++v) {
      if (held[static_cast<std::size_t>(v)]) continue;
      for (int w = v; w <= nm; ++w) {
        if (held[static_cast<std::size_t>(w)]) continue;
        const double d2 = second_difference(energy_at, v, w, step, step);
        EXPECT_NEAR(h(v, w), 0.5 * d2, 2e-6 * scale) << v << " " << w;
        EXPECT_NEAR(h(w, v), 0.5 * d2, 2e-6 * scale) << v << " " << w;
      }
    }
  }
}

}  // namespace
