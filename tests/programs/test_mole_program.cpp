// The MOLE section as a user meets it: the neighbour-list report up to the molecule geometry,
// which is not in the program yet (the run stops there with status 1).
#include <gtest/gtest.h>

#include <string>

#include "support/program_run.hpp"

namespace {

// Carbon monoxide in a cubic cell of 4 Å, the molecule across the a face.
std::string co_crystal(const std::string& mole) {
  return "CUTO 4.0 2.0\nLATT\n 1.0 0.0 0.0\n 0.0 1.0 0.0\n 0.0 0.0 1.0\nBASI\n"
         "C_1             0.95 0.0 0.0 1\nLEVEL 0\n 0.1\nO_1             0.232 0.0 0.0 1\nLEVEL 0\n -0.1\nENDS\n"
         "ZVAL 1\nPRIN MOLE 1\nPOTE\nSPEC\nC_ 0.0 12.011\nO_ 0.0 15.999\nENDS\n"
         "BUCK C_1 O_1\n 1000.0 0.3 10.0 8.0\nENDS\nENDS\nMOLE\n" +
         mole + "CUTM 3.0\nNNCU\nC_ O_ 1.2\nENDS\nMOLX 1\nX LINE C_1        O_1        1\nLINE\nENDS\nSTAR VARN\nSTAR\nSTOP\n";
}

TEST(MoleProgram, NeighbourListReportThenTheMoleculeGeometryPlaceholder) {
  auto r = testsupport::run_program(co_crystal(""));
  EXPECT_EQ(r.status, 1);
  const std::string expected =
      " START OF NEIGHBOUR LIST PROCESSING\n\n"
      " CUTOFF FOR INTRAMOLECULAR INTERACTIONS SEARCH =   0.30000000E+01\n"
      " NEIGHBOUR LIST WILL BE SET UP OUT TO     5000 NEIGHBOURS\n\n\n"
      " THERE ARE        1 NEAREST NEIGHBOUR CUTOFFS (IN ANGSTROMS)\n"
      "       SPECIES TYPES                       CUTOFF\n\n"
      " C_1                O_1                  0.12000000E+01\n\n"
      " POTENTIAL FUNCTIONS WILL BE MODIFIED TO REMOVE INTRAMOLECULAR COULOMB TERMS\n"
      " COULOMB SUBTRACTED BETWEEN SPECIES \n\n"
      " C_1                O_1       \n\n"
      " LIST OF NEIGHBOURS\n"
      "     SPECIES NUMBERS AND TYPES  MOLECULE LATTICE VECTORS SPACING DISTANCE\n\n"
      // O one cell along a from C: 3.8 Å to 4.928 Å.
      "     1     2   C_1             O_1                1     1    0    0     1       1.12800000\n\n"
      " ERROR - the local axis set-up of the molecules (MOLE section) is not available yet in this version of KALMORT\n";
  EXPECT_NE(r.output.find(expected), std::string::npos) << r.output;

  // NFXP: the store stays as the potentials gave it, and nothing is said about it.
  r = testsupport::run_program(co_crystal("NFXP\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find(" LIST OF NEIGHBOURS\n"), std::string::npos);
  EXPECT_EQ(r.output.find("COULOMB SUBTRACTED"), std::string::npos);
}

}  // namespace
