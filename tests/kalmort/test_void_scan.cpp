// The VOID scan inside the program: the energy of the chloride at its own site is the lattice
// energy of the crystal (electrostatics, repulsion–dispersion and three-body terms), against
// the Madelung constant and a Buckingham sum written here; a lattice vector moves nothing;
// the structure and the derivative order are those of before the scan.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/crystal.hpp"
#include "crystal/lattice_block.hpp"
#include "lattice_sums/energy_driver.hpp"
#include "relaxation/stage.hpp"
#include "relaxation/stage_blocks.hpp"
#include "crystal_compare.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace kalmort;

constexpr double kMadelung = 1.7475645946331822;  // rock salt, per ion pair at r0
constexpr double kCoulomb = 14.3997584;           // e²/(4πε₀), eV·Å, as the program reads potentials
constexpr double kKjPerEv = 96.484552;

// Ionic rock salt (edge 5.64 Å, one lattice unit; cut-off 1.9 edges) with Buckingham Na–Cl
// and Cl–Cl repulsion–dispersion, a converged Ewald sum, no relaxation.
std::string rock_salt(const std::string& settings) {
  return "CUTO 5.64 1.9\nACCM 100000000000000.0\nLATT\n 0.0 0.5 0.5\n 0.5 0.0 0.5\n 0.5 0.5 0.0\nBASI\n"
         "NA_core             0.000000    0.000000    0.000000\nLEVEL 0\n 1.0\n"
         "CL_core             0.500000    0.000000    0.000000\nLEVEL 0\n-1.0\nENDS\nZVAL 1\n" +
         settings +
         "POTE\nSPEC\nNA 0.0 22.99\nCL 0.0 35.453\nENDS\nBUCK NA_c CL_c\n 1254.0 0.3078 0.0 11.28\nENDS\n"
         "BUCK CL_c CL_c\n 3488.0 0.3078 40.0 11.28\nENDS\nENDS\nSTAR VARN\nCONP\nMAXI 0\nSTAR\nSTOP\n";
}

// The lattice energy per formula unit in eV: −M e²/(4πε₀ r₀) and the Buckingham pairs within
// the cut-off (1.9 cell edges, clear of every neighbour shell), each pair once.
double lattice_energy_ev() {
  const double a = 5.64;
  const double cutoff = 1.9 * a;
  double e = -kMadelung * kCoulomb / (0.5 * a);
  for (int i = -8; i <= 8; ++i) {
    for (int j = -8; j <= 8; ++j) {
      for (int k = -8; k <= 8; ++k) {
        // Sites of the rock-salt lattice at (i, j, k)·a/2: Cl where i + j + k is odd.
        if (i == 0 && j == 0 && k == 0) continue;
        const double r = 0.5 * a * std::sqrt(static_cast<double>(i * i + j * j + k * k));
        if (r > cutoff) continue;
        if ((i + j + k) % 2 != 0) {
          e += 1254.0 * std::exp(-r / 0.3078);  // each Na–Cl pair from its sodium
        } else {
          e += 0.5 * (3488.0 * std::exp(-r / 0.3078) - 40.0 / std::pow(r, 6));  // Cl–Cl, halved
        }
      }
    }
  }
  return e;
}

// The void.input of the test: the chloride at its site, at its site plus a lattice vector,
// and between the ions.
const std::string kPoints = "3\n1 3\n0.5 0.0 0.0\n0.5 0.5 0.5\n0.25 0.0 0.0\n";

struct Scan {
  testsupport::Run run;
  std::vector<double> energies;  // kJ/mol, from outvoid00001
};

Scan scan(testsupport::ScratchDir& dir, const std::string& settings) {
  dir.write_file("void.input", kPoints);
  Scan s;
  s.run = testsupport::run_directives(rock_salt(settings));
  fortio::flush_all();
  std::istringstream in(dir.read_file("outvoid00001"));
  for (std::string line; std::getline(in, line);) s.energies.push_back(std::stod(line.substr(8)));
  return s;
}

TEST(VoidScanEnergies, OwnSiteGivesTheLatticeEnergyAndTheStructureStays) {
  testsupport::ScratchDir dir("void_scan_energies");
  // The same calculation without the scan: its derivative order at the end.
  testsupport::run_directives(rock_salt(""));
  const int order_without = testsupport::stage().itcntl.order;

  Scan s = scan(dir, "VOID\n");
  ASSERT_FALSE(s.run.stopped) << s.run.output;
  ASSERT_EQ(s.energies.size(), 3u);
  const double expected = lattice_energy_ev() * kKjPerEv;
  EXPECT_NEAR(s.energies[0], expected, 1e-7 * std::fabs(expected));
  EXPECT_NEAR(s.energies[1], s.energies[0], 1e-9 * std::fabs(expected));
  EXPECT_GT(s.energies[2], s.energies[0]);

  // The scan left the crystal as it found it, and the order of the stage.
  EXPECT_EQ(testsupport::stage().itcntl.order, order_without);
  const double na[3] = {0.0, 0.0, 0.0};
  const double cl[3] = {0.5, 0.0, 0.0};
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(testsupport::model().atom_records(1).position[static_cast<std::size_t>(c)], na[c], 1e-15);
    EXPECT_NEAR(testsupport::model().atom_records(2).position[static_cast<std::size_t>(c)], cl[c], 1e-15);
  }

  // The energy driver at the structure the scan restored, with the scan's terms (mask 7, no
  // strain part), gives the first record to its eight digits.
  const int n = 12, m = 12, l = 18;
  FArray<double, 2> fcs(1, 1), fcm(1, 1);
  FArray<double, 1> g1(n), g2(m), w6(6 * n), w1(n), w2(n), wl(l), w3(n);
  FArray<int, 2> list2(7, 1), list3(9, 1), list4(14, 1);
  EnergyRequest request = stage_request(testsupport::stage(), 1, 7, false, false);
  request.order = 0;
  EnergyOutputs out{fcs.view(), fcm.view(), g1.view(), g2.view(), w6.view(), w1.view(), w2.view(), wl.view(),
                    w3.view(), n, m, l};
  frcnst(run_crystal(testsupport::model(), testsupport::coanis()), list2.view(), list3.view(), list4.view(), request, out);
  const double kj = out.etot * 7.1998792 / testsupport::model().lattice.unit * kKjPerEv;
  EXPECT_NEAR(s.energies[0], kj, 1e-8 * std::fabs(kj));
  testsupport::reset_kalmort();
}

// The points are trial structures: after the scan the run holds, bit for bit, the structure the
// same run without the scan ends with (cell, sites, cell coordinates, centres, pairs).
TEST(VoidScanEnergies, RunsStructureIsThatOfTheRunWithoutTheScan) {
  testsupport::ScratchDir dir("void_scan_structure");
  testsupport::run_directives(rock_salt(""));
  const kalmort::Crystal without = run_crystal(testsupport::model(), testsupport::coanis());
  Scan s = scan(dir, "VOID\n");
  ASSERT_FALSE(s.run.stopped) << s.run.output;
  ASSERT_EQ(s.energies.size(), 3u);
  crystaltest::expect_same_crystal(run_crystal(testsupport::model(), testsupport::coanis()), without);
  testsupport::reset_kalmort();
}

}  // namespace
