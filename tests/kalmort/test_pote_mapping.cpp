// Species of the basis atoms at the end of a POTE section, free and fixed atoms, and the
// neutrality of the unit cell.
#include <gtest/gtest.h>

#include <string>

#include "crystal/basis_blocks.hpp"
#include "pote_fixtures.hpp"
#include "potentials/potential_blocks.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace kalmort;
using namespace potetest;
using shared::ltrue;

const std::string kCell = "CUTO 1.0 4.0\nLATT\n10.0 0 0\n0 10.0 0\n0 0 10.0\n";

std::string ion(const std::string& label, const std::string& position, const std::string& charge) {
  return atom(label, position) + "LEVEL 0\n" + charge + "\n";
}

TEST(PoteMapping, FixedAtomsGetNegativeSpeciesAndNoFreeOrdinal) {
  // Label character 5 "F" holds an atom fixed; NA__F and NA___ are different species.
  const std::string basis = "BASI\n" + ion("NA__F", "0.0 0.0 0.0", "1.0") + ion("CL___", "5.0 0.0 0.0", "-1.0") +
                            ion("NA___", "0.0 5.0 0.0", "1.0") + ion("CL__F", "0.0 0.0 5.0", "-1.0") +
                            atom("NA__F", "5.0 5.0 0.0") + "DUPL\n" + atom("CL___", "5.0 0.0 5.0") + "DUPL\nENDS\n";
  auto run = testsupport::run_directives(kCell + basis + "POTE\nENDS\nSTOP\n");
  ASSERT_FALSE(run.stopped) << run.output;
  // After the species sort: NA__F (atoms 1, 2), CL___ (3, 4), NA___ (5), CL__F (6).
  const int species[6] = {-1, -1, 2, 2, 3, -4};
  const int ordinal[6] = {0, 0, 1, 2, 3, 0};
  for (int a = 1; a <= 6; ++a) {
    EXPECT_EQ(testsupport::model().atom_species.species(a), species[a - 1]) << a;
    EXPECT_EQ(testsupport::model().free_atoms.free_position(a), ordinal[a - 1]) << a;
  }
  EXPECT_EQ(testsupport::model().free_atoms.free_coordinates, 9);
  EXPECT_EQ(testsupport::model().free_atoms.fixed_atoms, 3);
  EXPECT_EQ(testsupport::model().free_atoms.free_atoms, 3);
  const double charges[4] = {1.0, -1.0, 1.0, -1.0};
  for (int s = 1; s <= 4; ++s) {
    EXPECT_EQ(testsupport::model().species_charges.ispcas(s), species[testsupport::model().species_atoms(2, s) - 1]) << s;
    EXPECT_EQ(testsupport::model().species_charges.qspec(s), charges[s - 1]) << s;
  }
}

TEST(PoteMapping, AnAtomWithoutASpeciesIsASectionError) {
  // DUPL on the first atom defines no species (BASI reports it too).
  auto run = testsupport::run_directives(kCell + "BASI\n" + ion("NA", "0.0 0.0 0.0", "1.0") + atom("CL", "5.0 0.0 0.0") +
                                         "DUPL\nENDS\nPOTE\nENDS\nSTOP\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run, "\n ERROR - A BASIS SPECIES WITH SPECIES LABEL      CL        \n"
                            " DOES NOT HAVE A CORRESPONDING SPECIES TYPE IN THE POTENTIAL INPUT\n"))
      << run.output;
  EXPECT_FALSE(contains(run, "Charges on each molecule")) << "no neutrality check after the error";
  EXPECT_TRUE(contains(run, "\n EXECUTION TERMINATING BECAUSE OF ABOVE ERRORS\n"));
  EXPECT_EQ(testsupport::model().free_atoms.free_coordinates, 0);
}

TEST(PoteMapping, NeutralityCheck) {
  struct Case {
    std::string chlorine;  // charge of the CL ion against NA +1
    bool chgc;
    bool stops;
    std::string text;
  } cases[] = {
      {"-1.0", false, false, ""},
      {"-0.9999995", false, false, ""},  // 5e-7 left over passes silently
      {"-0.5", false, true,
       "\n\nERROR: Unit cell not charge neutral - total charge =    0.5000000    \n"
       "       You may force program to continue by including\n"
       "       the directive CHGC in your input file\n"},
      {"-0.5", true, false,
       "       Warning: Unit cell not charge neutral - total charge =    0.5000000    \n"
       "      Program requested to continue with directive CHGC\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chlorine + (c.chgc ? " CHGC" : ""));
    auto run = testsupport::run_directives(kCell + (c.chgc ? "CHGC\n" : "") + "BASI\n" +
                                           ion("NA", "0.0 0.0 0.0", "1.0") + ion("CL", "5.0 5.0 5.0", c.chlorine) +
                                           "ENDS\nPOTE\nENDS\nSTOP\n");
    EXPECT_EQ(run.stopped, c.stops) << run.output;
    if (c.stops) {
      EXPECT_EQ(run.status, 1);
    }
    // One row per molecule, each ion its own molecule; a cell that is not neutral shows its
    // molecules' charges to the eighth decimal, so that a rounding residual can be seen.
    const std::string row = c.text.empty() ? std::string(15, ' ') + "1.00000    \n"
                                           : std::string(16, ' ') + "1.00000000\n";
    EXPECT_TRUE(contains(run, "\nCharges on each molecule \n\nmolecule          charge (e)\n\n"
                              "   1" + row)) << run.output;
    if (!c.text.empty()) {
      EXPECT_TRUE(contains(run, c.text)) << run.output;
    } else {
      EXPECT_FALSE(contains(run, "not charge neutral"));
    }
    EXPECT_FALSE(contains(run, "EXECUTION TERMINATING")) << "stops before the section's own report";
    EXPECT_NEAR(testsupport::settings().cell_charge.total_charge, 1.0 + std::stod(c.chlorine), 1e-12);
  }
}

TEST(PoteMapping, MoleculeChargesArePrintedAtEveryPrintLevel) {
  auto run = run_potentials("", "PRIN POTE -1\n");
  ASSERT_FALSE(run.stopped) << run.output;
  EXPECT_TRUE(contains(run, "\nCharges on each molecule \n\nmolecule          charge (e)\n\n   1"));
}

}  // namespace
