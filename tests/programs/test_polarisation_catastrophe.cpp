// A point-dipole model past the polarisation catastrophe is stopped by the curvature of the
// energy in the induced dipoles, not by whether the iteration happens to converge. Three equal
// polarisable ions on a line, 3 Å apart, in a cluster (CLUS, a cell of 40 Å whose images lie
// beyond the cut-offs), the middle one carrying a unit charge: its field polarises the outer ions
// in opposite senses, a pattern whose coupling is small, so the iteration converges; the three
// dipoles along the line in one sense couple with K = −2λα/d³ (λ the largest root of
// λ² − λ/8 − 2 = 0), and past α = d³/(2λ) the energy has no minimum in the dipoles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "support/program_run.hpp"

namespace {

constexpr double kBohr = 0.529177;  // Å

std::string fixed(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", v);
  return text;
}

// The cluster with every ion's polarisability ALPHA (bohr³), evaluated once.
std::string line_of_three(double alpha) {
  const std::string a = fixed(alpha);
  const std::string polz = "LEVEL 1\n " + a + "\n 0.0 " + a + "\n 0.0 0.0 " + a + "\n";
  return "TITL\nthree polarisable ions on a line\nENDS\nCUTO 1.0 10.0\nLATT\n 40.0 0.0 0.0\n 0.0 40.0 0.0\n 0.0 0.0 40.0\n"
         "BASI\nNA_core              0.000000    0.000000    0.000000\nLEVEL 0\n 1.0\n"
         "AR_core             -3.000000    0.000000    0.000000\nLEVEL 0\n 0.0\n"
         "KR_core              3.000000    0.000000    0.000000\nLEVEL 0\n 0.0\nENDS\n"
         "CLUS\nCHGC\nRDMA 10.0\nZVAL 1\nPOTE\nSPEC\nNA 0.0 22.99\nAR 0.0 39.948\nKR 0.0 83.798\nENDS\n"
         "BUCK AR_c KR_c\n 100.0 0.2 0.0 10.0\nENDS\nENDS\n"
         "POLZ\nNA_core              0.000000    0.000000    0.000000\n" + polz +
         "AR_core             -3.000000    0.000000    0.000000\n" + polz +
         "KR_core              3.000000    0.000000    0.000000\n" + polz +
         "ENDS\nPRIN VARN 1\nSTAR VARN\nCONV\nMAXI 0\nNOPR\nENGO 1\nSTAR\nSTOP\n";
}

TEST(PolarisationCatastrophe, StoppedByTheCurvatureOnOneSideOnly) {
  const double d = 3.0 / kBohr;  // bohr
  const double lambda = (0.125 + std::sqrt(0.125 * 0.125 + 8.0)) / 2.0;
  const double critical = d * d * d / (2.0 * lambda);
  ASSERT_NEAR(critical, 61.6, 0.1);
  const std::string error = " ERROR - polarisation catastrophe: the energy has no minimum in the induced dipoles.";
  {
    SCOPED_TRACE("just short of the catastrophe");
    const auto run = testsupport::run_program(line_of_three(0.97 * critical), {}, {}, "_short");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("catastrophe"), std::string::npos) << run.output;
    EXPECT_EQ(run.errors.find("catastrophe"), std::string::npos) << run.errors;
    // The outer dipoles: μ = αE/(1 + α/(4d³)) with E = 1/d², atomic units, printed per species.
    const double a = 0.97 * critical;
    const double mu = a / (d * d) / (1.0 + a / (4.0 * d * d * d));
    const auto table = run.output.find("Converged induced moments (atomic units)");
    ASSERT_NE(table, std::string::npos) << run.output;
    const auto row = run.output.find("\nAR_core ", table);
    ASSERT_NE(row, std::string::npos) << run.output;
    double q10 = 1.0, q11c = 0.0;
    ASSERT_EQ(std::sscanf(run.output.c_str() + row + 16, "%lf %lf", &q10, &q11c), 2) << run.output.substr(row, 60);
    EXPECT_NEAR(q10, 0.0, 1e-9);
    EXPECT_NEAR(q11c, -mu, 1e-8 * mu);
  }
  {
    SCOPED_TRACE("just past it");
    const auto run = testsupport::run_program(line_of_three(1.03 * critical), {}, {}, "_past");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(error), std::string::npos) << run.output;
    EXPECT_NE(run.errors.find(error), std::string::npos) << run.errors;
    EXPECT_EQ(run.output.find("Induction energy converged"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Total lattice energy"), std::string::npos) << run.output;
  }
}

}  // namespace
