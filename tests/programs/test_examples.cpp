// The shipped examples run cleanly from their own directories.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.hpp"

namespace {

// Runs a shipped example in a fresh directory of its own.
testsupport::ProgramRun run_example(const std::string& dir, const std::string& file) {
  return testsupport::run_program(testsupport::example_text(dir + "/" + file));
}

TEST(Examples, RockSaltCrystalInput) {
  auto r = run_example("rocksalt", "rocksalt.dmain");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(" the   2 basis species are as follows."), std::string::npos);
  EXPECT_NE(r.output.find(" Cut off value for direct lattice sum ="), std::string::npos);
  EXPECT_NE(r.output.find(" STOP directive encountered. execution terminating."), std::string::npos);
}

TEST(Examples, MolecularBasisWithMultipolesAndPolarisabilities) {
  auto r = run_example("co2_basis", "co2_basis.dmain");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(" the   6 basis species are as follows."), std::string::npos);
}

// The number printed after the first occurrence of `label` (0 when absent).
double value_after(const std::string& text, const std::string& label, std::size_t from = 0) {
  const std::size_t at = text.find(label, from);
  if (at == std::string::npos) return 0.0;
  return std::stod(text.substr(at + label.size(), 24));
}

// The rock-salt examples compute the Madelung energy of the ionic crystal: with unit charges
// and nothing else, the lattice energy per formula unit is -M e^2/(4 pi eps0 r0), with the
// Madelung constant of rock salt M = 1.74756459463 and r0 = 5.64/2 Angstrom, in eV and in
// kJ/mol whatever the cell (the primitive cell of one formula unit, the cubic one of four).
TEST(Examples, RockSaltMadelungEnergy) {
  const double ev = -1.74756459463 * 14.3997584 / 2.82;
  struct Case {
    const char* file;
    double formula_units;
  } cases[] = {{"rocksalt.dmain", 1.0}, {"rocksalt_cubic.dmain", 4.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto r = run_example("rocksalt", c.file);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string label = " Total lattice energy....................=";
    const std::size_t at = r.output.find(label);
    ASSERT_NE(at, std::string::npos) << r.output;
    const double cell_ev = value_after(r.output, label);
    const double kj = std::stod(r.output.substr(r.output.find('[', at) + 1, 20));
    EXPECT_NEAR(cell_ev / c.formula_units, ev, 1e-6);
    EXPECT_NEAR(kj, ev * 96.484552, 1e-4);
  }
}

// The phonon example relaxes to a mechanically stable crystal: the stiffness tensor of the
// summary file is cubic, meets the Born criteria (C11 > |C12|, C11 + 2 C12 > 0, C44 > 0) and,
// the crystal being held by central pair forces between atoms at centres of inversion, obeys
// the Cauchy relation C12 = C44; three zero acoustic modes and a threefold optical mode.
TEST(Examples, PhononExampleIsMechanicallyStable) {
  const auto r = testsupport::run_program(testsupport::example_text("rocksalt/rocksalt_phonons.dmain"), {},
                                          {"fort.12"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find(" Born stability criteria satisfied."), std::string::npos);
  const std::string& summary = r.files.at("fort.12");
  std::istringstream freq(summary.substr(summary.find(" Zone Centre Phonon Frequencies  (cm-1)\n") + 40));
  std::array<double, 6> nu{};
  for (double& f : nu) freq >> f;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(nu[static_cast<std::size_t>(i)], 0.0);
  EXPECT_GT(nu[3], 10.0);
  EXPECT_DOUBLE_EQ(nu[4], nu[3]);
  EXPECT_DOUBLE_EQ(nu[5], nu[3]);
  std::istringstream in(summary.substr(summary.find("Elastic stiffness tensor (Cij)", summary.find("Zone Centre")) + 60));
  double c[6][6];
  for (auto& row : c) {
    for (double& v : row) in >> v;
  }
  const double c11 = c[0][0], c12 = c[0][1], c44 = c[3][3];
  EXPECT_GT(c11, std::fabs(c12));
  EXPECT_GT(c11 + 2.0 * c12, 0.0);
  EXPECT_GT(c44, 0.0);
  EXPECT_NEAR(c12, c44, 1e-4 * c11);
  EXPECT_NEAR(c[1][1], c11, 1e-4 * c11);
  EXPECT_NEAR(c[5][5], c44, 1e-4 * c11);
}

// The electrostatic energy per cell of the CO2 basis example, summed site by site over whole
// molecules: molecule M of the cell with every molecule whose centre lies within RADIUS of M's
// centre (not M itself), term by term of the multipole expansion. Each site carries axial
// multipoles Q_l0 (e bohr^l) along its molecule's z axis, which runs from O_F1 to C. Two axial
// multipoles Q_a, Q_b on unit axes a, b at sites R apart interact as
//   Q_a Q_b (-1)^la [s^la t^lb] 1/|R + s a + t b|,
// the Taylor coefficient of the Coulomb potential: a charge q at z a has Q_l = q z^l, and the
// sum of q q' / |R - z a + z' b| over both sets expands in just these coefficients (a general
// axial distribution gives the same, the potential being harmonic). The coefficients come from
// 1/|R + s a + t b| = (1/R) (1 + u)^(-1/2), u = (2 s R.a + 2 t R.b + s^2 + t^2 + 2 s t a.b)/R^2,
// by the binomial series in u up to degree 4 in s and t together. E[la][lb] in eV, lb <= la.
struct Co2Energies {
  double by_rank[5][5] = {};
};

Co2Energies co2_basis_site_sum(double radius) {
  using Vec = std::array<double, 3>;
  auto dot = [](const Vec& x, const Vec& y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
  constexpr double kCoulomb = 14.3997584;  // e^2/(4 pi eps0), eV Angstrom
  // The bohr radius hbar/(m_e c alpha), in Angstrom.
  const double bohr = 1.054571817e-34 / (9.1093837015e-31 * 299792458.0 * 7.2973525693e-3) * 1e10;
  const double cell = 5.62;
  struct Site {
    Vec at, axis;
    int molecule;
    std::array<double, 5> q;  // Q_00, Q_10, Q_20, Q_30, Q_40 in e Angstrom^l
  };
  const std::array<double, 5> carbon{0.8972, 0.0, 0.0, 0.0, -1.3104};
  const std::array<double, 5> oxygen1{-0.4486, -0.1232, 0.2512, -0.1038, 0.0615};
  const std::array<double, 5> oxygen2{-0.4486, 0.1232, 0.2512, 0.1038, 0.0615};
  const Vec centre[2] = {{0.0, 0.0, 0.0}, {2.81, 2.81, 0.0}};
  const Vec to_o1[2] = {{0.67, 0.67, 0.67}, {0.67, -0.67, 0.67}};
  std::vector<Site> sites;
  for (int m = 0; m < 2; ++m) {
    const Vec& c = centre[m];
    const Vec& d = to_o1[m];
    const double n = std::sqrt(dot(d, d));
    const Vec z{-d[0] / n, -d[1] / n, -d[2] / n};
    sites.push_back({c, z, m, carbon});
    sites.push_back({{c[0] + d[0], c[1] + d[1], c[2] + d[2]}, z, m, oxygen1});
    sites.push_back({{c[0] - d[0], c[1] - d[1], c[2] - d[2]}, z, m, oxygen2});
  }
  for (Site& site : sites) {
    for (int l = 1; l < 5; ++l) site.q[static_cast<std::size_t>(l)] *= std::pow(bohr, l);
  }
  // [s^m t^n] 1/|R + s a + t b| for m + n <= 4.
  auto coefficients = [&](const Vec& r, const Vec& a, const Vec& b, double c[5][5]) {
    const double r2 = dot(r, r), rr = std::sqrt(r2);
    double u[5][5] = {}, power[5][5] = {};
    u[1][0] = 2.0 * dot(r, a) / r2;
    u[0][1] = 2.0 * dot(r, b) / r2;
    u[2][0] = u[0][2] = 1.0 / r2;
    u[1][1] = 2.0 * dot(a, b) / r2;
    power[0][0] = 1.0;
    for (int m = 0; m < 5; ++m) {
      for (int n = 0; n < 5; ++n) c[m][n] = 0.0;
    }
    double binomial = 1.0;  // (-1/2 choose k)
    for (int k = 0; k <= 4; ++k) {
      double next[5][5] = {};
      for (int m = 0; m < 5; ++m) {
        for (int n = 0; m + n < 5; ++n) {
          c[m][n] += binomial * power[m][n] / rr;
          for (int p = 0; m + n + p < 5; ++p) {
            for (int q = 0; m + n + p + q < 5; ++q) next[m + p][n + q] += power[m][n] * u[p][q];
          }
        }
      }
      std::copy(&next[0][0], &next[0][0] + 25, &power[0][0]);
      binomial *= (-0.5 - k) / (k + 1);
    }
  };
  Co2Energies e;
  const int reach = static_cast<int>(radius / cell) + 2;
  for (const Site& a : sites) {
    for (const Site& b : sites) {
      for (int i = -reach; i <= reach; ++i) {
        for (int j = -reach; j <= reach; ++j) {
          for (int k = -reach; k <= reach; ++k) {
            if (i == 0 && j == 0 && k == 0 && a.molecule == b.molecule) continue;
            const Vec t{i * cell, j * cell, k * cell};
            Vec centres{}, r{};
            for (std::size_t x = 0; x < 3; ++x) {
              centres[x] = centre[b.molecule][x] + t[x] - centre[a.molecule][x];
              r[x] = b.at[x] + t[x] - a.at[x];
            }
            if (dot(centres, centres) > radius * radius) continue;
            double c[5][5];
            coefficients(r, a.axis, b.axis, c);
            for (int la = 0; la < 5; ++la) {
              for (int lb = 0; la + lb < 5; ++lb) {
                // Each pair is met from both ends: half of it to each.
                const double v = 0.5 * kCoulomb * (la % 2 ? -1.0 : 1.0) * a.q[static_cast<std::size_t>(la)] *
                                 b.q[static_cast<std::size_t>(lb)] * c[la][lb];
                e.by_rank[std::max(la, lb)][std::min(la, lb)] += v;
              }
            }
          }
        }
      }
    }
  }
  return e;
}

// The CO2 basis example computes a lattice energy with every term of its input: charges and
// dipoles, the higher multipoles (quadrupoles and above, RDMA), the induction of the dipole
// polarisabilities, which can only lower the energy, and the exp-6 terms; a bound crystal.
// The electrostatic rows are those of the site-by-site sum over whole molecules: the higher
// multipoles (every pair of ranks up to R^-5 beyond charge and dipole) over the molecules within
// RDMA = 12 Angstrom, as the program sums them; the charges and dipoles, which the program sums
// by Ewald, over 60 Angstrom, where the sum of these neutral, centrosymmetric molecules (whose
// interaction falls off as R^-5) has settled to 1e-5 eV.
TEST(Examples, MolecularBasisLatticeEnergy) {
  auto r = run_example("co2_basis", "co2_basis.dmain");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("ERROR"), std::string::npos);
  const std::size_t table = r.output.rfind(" Ewald summed charge-charge energy");
  ASSERT_NE(table, std::string::npos);
  const double inter = value_after(r.output, " Inter-molecular charge-charge energy....=", table);
  const double dipoles = value_after(r.output, " Total charge-dipole+dipole-dipole energy=", table);
  const double higher = value_after(r.output, " Higher multipole interaction energy.....=", table);
  const double exp6 = value_after(r.output, " Total isotropic repulsion-dispersion....=", table);
  const double induction = value_after(r.output, " Intermolecular induction energy.........=", table);
  const double total = value_after(r.output, " Total lattice energy....................=", table);
  EXPECT_NE(higher, 0.0);
  EXPECT_NE(exp6, 0.0);
  EXPECT_LT(induction, 0.0);
  EXPECT_LT(inter, 0.0);
  EXPECT_NE(dipoles, 0.0);
  EXPECT_LT(total, 0.0);

  const Co2Energies near = co2_basis_site_sum(12.0);
  double higher_sum = 0.0;
  for (int la = 2; la < 5; ++la) {
    for (int lb = 0; la + lb < 5 && lb <= la; ++lb) higher_sum += near.by_rank[la][lb];
  }
  EXPECT_NEAR(higher, higher_sum, 1e-7);
  const Co2Energies far = co2_basis_site_sum(60.0);
  EXPECT_NEAR(inter, far.by_rank[0][0], 1e-5);
  EXPECT_NEAR(value_after(r.output, "               Total charge-dipole energy=", table), far.by_rank[1][0], 1e-5);
  EXPECT_NEAR(value_after(r.output, "               Total dipole-dipole energy=", table), far.by_rank[1][1], 1e-5);
  EXPECT_NEAR(dipoles, far.by_rank[1][0] + far.by_rank[1][1], 1e-5);
}

// The potential-input example prints every block it reads, each row with the values as given
// (converted to internal units only after printing): the Buckingham row of C-C holds A, rho,
// C and the range of its line.
TEST(Examples, PotentialInputIsPrintedAsGiven) {
  auto r = run_example("potentials", "potentials.dmain");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("ERROR"), std::string::npos);
  std::size_t blocks = 0;
  for (auto at = r.output.find(" POTENTIAL BETWEEN SPECIES "); at != std::string::npos;
       at = r.output.find(" POTENTIAL BETWEEN SPECIES ", at + 1)) {
    ++blocks;
  }
  EXPECT_EQ(blocks, 6u);
  EXPECT_NE(r.output.find(" BUCKINGHAM POTENTIAL V(R) = A * EXP(-R/RHO) - C/R**6"), std::string::npos);
  EXPECT_NE(r.output.find(" HARMONIC CORE-SHELL INTERACTION BETWEEN SPECIES K_IO AND K_IO"), std::string::npos);
  EXPECT_NE(r.output.find(" THREE BODY FORCE CONSTANT WITH INDEX    1"), std::string::npos);
  EXPECT_NE(r.output.find(" FOUR BODY FORCE CONSTANT WITH INDEX    1"), std::string::npos);
  // 3832.147 eV, 0.277778 Angstrom, 25.28695 eV Angstrom^6, the range 0 to 10 Angstrom (E16.8).
  EXPECT_NE(r.output.find("   0.38321470E+04   0.27777800E+00   0.25286950E+02                    0.00000000E+00"
                          "   0.10000000E+02\n"),
            std::string::npos)
      << r.output;
}

// Every number an example writes was computed: the test build gives the elements of arrays sized
// for overwrite a NaN, so that a report line or a file entry read from such an array before it
// was written (a cluster's strain derivatives from a gradient store its pass never fills, once)
// prints as NaN. Each example runs from a directory holding its own files.
TEST(Examples, EveryNumberAnExampleWritesWasComputed) {
  const std::vector<std::string> outputs = {"fort.8", "fort.12", "fort.13", "fort.15", "fort.16", "fort.30"};
  int examples = 0;
  for (const auto& dir : std::filesystem::directory_iterator(EXAMPLES_DIR)) {
    if (!dir.is_directory()) continue;
    std::vector<std::pair<std::string, std::string>> inputs;
    std::vector<std::filesystem::path> decks;
    for (const auto& f : std::filesystem::directory_iterator(dir.path())) {
      if (!f.is_regular_file()) continue;
      if (f.path().extension() == ".dmain") decks.push_back(f.path());
      inputs.emplace_back(f.path().filename().string(), testsupport::read_text_file(f.path()));
    }
    for (const auto& deck : decks) {
      SCOPED_TRACE(deck.string());
      ++examples;
      const auto r = testsupport::run_program(testsupport::read_text_file(deck), inputs, outputs,
                                              "_" + deck.stem().string());
      EXPECT_EQ(r.status, 0) << r.output;
      for (const char* word : {"NaN", "Infinity"}) {
        EXPECT_EQ(r.output.find(word), std::string::npos) << word << " in the report:\n" << r.output;
        for (const auto& [file, text] : r.files) EXPECT_EQ(text.find(word), std::string::npos) << word << " in " << file;
      }
    }
  }
  EXPECT_GE(examples, 13);
}

}  // namespace
