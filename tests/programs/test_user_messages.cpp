// What a user reads tells the truth: the number of formula units that every energy per mole is
// divided by, whatever route the directive file takes; the cause of an error on the screen; and
// a warning on the screen where a result is not that of a minimum.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.hpp"
#include "support/benzene_crystal.hpp"
#include "support/report_text.hpp"
#include "support/text_edit.hpp"

namespace {

using testsupport::replaced;

namespace fs = std::filesystem;
using testsupport::example_text;
using testsupport::number_after;
using testsupport::read_text_file;
using testsupport::run_program;

// Rock salt's Madelung constant, referred to the nearest-neighbour distance; e²/4πε₀ in eV·Å
// and kJ/mol in one eV.
constexpr double kMadelung = 1.74756459463;
constexpr double kCoulomb = 14.3997584;
constexpr double kKjPerMolPerEv = 96.484552;
// The GPa in one eV/Å³: the elementary charge in coulombs (exact) times 1e21.
constexpr double kGpaPerEvPerCubicAngstrom = 160.2176634;

double final_energy(const testsupport::ProgramRun& r) { return number_after(r.files.at("fort.12"), "Final Lattice Energy:"); }

// ---------------------------------------------------------------------------------------------
// Formula units.

// Rock salt in its cubic cell, four NaCl, the Madelung sum converged to its digits: without
// ZVAL the formula units are guessed from the composition, four, and the report says that they
// were guessed. Two of the four Na atoms under a label of their own (same charge, a species of
// their own) are still sodium: Z and the energy per mole stay.
TEST(FormulaUnits, RockSaltCubicCellWithoutZvalHoldsFourFormulaUnitsHoweverItsSodiumIsLabelled) {
  const std::string cubic = replaced(example_text("rocksalt/rocksalt_cubic.dmain"), "ZVAL 4\n", "");
  std::string relabelled = cubic;
  relabelled = replaced(relabelled, "NA_core             0.500000    0.000000    0.500000\nDUPL\n",
                        "NA_2                0.500000    0.000000    0.500000\nLEVEL 0\n 1.0\n");
  relabelled = replaced(relabelled, "NA_core             0.500000    0.500000    0.000000\nDUPL\n",
                        "NA_2                0.500000    0.500000    0.000000\nDUPL\n");
  // −α e²/4πε₀ / r per NaCl, r = half the 5.64 Å edge.
  const double madelung_kj = -kMadelung * kCoulomb / 2.82 * kKjPerMolPerEv;
  for (const auto& [name, directives] : {std::pair<const char*, std::string>{"one label", cubic}, {"relabelled", relabelled}}) {
    SCOPED_TRACE(name);
    const auto r = run_program(directives, {}, {"fort.12"}, name[0] == 'o' ? "one" : "two");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(" Set equal to number of molecules per cell  =       4\n"), std::string::npos);
    EXPECT_NE(r.output.find(" Z was not given (ZVAL): it has been guessed from the composition of the cell,\n"),
              std::string::npos);
    EXPECT_NEAR(final_energy(r), madelung_kj, 1.5e-4);
  }
  // With ZVAL the report says nothing of a guess.
  const auto given = run_program(example_text("rocksalt/rocksalt_cubic.dmain"), {}, {"fort.12"}, "given");
  ASSERT_EQ(given.status, 0) << given.output;
  EXPECT_EQ(given.output.find("guessed"), std::string::npos);
  EXPECT_NEAR(final_energy(given), madelung_kj, 1.5e-4);
}

// Corundum, Al2O3 in R-3c: a crystal of free ions whose Al and O each split into a site type and
// its inversion image (Al01_1 and Al01I3, two atoms each; O_01_1 and O_01I3, three each). The
// primitive cell holds two formula units. VESTROMAL writes Z into the directive file, so the
// file run without its symmetry tables (SYMM removed, as a user does when fort.20 is refused)
// gives the symmetric run's energy per mole; so does the file without SYMM and without ZVAL,
// where KALMORT counts Z from the composition (not from the site types, which would give 1 and
// double every energy).
TEST(FormulaUnits, FreeIonCrystalWithoutSymmetryTablesGivesTheEnergyPerMoleOfTheSymmetricRun) {
  const fs::path dir = fs::temp_directory_path() / ("formula_units_corundum_" + std::to_string(getpid()));
  std::string screen;
  ASSERT_EQ(testsupport::run_vestromal_on_corpus(dir, "corundum", screen), 0) << screen;
  const std::string dmain = read_text_file(dir / "corundum.dmain");
  const std::string fort20 = read_text_file(dir / "fort.20");
  fs::remove_all(dir);

  // Z = 2 in the primitive cell, before SYMM (KALMORT refuses ZVAL after it).
  const auto zval = dmain.find("\nZVAL 2\n");
  ASSERT_NE(zval, std::string::npos) << dmain.substr(0, 400);
  EXPECT_LT(zval, dmain.find("\nSYMM\n"));
  // The site types that make the fault: inversion images with labels of their own.
  EXPECT_NE(dmain.find("\nAl01I3"), std::string::npos);
  EXPECT_NE(dmain.find("\nO_01I3"), std::string::npos);

  const std::string energy_only = replaced(dmain, "MAXI 1000", "MAXI 0");
  const std::string without_symm = replaced(energy_only, "\nSYMM\n", "\n");
  const std::string without_z = replaced(without_symm, "\nZVAL 2\n", "\n");
  const auto symm = run_program(energy_only, {{"fort.20", fort20}}, {"fort.12"}, "symm");
  const auto plain = run_program(without_symm, {}, {"fort.12"}, "plain");
  const auto guessed = run_program(without_z, {}, {"fort.12"}, "guessed");
  ASSERT_EQ(symm.status, 0) << symm.output.substr(symm.output.size() > 3000 ? symm.output.size() - 3000 : 0);
  ASSERT_EQ(plain.status, 0) << plain.output.substr(plain.output.size() > 3000 ? plain.output.size() - 3000 : 0);
  ASSERT_EQ(guessed.status, 0) << guessed.output.substr(guessed.output.size() > 3000 ? guessed.output.size() - 3000 : 0);
  const double e = final_energy(symm);
  ASSERT_TRUE(std::isfinite(e)) << symm.files.at("fort.12");
  EXPECT_NEAR(final_energy(plain), e, 1.5e-4);
  EXPECT_NEAR(final_energy(guessed), e, 1.5e-4);
  EXPECT_NE(guessed.output.find(" Set equal to number of molecules per cell  =       2\n"), std::string::npos);
  // The Z that fort.12 reports beside the energy table.
  for (const auto* r : {&symm, &plain, &guessed}) EXPECT_NE(r->files.at("fort.12").find("( Z =        2)"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// The screen.

// A misspelt section header (POTS for POTE) leaves the section's lines to be read as
// directives: each is reported as unidentified, and the screen shows them, the cause of
// whatever error follows.
TEST(ScreenMessages, AMisspeltSectionHeaderIsShownOnStandardError) {
  const auto r = run_program(replaced(example_text("rocksalt/rocksalt_relax.dmain"), "POTE\n", "POTS\n"));
  EXPECT_EQ(r.status, 1);
  const std::string echo = " ERROR - Unidentified directive found in input data. the input line is as follows.\n POTS\n";
  EXPECT_NE(r.output.find(echo), std::string::npos) << r.output;
  EXPECT_NE(r.errors.find(echo), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find(" SPEC\n"), std::string::npos) << r.errors;
}

// Rock salt of point charges without any repulsion is no stable crystal, and its elastic
// constants say so: they are the second derivatives of the energy with the strain at the cell as
// it stands, stressed by the Madelung energy alone. With U = −α e²/4πε₀ / r per NaCl, a volume of
// 2r³ per NaCl and a uniform strain ε that takes r to r(1 + ε), d²U/dε² = −2α e²/4πε₀ / r, and
// the sum of C_ij over i, j ≤ 3 is that over the volume: the Voigt bulk modulus
// (C11 + 2 C12)/3 of a cubic crystal is −α e²/4πε₀ / (9 r⁴). (The ions sit at centres of
// symmetry: the relaxed-ion constants are the clamped ones.) The Born criteria fail, and the
// screen says so.
TEST(ScreenMessages, ElasticConstantsThatFailTheBornCriteriaAreShownOnStandardError) {
  const std::string directives = replaced(example_text("rocksalt/rocksalt.dmain"), "NOPR\n", "");
  const auto r = run_program(directives, {}, {}, "born");
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string warning = " Warning - the elastic constants fail the Born stability criteria";
  EXPECT_NE(r.errors.find(warning), std::string::npos) << r.errors;
  EXPECT_NE(r.output.find(warning), std::string::npos);
  const double r0 = 2.82;
  const double bulk = -kMadelung * kCoulomb / (9.0 * std::pow(r0, 4)) * kGpaPerEvPerCubicAngstrom;
  EXPECT_NEAR(number_after(r.output, "Bulk modulus from elastic constants (Voigt averaging):"), bulk, 2e-5);
}

// The primitive rock-salt cell of the phonon example with its Cl moved off its centre of
// symmetry, phonons taken at once (MAXI 0): forces act on the ions, the structure is no
// stationary point, and the phonons say so on the screen and in the report.
TEST(ScreenMessages, PhononsOfAStructureThatIsNotStationaryAreFlagged) {
  std::string d = example_text("rocksalt/rocksalt_phonons.dmain");
  d = replaced(d, "CL_core             0.500000    0.000000    0.000000", "CL_core             0.520000    0.000000    0.000000");
  d = replaced(d, "MAXI 50", "MAXI 0");
  const auto r = run_program(d, {}, {}, "moved");
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string warning = " Warning - the structure whose phonons are printed is not a stationary point";
  EXPECT_NE(r.errors.find(warning), std::string::npos) << r.errors;
  const auto phonons = r.output.find(" Zone Centre Phonon Frequencies");
  ASSERT_NE(phonons, std::string::npos);
  EXPECT_GT(r.output.find(warning), phonons);  // after the table it speaks of
}

// The relaxed examples end at a minimum: neither warning, on the screen or in the report. The
// phonon example relaxes before its phonons; the same crystal taken at its start, where every
// ion sits at a centre of symmetry, is stationary as well (no force, only a stress).
TEST(ScreenMessages, ARelaxedCrystalGivesNeitherWarning) {
  const std::string phonons = example_text("rocksalt/rocksalt_phonons.dmain");
  struct Case {
    const char* name;
    std::string directives;
  } cases[] = {{"phonons after relaxing", phonons},
               {"phonons at the symmetric start", replaced(phonons, "MAXI 50", "MAXI 0")},
               {"relaxed with elastic constants", example_text("rocksalt/rocksalt_relax.dmain")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = run_program(c.directives, {}, {}, std::to_string(&c - cases));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(r.output.find("Warning - the"), std::string::npos);
    EXPECT_NE(r.output.find(" Born stability criteria satisfied."), std::string::npos);
  }
}

// Benzene as the user's guide runs it (docs/own_molecule.md, "What a model does"): the
// Williams exp-6 C and H parameters, charges −q on C and +q on H. With the worked example's
// C–H increment, q = 0.10, the relaxation in symmetry-adapted coordinates ends "Valid" at a
// structure that a shear breaking Pbca takes lower: the Born criteria fail, and the screen says
// so after the warning of the saddle point, which says how to go below it. With q = 0.153 the observed structure holds: Born criteria met, nothing on the screen.
TEST(ScreenMessages, BenzeneEndsValidButFailsTheBornCriteriaWithTheWorkedExamplesCharges) {
  for (const double q : {0.10, 0.153}) {
    SCOPED_TRACE(q);
    const fs::path dir = fs::temp_directory_path() / ("benzene_" + std::to_string(q) + "_" + std::to_string(getpid()));
    testsupport::write_benzene_inputs(dir, q);
    std::ofstream(dir / "answers.txt") << "d\nbenzene.res\n";
    std::string screen;
    ASSERT_EQ(testsupport::run_in(dir, VESTROMAL_BIN, "answers.txt", screen), 0) << screen;
    // The directive file as written, with the final properties of the relaxed structure.
    std::ofstream(dir / "run.dmain") << replaced(read_text_file(dir / "benzene.dmain"), "NOPR\n", "");
    std::string report;
    setenv("OMP_NUM_THREADS", "1", 1);
    const int status = testsupport::run_in(dir, KALMORT_BIN, "run.dmain", report, dir / "screen.txt");
    const std::string errors = read_text_file(dir / "screen.txt");
    const std::string summary = read_text_file(dir / "fort.12");
    fs::remove_all(dir);
    ASSERT_EQ(status, 0) << report.substr(report.size() > 3000 ? report.size() - 3000 : 0);
    EXPECT_NE(summary.find(" Valid minimisation"), std::string::npos) << summary;
    const bool unstable = q < 0.12;
    EXPECT_EQ(errors.find(" Warning - the elastic constants fail the Born stability criteria") != std::string::npos, unstable)
        << errors;
    EXPECT_EQ(report.find(" Born stability criteria satisfied.") != std::string::npos, !unstable);
    if (unstable) {
      // The saddle point's own warning comes first and names the way below it.
      EXPECT_LT(errors.find(" Warning - the relaxed structure is a stationary point of the symmetry-adapted coordinates"),
                errors.find(" Warning - the elastic constants fail the Born stability criteria"));
      EXPECT_NE(errors.find("The warning above says how to reach the structure below it."), std::string::npos);
      EXPECT_LT(number_after(report, "Lowest eigenvalue:"), 0.0);
    } else {
      EXPECT_EQ(errors, "");
    }
  }
}

}  // namespace
