// The MOLE section as a user meets it: the neighbour-list report, then the molecule geometry
// (axes, quaternion, local positions, centre and inertia) and a calculation on the molecule.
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
         mole + "CUTM 3.0\nNNCU\nC_ O_ 1.2\nENDS\nMOLX 1\nZ LINE C_1        O_1        1\nLINE\nENDS\nSTAR VARN\nSTAR\nSTOP\n";
}

TEST(MoleProgram, NeighbourListReportThenTheMoleculeGeometry) {
  auto r = testsupport::run_program(co_crystal(""));
  EXPECT_EQ(r.status, 0);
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
      // The line z from C to O along a; the normal z × a vanishes and falls back to a × b (global
      // z), so local x = a × (global z) = −(global y) and local y = z × x = −(global z).
      "Local axis set for molecule:    1\n"
      " x=>           0.000000         -1.000000          0.000000\n"
      " y=>           0.000000          0.000000         -1.000000\n"
      " z=>           1.000000          0.000000          0.000000\n\n"
      // A turn of 120° about (−1, 1, −1)/√3: (cos 60°, sin 60° times the axis).
      " QUARTERNION PARAMETERS\n"
      "  0.50000000D+00 -0.50000000D+00  0.50000000D+00 -0.50000000D+00\n"
      "Atom positions in local axis system for molecule    1\n\n"
      "basis No.  Species         x y z (Angstroms)       Mass\n\n"
      // Centre 12.011·0 + 15.999·1.128 over 28.010 from C: 0.644301 Å.
      "   1       C_1            0.000000     0.000000    -0.644301    12.011000\n"
      "   2       O_1            0.000000     0.000000     0.483699    15.999000\n\n\n"
      "Molecule No.           Centred at               Total Mass\n"
      "                    x       y       z (Angstroms)\n\n\n"
      "       1            0.444301          0.000000          0.000000         28.010000\n\n"
      "Molecule No.           Principal axes of inertia\n\n"
      // In the local axes the inertia is diag(I, I, 0): the axes themselves, the largest first.
      "       1                0.10000000E+01  0.00000000E+00  0.00000000E+00\n"
      "                        0.00000000E+00  0.10000000E+01  0.00000000E+00\n"
      "                        0.00000000E+00  0.00000000E+00  0.10000000E+01\n\n"
      // Σ m x² = 12.011·0.644301² + 15.999·0.483699² = 8.7292533; the zero moment last.
      "Principal moments of inertia (amu.Ang**2) for molecule  1\n\n"
      "    Ix =  0.87292533E+01, Iy =  0.87292533E+01, Iz =  0.00000000E+00\n";
  EXPECT_NE(r.output.find(expected), std::string::npos) << r.output;

  // NFXP: the store stays as the potentials gave it, and nothing is said about it.
  r = testsupport::run_program(co_crystal("NFXP\n"));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find(" LIST OF NEIGHBOURS\n"), std::string::npos);
  EXPECT_EQ(r.output.find("COULOMB SUBTRACTED"), std::string::npos);
}

}  // namespace
