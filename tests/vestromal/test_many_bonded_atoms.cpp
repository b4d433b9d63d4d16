// tests/vestromal/test_many_bonded_atoms.cpp — a sandwich complex, whose metal is bonded to the
// ten carbons of two cyclopentadienyl rings, from its structure file to a relaxed crystal: vestromal
// in batch mode with the answers of a command file, then kalmort on the directive file it wrote.
// One molecule of 21 atoms must come out of both programs, and the first repulsion–dispersion
// energy KALMORT computes must be the exp-6 sum over the pairs of different molecules.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "directive_crystals.hpp"
#include "vestromal_process.hpp"

namespace {

using vprocess::printed_values;
using vprocess::tail_of;
using Vec = std::array<double, 3>;

// A P1 cell of one molecule: columns of sandwiches along c, packed hexagonally (the
// relaxation keeps the cell near this shape, and the crystal ends at a valid minimum).
constexpr double kEdgeA = 6.2, kEdgeB = 6.2, kEdgeC = 6.8, kGamma = 120.0;  // Å, degrees

// The atoms of the sandwich (Cartesian, Å, iron at the origin, ring axis along z): regular
// pentagons of side 1.43 Å, circumradius R = 1.43 / (2 sin 36°), 1.66 Å above and below the iron
// and eclipsed, each carbon's hydrogen 1.083 Å further out in the ring plane. Fe–C is
// sqrt(1.66² + R²) = 2.06 Å; carbons of one ring are 1.43 Å (bonded) or 2.31 Å apart, carbons of
// the two rings at least 3.32 Å.
struct SandwichAtom {
  std::string name, element;
  Vec x;
};
std::vector<SandwichAtom> sandwich() {
  const double radius = 1.43 / (2.0 * std::sin(M_PI / 5.0));
  std::vector<SandwichAtom> atoms = {{"FE1", "Fe", {0.0, 0.0, 0.0}}};
  for (int h = 0; h < 2; ++h) {
    for (int ring = 0; ring < 2; ++ring) {
      for (int k = 0; k < 5; ++k) {
        const double angle = 0.4 * M_PI * k + 0.3;  // turned off the cell axes
        const double r = h == 0 ? radius : radius + 1.083;
        const int number = 5 * ring + k + 1;
        atoms.push_back({(h == 0 ? "C" : "H") + std::to_string(number), h == 0 ? "C" : "H",
                         {r * std::cos(angle), r * std::sin(angle), ring == 0 ? 1.66 : -1.66}});
      }
    }
  }
  return atoms;
}

// The structure file: the iron near a corner of the cell, so that the cell faces cut the
// molecule and VESTROMAL must make it whole through the iron's bonds.
std::string structure_file() {
  std::string f = "TITL sandwich complex in P1\n";
  char line[160];
  std::snprintf(line, sizeof line, "CELL 0.71073 %.4f %.4f %.4f 90.0 90.0 %.4f\n", kEdgeA, kEdgeB, kEdgeC, kGamma);
  f += line;
  f += "ZERR 1 0 0 0 0 0 0\nLATT -1\nSFAC FE C H\n";
  const Vec corner = {0.03, 0.97, 0.02};
  const double gamma = kGamma * M_PI / 180.0;
  for (const SandwichAtom& a : sandwich()) {
    const int sfac = a.element == "Fe" ? 1 : a.element == "C" ? 2 : 3;
    // Fractional coordinates in a frame with a along x and b in the xy plane.
    const double v = a.x[1] / (kEdgeB * std::sin(gamma));
    const double u = (a.x[0] - kEdgeB * std::cos(gamma) * v) / kEdgeA;
    std::snprintf(line, sizeof line, "%-5s %d %10.6f %10.6f %10.6f 11.00000 0.05\n", a.name.c_str(), sfac, corner[0] + u,
                  corner[1] + v, corner[2] + a.x[2] / kEdgeC);
    f += line;
  }
  return f + "HKLF 4\nEND\n";
}

// Charges (the molecule is neutral: 0.2 − 10·0.12 + 10·0.10), one site per atom of P1.
std::string multipole_file() {
  std::string f = "! sandwich complex: charges of an illustrative model\n";
  f += "Fe01_1____  0.0 0.0 0.0  Rank 0\n  0.200000\n";
  for (int k = 1; k <= 10; ++k) {
    // The serial within the element, left-justified in five characters filled with "_".
    std::string serial = std::to_string(k);
    serial += std::string(5 - serial.size(), '_');
    f += "C_W4_" + serial + "  0.0 0.0 0.0  Rank 0\n -0.120000\n";
    f += "H_W1_" + serial + "  0.0 0.0 0.0  Rank 0\n  0.100000\n";
  }
  return f;
}

// Williams exp-6 parameters for carbon and hydrogen (eV, Å); made-up ones for the iron.
const char* const kPotentials =
    "BUCK C_W4 C_W4\n  3832.129347  0.27777778  25.286832  0.0  15.0\nENDS\n"
    "BUCK C_W4 H_W1\n  689.533538  0.27252914  5.978944  0.0  15.0\nENDS\n"
    "BUCK H_W1 H_W1\n  124.071099  0.26737968  1.413691  0.0  15.0\nENDS\n"
    "BUCK Fe01 Fe01\n  3000.0  0.30  40.0  0.0  15.0\nENDS\n"
    "BUCK Fe01 C_W4\n  2000.0  0.28  20.0  0.0  15.0\nENDS\n"
    "BUCK Fe01 H_W1\n  800.0  0.27  8.0  0.0  15.0\nENDS\n";

// The answers of a batch run: structure, bond table, contact distance, no bond-centre sites,
// standardised hydrogens, Williams types, foreshortened hydrogens, no subgroup, then the
// multipole file, the definition file, no paste file and the potential file.
const char* const kAnswers =
    "sandwich.res\nsandwich.cutoff\n  4.0000\nN\nY\nY\nY\n           0\nY\nsandwich.dma\nY\nsandwich.mols\nN\nY\npote.dat\n";

TEST(ManyBondedAtoms, SandwichComplexRunsThroughBothPrograms) {
  const std::filesystem::path dir = vprocess::directory_with("many_bonds_sandwich", {});
  std::ofstream(dir / "sandwich.res") << structure_file();
  std::ofstream(dir / "sandwich.cutoff") << "Fe C_ 2.2\nC_ C_ 1.6\nC_ H_ 1.2\n";
  // Axes from the iron to the first carbon and the plane of the first two carbons.
  std::ofstream(dir / "sandwich.mols") << "MOLS 1\nX LINE Fe01_1____ C_W4_1____ 1\n"
                                          "Y PLAN Fe01_1____ C_W4_1____ 1 C_W4_2____ 1\nENDS\n";
  std::ofstream(dir / "sandwich.dma") << multipole_file();
  std::ofstream(dir / "pote.dat") << kPotentials;
  std::ofstream(dir / "fort.22") << kAnswers;

  const vprocess::ProgramRun v = vprocess::run_vestromal(dir, "x\n");
  ASSERT_EQ(v.status, 0) << v.output << tail_of(v.file("fort.21"));
  const std::vector<std::string> directives = dcrystals::lines_of(v.file("sandwich.dmain"));
  // One molecule of all 21 atoms, whole: every carbon 2.06 Å from the iron.
  const auto atoms = dcrystals::section_atoms(directives, "BASI");
  ASSERT_EQ(atoms.size(), 21u);
  double unit = 0.0;
  for (const std::string& l : directives) {
    if (l.rfind("CUTO", 0) == 0) unit = dcrystals::numbers(l.substr(4)).at(0);
  }
  const double fe_c = std::sqrt(1.66 * 1.66 + std::pow(1.43 / (2.0 * std::sin(M_PI / 5.0)), 2));
  int carbons = 0;
  for (const auto& a : atoms) {
    EXPECT_EQ(a.molecule, 1) << a.label;
    if (a.label.compare(0, 2, "C_") != 0) continue;
    ++carbons;
    double d2 = 0.0;
    for (std::size_t c = 0; c < 3; ++c) d2 += std::pow((a.position[c] - atoms[0].position[c]) * unit, 2);
    EXPECT_NEAR(std::sqrt(d2), fe_c, 2e-4) << a.label;
  }
  EXPECT_EQ(carbons, 10);
  EXPECT_EQ(atoms[0].label.substr(0, 10), "Fe01_1____");
  // The bond cut-off KALMORT builds its molecules from.
  EXPECT_NE(std::find(directives.begin(), directives.end(), " Fe  C_   2.200"), directives.end());

  const vprocess::ProgramRun k = vprocess::run_in(dir, KALMORT_BIN, "sandwich.dmain");
  vprocess::expect_converged_relaxation(k);
  if (HasFatalFailure()) return;
  // Had either program split the sandwich (two rings and a free iron), pairs of it would enter
  // the sum, at 3.3 Å between the rings.
  const std::vector<double> repulsion = printed_values(k.output, " Total isotropic repulsion-dispersion....=");
  ASSERT_GE(repulsion.size(), 1u);
  const double expected = dcrystals::exp6_energy(directives);
  // E16.8: within half a unit of the eighth digit of the mantissa.
  const double last_digit = std::pow(10.0, std::floor(std::log10(std::abs(expected))) + 1.0 - 8.0);
  EXPECT_NEAR(repulsion.front(), expected, 0.5 * last_digit * (1.0 + 1.0e-6));
  std::filesystem::remove_all(dir);
}

}  // namespace
