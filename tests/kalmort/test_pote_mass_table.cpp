// The SPEC sub-section: masses by species type, the species table, and the multipoles put into
// lattice units exactly once per set of values BASI read.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "crystal/multipole_blocks.hpp"
#include "crystal/species_blocks.hpp"
#include "pote_fixtures.hpp"
#include "potentials/potential_blocks.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace kalmort;
using namespace potetest;
using shared::ltrue;

TEST(PoteSpecies, MassesComeFromTheFirstLineOfEachType) {
  struct Case {
    std::string type_lines;  // the SPEC lines
    double carbon, oxygen, hydrogen;
    bool error;
    std::string message;
  } cases[] = {
      {"C_ 0.0 12.011\nO_ 0.0 15.9994\nH_ 0.0 1.008\n", 12.011, 15.9994, 1.008, false, ""},
      // A repeated type changes nothing; only characters 1-2 of the word count.
      {"C_xyz 0.0 12.011\nO_ 0.0 15.9994\nC_ 0.0 99.0\nH_ 0.0 1.008\n", 12.011, 15.9994, 1.008, false, ""},
      // A species without a type gets mass 1.
      {"C_ 0.0 12.011\nO_ 0.0 15.9994\n", 12.011, 15.9994, 1.0, false,
       "\n Warning - no mass is given for species label H_1       \n set to 1.0\n"},
      // A mass without a decimal point is not read: the type is refused as having no mass.
      {"C_ 0.0 12\nO_ 0.0 15.9994\nH_ 0.0 1.008\n", 1.0, 15.9994, 1.008, true,
       "\n Warning - A species has been given with zero or negative mass\n"},
      {"C_ 0.0 -12.0\nO_ 0.0 15.9994\nH_ 0.0 1.008\n", 1.0, 15.9994, 1.008, true,
       "\n Warning - A species has been given with zero or negative mass\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type_lines);
    auto run = run_section("SPEC\n" + c.type_lines + "ENDS\n");
    EXPECT_EQ(run.stopped, c.error) << run.output;
    // The word reader scales the decimal digits by powers of 0.1: agreement to rounding.
    EXPECT_NEAR(testsupport::model().species_data.mass(kCarbon), c.carbon, 1e-13);
    EXPECT_NEAR(testsupport::model().species_data.mass(kOxygenA), c.oxygen, 1e-13);
    EXPECT_NEAR(testsupport::model().species_data.mass(kOxygenB), c.oxygen, 1e-13);
    EXPECT_NEAR(testsupport::model().species_data.mass(kHydrogen), c.hydrogen, 1e-13);
    if (!c.message.empty()) {
      EXPECT_TRUE(contains(run, c.message)) << run.output;
    }
  }
}

TEST(PoteSpecies, ALaterSectionCanChangeAMass) {
  auto run = testsupport::run_directives(crystal() + "POTE\n" + kSpec + "ENDS\nPOTE\nSPEC\nC_ 0.0 13.003\nENDS\nENDS\nSTOP\n");
  ASSERT_FALSE(run.stopped) << run.output;
  EXPECT_NEAR(testsupport::model().species_data.mass(kCarbon), 13.003, 1e-13);
  EXPECT_EQ(testsupport::model().species_data.mass(kHydrogen), 1.0) << "the second section gave no hydrogen type";
}

TEST(PoteSpecies, SpeciesTablePrintsChargesMassesAndAtomicUnitMultipoles) {
  auto run = run_potentials("");
  const std::string expected =
      "\n The species types input are as follows:\n\n"
      " Index     Label Type         Charge           Mass\n"
      "\n Distributed multipoles (Atomic Units: [electron charge and Bohr radii])\n\n"
      "     1     C_1          0.500000E+00   0.120110E+02\n"
      " Level 1 multipoles   0.10000000D+00 -0.20000000D+00  0.30000000D+00\n"
      "     2     O_1_a       -0.300000E+00   0.159994E+02\n"
      " Level 1 multipoles   0.10000000D-01  0.20000000D-01  0.30000000D-01\n"
      " Level 2 multipoles   0.40000000D+00  0.50000000D+00 -0.60000000D+00\n"
      "                      0.70000000D+00  0.80000000D+00\n"
      "     3     O_1_b       -0.400000E+00   0.159994E+02\n"
      " Level 1 multipoles   0.10000000D+01  0.20000000D+01  0.30000000D+01\n"
      " Level 2 multipoles   0.40000000D+01  0.50000000D+01  0.60000000D+01\n"
      "                      0.70000000D+01  0.80000000D+01\n"
      " Level 3 multipoles   0.90000000D+01  0.10000000D+02  0.11000000D+02\n"
      "                      0.12000000D+02  0.13000000D+02\n"
      "                      0.14000000D+02  0.15000000D+02\n"
      " Level 4 multipoles   0.16000000D+02  0.17000000D+02  0.18000000D+02\n"
      "                      0.19000000D+02  0.20000000D+02  0.21000000D+02\n"
      "                      0.22000000D+02  0.23000000D+02  0.24000000D+02\n"
      "     4     H_1          0.200000E+00   0.100800E+01\n";
  EXPECT_NE(run.output.find(expected), std::string::npos) << run.output;
}

// The multipole values of the fixture in atomic units, component c of species k.
double atomic(int k, int c) {
  switch (k) {
    case kCarbon: {
      const double v[4] = {0.5, 0.1, -0.2, 0.3};
      return c <= 4 ? v[c - 1] : 0.0;
    }
    case kOxygenA: {
      const double v[9] = {-0.3, 0.01, 0.02, 0.03, 0.4, 0.5, -0.6, 0.7, 0.8};
      return c <= 9 ? v[c - 1] : 0.0;
    }
    case kOxygenB:
      return c == 1 ? -0.4 : c - 1.0;  // 1.0 .. 24.0 after the charge
    default:
      return c == 1 ? 0.2 : 0.0;
  }
}

// Rank of component c: 0 for Q00, 1 for 2..4, 2 for 5..9, 3 for 10..16, 4 for 17..25.
int rank_of(int c) {
  int l = 0;
  while ((l + 1) * (l + 1) < c) ++l;
  return l;
}

// A moment of rank l in e·bohr^l is Q/(L/a0)^l in e·L^l.
void expect_lattice_units(double lattice_unit, const std::string& when) {
  const double b = lattice_unit / 0.529177;
  for (int k = 1; k <= 4; ++k) {
    for (int c = 1; c <= 25; ++c) {
      const double expected = atomic(k, c) / std::pow(b, rank_of(c));
      EXPECT_NEAR(testsupport::model().species_multipoles.components(c, k), expected, 1e-14 * std::fabs(expected))
          << when << ": species " << k << " component " << c;
    }
  }
}

TEST(PoteSpecies, MultipolesAreScaledToLatticeUnitsOnce) {
  // Two POTE sections after one BASI: the second must not scale again.
  auto run = testsupport::run_directives(crystal() + "POTE\n" + kSpec + "ENDS\nSTOP\n");
  ASSERT_FALSE(run.stopped) << run.output;
  expect_lattice_units(kL, "one section");
  EXPECT_EQ(testsupport::model().species_data.charge(kCarbon), 0.5);

  run = testsupport::run_directives(crystal() + "POTE\n" + kSpec + "ENDS\nPOTE\n" + kSpec + "ENDS\nSTOP\n");
  ASSERT_FALSE(run.stopped) << run.output;
  expect_lattice_units(kL, "two sections");
  // Both sections print the values BASI read.
  const std::string dipole = " Level 1 multipoles   0.10000000D+00 -0.20000000D+00  0.30000000D+00\n";
  const auto first = run.output.find(dipole);
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(run.output.find(dipole, first + 1), std::string::npos);

  // With the print level below 0 the conversion still runs.
  run = testsupport::run_directives(crystal() + "PRIN POTE -1\nPOTE\n" + kSpec + "ENDS\nSTOP\n");
  ASSERT_FALSE(run.stopped) << run.output;
  EXPECT_EQ(run.output.find(" Level 1 multipoles"), std::string::npos);
  expect_lattice_units(kL, "print level -1");
}

TEST(PoteSpecies, MultipolesReadAgainAfterResetAreScaledFromTheirNewValues) {
  // RESE empties the species list; the next BASI defines the species afresh, here with a new
  // dipole on C_1 and under a new lattice unit. The next POTE scales the new values.
  std::string changed = crystal();
  changed.replace(changed.find("CUTO 2.0"), 8, "CUTO 3.0");
  changed.replace(changed.find("0.1 -0.2 0.3"), 12, "0.2 -0.4 0.6");
  auto run = testsupport::run_directives(crystal() + "POTE\n" + kSpec + "ENDS\nRESE\n" + changed + "POTE\n" + kSpec +
                                         "ENDS\nSTOP\n");
  ASSERT_FALSE(run.stopped) << run.output;
  const double b = 3.0 / 0.529177;
  const double dipole[3] = {0.2, -0.4, 0.6};
  for (int c = 2; c <= 4; ++c) {
    EXPECT_NEAR(testsupport::model().species_multipoles.components(c, kCarbon), dipole[c - 2] / b, 1e-15) << c;
  }
  EXPECT_NEAR(testsupport::model().species_multipoles.components(25, kOxygenB), 24.0 / std::pow(b, 4), 1e-15);
  EXPECT_NEAR(testsupport::model().species_multipoles.components(9, kOxygenA), 0.8 / (b * b), 1e-15);
  EXPECT_TRUE(contains(run, " Level 1 multipoles   0.20000000D+00 -0.40000000D+00  0.60000000D+00\n"));
}

}  // namespace
