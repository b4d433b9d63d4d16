// Crystals of many molecules and free ions: the molecule tables follow the crystal, and the
// lattice energy per formula unit of a large supercell is that of its small cell.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/molecule_blocks.hpp"
#include "relaxation/calculation_setup.hpp"
#include "lattice_sums/energy_driver.hpp"
#include "evaluation/energy_request.hpp"
#include "lattice_sums/reciprocal_sum.hpp"
#include "relaxation/stage.hpp"
#include "relaxation/stage_blocks.hpp"
#include "run_settings/run_control.hpp"
#include "support/all_loops_threaded.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace kalmort;

// Rock salt, n × n × n conventional cubes of edge 1 (the lattice unit), charges ±1 and no
// other term, every ion a free ion.
std::string rock_salt(int n) {
  std::string s = "CUTO 5.64 2.0\nLATT\n";
  char line[128];
  std::snprintf(line, sizeof line, " %d.0 0.0 0.0\n 0.0 %d.0 0.0\n 0.0 0.0 %d.0\nBASI\n", n, n, n);
  s += line;
  const double fcc[4][3] = {{0, 0, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}};
  for (int species = 0; species < 2; ++species) {
    bool first = true;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        for (int k = 0; k < n; ++k) {
          for (const auto& p : fcc) {
            std::snprintf(line, sizeof line, "%s%.6f %.6f %.6f\n", species == 0 ? "NA_core         " : "CL_core         ",
                          i + p[0] + 0.5 * species, j + p[1], k + p[2]);
            s += line;
            s += first ? (species == 0 ? "LEVEL 0\n 1.0\n" : "LEVEL 0\n-1.0\n") : "DUPL\n";
            first = false;
          }
        }
      }
    }
  }
  return s + "ENDS\nPOTE\nSPEC\nNA 0.0 22.99\nCL 0.0 35.453\nENDS\nENDS\nSTOP\n";
}

// One evaluation of the Ewald sums of the crystal the directives describe (internal units), at
// derivative order ORDER, with the phase table grouped above PHASE_LIMIT bytes: the energy,
// the molecular gradient and matrix, and the molecule count.
struct Evaluation {
  double energy = 0.0;
  std::vector<double> grad, fcm;
  int molecules = 0;
};

Evaluation evaluate_ewald(const std::string& directives, int order, long phase_limit = 1L << 40) {
  const auto run = testsupport::run_directives(directives);
  EXPECT_FALSE(run.stopped) << run.output.substr(0, 2000);
  testsupport::stage().itcntl.mode = 2;
  testsupport::stage().itcntl.cycle = 1;
  prepare_calculation(testsupport::stage());
  const int nbas = testsupport::model().basis_atoms;
  const int lsite = 3 * nbas + 6, lsix = 6 * nbas + 6;
  const int nvar = 6 * testsupport::model().molecule_counts.molecules - 3 * testsupport::model().molecule_counts.free_ions + 6;
  // The matrices are only written at order 2.
  const int ls = order >= 2 ? lsite : 1, nv = order >= 2 ? nvar : 1;
  FArray<int, 2> l2(7, 1), l3(9, 1), l4(14, 1);
  FArray<double, 2> fcs(ls, ls), fcm(nv, nv);
  FArray<double, 1> drec(lsite), grad(nvar), dsite(lsite), dpair(lsite), dextra(lsite), dsix(lsix), daux(lsite);
  EnergyRequest request;
  request.settings = &testsupport::settings();
  request.model = &testsupport::model();
  request.order = order;
  request.mode = 2;
  request.terms = kTermEwald;
  request.no_contacts = true;
  request.phase_table_bytes = phase_limit;
  EnergyOutputs out{fcs.view(), fcm.view(), drec.view(), grad.view(), dsite.view(), dpair.view(),
                    dextra.view(), dsix.view(), daux.view(), lsite, nvar, lsix};
  frcnst(run_crystal(testsupport::model(), testsupport::coanis()), l2.view(), l3.view(), l4.view(), request, out);
  Evaluation e{out.etot, std::vector<double>(grad.storage().begin(), grad.storage().end()),
               std::vector<double>(fcm.storage().begin(), fcm.storage().end()), testsupport::model().molecule_counts.molecules};
  testsupport::reset_kalmort();
  return e;
}

// Rock salt of 2 × 2 × 2 cubes with one ion off its lattice site, so that the forces and the
// mixed blocks are not zero (empty if the site is not found).
std::string displaced_rock_salt() {
  std::string d = rock_salt(2);
  const std::string site = "NA_core         0.000000 0.500000 0.500000";
  const auto at = d.find(site);
  if (at == std::string::npos) return "";
  return d.replace(at, site.size(), "NA_core         0.031000 0.480000 0.520000");
}

// 1728 free ions (6 × 6 × 6 cubes), far beyond the 80 molecule centres the tables once held:
// the energy per ion pair is that of the 8-ion cube, and both give the Madelung constant to the
// accuracy of the Ewald sum.
TEST(LargeCrystals, ThousandsOfFreeIonsHaveTheEnergyPerFormulaUnitOfTheirCell) {
  constexpr double kMadelung = 1.74756459463318;
  const Evaluation cell = evaluate_ewald(rock_salt(1), 0);
  const Evaluation supercell = evaluate_ewald(rock_salt(6), 0);
  EXPECT_EQ(cell.molecules, 8);
  EXPECT_EQ(supercell.molecules, 1728);
  const double small = cell.energy, large = supercell.energy;
  // Totals count every ordered pair once (twice the lattice energy); nearest neighbours at 1/2.
  const double per_pair_small = 0.5 * small / 4.0;
  const double per_pair_large = 0.5 * large / 864.0;
  EXPECT_NEAR(per_pair_large, per_pair_small, 5e-6 * std::fabs(per_pair_small));
  EXPECT_NEAR(-per_pair_small * 0.5, kMadelung, 5e-6 * kMadelung);
  EXPECT_NEAR(-per_pair_large * 0.5, kMadelung, 5e-6 * kMadelung);
}

// Without a MOLE section every free ion is a molecule of its own: the molecule lists name each
// atom once, under its own molecule number, and each list position of a free atom is where the
// list holds it.
TEST(LargeCrystals, FreeIonsAreListedOncePerMoleculeUnderTheirOwnNumber) {
  const auto run = testsupport::run_directives(rock_salt(2));
  ASSERT_FALSE(run.stopped) << run.output.substr(0, 2000);
  prepare_calculation(testsupport::stage());
  const RunModel& model = testsupport::model();
  const int nbas = model.basis_atoms;
  ASSERT_EQ(nbas, 64);
  ASSERT_EQ(testsupport::model().molecule_counts.molecules, 64);
  std::vector<int> listed(static_cast<std::size_t>(nbas) + 1, 0);
  for (int m = 1; m <= testsupport::model().molecule_counts.molecules; ++m) {
    ASSERT_EQ(model.molecule_lists.start(m + 1) - model.molecule_lists.start(m), 1) << "molecule " << m;
    const int a = model.molecule_lists.list(model.molecule_lists.start(m) + 1);
    ASSERT_TRUE(a >= 1 && a <= nbas) << "molecule " << m;
    EXPECT_EQ(model.atom_records(a).molecule, m);
    ++listed[static_cast<std::size_t>(a)];
  }
  for (int a = 1; a <= nbas; ++a) {
    EXPECT_EQ(listed[static_cast<std::size_t>(a)], 1) << "atom " << a;
    const int f = model.free_atoms.free_position(a);
    if (f > 0) {
      EXPECT_EQ(model.molecule_lists.list(model.molecule_lists.positions(f)), a) << "atom " << a;
    }
  }
  testsupport::reset_kalmort();
}

// The reciprocal sum of a large crystal goes to the accumulator a group of layers at a time: the
// same energy, gradient and second derivatives as in one call. A displaced rock-salt crystal of
// 64 ions, every layer its own group against one call.
TEST(LargeCrystals, ReciprocalSumByGroupsOfLayersEqualsOneCall) {
  const std::string d = displaced_rock_salt();
  ASSERT_FALSE(d.empty());
  const Evaluation whole = evaluate_ewald(d, 2);
  const Evaluation layers = evaluate_ewald(d, 2, 1);
  EXPECT_NEAR(layers.energy, whole.energy, 1e-13 * std::fabs(whole.energy));
  double big = 0.0;
  for (double v : whole.fcm) big = std::max(big, std::fabs(v));
  ASSERT_EQ(layers.grad.size(), whole.grad.size());
  for (std::size_t k = 0; k < whole.grad.size(); ++k) EXPECT_NEAR(layers.grad[k], whole.grad[k], 1e-12 * big) << k;
  for (std::size_t k = 0; k < whole.fcm.size(); ++k) EXPECT_NEAR(layers.fcm[k], whole.fcm[k], 1e-12 * big) << k;
  double force = 0.0;
  for (std::size_t k = 0; k < whole.grad.size() - 6; ++k) force = std::max(force, std::fabs(whole.grad[k]));
  EXPECT_GT(force, 1e-3);
}

// The sums split their loops over the threads, each thread summing into its own part of the
// results: one thread and three give the same energy, gradient (strain derivatives included)
// and second derivatives to rounding (the displaced 64-ion crystal: at order 1 the real-space
// charge route shares the sites of a species out, at order 2 the site-pair blocks go in several
// row blocks and groups of layers).
TEST(LargeCrystals, ThreadCountChangesNothingBeyondRounding) {
  const std::string d = displaced_rock_salt();
  ASSERT_FALSE(d.empty());
  const int before = omp_get_max_threads();
  const testsupport::AllLoopsThreaded threaded;
  for (int order : {1, 2}) {
    SCOPED_TRACE(order);
    omp_set_num_threads(1);
    const Evaluation one = evaluate_ewald(d, order, 1L << 14);
    omp_set_num_threads(3);
    const Evaluation three = evaluate_ewald(d, order, 1L << 14);
    omp_set_num_threads(before);
    EXPECT_NEAR(three.energy, one.energy, 1e-13 * std::fabs(one.energy));
    double big = 0.0;
    for (double v : one.grad) big = std::max(big, std::fabs(v));
    for (double v : one.fcm) big = std::max(big, std::fabs(v));
    ASSERT_GT(big, 0.0);
    ASSERT_EQ(three.grad.size(), one.grad.size());
    ASSERT_EQ(three.fcm.size(), one.fcm.size());
    for (std::size_t k = 0; k < one.grad.size(); ++k) EXPECT_NEAR(three.grad[k], one.grad[k], 1e-12 * big) << k;
    for (std::size_t k = 0; k < one.fcm.size(); ++k) EXPECT_NEAR(three.fcm[k], one.fcm[k], 1e-12 * big) << k;
  }
}

// The crystal D (rock_salt or displaced_rock_salt) with a Buckingham repulsion between the ions
// (so that it has a minimum to relax towards) and one VARN stage with the settings SETTINGS
// (empty if D is not such a crystal).
std::string rock_salt_stage(std::string d, const std::string& settings) {
  const std::string tail = "ENDS\nENDS\nSTOP\n";
  if (d.size() < tail.size() || d.compare(d.size() - tail.size(), tail.size(), tail) != 0) return "";
  d.resize(d.size() - tail.size());
  return d + "ENDS\nBUCK NA_c CL_c\n 1254.0 0.3078 0.0 11.28\nENDS\nBUCK CL_c CL_c\n 3488.0 0.3078 40.0 11.28\nENDS\n" +
         "ENDS\nSTAR VARN\nCONP\n" + settings + "STAR\nSTOP\n";
}

// The numbers of the report from the first force table to the total lattice energy: every
// site force, central force and strain derivative, and the energy breakdown.
std::vector<double> printed_forces_and_energies(const std::string& report) {
  const auto from = report.find("Centralisation of forces");
  const auto total = report.find("Total lattice energy", from == std::string::npos ? 0 : from);
  std::vector<double> numbers;
  if (from == std::string::npos || total == std::string::npos) return numbers;
  const std::string part = report.substr(from, report.find('\n', total) - from);
  for (std::size_t k = 0; k < part.size();) {
    const char c = part[k];
    const bool starts = std::isdigit(static_cast<unsigned char>(c)) ||
                        ((c == '-' || c == '.') && k + 1 < part.size() && std::isdigit(static_cast<unsigned char>(part[k + 1])));
    // A number stands alone: not part of a word such as a label or "E1".
    if (starts && (k == 0 || !std::isalnum(static_cast<unsigned char>(part[k - 1])))) {
      std::size_t used = 0;
      numbers.push_back(std::stod(part.substr(k), &used));
      k += used;
    } else {
      ++k;
    }
  }
  return numbers;
}

// A pass of gradients alone holds no second-derivative matrix: N free ions relax over
// M = 3N + 6 variables, whose matrix (and the site matrix it stands for) is made only for a
// pass that computes second derivatives or updates the inverse Hessian. The matrices the stage
// held at its end, by what it was asked (the final properties' numerical second derivatives on
// the 8-ion cube, the rest on the displaced 64-ion crystal).
TEST(LargeCrystals, SecondDerivativeMatrixOnlyForPassesThatNeedIt) {
  struct Case {
    const char* settings;
    int ions;
    bool matrices;  // HSITE (one word: the molecular matrix serves) and HMOL M × M, or a word each
  } cases[] = {
      {"ENGO 1\nMAXI 0\nNOPR\n", 64, false},  // a single point of energy, forces and stress
      {"MAXI 0\nNOPR\n", 64, true},            // second derivatives from the start
      {"ENGO 1\nMAXI 0\n", 8, true},           // the final properties' second derivatives
      {"ENGO 1\nMAXI 4\nNOPR\n", 64, true},   // a relaxation that updates the inverse Hessian
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    const long m = 3L * c.ions + 6;
    const std::string d = rock_salt_stage(c.ions == 8 ? rock_salt(1) : displaced_rock_salt(), c.settings);
    ASSERT_FALSE(d.empty());
    const auto run = testsupport::run_directives(d);
    EXPECT_FALSE(run.stopped) << run.output.substr(run.output.size() > 3000 ? run.output.size() - 3000 : 0);
    EXPECT_NE(run.output.find("Total lattice energy"), std::string::npos);
    EXPECT_EQ(testsupport::stage().varsav.matrix_elements, c.matrices ? 1 + m * m : 2);
  }
}

// The single point with gradients alone prints the forces, strain derivatives and energies of
// the one with second derivatives (the same sums, the matrices aside) to the printed digits.
TEST(LargeCrystals, GradientOnlySinglePointPrintsTheForcesOfTheFullOne) {
  const std::string gradient_only = rock_salt_stage(displaced_rock_salt(), "ENGO 1\nMAXI 0\nNOPR\n");
  const std::string full = rock_salt_stage(displaced_rock_salt(), "MAXI 0\nNOPR\n");
  ASSERT_FALSE(gradient_only.empty());
  const std::string report = testsupport::run_directives(full).output;
  const std::vector<double> g = printed_forces_and_energies(testsupport::run_directives(gradient_only).output);
  const std::vector<double> f = printed_forces_and_energies(report);
  // 64 site forces and central forces (4 numbers each), 6 strain derivatives twice, the energies.
  ASSERT_GT(f.size(), 64u * 8u);
  ASSERT_EQ(g.size(), f.size());
  double big = 0.0, force = 0.0;
  for (double v : f) big = std::max(big, std::fabs(v));
  // The displaced ion and its neighbours feel a force (the magnitude ends each central-force line).
  for (auto at = report.find("Central force"); at != std::string::npos; at = report.find("Central force", at + 1)) {
    const std::vector<double> line = printed_forces_and_energies("Centralisation of forces\n" +
                                                                 report.substr(at, report.find('\n', at) - at) +
                                                                 "\nTotal lattice energy\n");
    if (!line.empty()) force = std::max(force, line.back());
  }
  EXPECT_GT(force, 1e-3);
  for (std::size_t k = 0; k < f.size(); ++k) EXPECT_NEAR(g[k], f[k], 2e-8 * std::max(std::fabs(f[k]), 1e-6 * big)) << k;
}

}  // namespace
