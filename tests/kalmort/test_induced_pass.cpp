// A pass of a polarisable crystal without symmetry tables: the minimiser's matrix is the energy
// driver's analytic one of the permanent moments, as with the tables, so the pass evaluates the
// structure as it stands only (the permanent moments, the induction cycles, the matrix) and
// costs what it costs with the tables, whatever the number of relaxation variables; the final
// properties still take the induction's curvature from gradients at displaced structures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crystal/crystal.hpp"
#include "lattice_sums/energy_driver.hpp"
#include "program/directive_loop.hpp"
#include "program/run_context.hpp"
#include "relaxation/induction.hpp"
#include "relaxation/stage.hpp"
#include "relaxation/stage_blocks.hpp"
#include "support/kalmort_run.hpp"
#include "support/report_text.hpp"
#include "crystal_compare.hpp"

namespace {

using namespace kalmort;

// Rock salt in its primitive cell with the anion moved off its centre of symmetry, so that the
// field there polarises it (isotropic α = 20 bohr³), relaxed without symmetry tables.
std::string polarisable_salt(const std::string& settings, bool polarisable = true) {
  std::string d =
      "TITL\nRock salt, the anion off its centre and polarisable\nENDS\nCUTO 5.64 1.9\nLATT\n 0.0 0.5 0.5\n 0.5 0.0 0.5\n"
      " 0.5 0.5 0.0\nBASI\nNA_core             0.000000    0.000000    0.000000\nLEVEL 0\n 1.0\n"
      "CL_core             0.470000    0.020000    0.010000\nLEVEL 0\n-1.0\nENDS\nZVAL 1\nPOTE\nSPEC\nNA 0.0 22.99\n"
      "CL 0.0 35.453\nENDS\nBUCK NA_c CL_c\n 1254.0 0.3078 0.0 10.716\nENDS\nBUCK CL_c CL_c\n 3488.0 0.3078 40.0 10.716\n"
      "ENDS\nENDS\n";
  if (polarisable) {
    d += "POLZ\nNA_core             0.000000    0.000000    0.000000\nLEVEL 0\n"
         "CL_core             0.470000    0.020000    0.010000\nLEVEL 1\n 20.0\n 0.0 20.0\n 0.0 0.0 20.0\nENDS\n";
  }
  return d + "STAR VARN\n" + settings + "STAR\nSTOP\n";
}

// One evaluation of the run as the stage made it: of a structure other than the run's (a
// displaced one of the differences), and at which derivative order.
struct Visit {
  bool displaced = false;
  int order = 0;
  std::vector<double> where;  // the cell and the sites of the structure evaluated
};

struct Recorded {
  testsupport::Run run;
  std::vector<Visit> visits;
};

// The run of DIRECTIVES with every evaluation recorded.
Recorded run_recording(const std::string& directives) {
  testsupport::reset_kalmort();
  Recorded r;
  replace_energy_evaluation(testsupport::stage(), [&r](const Crystal& crystal, FView<int, 2> l2, FView<int, 2> l3,
                                                        FView<int, 2> l4, const EnergyRequest& request, EnergyOutputs& out) {
    const Crystal here = run_crystal(testsupport::model(), testsupport::coanis());
    const bool same = crystaltest::same_elements("cell", crystal.lattice.vectors.data(), here.lattice.vectors.data(), 9) &&
                      crystaltest::same_array("sites", crystal.position, here.position);
    std::vector<double> where(crystal.lattice.vectors.data(), crystal.lattice.vectors.data() + 9);
    where.insert(where.end(), crystal.position.data(), crystal.position.data() + crystal.position.size());
    r.visits.push_back({!same, request.order, std::move(where)});
    frcnst(crystal, l2, l3, l4, request, out);
  });
  r.run = testsupport::capture(directives, [] { cascad(testsupport::run_context()); });
  replace_energy_evaluation(testsupport::stage(), nullptr);
  return r;
}

// The induction cycles the run printed for its structure.
int printed_cycles(const std::string& output) {
  const std::string key = " kJ/mol with ";
  const auto p = output.find(key);
  if (p == std::string::npos) return -1;
  int cycles = -1;
  std::istringstream(output.substr(p + key.size())) >> cycles;
  return cycles;
}

// The printed elastic stiffness tensor (its heading and six rows).
std::string stiffness_block(const std::string& output) {
  return testsupport::lines_from(output, " Elastic stiffness tensor (Cij)", 7);
}

class InducedPass : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = std::make_unique<testsupport::ScratchDir>("induced_pass"); }
  void TearDown() override {
    dir_.reset();
    testsupport::reset_kalmort();
  }
  std::unique_ptr<testsupport::ScratchDir> dir_;
};

// One pass without final properties (MAXI 0, NOPR) evaluates the run's structure only: once for
// the permanent moments, once per induction cycle and once for the second derivatives, which
// the minimiser and the approximate properties take, and, as the stage starts, at most once per
// component of the induced dipoles (three on the one polarisable ion) for the curvature in the
// dipoles and once more to start the iteration. The differences of energies would have
// evaluated 78 pairs of the twelve variables at nine displaced structures each, with an
// induction iteration at every one. The approximate properties are those of the matrix of the
// permanent moments, which the crystal without POLZ prints too, and no derivative file is
// written.
TEST_F(InducedPass, APassWithoutFinalPropertiesEvaluatesTheStructureAsItStands) {
  const Recorded r = run_recording(polarisable_salt("CONP\nMAXI 0\nNOPR\n"));
  ASSERT_EQ(r.run.status, 0) << r.run.output;
  const int cycles = printed_cycles(r.run.output);
  ASSERT_GE(cycles, 3) << "the anion is polarised";
  int displaced = 0, matrices = 0;
  for (const Visit& v : r.visits) {
    displaced += v.displaced ? 1 : 0;
    matrices += v.order >= 2 ? 1 : 0;
  }
  EXPECT_EQ(displaced, 0);
  EXPECT_EQ(matrices, 1);
  EXPECT_LE(static_cast<int>(r.visits.size()), cycles + 3 + 3 + 1);
  EXPECT_EQ(dir_->read_file("fort.30"), "");

  const Recorded permanent = run_recording(polarisable_salt("CONP\nMAXI 0\nNOPR\n", false));
  ASSERT_EQ(permanent.run.status, 0) << permanent.run.output;
  const std::string stiffness = stiffness_block(r.run.output);
  ASSERT_NE(stiffness, "") << r.run.output;
  EXPECT_EQ(stiffness, stiffness_block(permanent.run.output));
}

// With final properties the pass makes the matrix of differences of the induced gradients at
// displaced structures, four for each of the twelve variables (±h, ±2h), each with its dipoles
// made self-consistent, and writes it to the derivative file; its own evaluations of the
// structure as it stands give the minimiser's matrix once. No energy alone is evaluated there:
// second differences of energies would have visited 78 pairs of variables at nine structures
// each.
TEST_F(InducedPass, FinalPropertiesTakeTheInductionFromDifferences) {
  const Recorded r = run_recording(polarisable_salt("CONP\nMAXI 0\n"));
  ASSERT_EQ(r.run.status, 0) << r.run.output;
  int structures = 0, energies_only = 0, matrices = 0;
  std::vector<std::vector<double>> seen;
  for (const Visit& v : r.visits) {
    matrices += v.order >= 2 ? 1 : 0;
    if (!v.displaced) continue;
    energies_only += v.order == 0 ? 1 : 0;
    if (std::find(seen.begin(), seen.end(), v.where) == seen.end()) {
      seen.push_back(v.where);
      ++structures;
    }
  }
  EXPECT_EQ(structures, 4 * 12);
  EXPECT_EQ(energies_only, 0);
  EXPECT_EQ(matrices, 1);
  EXPECT_NE(dir_->read_file("fort.30").find("KALMORT second derivatives, order M =      12"), std::string::npos);
}

}  // namespace
