// The potential-input example as a user runs it, from the directive file and from fort.13 under
// PT13, and the exit status of a run whose POTE section has errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/program_run.hpp"

namespace {

using testsupport::ProgramRun;

// Runs kalmort on `directives` in a fresh directory holding `files` (name, text pairs).
ProgramRun run_in_directory(const std::string& directives,
                            const std::vector<std::pair<std::string, std::string>>& files = {}) {
  return testsupport::run_program(directives, files);
}

std::string example() { return testsupport::example_text("potentials/potentials.dmain"); }

// The report of the POTE section: from its banner up to STOP.
std::string pote_report(const std::string& output) {
  const auto at = output.find(" START OF REPULSION-DISPERSION POTENTIAL PROCESSING");
  const auto end = output.find(" STOP directive encountered.");
  if (at == std::string::npos || end == std::string::npos) return "";
  return output.substr(at, end - at);
}

TEST(PoteExample, PrintsSpeciesPotentialsConstantsAndMoleculeCharges) {
  const ProgramRun r = run_in_directory(example());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
  const std::string report = pote_report(r.output);
  const char* expected[] = {
      " The species types input are as follows:\n",
      " Distributed multipoles (Atomic Units: [electron charge and Bohr radii])\n",
      "     1     C_F1_1____   0.400000E+00   0.120110E+02\n"
      " Level 1 multipoles   0.00000000D+00  0.00000000D+00  0.10000000D+00\n",
      "     4     K_ION_____   0.500000E+00   0.390980E+02\n",
      " POTENTIAL BETWEEN SPECIES C_F1 AND C_F1 WITH   1 RANGES\n",
      " BUCKINGHAM POTENTIAL V(R) = A * EXP(-R/RHO) - C/R**6\n",
      " POTENTIAL BETWEEN SPECIES K_IO AND CL_I WITH   2 RANGES\n",
      "   0.15000000E+04   0.34000000E+00   0.20000000E+02                    0.30000000E+01   0.10000000E+02\n",
      " LENNARD-JONES POTENTIAL V(R)= A/R**N - B/R**M\n",
      " MORSE POTENTIAL V(R) = A *(1.0D+0-EXP(-B*(R-C)))**2-A\n",
      " ANISOTROPIC REPULSION PARAMETERS V(R) = EXP(-ALPHA*R) * EXP(ALPHA * RHO)\n",
      " HARMONIC CORE-SHELL INTERACTION BETWEEN SPECIES K_IO AND K_IO\n",
      " POTENTIAL BETWEEN SPECIES CL_I AND CL_I WITH   1 RANGES\n",
      " THREE BODY FORCE CONSTANT WITH INDEX    1\n",
      " FOUR BODY FORCE CONSTANT WITH INDEX    1\n",
      "Charges on each molecule \n",
      "   4              -1.00000    \n",
  };
  for (const char* text : expected) EXPECT_NE(report.find(text), std::string::npos) << text << "\n" << report;
}

TEST(PoteExample, SectionFromFort13GivesTheSameReport) {
  const std::string directives = example();
  const auto begin = directives.find("POTE\n") + 5;
  const auto end = directives.find("STOP\n");
  const std::string section = directives.substr(begin, end - begin);
  const std::string via_unit13 = directives.substr(0, begin - 5) + "PT13\nPOTE\nSTOP\n";

  const ProgramRun inline_run = run_in_directory(directives);
  const ProgramRun unit13 = run_in_directory(via_unit13, {{"fort.13", section}});
  EXPECT_EQ(unit13.status, 0) << unit13.output;
  EXPECT_NE(unit13.output.find(" Potential information will be read from FORTRAN unit 13"), std::string::npos);
  EXPECT_FALSE(pote_report(unit13.output).empty()) << unit13.output;
  EXPECT_EQ(pote_report(unit13.output), pote_report(inline_run.output));
}

TEST(PoteExample, SectionErrorsAndAChargedCellEndTheRunWithStatusOne) {
  std::string broken = example();
  broken.replace(broken.find("LENN H_F1 H_F1 12 6\n 100.0 2.5 10.0\n"), 36, "LENN H_F1 H_F1 12 6\n 100.0 2.5 1.0 10.0\n");
  ProgramRun r = run_in_directory(broken);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find(" ERROR - IN ABOVE LINE A MINIMUM RANGE IS SUPPLIED"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(" EXECUTION TERMINATING BECAUSE OF ABOVE ERRORS"), std::string::npos);
  EXPECT_EQ(r.output.find(" STOP directive encountered."), std::string::npos);

  std::string charged = example();
  charged.replace(charged.find(" -1.00\n"), 7, " -0.50\n");
  r = run_in_directory(charged);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("ERROR: Unit cell not charge neutral - total charge =    0.5000000"), std::string::npos)
      << r.output;
  r = run_in_directory("CHGC\n" + charged);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Warning: Unit cell not charge neutral"), std::string::npos);
}

// CHGC lets a charged cell be evaluated, but a charged crystal has no lattice energy (its
// Coulomb sum does not converge), so no relaxation of one is a result. Rock salt relaxed at
// constant pressure with the chlorine charge lowered to -0.9 carries 1.0 - 0.9 = 0.1 e per
// primitive cell: the relaxation is refused before its first cycle, its outcome invalid and the
// status 1; the neutral crystal relaxes to a valid minimum with status 0, and the charged one evaluated
// without a relaxation (MAXI 0) keeps its status 0.
TEST(PoteExample, ARelaxedChargedCellNeverEndsAsAValidMinimisation) {
  const std::string neutral = testsupport::example_text("rocksalt/rocksalt_relax.dmain");
  std::string charged = neutral;
  charged.replace(charged.find("\n-1.0\n"), 6, "\n-0.9\n");
  charged.replace(charged.find("ZVAL 1\n"), 7, "CHGC\nZVAL 1\n");
  std::string evaluated = charged;
  evaluated.replace(evaluated.find("MAXI 50"), 7, "MAXI 0");
  struct Case {
    const char* name;
    std::string directives;
    int status;
    const char* outcome;  // the outcome record of fort.12
    bool refused;         // the report names the cell's charge as the reason
  };
  const Case cases[] = {
      {"neutral, relaxed", neutral, 0, " Valid minimisation - converged on", false},
      {"charged, relaxed", charged, 1, " Invalid minimisation - charged unit cell", true},
      {"charged, evaluated only", evaluated, 0, " No minimisation carried out this run", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun r = testsupport::run_program(c.directives, {}, {"fort.12"}, "_" + std::to_string(&c - cases));
    EXPECT_EQ(r.status, c.status) << r.output;
    const std::string& summary = r.files.at("fort.12");
    EXPECT_NE(summary.find(c.outcome), std::string::npos) << summary;
    if (c.status != 0) {
      EXPECT_EQ(summary.find(" Valid minimisation"), std::string::npos) << summary;
    }
    const std::size_t said = r.output.find(" ERROR - the unit cell carries a charge of    0.100000 e (  0.050000 e per molecule, allowed by CHGC):");
    EXPECT_EQ(said != std::string::npos, c.refused) << r.output;
    if (c.refused) {
      // Said before the relaxation's first cycle, where the run stops.
      EXPECT_EQ(r.output.find("MINIMISATION SET-UP"), std::string::npos) << r.output;
      EXPECT_EQ(r.output.find("VALID MINIMISATION"), std::string::npos) << r.output;
      EXPECT_NE(r.output.find(" The relaxation is not started.", said), std::string::npos) << r.output;
    }
  }
}

}  // namespace
