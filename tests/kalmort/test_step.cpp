// Applying a step to cell and molecules: rigid rotations, strained cell and centres, placement
// from a reference, and the end-of-cycle decisions with the final structure file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <utility>

#include "crystal/basis_blocks.hpp"
#include "crystal/bond_tables.hpp"
#include "crystal/capacities.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "farray.hpp"
#include "evaluation/energy_terms.hpp"
#include "evaluation/sum_constants.hpp"
#include "relaxation/stage_blocks.hpp"
#include "relaxation/step.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "support/kalmort_run.hpp"
#include "crystal_compare.hpp"

namespace {

using namespace kalmort;
using shared::kFalse;
using shared::kTrue;
using shared::ltrue;
using V3 = std::array<double, 3>;

// A diatomic molecule (atoms 1, 2; local axes turned by 30° about z; atom 2 one cell along c
// from its partner) and a free ion (atom 3) in a monoclinic cell. Variables: 3 + 3 translations,
// 3 rotations, 6 strains = 15.
constexpr int kVars = 15;
const double kLocal[2][3] = {{0.1, 0.0, -0.5}, {-0.05, 0.2, 0.6}};

struct Reference {
  FTable<double, 3, 3> vectors;
  FTable<double, 3, kMaxCentres> centres;
  FTable<double, 3, 3, kMaxMolecules> axes;
  FTable<double, 3, 3, kMaxBasis> aniso;
  V3 positions[3];

  FView<double, 2> cell() { return vectors.view2(); }
  FView<double, 2> cofmat() { return centres.view2(); }
  FView<double, 3> edmt() { return FView<double, 3>(axes.data(), {3, 3, kMaxMolecules}); }
  FView<double, 3> aniedt() { return FView<double, 3>(aniso.data(), {3, 3, kMaxBasis}); }
};

Reference build_crystal() {
  testsupport::reset_kalmort();
  testsupport::model().lattice.unit = 1.0;
  const double a[3][3] = {{6.0, 0.0, 0.0}, {0.0, 7.0, 0.0}, {-1.0, 0.0, 8.0}};  // vectors as rows
  for (int k = 1; k <= 3; ++k) {
    for (int c = 1; c <= 3; ++c) testsupport::model().lattice.vectors(c, k) = a[k - 1][c - 1];
  }
  testsupport::model().lattice.volume = 6.0 * 7.0 * 8.0;
  testsupport::model().basis_atoms = 3;
  testsupport::model().atoms_read = 3;
  testsupport::model().molecule_counts.molecules = 2;
  testsupport::model().molecule_counts.free_ions = 1;
  testsupport::model().molecule_frames.highest_explicit = 1;
  testsupport::model().molecule_lists.start(1) = 0;
  testsupport::model().molecule_lists.start(2) = 2;
  testsupport::model().molecule_lists.start(3) = 3;
  for (int p = 1; p <= 3; ++p) testsupport::model().molecule_lists.list(p) = p;
  const double c30 = std::cos(M_PI / 6), s30 = std::sin(M_PI / 6);
  const double r[3][3] = {{c30, -s30, 0.0}, {s30, c30, 0.0}, {0.0, 0.0, 1.0}};
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) testsupport::model().molecule_frames.rotation(i, j, 1) = r[i - 1][j - 1];
  }
  const V3 centre[2] = {{1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}};
  for (int m = 1; m <= 2; ++m) {
    for (int c = 1; c <= 3; ++c) testsupport::model().molecule_pairs.centre(c, m) = centre[m - 1][static_cast<std::size_t>(c - 1)];
  }
  testsupport::model().molecule_pairs.cell_offset(3, 2) = 1;  // atom 2 is kept one cell down along c
  for (int p = 1; p <= 2; ++p) {
    for (int c = 1; c <= 3; ++c) {
      testsupport::model().molecule_data.local_position(c, p) = kLocal[p - 1][c - 1];
      double v = 0.0;
      for (int k = 1; k <= 3; ++k) v += r[c - 1][k - 1] * kLocal[p - 1][k - 1];
      testsupport::model().molecule_data.relative_position(c, p) = v;
    }
  }
  Reference ref;
  for (int s = 1; s <= 3; ++s) {
    const int m = s <= 2 ? 1 : 2;
    testsupport::model().atom_records(s).molecule = m;
    for (int c = 1; c <= 3; ++c) {
      double v = testsupport::model().molecule_pairs.centre(c, m) + (s <= 2 ? testsupport::model().molecule_data.relative_position(c, s) : 0.0);
      for (int k = 1; k <= 3; ++k) v -= testsupport::model().molecule_pairs.cell_offset(k, s) * testsupport::model().lattice.vectors(c, k);
      testsupport::model().atom_records(s).position[static_cast<std::size_t>(c - 1)] = v;
    }
    ref.positions[s - 1] = testsupport::model().atom_records(s).position;
  }
  for (int k = 1; k <= 3; ++k) {
    for (int c = 1; c <= 3; ++c) ref.vectors(c, k) = testsupport::model().lattice.vectors(c, k);
  }
  for (int m = 1; m <= 2; ++m) {
    for (int c = 1; c <= 3; ++c) ref.centres(c, m) = testsupport::model().molecule_pairs.centre(c, m);
  }
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) ref.axes(i, j, 1) = testsupport::model().molecule_frames.rotation(i, j, 1);
  }
  return ref;
}

V3 position(int s) { return testsupport::model().atom_records(s).position; }

// The atom position as the molecule's whole copy has it (cell offsets undone).
V3 whole(int s) {
  V3 p = position(s);
  for (int c = 1; c <= 3; ++c) {
    for (int k = 1; k <= 3; ++k) p[static_cast<std::size_t>(c - 1)] += testsupport::model().molecule_pairs.cell_offset(k, s) * testsupport::model().lattice.vectors(c, k);
  }
  return p;
}

double distance(const V3& a, const V3& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

TEST(Step, ZeroStepReproducesTheReference) {
  for (int mode : {1, 2}) {
    Reference ref = build_crystal();
    FArray<double, 1> x(kVars);
    relmov(testsupport::model(), testsupport::settings(), x.view(), ref.cell(), ref.cofmat(), ref.edmt(), ref.aniedt(), 0.7, 2, mode, testsupport::coanis());
    for (int s = 1; s <= 3; ++s) {
      for (int c = 0; c < 3; ++c) EXPECT_EQ(position(s)[static_cast<std::size_t>(c)], ref.positions[s - 1][static_cast<std::size_t>(c)]);
    }
    for (int k = 1; k <= 3; ++k) {
      for (int c = 1; c <= 3; ++c) EXPECT_EQ(testsupport::model().lattice.vectors(c, k), ref.vectors(c, k));
    }
    EXPECT_EQ(testsupport::model().lattice.volume, 6.0 * 7.0 * 8.0);
  }
}

TEST(Step, RotationMatrixIsTheRodriguesRotation) {
  const V3 cases[] = {{0.0, 0.0, M_PI / 2}, {0.3, -0.4, 1.2}, {1e-8, 2e-8, -3e-8}, {0.0, 0.0, 0.0}, {-2.0, 1.0, 0.5}};
  for (const V3& a : cases) {
    SCOPED_TRACE(a[0] + 10 * a[1] + 100 * a[2]);
    double r[3][3];
    rotation_matrix(a.data(), r);
    // Rodrigues: R = cosθ I + sinθ [k]× + (1 − cosθ) k kᵀ.
    const double theta = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    double k[3] = {0, 0, 1};
    if (theta > 0) {
      for (int i = 0; i < 3; ++i) k[i] = a[static_cast<std::size_t>(i)] / theta;
    }
    const double cx[3][3] = {{0, -k[2], k[1]}, {k[2], 0, -k[0]}, {-k[1], k[0], 0}};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        const double rod = (i == j ? std::cos(theta) : 0.0) + std::sin(theta) * cx[i][j] + (1 - std::cos(theta)) * k[i] * k[j];
        EXPECT_NEAR(r[i][j], rod, 1e-15);
        double dot = 0.0;  // RᵀR = I
        for (int l = 0; l < 3; ++l) dot += r[l][i] * r[l][j];
        EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-15);
      }
    }
    const double det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) - r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                       r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
    EXPECT_NEAR(det, 1.0, 1e-15);
  }
}

TEST(Step, RigidMoleculesKeepTheirShapeUnderRotationTranslationAndStrain) {
  Reference ref = build_crystal();
  FArray<double, 1> x(kVars);
  const double step[kVars] = {0.1, -0.2, 0.05, 0.3, 0.0, -0.1, 0.2, -0.4, 0.3, 0.02, -0.01, 0.03, 0.01, 0.02, -0.015};
  for (int i = 1; i <= kVars; ++i) x(i) = step[i - 1];
  const double d0 = distance(whole(1), whole(2));
  relmov(testsupport::model(), testsupport::settings(), x.view(), ref.cell(), ref.cofmat(), ref.edmt(), ref.aniedt(), 0.8, 2, 2, testsupport::coanis());
  EXPECT_NEAR(distance(whole(1), whole(2)), d0, 1e-14);
  // The sites sit at the new axes times their local positions, about the new centre.
  for (int s = 1; s <= 2; ++s) {
    for (int c = 1; c <= 3; ++c) {
      double v = testsupport::model().molecule_pairs.centre(c, 1);
      for (int k = 1; k <= 3; ++k) v += testsupport::model().molecule_frames.rotation(c, k, 1) * kLocal[s - 1][k - 1];
      EXPECT_NEAR(whole(s)[static_cast<std::size_t>(c - 1)], v, 1e-14);
    }
  }
  // The free ion moves with its centre only.
  EXPECT_EQ(position(3), (V3{testsupport::model().molecule_pairs.centre(1, 2), testsupport::model().molecule_pairs.centre(2, 2), testsupport::model().molecule_pairs.centre(3, 2)}));
  // The axis matrix stays orthonormal.
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) {
      double dot = 0.0;
      for (int l = 1; l <= 3; ++l) dot += testsupport::model().molecule_frames.rotation(l, i, 1) * testsupport::model().molecule_frames.rotation(l, j, 1);
      EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-15);
    }
  }
}

TEST(Step, StrainE1StretchesXComponentsByOnePercent) {
  Reference ref = build_crystal();
  FArray<double, 1> x(kVars);
  x(10) = 0.01;  // e1 (variables 10..15 are the strains)
  relmov(testsupport::model(), testsupport::settings(), x.view(), ref.cell(), ref.cofmat(), ref.edmt(), ref.aniedt(), 1.0, 2, 2, testsupport::coanis());
  for (int k = 1; k <= 3; ++k) {
    EXPECT_DOUBLE_EQ(testsupport::model().lattice.vectors(1, k), 1.01 * ref.vectors(1, k));
    EXPECT_EQ(testsupport::model().lattice.vectors(2, k), ref.vectors(2, k));
    EXPECT_EQ(testsupport::model().lattice.vectors(3, k), ref.vectors(3, k));
  }
  for (int m = 1; m <= 2; ++m) {
    EXPECT_DOUBLE_EQ(testsupport::model().molecule_pairs.centre(1, m), 1.01 * ref.centres(1, m));
    EXPECT_EQ(testsupport::model().molecule_pairs.centre(2, m), ref.centres(2, m));
  }
  EXPECT_DOUBLE_EQ(testsupport::model().lattice.volume, 1.01 * 6.0 * 7.0 * 8.0);
  EXPECT_DOUBLE_EQ(testsupport::settings().pressure_and_strain.strain(1), 0.01);
  // The same step at constant volume leaves the cell alone.
  ref = build_crystal();
  relmov(testsupport::model(), testsupport::settings(), x.view(), ref.cell(), ref.cofmat(), ref.edmt(), ref.aniedt(), 1.0, 2, 1, testsupport::coanis());
  EXPECT_EQ(testsupport::model().lattice.vectors(1, 1), ref.vectors(1, 1));
  EXPECT_EQ(testsupport::model().molecule_pairs.centre(1, 1), ref.centres(1, 1));
}

TEST(Step, RepeatedCallsFromOneReferenceDoNotAccumulate) {
  Reference ref = build_crystal();
  FArray<double, 1> x(kVars);
  for (int i = 1; i <= kVars; ++i) x(i) = 0.01 * i * (i % 2 ? 1 : -1);
  relmov(testsupport::model(), testsupport::settings(), x.view(), ref.cell(), ref.cofmat(), ref.edmt(), ref.aniedt(), 0.5, 2, 2, testsupport::coanis());
  V3 once[3] = {position(1), position(2), position(3)};
  const double cell_once = testsupport::model().lattice.vectors(1, 1);
  for (int k = 0; k < 3; ++k) relmov(testsupport::model(), testsupport::settings(), x.view(), ref.cell(), ref.cofmat(), ref.edmt(), ref.aniedt(), 0.5, 2, 2, testsupport::coanis());
  for (int s = 1; s <= 3; ++s) EXPECT_EQ(position(s), once[s - 1]);
  EXPECT_EQ(testsupport::model().lattice.vectors(1, 1), cell_once);
  // Scale 1 from the reference is a different point: twice the step, not the sum of two.
  relmov(testsupport::model(), testsupport::settings(), x.view(), ref.cell(), ref.cofmat(), ref.edmt(), ref.aniedt(), 1.0, 2, 2, testsupport::coanis());
  EXPECT_NEAR(testsupport::model().molecule_pairs.centre(1, 2) - (1.0 + x(10)) * ref.centres(1, 2) - 0.5 * (x(15)) * ref.centres(2, 2) -
                  0.5 * x(14) * ref.centres(3, 2),
              x(4), 1e-14);
}

// One end-of-cycle step from each branch of the decision.
TEST(Step, RellatDecisionTable) {
  struct Case {
    const char* name;
    int loop_state, cycle, maxi, ikind, updates, close;
    int loop_after, cexit, order_after, cycle_after;
    bool moved;
    const char* message;
  } cases[] = {
      {"cycle limit reached", 1, 0, 1, 2, 0, kFalse, 2, 5, 3, 1, true,
       " Number of cycles has reached maximum permitted by the MAXI directive:  Coordinates dumped"},
      {"converged", 1, 3, 10, 1, 2, kFalse, 2, 0, 3, 4, true, " Coordinates dumped"},
      {"first step: gradients only from now on", 1, 0, 10, 2, 0, kFalse, 1, 0, 1, 1, true, ""},
      {"inside a line", 1, 4, 10, 3, 1, kFalse, 1, 0, 3, 5, true, ""},
      {"final pass", 2, 5, 10, 1, 1, kFalse, 3, 0, 3, 6, false, " Final lattice vectors are"},
      {"no relaxation (MAXI 0)", 1, 0, 0, 2, 0, kFalse, 3, 0, 3, 1, false, " Final basis positions are"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScratchDir dir(std::string("rellat_") + std::to_string(c.loop_state) + std::to_string(c.ikind) +
                                std::to_string(c.maxi));
    Reference ref = build_crystal();
    testsupport::model().atom_records(1).label = "N_1            ";
    testsupport::stage().itcntl.loop_state = c.loop_state;
    testsupport::stage().itcntl.cycle = c.cycle;
    testsupport::stage().itcntl.cycle_limit = c.maxi;
    testsupport::stage().itcntl.order = 3;
    testsupport::stage().itcntl.mode = 2;
    testsupport::stage().hessian_updates.update_count = c.updates;
    testsupport::stage().workspace->record.cerrfl = c.close;
    testsupport::stage().mstsav.alpha2 = 1.0;
    // The reference of the current line is the structure as it stands.
    for (int k = 1; k <= 3; ++k) {
      for (int i = 1; i <= 3; ++i) testsupport::stage().relsav.vectors(i, k) = ref.vectors(i, k);
    }
    for (int m = 1; m <= 2; ++m) {
      for (int i = 1; i <= 3; ++i) testsupport::stage().relsav.centres(i, m) = ref.centres(i, m);
    }
    for (int i = 1; i <= 3; ++i) {
      for (int j = 1; j <= 3; ++j) testsupport::stage().relsav.axes(i, j, 1) = ref.axes(i, j, 1);
    }
    FArray<double, 1> del(kVars);
    del(4) = 0.25;  // the free ion along x
    FArray<int, 2> bonds(7, 1);
    auto run = testsupport::capture("", [&] { rellat(testsupport::stage(), bonds.view(), del.view(), 1.0, c.ikind); });
    EXPECT_FALSE(run.stopped);
    EXPECT_EQ(testsupport::stage().itcntl.loop_state, c.loop_after);
    EXPECT_EQ(testsupport::stage().cexit.outcome, c.cexit);
    EXPECT_EQ(testsupport::stage().itcntl.order, c.order_after);
    EXPECT_EQ(testsupport::stage().itcntl.cycle, c.cycle_after);
    // The next evaluation is made at the point placed, which the run's blocks do not hold yet:
    // they keep the structure just evaluated.
    const double next_x = testsupport::stage().line_trial ? testsupport::stage().line_trial->crystal.position(1, 3)
                                                          : position(3)[0];
    EXPECT_EQ(next_x, c.moved ? 4.25 : 4.0);
    EXPECT_EQ(position(3)[0], 4.0);
    if (*c.message) {
      EXPECT_NE(run.output.find(std::string(c.message) + "\n"), std::string::npos) << run.output;
    }
    if (c.order_after == 1) {
      EXPECT_EQ(testsupport::stage().itcntl.gradient_column, 2);
    }
    if (c.loop_after == 3) {
      // fort.8: three cell vectors and one record per atom, in lattice units.
      const std::string f8 = dir.read_file("fort.8");
      const std::string b9(9, ' ');
      const std::string expected = b9 + "6.00000000" + b9 + "0.00000000" + b9 + "0.00000000\n" + b9 + "0.00000000" +
                                   b9 + "7.00000000" + b9 + "0.00000000\n" + std::string(8, ' ') + "-1.00000000" + b9 +
                                   "0.00000000" + b9 + "8.00000000\n";
      EXPECT_EQ(f8.substr(0, expected.size()), expected);
      EXPECT_NE(f8.find(" N_1            "), std::string::npos);
      EXPECT_EQ(std::count(f8.begin(), f8.end(), '\n'), 6);
    }
  }
}

TEST(Step, SitesTooCloseEndTheRunAfterTheFinalStructure) {
  testsupport::ScratchDir dir("rellat_close");
  build_crystal();
  testsupport::stage().itcntl.loop_state = 1;
  testsupport::stage().itcntl.cycle_limit = 10;
  testsupport::stage().workspace->record.cerrfl = kTrue;
  FArray<double, 1> del(kVars);
  FArray<int, 2> bonds(7, 1);
  auto run = testsupport::capture("", [&] { rellat(testsupport::stage(), bonds.view(), del.view(), 1.0, 2); });
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(testsupport::stage().cexit.outcome, 4);
  EXPECT_EQ(testsupport::stage().itcntl.loop_state, 3);
  EXPECT_NE(run.output.find(" Coordinates dumped\n"), std::string::npos);
  EXPECT_NE(run.output.find(" Final lattice vectors are\n"), std::string::npos);
  EXPECT_FALSE(dir.read_file("fort.8").empty());
  // The report ends by saying why the run fails.
  const std::string last = " ERROR - sites came closer than the smallest allowed separation (see above): the run stops\n\n";
  ASSERT_GE(run.output.size(), last.size());
  EXPECT_EQ(run.output.substr(run.output.size() - last.size()), last);
}

// A step along every kind of variable: both centres, the molecule's rotation, all six strains.
FArray<double, 1> mixed_step() {
  FArray<double, 1> del(kVars);
  const double v[kVars] = {0.05, -0.02, 0.03, 0.25, 0.1, -0.04, 0.02, -0.03, 0.05,
                           0.01, -0.02, 0.015, 0.004, -0.006, 0.008};
  for (int i = 1; i <= kVars; ++i) del(i) = v[i - 1];
  return del;
}

// The stage at the start of a relaxing line whose start is the run's structure (constant
// pressure, so that the cell moves too).
void start_line() {
  Stage& stage = testsupport::stage();
  stage.itcntl.loop_state = 1;
  stage.itcntl.cycle_limit = 20;
  stage.itcntl.mode = 2;
  stage.hessian_updates.update_count = 1;
  stage.workspace->record.cerrfl = kFalse;
  keep_structure(stage.model, stage.relsav, testsupport::coanis());
}

// Points of a search line that the minimiser rejects are evaluated as trial values: the run's
// structure stays the line start, bit for bit, and every trial is placed from that start with
// the total step length (never from the point before). The accepted point then becomes the
// run's structure in full, with its strains and the Ewald constant of its cell, and the start of
// the next line.
TEST(Step, LineSearchTrialsLeaveTheRunUntilOneIsAccepted) {
  testsupport::ScratchDir dir("rellat_trials");
  build_crystal();
  testsupport::settings().ewald_constants.eta = 0.3;
  testsupport::settings().ewald_constants.pi_over_v_eta2 = 0.125;  // a value no cell of this test gives
  start_line();
  Stage& stage = testsupport::stage();
  const Crystal start = run_crystal(testsupport::model(), testsupport::coanis());
  FArray<double, 1> del = mixed_step();
  FArray<int, 2> bonds(7, 1);
  testsupport::settings().pressure_and_strain.strain.fill(0.0);

  // The line's first point (IKIND 2: a new direction from the structure as it stands), then
  // rejected points along it (IKIND 4 extrapolating, 3 interpolating, 5 after negative
  // curvature), each with the step length of the point to come.
  const struct {
    int ikind;
    double alpha2;
  } rejected[] = {{2, 1.0}, {4, 1.7}, {3, 0.45}, {5, -0.3}};
  testsupport::settings().print_levels.mini = 3;  // every proposed step on the report
  for (const auto& r : rejected) {
    SCOPED_TRACE(r.ikind);
    // The molecule's rotation axis in its own frame is that of the point just evaluated: the
    // trial's axes once there is one.
    const FView<const double, 3> axes =
        stage.line_trial ? std::as_const(stage.line_trial->crystal.rotation).view()
                         : FView<const double, 3>(testsupport::model().molecule_frames.rotation.data(), {3, 3, kMaxMolecules});
    const double norm = std::sqrt(del(7) * del(7) + del(8) * del(8) + del(9) * del(9));
    std::string local = "     [ ";
    for (int j = 1; j <= 3; ++j) {
      double v = 0.0;
      for (int i = 1; i <= 3; ++i) v += axes(i, j, 1) * del(6 + i) / norm;
      char field[32];
      std::snprintf(field, sizeof field, "  %14.6f", v);
      local += field;
    }
    local += " ]\n";
    stage.mstsav.alpha2 = r.alpha2;
    auto run = testsupport::capture("", [&] { rellat(stage, bonds.view(), del.view(), 1.0, r.ikind); });
    ASSERT_FALSE(run.stopped) << run.output;
    EXPECT_NE(run.output.find(local), std::string::npos) << local << run.output;
    crystaltest::expect_same_crystal(run_crystal(testsupport::model(), testsupport::coanis()), start);
    ASSERT_TRUE(stage.line_trial.has_value());
    crystaltest::expect_same_crystal(stage.line_trial->crystal, placed_crystal(testsupport::model(), testsupport::settings(), start, del.view(), r.alpha2, 2, testsupport::coanis()));
    EXPECT_EQ(testsupport::settings().ewald_constants.pi_over_v_eta2, 0.125);
    for (int m = 1; m <= 6; ++m) EXPECT_EQ(testsupport::settings().pressure_and_strain.strain(m), 0.0);
  }
  // The last trial (step length −0.3) is accepted: it becomes the run's structure and the start
  // of a new line, whose first point is placed from it.
  const Crystal accepted = stage.line_trial->crystal;
  stage.mstsav.alpha2 = 0.6;
  auto run = testsupport::capture("", [&] { rellat(stage, bonds.view(), del.view(), 1.0, 2); });
  ASSERT_FALSE(run.stopped) << run.output;
  crystaltest::expect_same_crystal(run_crystal(testsupport::model(), testsupport::coanis()), accepted);
  for (int m = 1; m <= 6; ++m) EXPECT_DOUBLE_EQ(testsupport::settings().pressure_and_strain.strain(m), -0.3 * del(9 + m));
  const double volume = accepted.lattice.volume;
  EXPECT_DOUBLE_EQ(testsupport::settings().ewald_constants.pi_over_v_eta2, std::numbers::pi / (0.3 * 0.3 * volume));
  EXPECT_NE(volume, start.lattice.volume);
  for (int k = 1; k <= 3; ++k) {
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(stage.relsav.vectors(c, k), accepted.lattice.vectors(c, k));
  }
  for (int c = 1; c <= 3; ++c) EXPECT_EQ(stage.relsav.centres(c, 2), accepted.centre(c, 2));
  ASSERT_TRUE(stage.line_trial.has_value());
  crystaltest::expect_same_crystal(stage.line_trial->crystal, placed_crystal(testsupport::model(), testsupport::settings(), accepted, del.view(), 0.6, 2, testsupport::coanis()));
}

// A line that ends on a trial point (sites too close there) ends with that point: it is the
// run's final structure, on the report and in fort.8.
TEST(Step, RunEndingInsideALineKeepsThePointEvaluatedLast) {
  testsupport::ScratchDir dir("rellat_trial_end");
  build_crystal();
  start_line();
  Stage& stage = testsupport::stage();
  const Crystal start = run_crystal(testsupport::model(), testsupport::coanis());
  FArray<double, 1> del = mixed_step();
  FArray<int, 2> bonds(7, 1);
  stage.mstsav.alpha2 = 2.0;
  auto first = testsupport::capture("", [&] { rellat(stage, bonds.view(), del.view(), 1.0, 2); });
  ASSERT_FALSE(first.stopped) << first.output;
  ASSERT_TRUE(stage.line_trial.has_value());
  const Crystal trial = stage.line_trial->crystal;
  stage.workspace->record.cerrfl = kTrue;
  auto last = testsupport::capture("", [&] { rellat(stage, bonds.view(), del.view(), 1.0, 3); });
  EXPECT_TRUE(last.stopped);
  EXPECT_EQ(stage.itcntl.loop_state, 3);
  crystaltest::expect_same_crystal(run_crystal(testsupport::model(), testsupport::coanis()), trial);
  EXPECT_FALSE(stage.line_trial.has_value());
  // Twice the strains (e1, e5, e6) = (0.01, -0.006, 0.008) take the first vector (6, 0, 0) to
  // (6 × 1.02, 6 × 0.008, 6 × −0.006); fort.8 holds it.
  const std::string b9(9, ' ');
  const std::string f8 = dir.read_file("fort.8");
  EXPECT_EQ(f8.substr(0, f8.find('\n')), b9 + "6.12000000" + b9 + "0.04800000" + std::string(8, ' ') + "-0.03600000");
  EXPECT_NE(trial.lattice.vectors(1, 1), start.lattice.vectors(1, 1));
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// The scale of the proposed step prints in F14.6 while it fits and in E14.6 beyond (a long line
// search can grow it past ten million), never as asterisks.
TEST(Step, StepScaleTooWideForItsFieldPrintsInExponentForm) {
  struct Case {
    double alpha;
    const char* line;
  } cases[] = {
      {2.5, "All will be scaled by a factor of       2.500000\n"},
      {-9999999.5, "All will be scaled by a factor of  -0.100000E+08\n"},
      {1.0e8, "All will be scaled by a factor of   0.100000E+09\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alpha);
    testsupport::ScratchDir dir("rellat_scale");
    build_crystal();
    testsupport::stage().itcntl.loop_state = 1;
    testsupport::stage().itcntl.cycle = 0;
    testsupport::stage().itcntl.cycle_limit = 10;
    testsupport::stage().workspace->record.cerrfl = kFalse;
    FArray<double, 1> del(kVars);
    FArray<int, 2> bonds(7, 1);
    auto run = testsupport::capture("", [&] { rellat(testsupport::stage(), bonds.view(), del.view(), c.alpha, 1); });
    EXPECT_EQ(count_of(run.output, c.line), 2u) << run.output;  // translations and strains
    EXPECT_EQ(run.output.find("*****"), std::string::npos);
  }
}

// EXTN: the bond from a hydrogen to its partner (one cell away along a) becomes 0.1 Å longer,
// the hydrogen moving along the bond; fort.8 keeps the position before the reset.
TEST(Step, ExtnMovesHydrogenAlongItsBond) {
  testsupport::ScratchDir dir("rellat_extn");
  build_crystal();
  testsupport::model().atom_records(3).label = "H_1            ";
  testsupport::model().atom_records(3).position = {5.5, 0.0, 0.0};
  testsupport::model().atom_records(1).position = {0.3, 0.0, 0.0};  // partner at 0.3 + a = 6.3: bond 0.8 along x
  testsupport::settings().logext = kTrue;
  testsupport::settings().exth = 0.1;
  testsupport::model().two_body_records = 2;
  FArray<int, 2> bonds(7, 2);
  bonds(1, 1) = 1;  // atom 1 with atom 3 one cell back along a: 3 is the second site
  bonds(2, 1) = -1;
  bonds(5, 1) = 3;
  bonds(7, 1) = 1;
  bonds(1, 2) = 2;  // a record that is not a bond
  bonds(5, 2) = 3;
  bonds(7, 2) = 0;
  testsupport::stage().itcntl.loop_state = 2;
  testsupport::stage().itcntl.cycle_limit = 5;
  FArray<double, 1> del(kVars);
  auto run = testsupport::capture("", [&] { rellat(testsupport::stage(), bonds.view(), del.view(), 1.0, 1); });
  EXPECT_NEAR(position(3)[0], 5.4, 1e-14);
  EXPECT_NEAR(position(3)[1], 0.0, 1e-15);
  EXPECT_NE(run.output.find(" Final basis with hydrogen positions reset are\n"), std::string::npos);
  // 1X, A15, 3X, F16.8: the label and the x coordinate before the reset.
  EXPECT_NE(dir.read_file("fort.8").find(" H_1" + std::string(21, ' ') + "5.50000000"), std::string::npos);
}

}  // namespace
