// The shipped examples run cleanly from their own directories.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.hpp"

namespace {

// Runs a shipped example in a fresh directory of its own.
testsupport::ProgramRun run_example(const std::string& dir, const std::string& file) {
  return testsupport::run_program(testsupport::example_text(dir + "/" + file));
}

TEST(Examples, RockSaltCrystalInput) {
  auto r = run_example("rocksalt", "rocksalt.dmain");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(" the   2 basis species are as follows."), std::string::npos);
  EXPECT_NE(r.output.find(" Cut off value for direct lattice sum ="), std::string::npos);
  EXPECT_NE(r.output.find(" STOP directive encountered. execution terminating."), std::string::npos);
}

TEST(Examples, MolecularBasisWithMultipolesAndPolarisabilities) {
  auto r = run_example("co2_basis", "co2_basis.dmain");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(" the   6 basis species are as follows."), std::string::npos);
}

// The number printed after the first occurrence of `label` (0 when absent).
double value_after(const std::string& text, const std::string& label, std::size_t from = 0) {
  const std::size_t at = text.find(label, from);
  if (at == std::string::npos) return 0.0;
  return std::stod(text.substr(at + label.size(), 24));
}

// The rock-salt examples compute the Madelung energy of the ionic crystal: with unit charges
// and nothing else, the lattice energy per formula unit is -M e^2/(4 pi eps0 r0), with the
// Madelung constant of rock salt M = 1.74756459463 and r0 = 5.64/2 Angstrom, in eV and in
// kJ/mol whatever the cell (the primitive cell of one formula unit, the cubic one of four).
TEST(Examples, RockSaltMadelungEnergy) {
  const double ev = -1.74756459463 * 14.3997584 / 2.82;
  struct Case {
    const char* file;
    double formula_units;
  } cases[] = {{"rocksalt.dmain", 1.0}, {"rocksalt_cubic.dmain", 4.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto r = run_example("rocksalt", c.file);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string label = " Total lattice energy....................=";
    const std::size_t at = r.output.find(label);
    ASSERT_NE(at, std::string::npos) << r.output;
    const double cell_ev = value_after(r.output, label);
    const double kj = std::stod(r.output.substr(r.output.find('[', at) + 1, 20));
    EXPECT_NEAR(cell_ev / c.formula_units, ev, 1e-6);
    EXPECT_NEAR(kj, ev * 96.484552, 1e-4);
  }
}

// The phonon example relaxes to a mechanically stable crystal: the stiffness tensor of the
// summary file is cubic, meets the Born criteria (C11 > |C12|, C11 + 2 C12 > 0, C44 > 0) and,
// the crystal being held by central pair forces between atoms at centres of inversion, obeys
// the Cauchy relation C12 = C44; three zero acoustic modes and a threefold optical mode.
TEST(Examples, PhononExampleIsMechanicallyStable) {
  const auto r = testsupport::run_program(testsupport::example_text("rocksalt/rocksalt_phonons.dmain"), {},
                                          {"fort.12"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find(" Born stability criteria satisfied."), std::string::npos);
  const std::string& summary = r.files.at("fort.12");
  std::istringstream freq(summary.substr(summary.find(" Zone Centre Phonon Frequencies  (cm-1)\n") + 40));
  std::array<double, 6> nu{};
  for (double& f : nu) freq >> f;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(nu[static_cast<std::size_t>(i)], 0.0);
  EXPECT_GT(nu[3], 10.0);
  EXPECT_DOUBLE_EQ(nu[4], nu[3]);
  EXPECT_DOUBLE_EQ(nu[5], nu[3]);
  std::istringstream in(summary.substr(summary.find("Elastic stiffness tensor (Cij)", summary.find("Zone Centre")) + 60));
  double c[6][6];
  for (auto& row : c) {
    for (double& v : row) in >> v;
  }
  const double c11 = c[0][0], c12 = c[0][1], c44 = c[3][3];
  EXPECT_GT(c11, std::fabs(c12));
  EXPECT_GT(c11 + 2.0 * c12, 0.0);
  EXPECT_GT(c44, 0.0);
  EXPECT_NEAR(c12, c44, 1e-4 * c11);
  EXPECT_NEAR(c[1][1], c11, 1e-4 * c11);
  EXPECT_NEAR(c[5][5], c44, 1e-4 * c11);
}

// The CO2 basis example computes a lattice energy with every term of its input: charges and
// dipoles, the higher multipoles (quadrupoles and above, RDMA), the induction of the dipole
// polarisabilities, which can only lower the energy, and the exp-6 terms; a bound crystal.
TEST(Examples, MolecularBasisLatticeEnergy) {
  auto r = run_example("co2_basis", "co2_basis.dmain");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("ERROR"), std::string::npos);
  const std::size_t table = r.output.rfind(" Ewald summed charge-charge energy");
  ASSERT_NE(table, std::string::npos);
  const double inter = value_after(r.output, " Inter-molecular charge-charge energy....=", table);
  const double dipoles = value_after(r.output, " Total charge-dipole+dipole-dipole energy=", table);
  const double higher = value_after(r.output, " Higher multipole interaction energy.....=", table);
  const double exp6 = value_after(r.output, " Total isotropic repulsion-dispersion....=", table);
  const double induction = value_after(r.output, " Intermolecular induction energy.........=", table);
  const double total = value_after(r.output, " Total lattice energy....................=", table);
  EXPECT_NE(higher, 0.0);
  EXPECT_NE(exp6, 0.0);
  EXPECT_LT(induction, 0.0);
  EXPECT_LT(inter, 0.0);
  EXPECT_NE(dipoles, 0.0);
  EXPECT_LT(total, 0.0);
}

// The potential-input example prints every block it reads, each row with the values as given
// (converted to internal units only after printing): the Buckingham row of C-C holds A, rho,
// C and the range of its line.
TEST(Examples, PotentialInputIsPrintedAsGiven) {
  auto r = run_example("potentials", "potentials.dmain");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("ERROR"), std::string::npos);
  std::size_t blocks = 0;
  for (auto at = r.output.find(" POTENTIAL BETWEEN SPECIES "); at != std::string::npos;
       at = r.output.find(" POTENTIAL BETWEEN SPECIES ", at + 1)) {
    ++blocks;
  }
  EXPECT_EQ(blocks, 6u);
  EXPECT_NE(r.output.find(" BUCKINGHAM POTENTIAL V(R) = A * EXP(-R/RHO) - C/R**6"), std::string::npos);
  EXPECT_NE(r.output.find(" HARMONIC CORE-SHELL INTERACTION BETWEEN SPECIES K_IO AND K_IO"), std::string::npos);
  EXPECT_NE(r.output.find(" THREE BODY FORCE CONSTANT WITH INDEX    1"), std::string::npos);
  EXPECT_NE(r.output.find(" FOUR BODY FORCE CONSTANT WITH INDEX    1"), std::string::npos);
  // 3832.147 eV, 0.277778 Angstrom, 25.28695 eV Angstrom^6, the range 0 to 10 Angstrom (E16.8).
  EXPECT_NE(r.output.find("   0.38321470E+04   0.27777800E+00   0.25286950E+02                    0.00000000E+00"
                          "   0.10000000E+02\n"),
            std::string::npos)
      << r.output;
}

}  // namespace
