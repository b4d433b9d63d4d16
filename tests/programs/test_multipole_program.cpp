// Electrostatics by class as a user sees them: a cluster calculation of an ion pair in a large
// cell with the pair sum's breakdown (gradients through the pair sum are refused), and a crystal
// of polar diatomic molecules with its intramolecular table and molecular dipoles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "support/program_run.hpp"

namespace {

constexpr double kCoulomb = 14.3997584;  // e²/4πε₀, eV·Å
constexpr double kEvToKjMol = 96.484552;

std::string ion_pair(const std::string& settings) {
  return "CUTO 1.0 10.0\nLATT\n 40.0 0.0 0.0\n 0.0 40.0 0.0\n 0.0 0.0 40.0\nBASI\n"
         "NA_core             0.000000    0.000000    0.000000\nLEVEL 0\n 1.0\n"
         "CL_core             2.800000    0.000000    0.000000\nLEVEL 0\n-1.0\nENDS\n"
         "CLUS\nZVAL 1\nRDMA 10.0\nPRIN MINI 3\nPOTE\nSPEC\nNA 0.0 22.99\nCL 0.0 35.453\nENDS\nENDS\n"
         "STAR VARN\n" + settings + "STAR\nSTOP\n";
}

// +1 and −1 at 2.8 Å with no image within RDMA: the charge–charge row holds −e²/(4πε₀ 2.8 Å),
// every other row 0, one pair; the report's higher-multipole energy is the same sum.
TEST(MultipoleProgram, IonPairPrintsTheBreakdownByClass) {
  auto r = testsupport::run_program(ion_pair("ENGO 0\nMAXI 0\n"));
  EXPECT_EQ(r.status, 0) << r.output;
  const double ev = -kCoulomb / 2.8;
  char row[96];
  std::snprintf(row, sizeof row, "\nCHAR-CHAR     %12.4f    (  %12.4f  )\n", ev, ev * kEvToKjMol);
  std::string table = "\n Contributions to inter-molecular electrostatics\n (eV per unit cell [kJ/mol])\n Z =        1";
  table += row;
  for (const char* label : {"CHAR-DIPL", "DIPL-DIPL", "QUAD-CHAR", "QUAD-DIPL", "OCTO-CHAR", "QUAD-QUAD",
                            "OCTO-DIPL", "HEXA-CHAR", ""}) {
    std::snprintf(row, sizeof row, "%-10s    %12.4f    (  %12.4f  )\n", label, 0.0, 0.0);
    table += row;
  }
  table += "Number of atom pairs calculated =        1\n\n";
  EXPECT_NE(r.output.find(table), std::string::npos) << r.output;
  char mantissa[32];
  std::snprintf(mantissa, sizeof mantissa, "%.8f", ev / 10.0);
  EXPECT_NE(r.output.find(std::string("Higher multipole interaction energy.....=  ") + mantissa + "E+01"),
            std::string::npos)
      << r.output;
}

TEST(MultipoleProgram, GradientsThroughThePairSumAreNotAvailableYet) {
  auto r = testsupport::run_program(ion_pair("ENGO 1\nMAXI 2\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("the first-derivative chain rule of the multipole pair sum is not available yet"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("Contributions to inter-molecular electrostatics"), std::string::npos);
}

// Two antiparallel H–F molecules (R = 0.92 Å, charges ±0.4 e, axial dipoles 0.05 and −0.10
// e·bohr on H and F): the intramolecular charge–charge row is 2 q_H q_F e²/(4πε₀ R), and the
// report's intramolecular charge energy is the same number; each molecule's dipole along its
// axis is q_H (ρ_H − ρ_F) + μ_H + μ_F, and the two cancel in the cell.
TEST(MultipoleProgram, PolarDiatomicsPrintTheIntramolecularTableAndDipoles) {
  const std::string text =
      "CUTO 5.0 2.0\nLATT\n 1.0 0.0 0.0\n 0.0 1.0 0.0\n 0.0 0.0 1.2\nBASI\n"
      "H_F1_1____1___      0.000000    0.000000    0.000000     1\nLEVEL 1\n 0.40\n 0.05 0.0 0.0\n"
      "F_F1_1____2___      0.184000    0.000000    0.000000     1\nLEVEL 1\n-0.40\n -0.10 0.0 0.0\n"
      "H_F1_1____3___      0.500000    0.500000    0.600000     2\nDUPL\n"
      "F_F1_1____4___      0.316000    0.500000    0.600000     2\nDUPL\nENDS\nZVAL 2\n"
      "POTE\nSPEC\nH_ 0.0 1.008\nF_ 0.0 18.998\nENDS\nLENN F_F1 F_F1 12 6\n 16816.49 21.60235 11.25\nENDS\nENDS\n"
      "MOLE\nCUTM 3.0\nNNCU\nH_ F_ 1.3\nENDS\nMOLX 1\nZ LINE H_F1_1____ F_F1_1____ 1\nLINE\nENDS\n"
      "STAR VARN\nENGO 0\nMAXI 0\nSTAR\nSTOP\n";
  auto r = testsupport::run_program(text);
  EXPECT_EQ(r.status, 0) << r.output;
  const double ev = 2.0 * 0.4 * -0.4 * kCoulomb / 0.92;
  char row[96];
  std::snprintf(row, sizeof row, "\nCHAR-CHAR     %12.4f    (  %12.4f  )\n", ev, ev * kEvToKjMol / 2.0);
  EXPECT_NE(r.output.find(std::string("\n Contributions to intra-molecular electrostatics\n (eV per unit cell [kJ/mol])\n") +
                          " Z =        2" + row),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("\nNumber of Energy calculations =        2\n"), std::string::npos);
  char mantissa[32];
  std::snprintf(mantissa, sizeof mantissa, "%.8f", ev / 10.0);
  EXPECT_NE(r.output.find(std::string("Intra-molecular charge-charge energy....=  ") + mantissa + "E+01"), std::string::npos)
      << r.output;
  const double bohr = 0.529177;
  const double z = 0.4 * -0.92 + (0.05 - 0.10) * bohr;
  for (int m = 1; m <= 2; ++m) {
    std::snprintf(row, sizeof row, "\n   %4d   %12.7f  %12.7f  %12.7f  %12.7f", m, 0.0, 0.0, z, std::fabs(z));
    EXPECT_NE(r.output.find(row), std::string::npos) << row << r.output;
  }
  std::snprintf(row, sizeof row, "total dipole\n%12.7f  %12.7f  %12.7f  %12.7f", 0.0, 0.0, 0.0, 0.0);
  EXPECT_NE(r.output.find(row), std::string::npos) << r.output;
}

}  // namespace
