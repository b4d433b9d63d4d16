// Valid results too large for the narrow fields of their report lines: the runs end normally with
// every value readable (the fields widen), the files another program reads keep their columns,
// and a value that is no result still ends the run with the failure status.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.hpp"

namespace {

using testsupport::lines_of;

// The numbers of a line after its first N characters, read word by word.
std::vector<double> numbers_after(const std::string& line, std::size_t n) {
  std::istringstream in(line.substr(std::min(n, line.size())));
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

// The six rows of numbers after the line of the report that starts with HEADING.
std::vector<std::vector<double>> table_after(const std::string& report, const std::string& heading) {
  const auto lines = lines_of(report);
  std::vector<std::vector<double>> rows;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (lines[k].rfind(heading, 0) != 0) continue;
    for (std::size_t r = k + 1; r < lines.size() && rows.size() < 6; ++r) rows.push_back(numbers_after(lines[r], 0));
    break;
  }
  return rows;
}

// Face-centred cubic argon with the Lennard-Jones potential of the example, its cubic edge 13 Å
// (the lattice unit): so far from its equilibrium that the crystal is nearly without stiffness,
// and the compliance tensor reaches thousands of GPa^-1. One evaluation, then the properties.
std::string expanded_argon() {
  return "CUTO 13.0 2.0\nLATT\n 0.0 0.5 0.5\n 0.5 0.0 0.5\n 0.5 0.5 0.0\nBASI\n"
         "AR_1                0.000000    0.000000    0.000000\nLEVEL 0\n 0.0\nENDS\nZVAL 1\nNOIO\n"
         "POTE\nSPEC\nAR 0.0 39.948\nENDS\nLENN AR_1 AR_1 12 6\n 98000.0 64.3 10.52\nENDS\nENDS\n"
         "STAR VARN\nMAXI 0\nSTAR\nSTOP\n";
}

TEST(WideFields, ComplianceOfAnExpandedCrystalIsReadableAndInvertsTheStiffness) {
  const auto r = testsupport::run_program(expanded_argon(), {}, {"fort.12"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("***"), std::string::npos) << r.output;
  EXPECT_EQ(r.files.at("fort.12").find("***"), std::string::npos) << r.files.at("fort.12");
  const auto c = table_after(r.output, " Elastic stiffness tensor (Cij)");
  const auto s = table_after(r.output, " Elastic compliance tensor (Sij)");
  ASSERT_EQ(c.size(), 6u) << r.output;
  ASSERT_EQ(s.size(), 6u) << r.output;
  for (std::size_t i = 0; i < 6; ++i) {
    ASSERT_EQ(c[i].size(), 6u) << r.output;
    ASSERT_EQ(s[i].size(), 6u) << r.output;
  }
  EXPECT_GT(std::fabs(s[0][0]), 1000.0) << "the case needs a compliance beyond F10.5";
  // S C = 1 from the printed values; the stiffness has only two or three printed digits, so
  // the product agrees to a few per cent.
  for (std::size_t i = 0; i < 6; ++i) {
    for (std::size_t j = 0; j < 6; ++j) {
      double p = 0.0;
      for (std::size_t k = 0; k < 6; ++k) p += s[i][k] * c[k][j];
      EXPECT_NEAR(p, i == j ? 1.0 : 0.0, 0.03) << i << " " << j;
    }
  }
}

// Polar diatomic molecules of point charges +1 (C) and -1 (O), 2 Å apart along z, one in each of
// 4 × 4 × 4 cells of 3.5 × 3.5 × 5 Å, all parallel: the dipole of the supercell is
// 64 × 1 e × 2 Å = 128 e·Å along z, beyond the 99.9999999 of the report's field.
// The serial number of a label, padded with "_" to four characters.
std::string serial(int n) {
  std::string s = std::to_string(n);
  s.resize(4, '_');
  return s;
}

std::string polar_supercell() {
  std::string s = "CUTO 1.0 12.0\nLATT\n 14.0 0.0 0.0\n 0.0 14.0 0.0\n 0.0 0.0 20.0\nBASI\n";
  char line[160];
  int m = 0;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      for (int k = 0; k < 4; ++k) {
        ++m;
        const double x = 3.5 * i + 1.0, y = 3.5 * j + 1.0, z = 5.0 * k + 1.0;
        std::snprintf(line, sizeof line, "C_F1_1____%s      %.6f %.6f %.6f %d\n", serial(2 * m - 1).c_str(), x, y,
                      z + 2.0, m);
        s += line;
        s += m == 1 ? "LEVEL 0\n 1.0\n" : "DUPL\n";
        std::snprintf(line, sizeof line, "O_F1_1____%s      %.6f %.6f %.6f %d\n", serial(2 * m).c_str(), x, y, z, m);
        s += line;
        s += m == 1 ? "LEVEL 0\n-1.0\n" : "DUPL\n";
      }
    }
  }
  return s + "ENDS\nZVAL 64\nPOTE\nSPEC\nC_ 0.0 12.011\nO_ 0.0 15.999\nENDS\n"
             "LENN C_F1 O_F1 12 6\n 5684.728 9.656467 11.0\nENDS\nENDS\n"
             "MOLE\nCUTM 3.0\nNNCU\nC_ O_ 2.2\nENDS\nMOLX 1\nZ LINE O_F1_1____ C_F1_1____ 1\nLINE\nENDS\n"
             "STAR VARN\nMAXI 0\nENGO 0\nSTAR\nSTOP\n";
}

TEST(WideFields, DipoleOfAPolarSupercellIsPrintedInFull) {
  const auto r = testsupport::run_program(polar_supercell());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("***"), std::string::npos);
  int rows = 0;
  for (const auto& l : lines_of(r.output)) {
    if (l.rfind(" Initial : ", 0) != 0 && l.rfind(" Final   : ", 0) != 0) continue;
    ++rows;
    const auto mu = numbers_after(l, 11);
    ASSERT_EQ(mu.size(), 4u) << l;
    EXPECT_NEAR(mu[0], 0.0, 1e-6) << l;
    EXPECT_NEAR(mu[1], 0.0, 1e-6) << l;
    EXPECT_NEAR(mu[2], 128.0, 1e-6) << l;
    EXPECT_NEAR(mu[3], 128.0, 1e-6) << l;
  }
  EXPECT_EQ(rows, 2) << r.output;
}

// A Z of the centred cell beyond the three columns of the FDAT cell record: fort.15 keeps its
// columns and gives Z as 0 ("not given"), the SHELX file, read word by word, gives it in full.
TEST(WideFields, ZBeyondTheFdatColumnsKeepsFort15ReadableAndFort16Complete) {
  const std::string rocksalt = testsupport::example_text("rocksalt/rocksalt_relax.dmain");
  std::string text;
  for (const auto& l : lines_of(rocksalt)) text += (l.rfind("ZVAL", 0) == 0 ? std::string("ZVAL 1234") : l) + "\n";
  const auto r = testsupport::run_program(text, {}, {"fort.15", "fort.16"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find(" Note - Z =    1234 of the centred cell has no room"), std::string::npos) << r.output;
  const auto f15 = lines_of(r.files.at("fort.15"));
  ASSERT_GE(f15.size(), 2u);
  ASSERT_GE(f15[1].size(), 76u) << f15[1];
  EXPECT_EQ(f15[1].substr(63, 8), "P1      ") << f15[1];
  EXPECT_EQ(f15[1].substr(71, 3), "  0") << f15[1];
  EXPECT_EQ(r.files.at("fort.15").find('*'), std::string::npos);
  const auto f16 = lines_of(r.files.at("fort.16"));
  bool zerr = false;
  for (const auto& l : f16) zerr = zerr || l == "ZERR 1234 0.0 0.0 0.0 0.0 0.0 0.0";
  EXPECT_TRUE(zerr) << r.files.at("fort.16");
}

// Ions of charges +2, -2, +1 and -1 in a triclinic cell, every one polarisable, the oxide ion
// with the polarisability ALPHA_O (bohr³). The energy alone, with the induction iteration printed.
std::string polarisable_ions(const std::string& alpha_o) {
  const char* sites[4][2] = {{"MG_1", " 0.1 0.2 0.1"}, {"O__1", " 2.3 2.1 2.5"}, {"NA_1", " 2.4 0.3 2.6"}, {"CL_1", " 0.4 2.5 0.2"}};
  const char* charges[4] = {" 2.0", "-2.0", " 1.0", "-1.0"};
  const std::string alphas[4] = {" 1.0\n 0.0 1.0\n 0.0 0.0 1.0\n",
                                 " " + alpha_o + "\n 0.0 " + alpha_o + "\n 0.0 0.0 " + alpha_o + "\n",
                                 " 1.0\n 0.0 1.0\n 0.0 0.0 1.0\n", " 18.0\n 1.0 16.0\n 0.0 -1.0 17.0\n"};
  std::string s = "CUTO 1.0 4.0\nLATT\n 4.6 0.0 0.0\n 0.5 4.4 0.0\n -0.3 0.6 4.8\nBASI\n";
  for (int k = 0; k < 4; ++k) s += std::string(sites[k][0]) + "           " + sites[k][1] + "\nLEVEL 0\n" + charges[k] + "\n";
  s += "ENDS\nZVAL 1\nPRIN VARN 1\nPOTE\nSPEC\nMG 0.0 24.305\nO_ 0.0 15.999\nNA 0.0 22.99\nCL 0.0 35.453\nENDS\nENDS\nPOLZ\n";
  for (int k = 0; k < 4; ++k) s += std::string(sites[k][0]) + "           " + sites[k][1] + "\nLEVEL 1\n" + alphas[k];
  return s + "ENDS\nSTAR VARN\nMAXI 0\nENGO 0\nSTAR\nSTOP\n";
}

// The number after TEXT on the first line of the report that starts with it; NaN when there is
// none or it does not read (a field of asterisks).
double printed_after(const std::string& report, const std::string& text) {
  for (const auto& l : lines_of(report)) {
    if (l.rfind(text, 0) != 0) continue;
    const auto v = numbers_after(l, text.size());
    return v.empty() ? std::nan("") : v[0];
  }
  return std::nan("");
}

// An induction energy beyond -100 kJ/mol is a result: the run ends normally with both energies
// readable (their values against an independent calculation: test_induction_crystal). The
// same crystal with an oxide ion so polarisable that the induced moments grow without bound is
// no result (the curvature of the energy in the dipoles is negative): the run fails.
TEST(WideFields, LargeInductionEnergiesArePrintedAndADivergentOneFails) {
  const auto r = testsupport::run_program(polarisable_ions("12.0"));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("***"), std::string::npos) << r.output;
  const double first = printed_after(r.output, "First-order induction energy ");
  const double converged = printed_after(r.output, "Induction energy converged to ");
  EXPECT_LT(first, -100.0) << r.output;
  EXPECT_LT(converged, first) << "mutual induction deepens the energy";
  // The contribution table of the evaluation gives the same energy in kJ/mol in its E16.8 field.
  const std::size_t row = r.output.find(" Intermolecular induction energy.........=");
  ASSERT_NE(row, std::string::npos) << r.output;
  const std::size_t bracket = r.output.find('[', row);
  EXPECT_NEAR(converged, std::stod(r.output.substr(bracket + 1)), 1e-6 * std::fabs(converged));

  const auto diverging = testsupport::run_program(polarisable_ions("900.0"), {}, {}, "_diverging");
  EXPECT_EQ(diverging.status, 1) << diverging.output;
  EXPECT_NE(diverging.output.find(" ERROR - polarisation catastrophe: the energy has no minimum in the induced dipoles."),
            std::string::npos)
      << diverging.output;
}

}  // namespace
