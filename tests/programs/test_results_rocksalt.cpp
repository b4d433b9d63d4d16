// The results of the rock-salt relaxations as a user sees them: the end-of-run report, the
// mechanical properties, the summary file and the relaxed structure in the simple, FDAT and
// SHELX forms, each file read back field by field.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.hpp"

namespace {

using testsupport::ProgramRun;

using testsupport::lines_of;

std::string example(const std::string& file) { return testsupport::example_text("rocksalt/" + file); }

// The text without the lines that switch the report or the final properties off.
std::string with_results(const std::string& text) {
  std::string out;
  for (const auto& l : lines_of(text)) {
    if (l == "DBAS 0" || l == "NOPR") continue;
    out += (l == "PRIN VARN 0 MINI 3" ? std::string("PRIN MINI 3") : l) + "\n";
  }
  return out;
}

ProgramRun run_text(const std::string& text, const std::string& tag) {
  return testsupport::run_program(text, {}, {"fort.12", "fort.13", "fort.15", "fort.16"}, tag);
}

// The final cell from the report's "Final lattice vectors are" block (lattice units).
std::vector<double> final_vectors(const std::string& out) {
  std::vector<double> v;
  const auto at = out.rfind("\n Final lattice vectors are\n");
  std::istringstream in(out.substr(at + 28));
  for (int k = 0; k < 9; ++k) {
    double x = 0.0;
    in >> x;
    v.push_back(x);
  }
  return v;
}

double value_after(const std::string& text, const std::string& label) {
  const auto at = text.find(label);
  if (at == std::string::npos) return std::nan("");
  return std::stod(text.substr(at + label.size(), 14));
}

void expect_results(const ProgramRun& r, double unit) {
  ASSERT_EQ(r.status, 0) << r.output.substr(r.output.size() > 3000 ? r.output.size() - 3000 : 0);
  const std::string& o = r.output;
  // The report: changes of structure, then the initial and final cell table.
  EXPECT_NE(o.find("\nChanges in structure during program run (Refer to primitive cell)\n"), std::string::npos);
  EXPECT_NE(o.find("\n   Initial =>     3.9881     3.9881     3.9881    60.0000    60.0000    60.0000\n"), std::string::npos);
  EXPECT_NE(o.find("\n     Final => "), std::string::npos);
  EXPECT_NE(o.find("\nIn this case: F= "), std::string::npos);
  // Mechanical properties: 6 × 6 stiffness and compliance, the Born test, the moduli.
  const auto mp = o.find("\n MECHANICAL PROPERTIES CALCULATED FROM HESSIAN MATRIX\n");
  ASSERT_NE(mp, std::string::npos);
  const auto ct = o.find(" Elastic stiffness tensor (Cij): GPa (10**10 DYNE/CM**2)\n", mp);
  ASSERT_NE(ct, std::string::npos);
  std::istringstream cin(o.substr(o.find('\n', ct) + 1));
  double c[6][6];
  for (auto& row : c) {
    for (double& x : row) cin >> x;
  }
  // The cubic pattern and the Cauchy relation (central forces, ions at inversion centres, no
  // stress), to the printed digits.
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(c[i][i], c[0][0], 2e-5);
    EXPECT_NEAR(c[i + 3][i + 3], c[3][3], 2e-5);
    for (int j = 0; j < 3; ++j) {
      if (i != j) {
        EXPECT_NEAR(c[i][j], c[0][1], 2e-5);
      }
      EXPECT_NEAR(c[i][j + 3], 0.0, 2e-5);
    }
  }
  EXPECT_NEAR(c[0][1], c[3][3], 4e-5);
  EXPECT_NE(o.find(" Elastic compliance tensor (Sij): GPa^(-1) (10**-10 CM**2/DYNE)\n", mp), std::string::npos);
  EXPECT_TRUE(o.find("\n Born stability criteria satisfied.\n", mp) != std::string::npos ||
              o.find("\nWARNING: Born stability criteria not met.\n", mp) != std::string::npos);
  const double k = (c[0][0] + 2.0 * c[0][1]) / 3.0;
  EXPECT_NEAR(value_after(o, " Bulk modulus from elastic constants (Voigt averaging):"), k, 3e-5);
  EXPECT_NEAR(value_after(o, " Bulk modulus from compliance constants (Reuss averaging):"), k, 3e-5);
  EXPECT_NE(o.find(" Shear modulus from elastic constants (Voigt averaging):"), std::string::npos);
  EXPECT_NE(o.find(" Young's modulus from compliance constants (Reuss averaging):"), std::string::npos);
  // Poisson's ratio (3K − 2G)/(2(3K + G)) of the Voigt averages, with G = (3 C11 − 3 C12 + 9 C44)/15
  // for a cubic crystal: a pure number, printed without a unit; the moduli carry GPa.
  const double g = (3.0 * c[0][0] - 3.0 * c[0][1] + 9.0 * c[3][3]) / 15.0;
  const std::string poisson = " Poisson's ratio from elastic constants (Voigt averaging):";
  EXPECT_NEAR(value_after(o, poisson), (3.0 * k - 2.0 * g) / (2.0 * (3.0 * k + g)), 2e-5);
  for (const std::string& label : {poisson, std::string(" Poisson's ratio from compliance constants (Reuss averaging):")}) {
    const auto at = o.find("\n" + label, mp);
    ASSERT_NE(at, std::string::npos) << label;
    EXPECT_EQ(o.substr(at + 1, o.find('\n', at + 1) - at - 1).size(), label.size() + 2 + 10) << label;
  }
  const auto bulk = o.find("\n Bulk modulus from elastic constants (Voigt averaging):", mp);
  EXPECT_EQ(o.substr(o.find('\n', bulk + 1) - 4, 4), " GPa");
  EXPECT_EQ(o.find("NaN"), std::string::npos);

  // fort.12: outcome and energies.
  EXPECT_NE(r.files.at("fort.12").find("\n Valid minimisation - converged on "), std::string::npos) << r.files.at("fort.12");
  EXPECT_NE(r.files.at("fort.12").find("\n Lattice is P Centred. Calculated Lattice Energies\nInitial Lattice Energy: "), std::string::npos);
  EXPECT_NE(r.files.at("fort.12").find("\nFinal Lattice Energy:   "), std::string::npos);
  EXPECT_NE(r.files.at("fort.12").find("\nTotal isotropic repulsion-dispersion....= "), std::string::npos);

  // The final cell, from the report, against each structure file.
  const auto v = final_vectors(o);
  double len = 0.0;
  for (int c2 = 0; c2 < 3; ++c2) len += v[static_cast<std::size_t>(c2)] * v[static_cast<std::size_t>(c2)];
  len = std::sqrt(len) * unit;
  // fort.13: CELL with the primitive edge and 60 degrees; the two ions at their fractions.
  const auto f13 = lines_of(r.files.at("fort.13"));
  ASSERT_EQ(f13.size(), 5u) << r.files.at("fort.13");
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(std::stod(f13[0].substr(6 + 12 * static_cast<std::size_t>(i), 10)), len, 2e-6);
    EXPECT_NEAR(std::stod(f13[0].substr(42 + 12 * static_cast<std::size_t>(i), 10)), 60.0, 1e-6);
  }
  EXPECT_EQ(f13[1], "SPGR P1");
  EXPECT_EQ(f13[2].substr(0, 16), "ATOM  NA_core   ");
  EXPECT_EQ(f13[3].substr(0, 16), "ATOM  CL_core   ");
  const double na[3] = {0.0, 0.0, 0.0}, cl[3] = {-0.5, 0.5, 0.5};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(std::stod(f13[2].substr(20 + 14 * static_cast<std::size_t>(i), 10)), na[i], 1e-6);
    EXPECT_NEAR(std::stod(f13[3].substr(20 + 14 * static_cast<std::size_t>(i), 10)), cl[i], 1e-6);
  }
  EXPECT_EQ(f13[4], " END");
  // fort.15: the FDAT cell record, six significant digits.
  const auto f15 = lines_of(r.files.at("fort.15"));
  ASSERT_GE(f15.size(), 3u);
  for (int i = 0; i < 6; ++i) {
    const int m = std::stoi(f15[1].substr(6 * static_cast<std::size_t>(i), 6));
    const int d = f15[1][36 + static_cast<std::size_t>(i)] - '0';
    EXPECT_NEAR(m * std::pow(10.0, -d), i < 3 ? len : 60.0, 5e-6 * (i < 3 ? len : 60.0));
  }
  EXPECT_EQ(f15[1].substr(63, 8), "P1      ");
  // Without the symmetry tables, the relaxed crystal as fort.13 has it: the one operator of P1,
  // the two elements, and both ions named by their element, at five decimals of their fractions.
  std::size_t op = 2;  // after the title's records
  while (op < f15.size() && f15[op] != "211 0121 0112 0") ++op;
  ASSERT_LT(op + 2, f15.size()) << r.files.at("fort.15");
  EXPECT_EQ(f15[op + 1], "Na  1Cl  1");
  const std::string& atoms = f15[op + 2];
  ASSERT_EQ(atoms.size(), 53u) << atoms;
  EXPECT_EQ(atoms.substr(0, 5), "Na1  ");
  EXPECT_EQ(atoms.substr(27, 5), "Cl1  ");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(std::stoi(atoms.substr(5 + 7 * static_cast<std::size_t>(i), 7)), 0);
    EXPECT_EQ(std::stoi(atoms.substr(32 + 7 * static_cast<std::size_t>(i), 7)), static_cast<int>(cl[i] * 1e5));
  }
  // fort.16: the SHELX cell, P1, and the same ions.
  const auto f16 = lines_of(r.files.at("fort.16"));
  ASSERT_EQ(f16.size(), 8u) << r.files.at("fort.16");
  EXPECT_EQ(f16[0].substr(0, 4), "TITL");
  EXPECT_EQ(f16[1].substr(0, 8), "CELL 1.0");
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(std::stod(f16[1].substr(9 + 10 * static_cast<std::size_t>(i), 9)), len, 6e-5);
  EXPECT_EQ(f16[2], "ZERR    1 0.0 0.0 0.0 0.0 0.0 0.0");
  EXPECT_EQ(f16[3], "LATT  -1");
  EXPECT_EQ(f16[4], "SFAC Na Cl ");
  EXPECT_EQ(f16[5].substr(0, 13), "Na1         1");
  EXPECT_EQ(f16[6].substr(0, 13), "Cl1         2");
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(std::stod(f16[5].substr(13 + 13 * static_cast<std::size_t>(i), 13)), na[i], 1e-8);
    EXPECT_NEAR(std::stod(f16[6].substr(13 + 13 * static_cast<std::size_t>(i), 13)), cl[i], 1e-8);
  }
  EXPECT_EQ(f16[7], "END");
}

// The neutral example as shipped reaches the report with its default settings.
TEST(ResultsExamples, NeutralRockSalt) {
  const std::string text = example("rocksalt_neutral_relax.dmain");
  EXPECT_EQ(with_results(text), text);
  expect_results(run_text(text, "neutral"), 5.64);
}

// The ionic example with the report and the final properties on.
TEST(ResultsExamples, IonicRockSalt) {
  auto r = run_text(with_results(example("rocksalt_relax.dmain")), "ionic");
  ASSERT_EQ(r.output.find("not available yet"), std::string::npos) << r.output;
  expect_results(r, 5.64);
  // Real rock salt is mechanically stable.
  EXPECT_NE(r.output.find("\n Born stability criteria satisfied.\n"), std::string::npos);
}

}  // namespace
