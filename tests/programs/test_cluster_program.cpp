// A cluster calculation as a user runs it: an ion pair in a large cell, one energy evaluation
// with the pair sum's breakdown by class; gradients through the pair sum are refused.
#include <gtest/gtest.h>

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
TEST(ClusterProgram, IonPairPrintsTheBreakdownByClass) {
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

TEST(ClusterProgram, GradientsThroughThePairSumAreNotAvailableYet) {
  auto r = testsupport::run_program(ion_pair("ENGO 1\nMAXI 2\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("the first-derivative chain rule of the multipole pair sum is not available yet"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("Contributions to inter-molecular electrostatics"), std::string::npos);
}

}  // namespace
