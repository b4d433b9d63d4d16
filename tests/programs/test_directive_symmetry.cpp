// A symmetry-adapted relaxation moves only what the operators of fort.20 keep, so the crystal of
// the directive file must have their symmetry. The shipped rock-salt example (the primitive fcc
// cell in the inversion subgroup P-1, the ions at the origin and at (1/2, 0, 0) of the cubic
// edge) edited as a user might: a chloride moved off its inversion centre is refused before the
// calculation, naming the site and its image; the same crystal written differently (a site moved
// by a lattice vector, the origin shifted with CENT) keeps its symmetry, is accepted and relaxes
// to the example's energy; and a chloride off its centre by less than the tolerance the sites are
// compared with relaxes as the example does.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/program_run.hpp"
#include "support/report_text.hpp"
#include "support/text_edit.hpp"

namespace {

using testsupport::replaced;

using testsupport::lines_of;

const std::string kChloride = "CL_core             0.500000    0.000000    0.000000";

// The example's directive file with the chloride's BASI line replaced (or another change made).
std::string edited(const std::string& from, const std::string& to) {
  return replaced(testsupport::example_text("rocksalt_symm/rocksalt_symm.dmain"), from, to);
}

testsupport::ProgramRun run(const std::string& directives, const std::string& tag) {
  return testsupport::run_program(directives, {{"fort.20", testsupport::example_text("rocksalt_symm/fort.20")}},
                                  {"fort.12"}, tag);
}

// The number after "Final Lattice Energy:" in the summary file.
double final_energy(const std::string& summary) { return testsupport::number_after(summary, "Final Lattice Energy:"); }

TEST(DirectiveSymmetry, SitesOffTheOperatorsAreRefusedNamingTheSite) {
  // The inversion through the origin (operator 2) takes the chloride at x = 0.45 (cubic edges)
  // to x = -0.45, which is 0.45, -0.45, -0.45 along the fcc vectors (0,½,½), (½,0,½), (½,½,0);
  // the nearest chloride site is 0.1 edge away.
  const auto r = run(edited(kChloride, "CL_core             0.450000    0.000000    0.000000"), "_moved");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("\n ERROR - fort.20 belongs to another structure: its operator 2 maps basis atom 2 (CL_core) of"
                          " this directive file\n         to 0.45000 -0.45000 -0.45000 (along its lattice vectors), where"
                          " the basis has no atom of its type.\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find(" run VESTROMAL again on the structure file, and use the directive file and the fort.20 of that run"),
            std::string::npos);
  EXPECT_EQ(r.output.find("Total lattice energy"), std::string::npos);  // nothing evaluated
  EXPECT_EQ(r.files.at("fort.12"), "");
}

TEST(DirectiveSymmetry, TheSameCrystalWrittenOtherwiseIsAcceptedAndRelaxesAlike) {
  const auto plain = run(testsupport::example_text("rocksalt_symm/rocksalt_symm.dmain"), "_plain");
  ASSERT_EQ(plain.status, 0) << plain.output;
  const double reference = final_energy(plain.files.at("fort.12"));
  ASSERT_TRUE(std::isfinite(reference));
  struct Case {
    const char* name;
    std::string from, to;
  };
  const Case cases[] = {
      // (1, 0, 0) is a vector of the fcc lattice: the site is the same one.
      {"lattice_vector", kChloride, "CL_core             1.500000    0.000000    0.000000"},
      // The origin of the basis moved: every site and every operator's centre move with it.
      {"origin", "BASI\n", "BASI\nCENT 0.13 0.27 0.05\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = run(edited(c.from, c.to), std::string("_") + c.name);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("belongs to another structure"), std::string::npos);
    EXPECT_NE(r.files.at("fort.12").find(" Valid minimisation"), std::string::npos) << r.files.at("fort.12");
    EXPECT_NEAR(final_energy(r.files.at("fort.12")), reference, 1e-4);
  }
}

TEST(DirectiveSymmetry, ACrystalSymmetricToTheToleranceOfItsSitesRelaxesValid) {
  // The chloride 1.5e-4 cubic edges (8.5e-4 Å) off its centre, as a rounded coordinate leaves
  // it: its image under the inversion lies 1.7e-3 Å from it, within the 2e-3 Å the sites are
  // compared with. Neither ion can move in the totally symmetric coordinates of P-1 (each sits
  // alone on its inversion centre): the force that would take the chloride back stays, but the
  // step it asks for (the offset) lies within that tolerance, and the relaxation is valid, at
  // the example's energy to second order in the offset.
  const auto plain = run(testsupport::example_text("rocksalt_symm/rocksalt_symm.dmain"), "_plain");
  ASSERT_EQ(plain.status, 0) << plain.output;
  const auto r = run(edited(kChloride, "CL_core             0.500150    0.000000    0.000000"), "_off");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.files.at("fort.12").find(" Valid minimisation"), std::string::npos) << r.files.at("fort.12");
  EXPECT_EQ(r.output.find("not in the full"), std::string::npos);
  EXPECT_NEAR(final_energy(r.files.at("fort.12")), final_energy(plain.files.at("fort.12")), 1e-3);
}

}  // namespace
