// The molecular second-derivative matrix of a crystal, inverted and solved by Crout's loops and
// by LAPACK: both must give the same inverse and the same relaxed-ion strain response.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "energy_fixture.hpp"
#include "matrix.hpp"
#include "support/matrix_compare.hpp"

namespace {

using namespace energytest;
using energytest::Crystal;  // the test description of a crystal, not the evaluated value

using testsupport::largest;
using testsupport::largest_difference;

TEST_F(EnergyTest, LapackAndCroutInvertTheMolecularMatrixAlike) {
  // Two rigid molecules and a free ion (21 variables with the strains) and the same sites as
  // five free ions (21 as well), at a structure that is not relaxed (the matrix is indefinite,
  // LU's path), and fcc argon at its symmetric positions (18 variables, positive definite,
  // Cholesky's path): the matrix the minimiser inverts, with the first molecule's translations
  // stiffened as the driver leaves them.
  Crystal argon;  // fcc argon, nearest neighbours 3.9 Å, near its minimum
  const double a = 3.9 * std::sqrt(2.0) / kUnit;
  argon.cell = {{{a, 0.0, 0.0}, {0.0, a, 0.0}, {0.0, 0.0, a}}};
  argon.sites = {{"AR_1", 0.0, 0.0, 0.0}, {"AR_1", 0.0, a / 2, a / 2}, {"AR_1", a / 2, 0.0, a / 2},
                 {"AR_1", a / 2, a / 2, 0.0}};
  argon.cutoff = kCutoff;
  argon.potentials = "BUCK AR_1 AR_1\n" + buck_line(kArAr, 9.0) + "ENDS\n";
  for (int which : {0, 1, 2}) {
    SCOPED_TRACE(which);
    load(which == 0 ? fixture_crystal(true) : which == 1 ? fixture_crystal(false) : argon);
    evaluate(2, 2);
    FArray<double, 2> h(nvar, nvar);
    for (int j = 1; j <= nvar; ++j)
      for (int i = 1; i <= nvar; ++i) h(i, j) = fcm(i, j);

    FArray<double, 2> by_crout = h, by_lapack = h;
    FArray<double, 1> work(2 * nvar);
    shared::fminv_crout(by_crout.view(), nvar, nvar, work.view(), 1e-100);
    shared::fminv_lapack(by_lapack.view(), nvar, nvar, work.view(), 1e-100);
    if (which == 2) {
      // Argon sits at its symmetric minimum: the matrix is symmetric positive definite and
      // LAPACK's path takes the Cholesky factor, whose inverse is symmetric to the last bit.
      for (int j = 1; j <= nvar; ++j)
        for (int i = 1; i < j; ++i) ASSERT_EQ(by_lapack(i, j), by_lapack(j, i));
    }
    // Both are the inverse: H·X is the unit matrix to rounding of the matrix's scale.
    const double scale = largest(h) * largest(by_crout);
    for (const FArray<double, 2>* x : {&by_crout, &by_lapack}) {
      double worst = 0.0;
      for (int i = 1; i <= nvar; ++i) {
        for (int j = 1; j <= nvar; ++j) {
          double s = 0.0;
          for (int k = 1; k <= nvar; ++k) s += h(i, k) * (*x)(k, j);
          worst = std::max(worst, std::fabs(s - (i == j ? 1.0 : 0.0)));
        }
      }
      EXPECT_LT(worst, 1e-12 * scale);
    }
    EXPECT_LT(largest_difference(by_lapack, by_crout), 1e-11 * largest(by_crout));

    // The relaxed-ion response to strain: the molecular block solved against its strain
    // columns, H_mm·Y = H_me, by both solves.
    FArray<double, 2> a_crout(nm, nm), a_lapack(nm, nm), y_crout(nm, 6), y_lapack(nm, 6);
    for (int j = 1; j <= nm; ++j)
      for (int i = 1; i <= nm; ++i) a_crout(i, j) = a_lapack(i, j) = h(i, j);
    for (int j = 1; j <= 6; ++j)
      for (int i = 1; i <= nm; ++i) y_crout(i, j) = y_lapack(i, j) = h(i, nm + j);
    shared::solve_crout(a_crout.view(), nm, nm, y_crout.view(), 6, nm, 1e-100);
    shared::solve_lapack(a_lapack.view(), nm, nm, y_lapack.view(), 6, nm, 1e-100);
    EXPECT_LT(largest_difference(y_lapack, y_crout), 1e-11 * largest(y_crout));
    // and Y solves the system.
    for (int j = 1; j <= 6; ++j) {
      for (int i = 1; i <= nm; ++i) {
        double s = 0.0;
        for (int k = 1; k <= nm; ++k) s += h(i, k) * y_lapack(k, j);
        EXPECT_NEAR(s, h(i, nm + j), 1e-11 * largest(h) * (1.0 + largest(y_lapack))) << i << "," << j;
      }
    }
  }
}

}  // namespace
