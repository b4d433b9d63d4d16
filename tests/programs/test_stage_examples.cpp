// The relaxation examples run by the program as a user runs them, each in a directory of its
// own: the per-cycle step tables, convergence, the final structure and fort.8.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/program_run.hpp"
#include "support/text_edit.hpp"

namespace {

using testsupport::replaced;

using testsupport::ProgramRun;

// Runs KALMORT on a directive text in a fresh directory and keeps its fort.8.
ProgramRun run_text(const std::string& text, const std::string& tag) {
  return testsupport::run_program(text, {}, {"fort.8"}, tag);
}

std::string example(const std::string& file) { return testsupport::example_text("rocksalt/" + file); }

void expect_relaxed(const ProgramRun& r) {
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("On returning from minimiser proposed alterations are:\n"), std::string::npos);
  EXPECT_NE(r.output.find("      VALID MINIMISATION"), std::string::npos);
  EXPECT_NE(r.output.find("\n Coordinates dumped\n"), std::string::npos);
  EXPECT_NE(r.output.find("\n Final lattice vectors are\n"), std::string::npos);
  EXPECT_NE(r.output.find("\n Final basis positions are\n"), std::string::npos);
  EXPECT_NE(r.output.find(" STOP directive encountered. execution terminating."), std::string::npos);
  // A crystal of ions: one formula unit per cell, as ZVAL says.
  EXPECT_EQ(r.output.find("which differs from number of molecules per cell"), std::string::npos);
  // fort.8: three cell vectors and the two ions, once (the unit is rewound after writing).
  EXPECT_EQ(std::count(r.files.at("fort.8").begin(), r.files.at("fort.8").end(), '\n'), 5) << r.files.at("fort.8");
  EXPECT_NE(r.files.at("fort.8").find("\n NA_core   "), std::string::npos);
  EXPECT_NE(r.files.at("fort.8").find("\n CL_core   "), std::string::npos);
}

TEST(StageExamples, NeutralRockSaltStructureRelaxes) {
  expect_relaxed(run_text(example("rocksalt_neutral_relax.dmain"), "neutral"));
}

TEST(StageExamples, RockSaltRelaxesWithTheEwaldSum) {
  expect_relaxed(run_text(example("rocksalt_relax.dmain"), "rocksalt"));
}

// One argon atom per cell: a crystal of free ions without any translation stiffness of its own
// relaxes to the end, without a singular matrix or a warning about the formula units.
TEST(StageExamples, ArgonPrimitiveCellRelaxes) {
  auto r = run_text(testsupport::example_text("argon/argon_relax.dmain"), "argon");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("      VALID MINIMISATION"), std::string::npos);
  EXPECT_EQ(r.output.find("Singular"), std::string::npos);
  EXPECT_EQ(r.output.find("which differs from number of molecules per cell"), std::string::npos);
  EXPECT_NE(r.output.find(" Final lattice vectors are\n"), std::string::npos);
  EXPECT_NE(r.output.find(" STOP directive encountered. execution terminating."), std::string::npos);
}

TEST(StageExamples, CycleLimitAndBadKeyword) {
  const std::string text = example("rocksalt_neutral_relax.dmain");
  auto maxi = run_text(replaced(text, "MAXI 50", "MAXI 1"), "maxi1");
  EXPECT_EQ(maxi.status, 0) << maxi.output;
  EXPECT_NE(maxi.output.find("\n Number of cycles has reached maximum permitted by the MAXI directive:  Coordinates dumped\n"),
            std::string::npos);
  EXPECT_EQ(maxi.output.find("VALID MINIMISATION"), std::string::npos);
  EXPECT_NE(maxi.output.find("\n Final lattice vectors are\n"), std::string::npos);

  auto bad = run_text(replaced(text, "MAXI 50", "MAXIMA 50\nBOGUS"), "bad");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.output.find("\n ERROR - Unrecognised keyword BOGU\n         found whilst reading VARN parameters\n"),
            std::string::npos)
      << bad.output;
  EXPECT_EQ(bad.output.find("Final lattice vectors"), std::string::npos);
}

// Dry ice: four linear CO2 molecules built by the MOLE section, with point charges and
// Lennard-Jones sites, relaxed at constant pressure. The molecule report (axes, quaternions,
// local positions, centres, moments with the zero moment last), the intramolecular charges
// 4·14.3997584·(2 q_C q_O/r + q_O²/2r) eV for r = C–O, and a relaxation that stays cubic.
TEST(StageExamples, DryIceRelaxes) {
  auto r = run_text(testsupport::example_text("co2/co2_relax.dmain"), "co2");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("Singular"), std::string::npos);
  EXPECT_EQ(r.output.find("ERROR"), std::string::npos);
  for (const char* text : {"Local axis set for molecule:    4\n", " QUARTERNION PARAMETERS\n",
                           "Atom positions in local axis system for molecule    4\n",
                           "Molecule No.           Centred at               Total Mass\n",
                           "Principal moments of inertia (amu.Ang**2) for molecule  1\n\n    Ix =  0.42",
                           "Changes in structure during program run", "      VALID MINIMISATION"}) {
    EXPECT_NE(r.output.find(text), std::string::npos) << text;
  }
  // Moments (I, I, 0): the zero moment last.
  EXPECT_NE(r.output.find(", Iz =  0.00000000E+00\n"), std::string::npos);
  // C–O from the fraction 0.117954 along the body diagonal of the 5.624 Å cube.
  const double co = 0.117954 * 5.624 * std::sqrt(3.0);
  const double qc = 0.6512, qo = -0.3256;
  const double ev = 4.0 * 14.3997584 * (2.0 * qc * qo / co + qo * qo / (2.0 * co));
  char row[64];
  std::snprintf(row, sizeof row, "\nCHAR-CHAR     %12.4f", ev);
  EXPECT_NE(r.output.find(row), std::string::npos) << row;
  // The final cell: a cube.
  const auto at = r.output.find("     Final =>");
  ASSERT_NE(at, std::string::npos);
  double a = 0, b = 0, c = 0, alpha = 0, beta = 0, gamma = 0;
  ASSERT_EQ(std::sscanf(r.output.c_str() + at + 14, "%lf %lf %lf %lf %lf %lf", &a, &b, &c, &alpha, &beta, &gamma), 6);
  EXPECT_EQ(b, a);
  EXPECT_EQ(c, a);
  EXPECT_LT(a, 5.624);
  for (double angle : {alpha, beta, gamma}) EXPECT_EQ(angle, 90.0);
}

}  // namespace
