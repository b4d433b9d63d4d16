// The second derivatives of the final properties of a relaxation without symmetry tables and
// without induction: the relaxed-ion elastic constants the stage reports for rock salt held by
// Buckingham pairs, at constant pressure and at constant volume (where the cell keeps a stress),
// against a brute-force lattice sum strained in the test; and the matrix fort.30 keeps, which a
// later calculation reads back under R2ND and takes its constants from.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crystal/lattice_block.hpp"
#include "energy_fixture.hpp"
#include "relaxation/stage_blocks.hpp"
#include "run_settings/cutoffs.hpp"
#include "site_distances.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace energytest;
using M6 = std::array<std::array<double, 6>, 6>;

// The cubic edge of the start (Å) and the cut-off, 1.9 edges (10.716 Å).
constexpr double kEdge = 5.64;
constexpr double kCutoffEdges = 1.9;
// The GPa in one eV/Å³: the elementary charge in coulombs (exact, 1.602176634e-19 C) times
// 1e30 Å³/m³ over 1e9 Pa/GPa.
constexpr double kGpaPerEvPerCubicAngstrom = 160.2176634;

// Buckingham pairs of the crystal (eV, Å): A, ρ, C.
struct Pair {
  double a, rho, c;
  double operator()(double r) const { return a * std::exp(-r / rho) - c / std::pow(r, 6); }
};
const Pair kNaCl{1254.0, 0.3078, 60.0};
const Pair kClCl{3488.0, 0.3078, 80.0};
const Pair kNaNa{3488.0, 0.3078, 10.0};

// Rock salt of uncharged ions (NOIO) in the primitive face-centred cell, relaxed at constant
// pressure or volume (MODE) in at most MAXI cycles, with the final properties; EXTRA goes into
// the settings block.
std::string rock_salt(const std::string& mode, int maxi = 60, const std::string& extra = "") {
  return "CUTO 5.64 1.9\nLATT\n 0.0 0.5 0.5\n 0.5 0.0 0.5\n 0.5 0.5 0.0\nBASI\n"
         "NA_core         0.0 0.0 0.0\nLEVEL 0\n 0.0\nCL_core         0.5 0.0 0.0\nLEVEL 0\n 0.0\nENDS\n"
         "NOIO\nZVAL 1\nPOTE\nSPEC\nNA 0.0 22.99\nCL 0.0 35.453\nENDS\n"
         "BUCK NA_c CL_c\n 1254.0 0.3078 60.0 10.7\nENDS\nBUCK CL_c CL_c\n 3488.0 0.3078 80.0 10.7\nENDS\n"
         "BUCK NA_c NA_c\n 3488.0 0.3078 10.0 10.7\nENDS\nENDS\nSTAR VARN\n" +
         mode + "\nMAXI " + std::to_string(maxi) + "\n" + extra + "STAR\nSTOP\n";
}

// C_ab = (1/V) ∂²E/∂e_a∂e_b (GPa) of the crystal as the program now holds it, E the brute-force
// sum of the pairs within the cut-off, the cell and both ions strained by 1 + ε (ε_yz = e4/2 and
// so on). Each ion sits on a centre of inversion, so no internal strain relaxes: these are the
// relaxed-ion constants. Second differences with steps of 1e-4.
M6 brute_force_stiffness() {
  std::array<std::array<double, 3>, 3> cell{};
  for (int k = 0; k < 3; ++k) {
    for (int c = 0; c < 3; ++c) cell[k][c] = testsupport::model().lattice.vectors(c + 1, k + 1) * testsupport::model().lattice.unit;
  }
  std::vector<std::pair<std::string, std::array<double, 3>>> sites;
  for (int a = 1; a <= testsupport::model().basis_atoms; ++a) {
    std::array<double, 3> p{};
    for (int c = 0; c < 3; ++c) p[c] = testsupport::model().atom_records(a).position[static_cast<std::size_t>(c)] * testsupport::model().lattice.unit;
    sites.push_back({testsupport::model().atom_records(a).label, p});
  }
  const PairPotential v = [](const std::string& a, const std::string& b, double r) {
    if (a.substr(0, 2) != b.substr(0, 2)) return kNaCl(r);
    return a.substr(0, 2) == "NA" ? kNaNa(r) : kClCl(r);
  };
  const double cutoff = testsupport::settings().cutoffs.rd_cutoff * testsupport::model().lattice.unit;
  constexpr int kPair[6][2] = {{0, 0}, {1, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
  auto energy = [&](const std::array<double, 6>& e) {
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int k = 0; k < 6; ++k) {
      const int i = kPair[k][0], j = kPair[k][1];
      if (i == j) {
        m[i][i] += e[k];
      } else {
        m[i][j] += 0.5 * e[k];
        m[j][i] += 0.5 * e[k];
      }
    }
    auto strained = [&](const std::array<double, 3>& x) {
      std::array<double, 3> y{};
      for (int r = 0; r < 3; ++r) y[r] = m[r][0] * x[0] + m[r][1] * x[1] + m[r][2] * x[2];
      return y;
    };
    auto c = cell;
    for (auto& row : c) row = strained(row);
    auto s = sites;
    for (auto& site : s) site.second = strained(site.second);
    return brute_force_energy(c, s, v, cutoff, 0.0, 0.0);
  };
  const double h = 1e-4;
  const double volume = testsupport::model().lattice.volume * std::pow(testsupport::model().lattice.unit, 3);
  M6 out{};
  for (int a = 0; a < 6; ++a) {
    for (int b = a; b < 6; ++b) {
      auto at = [&](double da, double db) {
        std::array<double, 6> e{};
        e[a] += da;
        e[b] += db;
        return energy(e);
      };
      double d2;
      if (a == b) {
        d2 = (-at(2 * h, 0) + 16 * at(h, 0) - 30 * at(0, 0) + 16 * at(-h, 0) - at(-2 * h, 0)) / (12 * h * h);
      } else {
        d2 = (at(h, h) - at(h, -h) - at(-h, h) + at(-h, -h)) / (4 * h * h);
      }
      out[a][b] = out[b][a] = d2 / volume * kGpaPerEvPerCubicAngstrom;
    }
  }
  return out;
}

M6 reported_stiffness() {
  M6 c{};
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) c[i][j] = testsupport::stage().prop.stiffness(i + 1, j + 1);
  }
  return c;
}

// The matrix fort.30 holds: its order and the values in column order.
struct StoredMatrix {
  std::string header;
  int order = 0;
  std::vector<double> values;
};
StoredMatrix read_stored(const std::string& text) {
  StoredMatrix s;
  std::istringstream in(text);
  std::getline(in, s.header);
  s.order = std::stoi(s.header.substr(s.header.find('=') + 1));
  for (double v; in >> v;) s.values.push_back(v);
  return s;
}
std::string written(const StoredMatrix& s) {
  std::string text = s.header + "\n";
  for (std::size_t k = 0; k < s.values.size(); ++k) {
    char b[20];
    std::snprintf(b, sizeof b, "%16.8E", s.values[k]);
    text += b;
    if (k % 5 == 4 || k + 1 == s.values.size()) text += "\n";
  }
  return text;
}

class FinalSecondDerivatives : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = std::make_unique<testsupport::ScratchDir>("final_second_derivatives"); }
  void TearDown() override {
    dir_.reset();
    testsupport::reset_kalmort();
  }
  std::unique_ptr<testsupport::ScratchDir> dir_;
};

// At constant pressure the cell relaxes (no pair shell near the cut-off); at constant volume the
// cell of the start keeps a stress, and the constants are the second derivatives at that cell (a
// difference of gradients would add the stress to them). Either way the reported constants are
// the brute-force ones. Central pairs between ions on centres of inversion obey the Cauchy
// relation C12 = C44 at zero stress and break it under stress.
TEST_F(FinalSecondDerivatives, RockSaltConstantsAreTheStrainedLatticeSums) {
  struct Case {
    const char* mode;
    bool stressed;
  } cases[] = {{"CONP", false}, {"CONV", true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mode);
    const auto run = testsupport::run_directives(rock_salt(k.mode));
    ASSERT_EQ(run.status, 0) << run.output.substr(0, 3000);
    ASSERT_TRUE(testsupport::stage().cexit.outcome == 1 || testsupport::stage().cexit.outcome == 2);
    ASSERT_TRUE(shared::ltrue(testsupport::stage().prop.stiffness_valid));
    // No pair within 0.05 Å of the cut-off: the strains of the differences move none across.
    const double rc = testsupport::settings().cutoffs.rd_cutoff * testsupport::model().lattice.unit;
    for (double r : site_pair_distances(testsupport::settings().cutoffs.rd_cutoff + 0.5)) EXPECT_GT(std::fabs(r * testsupport::model().lattice.unit - rc), 0.05);
    const double edge = std::cbrt(4.0 * testsupport::model().lattice.volume) * testsupport::model().lattice.unit;
    if (k.stressed) {
      EXPECT_NEAR(edge, kEdge, 1e-12);
    } else {
      EXPECT_GT(std::fabs(edge - kEdge), 0.01);
    }
    const M6 reported = reported_stiffness();
    const M6 expected = brute_force_stiffness();
    const double c11 = expected[0][0];
    ASSERT_GT(c11, 1.0);
    if (k.stressed) {
      EXPECT_GT(std::fabs(expected[0][1] - expected[3][3]), 1e-2 * c11);
    } else {
      EXPECT_NEAR(reported[0][1], reported[3][3], 1e-6 * c11);
    }
    for (int i = 0; i < 6; ++i) {
      for (int j = 0; j < 6; ++j) EXPECT_NEAR(reported[i][j], expected[i][j], 1e-6 * c11) << "C" << i + 1 << j + 1;
    }
  }
}

// fort.30 holds the matrix the constants came from: a later calculation with R2ND, from the
// unrelaxed start, reads it back and takes its constants from it, so twice the stored matrix
// gives twice the first run's constants, scaled by the ratio of the two cells' volumes (the
// constants are per volume).
TEST_F(FinalSecondDerivatives, StoredMatrixGivesTheConstantsUnderR2nd) {
  const auto first = testsupport::run_directives(rock_salt("CONP"));
  ASSERT_EQ(first.status, 0) << first.output.substr(0, 3000);
  const M6 relaxed = reported_stiffness();
  const double relaxed_volume = testsupport::model().lattice.volume;
  StoredMatrix stored = read_stored(dir_->read_file("fort.30"));
  ASSERT_EQ(stored.order, 12);
  ASSERT_EQ(stored.values.size(), 144u);
  for (double& v : stored.values) v *= 2.0;
  dir_->write_file("fort.30", written(stored));

  const auto second = testsupport::run_directives(rock_salt("CONP", 0, "R2ND\n"));
  ASSERT_EQ(second.status, 0) << second.output.substr(0, 3000);
  ASSERT_TRUE(shared::ltrue(testsupport::stage().prop.stiffness_valid));
  EXPECT_NEAR(testsupport::model().lattice.volume, 0.25, 1e-12);  // the start's cell, a³/4
  const M6 reread = reported_stiffness();
  const double ratio = 2.0 * relaxed_volume / testsupport::model().lattice.volume;
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      EXPECT_NEAR(reread[i][j], ratio * relaxed[i][j], 1e-7 * std::fabs(ratio * relaxed[0][0]))
          << "C" << i + 1 << j + 1;
    }
  }
}

}  // namespace
