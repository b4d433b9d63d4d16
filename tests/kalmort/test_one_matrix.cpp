// A crystal of free ions, each its own molecule, has one layout for its site and its molecular
// second derivatives: the energy driver may then be handed one matrix for both, and must give
// the molecular matrix it gives with two. Such crystals are the large ones, whose reciprocal
// vectors are summed in runs on several threads: the same sums as one loop.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/bond_tables.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "evaluation/energy_request.hpp"
#include "lattice_sums/assembly.hpp"
#include "lattice_sums/energy_driver.hpp"
#include "relaxation/calculation_setup.hpp"
#include "lattice_sums/site_matrix_completion.hpp"
#include "relaxation/stage.hpp"
#include "relaxation/stage_blocks.hpp"
#include "run_settings/run_control.hpp"
#include "support/all_loops_threaded.hpp"
#include "support/kalmort_run.hpp"
#include "thread_work.hpp"

namespace {

using namespace kalmort;

// Rock salt of 2 × 2 × 2 cubes (lattice unit 5.64 Å) with Buckingham repulsion, the cell
// stretched unequally along its edges and sheared, and three ions off their lattice sites, so
// that the forces, the site–strain and the strain–strain blocks are all far from zero and
// without symmetry.
std::string distorted_rock_salt() {
  std::string s = "CUTO 5.64 2.0\nLATT\n 2.04 0.00 0.00\n 0.03 1.98 0.00\n 0.00 -0.02 2.01\nBASI\n";
  const double fcc[4][3] = {{0, 0, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}};
  const double cell[3][3] = {{2.04, 0.0, 0.0}, {0.03, 1.98, 0.0}, {0.0, -0.02, 2.01}};
  char line[160];
  int ion = 0;
  for (int species = 0; species < 2; ++species) {
    bool first = true;
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 2; ++j) {
        for (int k = 0; k < 2; ++k) {
          for (const auto& p : fcc) {
            // Fractional position in the cell, then Cartesian in lattice units.
            const double f[3] = {(i + p[0] + 0.5 * species) / 2.0, (j + p[1]) / 2.0, (k + p[2]) / 2.0};
            double x[3];
            for (int c = 0; c < 3; ++c) x[c] = f[0] * cell[0][c] + f[1] * cell[1][c] + f[2] * cell[2][c];
            ++ion;
            if (ion == 2 || ion == 17 || ion == 40) {
              x[0] += 0.013 * ion / 17.0;
              x[1] -= 0.011;
              x[2] += 0.007;
            }
            std::snprintf(line, sizeof line, "%s%.6f %.6f %.6f\n", species == 0 ? "NA_core         " : "CL_core         ",
                          x[0], x[1], x[2]);
            s += line;
            s += first ? (species == 0 ? "LEVEL 0\n 1.0\n" : "LEVEL 0\n-1.0\n") : "DUPL\n";
            first = false;
          }
        }
      }
    }
  }
  return s +
         "ENDS\nPOTE\nSPEC\nNA 0.0 22.99\nCL 0.0 35.453\nENDS\n"
         "BUCK NA_c CL_c\n 1254.0 0.3078 0.0 11.28\nENDS\nBUCK CL_c CL_c\n 3488.0 0.3078 40.0 11.28\nENDS\nENDS\nSTOP\n";
}

// The run's crystal made ready for evaluations of the stage's kind (variable set MODE).
void prepare(const std::string& directives, int mode) {
  const auto run = testsupport::run_directives(directives);
  ASSERT_FALSE(run.stopped) << run.output.substr(0, 2000);
  testsupport::stage().itcntl.mode = mode;
  testsupport::stage().itcntl.cycle = 1;
  prepare_calculation(testsupport::stage());
}

struct Result {
  double energy = 0.0;
  std::vector<double> grad, fcm;
};

// One evaluation with second derivatives of the prepared crystal, every term, strains with
// MODE 2; the site matrix is FCM itself when ONE_MATRIX. The evaluation's own completion steps
// unless others are given.
Result evaluate(int mode, bool one_matrix, const CompletionSteps* completion = nullptr) {
  const int nbas = testsupport::model().basis_atoms;
  const int lsite = 3 * nbas + 6, lsix = 6 * nbas + 6;
  const int nvar = 6 * testsupport::model().molecule_counts.molecules - 3 * testsupport::model().molecule_counts.free_ions + 6;
  FArray<int, 2> l2(7, 1), l3(9, 1), l4(14, 1);
  FArray<double, 2> fcs(one_matrix ? 1 : lsite, one_matrix ? 1 : lsite), fcm(nvar, nvar);
  // Whatever a matrix held before must not matter.
  fcs.fill(7.0);
  fcm.fill(-3.0);
  FArray<double, 1> drec(lsite), grad(nvar), dsite(lsite), dpair(lsite), dextra(lsite), dsix(lsix), daux(lsite);
  EnergyRequest request;
  request.settings = &testsupport::settings();
  request.model = &testsupport::model();
  request.order = 2;
  request.mode = mode;
  request.terms = kAllTerms;
  request.no_contacts = true;
  request.completion = completion;
  EnergyOutputs out{one_matrix ? fcm.view() : fcs.view(), fcm.view(), drec.view(), grad.view(), dsite.view(),
                    dpair.view(), dextra.view(), dsix.view(), daux.view(), lsite, nvar, lsix};
  frcnst(run_crystal(testsupport::model(), testsupport::coanis()), l2.view(), l3.view(), l4.view(), request, out);
  return Result{out.etot, std::vector<double>(grad.storage().begin(), grad.storage().end()),
                std::vector<double>(fcm.storage().begin(), fcm.storage().end())};
}

// Every entry of the molecular matrix the same with one matrix as with two: the translation
// blocks (the site blocks in place), the translation–strain blocks (which the site–strain
// entries of a separate site matrix would overwrite), the strain block from both triangles, the
// gradient and the energy. With strains (MODE 2) and without (MODE 1), on one thread and on
// three (the site blocks are mirrored and summed by threads).
TEST(OneMatrix, FreeIonsGiveTheMolecularMatrixOfTwoMatrices) {
  const int threads_before = omp_get_max_threads();
  const testsupport::AllLoopsThreaded threaded;
  for (int mode : {2, 1}) {
    for (int threads : {1, 3}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + ", threads " + std::to_string(threads));
      prepare(distorted_rock_salt(), mode);
      ASSERT_TRUE(one_matrix_layout(testsupport::model(), testsupport::settings(), false));
      omp_set_num_threads(threads);
      const Result two = evaluate(mode, false);
      const Result one = evaluate(mode, true);
      omp_set_num_threads(threads_before);
      testsupport::reset_kalmort();
      const int nvar = 3 * 64 + 6;
      ASSERT_EQ(two.fcm.size(), static_cast<std::size_t>(nvar) * nvar);
      ASSERT_EQ(one.fcm.size(), two.fcm.size());
      double big = 0.0;
      for (double v : two.fcm) big = std::max(big, std::fabs(v));
      EXPECT_EQ(one.energy, two.energy);
      for (std::size_t k = 0; k < two.grad.size(); ++k) EXPECT_EQ(one.grad[k], two.grad[k]) << k;
      int differing = 0;
      for (int c = 1; c <= nvar; ++c) {
        for (int r = 1; r <= nvar; ++r) {
          const std::size_t k = static_cast<std::size_t>(c - 1) * nvar + (r - 1);
          if (std::fabs(one.fcm[k] - two.fcm[k]) > 1e-13 * big && ++differing <= 10) {
            ADD_FAILURE() << "FCM(" << r << ", " << c << ") " << one.fcm[k] << " against " << two.fcm[k];
          }
        }
      }
      EXPECT_EQ(differing, 0);
      // The blocks the comparison rests on are there to be lost: far above the tolerance.
      double translation_strain = 0.0, force = 0.0;
      for (int r = 1; r <= 3 * 64; ++r) {
        for (int e = 1; e <= 6; ++e) {
          translation_strain = std::max(translation_strain, std::fabs(two.fcm[static_cast<std::size_t>(3 * 64 + e - 1) * nvar + (r - 1)]));
        }
        force = std::max(force, std::fabs(two.grad[static_cast<std::size_t>(r - 1)]));
      }
      EXPECT_GT(force, 1e-3);
      if (mode == 2) {
        EXPECT_GT(translation_strain, 1e-4 * big);
      }
    }
  }
}

// The reciprocal vectors of a large crystal are summed in runs on several threads, the runs
// added in their order: the same energy, gradient and second derivatives (strain blocks and
// translation–strain blocks included) as the vectors summed one after the other on one thread,
// to rounding. A run left out or counted twice, or a sum of a run not added, shows.
TEST(ReciprocalRuns, VectorsInRunsGiveTheSumsOfOneLoop) {
  const int threads_before = omp_get_max_threads();
  Result loop, runs;
  {
    const double saved = shared::threaded_work;
    shared::threaded_work = 1e300;  // every loop on the calling thread, the vectors in one loop
    prepare(distorted_rock_salt(), 2);
    loop = evaluate(2, true);
    testsupport::reset_kalmort();
    shared::threaded_work = saved;
  }
  {
    const testsupport::AllLoopsThreaded threaded;
    omp_set_num_threads(3);
    prepare(distorted_rock_salt(), 2);
    runs = evaluate(2, true);
    testsupport::reset_kalmort();
    omp_set_num_threads(threads_before);
  }
  double big = 0.0;
  for (double v : loop.fcm) big = std::max(big, std::fabs(v));
  ASSERT_GT(big, 0.0);
  EXPECT_NEAR(runs.energy, loop.energy, 1e-13 * std::fabs(loop.energy));
  ASSERT_EQ(runs.grad.size(), loop.grad.size());
  ASSERT_EQ(runs.fcm.size(), loop.fcm.size());
  for (std::size_t k = 0; k < loop.grad.size(); ++k) EXPECT_NEAR(runs.grad[k], loop.grad[k], 1e-12 * big) << k;
  int differing = 0;
  for (std::size_t k = 0; k < loop.fcm.size(); ++k) {
    if (std::fabs(runs.fcm[k] - loop.fcm[k]) > 1e-12 * big && ++differing <= 10) {
      ADD_FAILURE() << "FCM entry " << k << ": " << runs.fcm[k] << " against " << loop.fcm[k];
    }
  }
  EXPECT_EQ(differing, 0);
}

// The site entry the completion below leaves not finite (row, column; none at row 0).
int poisoned_row = 0, poisoned_column = 0;

// The stage's strain completion, then one site entry made not a number.
void frcsym_then_poison(FView<double, 2> fcs, FView<double, 1> drec, FView<double, 1> dsite,
                        FView<double, 1> dextra, double erecip, const EnergyRequest& request, int nsite) {
  frcsym(fcs, drec, dsite, dextra, erecip, request, nsite);
  if (poisoned_row > 0) fcs(poisoned_row, poisoned_column) = std::nan("");
}

// A second derivative that is not finite stops the run with its message, wherever it is in the
// matrix (the columns are checked on several threads); a finite matrix does not. With the site
// matrix apart, whose entries the assembly copies into the molecular matrix, and as one matrix.
TEST(FiniteResults, AnyMatrixEntryNotFiniteStopsTheEvaluation) {
  CompletionSteps completion = kSiteMatrixCompletion;
  completion.frcsym = frcsym_then_poison;
  const int threads_before = omp_get_max_threads();
  const testsupport::AllLoopsThreaded threaded;
  struct Case {
    int row, column;
  };
  const int last = 3 * 64;
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 100}, Case{100, 2}, Case{last - 1, last}, Case{last, last}}) {
    for (bool one_matrix : {false, true}) {
      SCOPED_TRACE("entry (" + std::to_string(c.row) + ", " + std::to_string(c.column) + ")" +
                   (one_matrix ? ", one matrix" : ""));
      prepare(distorted_rock_salt(), 2);
      omp_set_num_threads(3);
      poisoned_row = c.row;
      poisoned_column = c.column;
      const testsupport::Run run = testsupport::capture("", [&] { (void)evaluate(2, one_matrix, &completion); });
      poisoned_row = poisoned_column = 0;
      omp_set_num_threads(threads_before);
      testsupport::reset_kalmort();
      EXPECT_EQ(run.stopped, c.row > 0);
      EXPECT_EQ(run.output.find("ERROR - the lattice energy is not finite") != std::string::npos, c.row > 0)
          << run.output;
    }
  }
}

// Only crystals whose two layouts are one may share the matrix: every change below makes them
// differ (a site held fixed, two ions numbered out of their molecules' order) or brings a term
// that writes molecular blocks of its own over the site blocks.
TEST(OneMatrix, OnlyFreeIonsNumberedAsTheirMoleculesShareTheMatrix) {
  struct Case {
    const char* name;
    std::function<void()> change;
    bool atoms_held;
  };
  const std::vector<Case> cases = {
      {"as read", [] {}, false},
      {"sites held fixed", [] {}, true},
      {"two ions swap molecules",
       [] {
         std::swap(testsupport::model().atom_records(1).molecule, testsupport::model().atom_records(2).molecule);
       },
       false},
      {"induction", [] { testsupport::model().polarisabilities.induce = shared::kTrue; }, false},
      {"higher multipoles", [] { testsupport::model().atom_flags.high_level = shared::kTrue; }, false},
      {"cluster sums", [] { testsupport::settings().cluster = shared::kTrue; }, false},
      {"bond angles", [] { testsupport::model().three_body_read = shared::kTrue; }, false},
      {"torsions", [] { testsupport::model().torsion_read = shared::kTrue; }, false},
      {"one ion turns", [] { testsupport::model().molecule_counts.free_ions -= 1; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(distorted_rock_salt(), 2);
    c.change();
    EXPECT_EQ(one_matrix_layout(testsupport::model(), testsupport::settings(), c.atoms_held), std::string(c.name) == "as read");
    testsupport::reset_kalmort();
  }
}

// A caller that hands one matrix for a crystal whose layouts differ is stopped with a message,
// before anything is summed into the matrix.
TEST(OneMatrix, OneMatrixForDifferingLayoutsIsRefused) {
  prepare(distorted_rock_salt(), 2);
  std::swap(testsupport::model().atom_records(1).molecule, testsupport::model().atom_records(2).molecule);
  const testsupport::Run run = testsupport::capture("", [] { (void)evaluate(2, true); });
  testsupport::reset_kalmort();
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("ERROR - One matrix was given for the site and the molecular second derivatives"),
            std::string::npos)
      << run.output;
}

}  // namespace
