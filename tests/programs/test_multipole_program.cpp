// Electrostatics by class as a user sees them: a cluster calculation of an ion pair in a large
// cell with the pair sum's breakdown, the same pair relaxed with a repulsion, and a crystal of
// polar diatomic molecules with its intramolecular table and molecular dipoles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "support/program_run.hpp"
#include "support/water_site_axes.hpp"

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

// The ion pair with a Buckingham repulsion relaxes through the pair sum's derivatives to the
// separation where the Coulomb attraction e²/(4πε₀ r²) balances the repulsion (A/ρ) e^(−r/ρ),
// and reports the energies of that separation: −e²/(4πε₀ r) as the pair sum's, A e^(−r/ρ) as
// the repulsion's, their sum as the lattice energy.
TEST(MultipoleProgram, IonPairRelaxesToTheForceBalance) {
  std::string text = ion_pair("CONV\nMAXI 50\n");
  const std::string pote = "ENDS\nENDS\nSTAR VARN";
  text.replace(text.find(pote), pote.size(), "ENDS\nBUCK NA_c CL_c\n 1254.0 0.3078 0.0 10.0\nENDS\nENDS\nSTAR VARN");
  auto r = testsupport::run_program(text);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("      VALID MINIMISATION."), std::string::npos);
  // The root of e²/(4πε₀ r²) = (A/ρ) e^(−r/ρ) by bisection.
  auto balance = [](double x) { return kCoulomb / (x * x) - 1254.0 / 0.3078 * std::exp(-x / 0.3078); };
  double lo = 1.5, hi = 4.0;
  ASSERT_LT(balance(lo) * balance(hi), 0.0);  // the root lies between
  for (int k = 0; k < 100; ++k) {
    const double mid = 0.5 * (lo + hi);
    (balance(lo) * balance(mid) <= 0.0 ? hi : lo) = mid;
  }
  const auto at = r.output.rfind("\n CL_core ");
  ASSERT_NE(at, std::string::npos);
  const double x = std::stod(r.output.substr(at + 11, 30));
  const auto na = r.output.rfind("\n NA_core ");
  ASSERT_NE(na, std::string::npos);
  const double x0 = std::stod(r.output.substr(na + 11, 30));
  EXPECT_NEAR(x - x0, lo, 1e-7) << r.output.substr(at - 200, 400);
  // The energies of the final table (E15.8, eV per cell) at the separation the program reached.
  const double d = x - x0;
  auto printed = [&](const std::string& label) {
    const auto p = r.output.rfind(label);
    return p == std::string::npos ? 0.0 : std::stod(r.output.substr(p + label.size(), 20));
  };
  const double coulomb = -kCoulomb / d, repulsion = 1254.0 * std::exp(-d / 0.3078);
  EXPECT_NEAR(printed(" Higher multipole interaction energy.....="), coulomb, 2e-7) << r.output;
  EXPECT_NEAR(printed(" Total isotropic repulsion-dispersion....="), repulsion, 2e-7) << r.output;
  EXPECT_NEAR(printed(" Total lattice energy....................="), coulomb + repulsion, 2e-7) << r.output;
}

// One water per cell whose oxygens repel each other anisotropically along site axes of their
// own (z along O–H, x in the molecular plane): the repulsion goes through the pair sum, its
// energy is reported and the molecule turns to a minimum.
TEST(MultipoleProgram, AnisotropicRepulsionIsReportedAndRelaxes) {
  const std::string text = testsupport::water_with_site_axes(300);
  auto r = testsupport::run_program(text);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("      VALID MINIMISATION"), std::string::npos);
  const std::string label = "Total anisotropic repulsion energy......= ";
  const std::string total = "Total lattice energy....................= ";
  const auto first = r.output.find(label), last = r.output.rfind(label);
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(first, last);
  const double e0 = std::stod(r.output.substr(first + label.size(), 16));
  const double e1 = std::stod(r.output.substr(last + label.size(), 16));
  EXPECT_GT(e0, 1e-3);
  EXPECT_GT(e1, 1e-3);
  const double t0 = std::stod(r.output.substr(r.output.find(total) + total.size(), 16));
  const double t1 = std::stod(r.output.substr(r.output.rfind(total) + total.size(), 16));
  EXPECT_LT(t1, t0 - 1e-3);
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
  const double bohr = 1.054571817e-34 / (9.1093837015e-31 * 299792458.0 * 7.2973525693e-3) * 1e10;  // ħ/(m_e c α), Å
  const double z = 0.4 * -0.92 + (0.05 - 0.10) * bohr;
  for (int m = 1; m <= 2; ++m) {
    std::snprintf(row, sizeof row, "\n   %4d   %12.7f  %12.7f  %12.7f  %12.7f", m, 0.0, 0.0, z, std::fabs(z));
    EXPECT_NE(r.output.find(row), std::string::npos) << row << r.output;
  }
  std::snprintf(row, sizeof row, "total dipole\n%12.7f  %12.7f  %12.7f  %12.7f", 0.0, 0.0, 0.0, 0.0);
  EXPECT_NE(r.output.find(row), std::string::npos) << r.output;
}

}  // namespace
