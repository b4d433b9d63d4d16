// Anisotropic repulsion blocks, harmonic core-shell lines and the ellipsoid-axis reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "crystal/lattice_block.hpp"
#include "fortio/format.hpp"
#include "run_settings/record_reader.hpp"
#include "pote_fixtures.hpp"
#include "potentials/pote_reader.hpp"
#include "potentials/potential_blocks.hpp"
#include "potentials/special_input.hpp"
#include "support/kalmort_run.hpp"
#include "tokenizer.hpp"

namespace {

using namespace kalmort;
using namespace potetest;
using shared::ltrue;

// The BUCK line with an ANIS block becomes a two-member chain: the head keeps only the dispersion
// term, and the new member, of type 19, carries the anisotropic repulsion. The input gives A =
// 1000 eV, rho = 0.25 Å, C = 20 and a 4.0 Å limit, plus two S-function terms.
TEST(PoteAnisotropic, RepulsionMovesIntoItsOwnChainMemberAndIsConverted) {
  const double a = 1000.0, rho = 0.25, c6 = 20.0;
  auto run = run_potentials("BUCK C_1 H_1\n 1000.0 0.25 20.0 4.0\nANIS C_1 H_1\n 0 0 1 0 1 0.05\n 0 0 0 2 2 -0.02\nENDS\n");
  ASSERT_FALSE(run.stopped) << run.output;
  // npot counts both chain members, and next(1) = 2 links the head to the member that holds the
  // repulsion.
  EXPECT_EQ(testsupport::model().pair_potentials.npot, 2);
  EXPECT_EQ(testsupport::model().pair_potentials.next(1), 2);
  EXPECT_EQ(testsupport::model().pair_potentials.itype(1, 2), 19);
  // The head keeps its dispersion; its repulsion is gone.
  EXPECT_EQ(testsupport::model().pair_potentials.p1(1, 1), 0.0);
  // The head's C is still converted as an r^-6 coefficient: divided by kC times kL to the fifth
  // power.
  expect_close(testsupport::model().pair_potentials.p3(1, 1), c6 / (kC * std::pow(kL, 5)), "head C");
  // The member repeats the head's limit, in lattice units like it.
  expect_close(testsupport::model().pair_potentials.range(1, 2), 4.0 / kL, "member range");
  expect_close(testsupport::model().pair_potentials.range(1, 1), 4.0 / kL, "head range");
  // The accepted S-functions given, and rho(0,0,0,0,0) derived from A.
  EXPECT_TRUE(ltrue(testsupport::model().anisotropy_coefficients.ianiso(1, 2)));
  EXPECT_TRUE(ltrue(testsupport::model().anisotropy_coefficients.ianiso(2, 2)));
  EXPECT_FALSE(ltrue(testsupport::model().anisotropy_coefficients.ianiso(3, 2)));
  EXPECT_FALSE(ltrue(testsupport::model().anisotropy_coefficients.ianiso(4, 2)));
  EXPECT_TRUE(ltrue(testsupport::model().anisotropy_coefficients.ianiso(5, 2)));
  expect_close(testsupport::model().anisotropy_coefficients.aniso(2, 2), 0.05 / kL, "rho(0,0,1,0,1)");
  expect_close(testsupport::model().anisotropy_coefficients.aniso(5, 2), -0.02 / kL, "rho(0,0,0,2,2)");
  // exp(-alpha (r - rho0)) in internal units equals A exp(-r/rho) in eV, converted.
  for (double r : {1.0, 2.0, 3.5}) {
    // At r = 1, 2 and 3.5 Å, both stored forms must give A exp(-r/rho). The first is exp(-alpha (x
    // - rho0)) using aniso(1,2) as rho0. The second uses p1(1,2) as the prefactor. Each is scaled
    // back by kC/kL.
    const double x = r / kL;
    const double internal = std::exp(-testsupport::model().pair_potentials.p2(1, 2) * (x - testsupport::model().anisotropy_coefficients.aniso(1, 2)));
    const double ev = a * std::exp(-r / rho);
    EXPECT_NEAR(internal * kC / kL, ev, 1e-12 * ev) << r;
    EXPECT_NEAR(testsupport::model().pair_potentials.p1(1, 2) * std::exp(-testsupport::model().pair_potentials.p2(1, 2) * x) * kC / kL, ev, 1e-12 * ev) << r;
  }
  // The heading is compared as exact text, including its leading newline and the line break
  // between the two formula lines.
  EXPECT_TRUE(contains(run, "\n ANISOTROPIC REPULSION PARAMETERS V(R) = EXP(-ALPHA*R) * EXP(ALPHA * RHO)\n"
                            " RHO = SIGMA (RHO(K1,K2,L1,L2,J) * S(K1,K2,L1,L2,J)\n"));
  // Rows: 1/alpha, the index set, rho(...) in Å; rho0 = rho ln A.
  EXPECT_TRUE(contains(run, "  0.25000000E+00       0       0       1       0       1     0.50000000E-01\n"));
  // The expected row is built with the same Fortran edit descriptor as the printer. For A = 1000
  // and rho = 0.25 the last field is 0.25·ln 1000 ≈ 1.727 Å.
  EXPECT_TRUE(contains(run, fortio::format("E16.8,5I8,3X,E16.8", rho, 0, 0, 0, 0, 0, rho * std::log(a))[0] + "\n"));
}

// An explicit (0,0,0,0,0) term replaces the BUCK A. With rho0 = 1.5 Å and rho = 0.25 Å, A becomes
// exp(1.5/0.25) = exp(6) ≈ 403. The warning is still printed when PRIN POTE -1 is passed as the
// second argument.
TEST(PoteAnisotropic, AGivenIsotropicTermOverridesAnInconsistentA) {
  // rho(0,0,0,0,0) = 1.5 Å with rho = 0.25 Å means A = exp(6), not the 1000 of the BUCK line.
  auto run = run_potentials("BUCK C_1 H_1\n 1000.0 0.25 20.0 4.0\nANIS C_1 H_1\n 0 0 0 0 0 1.5\n 0 0 0 0 0 1.5\nENDS\n",
                            "PRIN POTE -1\n");
  ASSERT_FALSE(run.stopped) << run.output;
  EXPECT_TRUE(contains(run, "\n Warning - anisotropic repulsion has inconsistent A parameter on Buckingham potential\n"
                            " value used is exp(alpha*rho(zero))\n"));
  // p1 holds exp(6) converted like any A, multiplied by kL/kC, and not the 1000 of the BUCK line.
  expect_close(testsupport::model().pair_potentials.p1(1, 2), std::exp(6.0) * kL / kC, "A from rho0");
  // A consistent rho0 gives no warning.
  char rho0[32];
  // Seventeen decimals let rho·ln A ≈ 1.72694 read back close enough to the value derived from A
  // that no inconsistency warning is raised.
  std::snprintf(rho0, sizeof rho0, "%.17f", 0.25 * std::log(1000.0));
  run = run_potentials("BUCK C_1 H_1\n 1000.0 0.25 20.0 4.0\nANIS C_1 H_1\n 0 0 0 0 0 " + std::string(rho0) +
                       "\nENDS\n");
  ASSERT_FALSE(run.stopped) << run.output;
  EXPECT_FALSE(contains(run, "inconsistent A parameter"));
}

// Each case stops the run at once with status 1. The first puts ANIS after LENN instead of BUCK or
// DBUC. The second uses the index set (0,0,1,1,2), which is not among the implemented S-functions.
TEST(PoteAnisotropic, FatalCases) {
  struct Case {
    std::string blocks;
    std::string message;
  } cases[] = {
      {"LENN C_1 H_1 12 6\n 1.0 1.0 4.0\nANIS C_1 H_1\n 0 0 1 0 1 0.05\nENDS\n",
       "\n Error - ANIS keyword must be used after BUCK or DBUC\n"},
      {"BUCK C_1 H_1\n 1000.0 0.25 20.0 4.0\nANIS C_1 H_1\n 0 0 1 1 2 0.05\nENDS\n",
       "\n Error - This anisotropic repulsion potential function is not implemented\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocks);
    auto run = run_potentials(c.blocks);
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run, c.message)) << run.output;
    // The molecule-charge report belongs to a later stage, so its absence shows the stop happened
    // inside the section.
    EXPECT_FALSE(contains(run, "Charges on each molecule")) << "the run stops at once";
  }
}

// The HARM values are read in order: K1, K2, K3, KEL1, KEL2, then the two RANH limits. Unread
// constants stay 0 and unread limits default to 4.0. Each K is multiplied by kL to one more power
// than its term's r exponent (3, 5, 7) and divided by kC.
TEST(PoteHarmonic, ConstantsAreReadPrintedAndConverted) {
  const double l3 = kL * kL * kL;
  struct Case {
    std::string values;
    double k1, k2, k3, kel1, kel2, ranh1, ranh2;
    bool ellipsoid;
  } cases[] = {
      {"10.0", 10.0, 0, 0, 0, 0, 4.0, 4.0, false},
      {"10.0 20.0 30.0", 10.0, 20.0, 30.0, 0, 0, 4.0, 4.0, false},
      {"10.0 20.0 30.0 1.5 2.5", 10.0, 20.0, 30.0, 1.5, 2.5, 4.0, 4.0, true},
      {"10.0 20.0 30.0 1.5 2.5 0.1 0.2", 10.0, 20.0, 30.0, 1.5, 2.5, 0.1, 0.2, true},
      // The ellipsoid needs K3 before it; an integer word ends the constants.
      {"10.0 20.0 7 1.5 2.5", 10.0, 20.0, 0, 0, 0, 4.0, 4.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values);
    auto run = run_potentials("HARM H_1 H_1 " + c.values + "\n");
    ASSERT_FALSE(run.stopped) << run.output;
    EXPECT_EQ(testsupport::model().pair_potentials.nharm, 1);
    expect_close(testsupport::model().pair_potentials.hk(1, 1), c.k1 * l3 / kC, "K1");
    expect_close(testsupport::model().pair_potentials.hk(2, 1), c.k2 * std::pow(kL, 5) / kC, "K2");
    expect_close(testsupport::model().pair_potentials.hk(3, 1), c.k3 * std::pow(kL, 7) / kC, "K3");
    expect_close(testsupport::model().ellipsoid_constants.kel(1, 1), c.kel1 * l3 / kC, "KEL1");
    expect_close(testsupport::model().ellipsoid_constants.kel(2, 1), c.kel2 * l3 / kC, "KEL2");
    expect_close(testsupport::model().ellipsoid_constants.ranh(1, 1), c.ranh1, "RANH1");
    expect_close(testsupport::model().ellipsoid_constants.ranh(2, 1), c.ranh2, "RANH2");
    // For this single entry the species pair's ident is set to 1001.
    EXPECT_EQ(testsupport::model().species_pair_potentials.ident(kHydrogen, kHydrogen), 1001);
    EXPECT_TRUE(contains(run, "\n HARMONIC CORE-SHELL INTERACTION BETWEEN SPECIES H_1  AND H_1 \n\n"
                              " THIS HAS THE FORM V(R) = 1/2*K1*R**2 + 1/24*K2*R**4 + 1/720*K3*R**6\n"));
    // The ellipsoid note appears exactly in the cases where KEL values were read.
    EXPECT_EQ(contains(run, " THESE SPECIES ALSO HAVE AN ELLIPSOID FORCE CONSTANT KEL"), c.ellipsoid);
  }
}

// A refused HARM line sets the section error but does not skip input: the BOHA line after it is
// still stored (form(7) = 1), and nharm stays 0.
TEST(PoteHarmonic, ErrorsSetTheSectionFlagWithoutSkipping) {
  auto run = run_potentials("HARM C_1 H_1 10.0\nBOHA 7 1.0 100.0\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run, echo("HARM C_1 H_1 10.0")));
  EXPECT_TRUE(contains(run, "\n ERROR - A HARMONIC CORE-SHELL INTERACTION MUST BE BETWEEN THE CORE AND SHELL OF THE SAME ION\n"));
  EXPECT_EQ(testsupport::model().bond_angle_constants.form(7), 1);
  EXPECT_EQ(testsupport::model().pair_potentials.nharm, 0);

  // Here the pair already has a BUCK potential, so the HARM line after it is refused for that
  // reason.
  run = run_potentials("BUCK H_1 H_1\n 100.0 0.3 5.0 4.0\nENDS\nHARM H_1 H_1 10.0\nBOHA 7 1.0 100.0\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run, "\n ERROR - A POTENTIAL HAS ALREADY BEEN SUPPLIED BETWEEN THESE TWO SPECIES\n"
                            " HARMONIC CORE-SHELL INTERACTIONS CANNOT HAVE ADDITIONAL POTENTIALS\n"));
  EXPECT_EQ(testsupport::model().bond_angle_constants.form(7), 1);

  // The twenty-first entry is refused.
  testsupport::reset_kalmort();
  testsupport::model().pair_potentials.nharm = 20;
  PoteReaderState potin{testsupport::model(), testsupport::settings()};
  potin.pinlit = {"H_1 ", "H_1 "};
  run = testsupport::capture("HARM H_1 H_1 10.0\n", [&potin] {
    int status = 0, pos = 0;
    input(5, status, pos);
    inphrm(potin);
  });
  // The echo pads the 17-character line to 80 columns (17 + 63). A 40-blank line follows, then the
  // error naming the limit of 20.
  EXPECT_EQ(run.output, "\n HARM H_1 H_1 10.0" + std::string(63, ' ') + "\n\n " + std::string(40, ' ') +
                            "\n\n ERROR - THE MAXIMUM NUMBER OF   20 HARMONIC CORE-SHELL POTENTIALS HAS BEEN EXCEEDED\n\n");
  EXPECT_EQ(testsupport::model().pair_potentials.nharm, 20);
  // At the limit nothing is added: nharm stays 20 and only lperr records the error.
  EXPECT_TRUE(ltrue(potin.lperr));
}

TEST(PoteHarmonic, InsideABlockTheEntryEndsThePotentialsChain) {
  // The first block's chain has two members: the entry follows the last. The second block's
  // HARM links the next entry. Each HARM pair shares the chain of its block.
  auto run = run_potentials(
      "BUCK C_1 O_1_\n 100.0 0.3 5.0 4.0\nLENN C_1 O_1_ 12 6\n 1.0 1.0 4.0\nHARM H_1 H_1 10.0\n"
      "BUCK O_1_ H_1\n 100.0 0.3 5.0 4.0\nHARM C_1 C_1 20.0\nBOHA 7 1.0 100.0\n");
  ASSERT_FALSE(run.stopped) << run.output;
  EXPECT_EQ(testsupport::model().pair_potentials.npot, 3);
  EXPECT_EQ(testsupport::model().pair_potentials.next(1), 2);
  // A negative next points to a HARM entry: member 2 ends with -1, the first HARM, and member 3
  // ends with -2, the second.
  EXPECT_EQ(testsupport::model().pair_potentials.next(2), -1);
  EXPECT_EQ(testsupport::model().pair_potentials.next(3), -2);
  // The idents 1001 and 1003 match 1000 plus the head index of the chain each HARM shares: chain 1
  // for H_1, chain 3 for C_1.
  EXPECT_EQ(testsupport::model().species_pair_potentials.ident(kHydrogen, kHydrogen), 1001);
  EXPECT_EQ(testsupport::model().species_pair_potentials.ident(kCarbon, kCarbon), 1003);
  EXPECT_EQ(testsupport::model().pair_potentials.nharm, 2);
  expect_close(testsupport::model().pair_potentials.hk(1, 2), 20.0 * kL * kL * kL / kC, "second entry");
  // The block that a HARM line closes is still converted: A = 100 becomes 100·kL/kC.
  expect_close(testsupport::model().pair_potentials.p1(1, 1), 100.0 * kL / kC, "the block was converted");
  EXPECT_EQ(testsupport::model().bond_angle_constants.form(7), 1);
}

// Reads an ellipsoid of index 1 from `lines` into fresh tables.
struct Ellipsoid {
  FTable<double, 300> r;
  FTable<double, 300, 3> a;
  FTable<double, 300, 6> c;
  EllipsoidAxes axes;
};
testsupport::Run read_ellipsoid(Ellipsoid& e, const std::string& lines) {
  testsupport::reset_kalmort();
  // R is read in Å and divided by this unit, so 1.0 is stored as 0.5.
  testsupport::model().lattice.unit = kL;
  return testsupport::capture(
      lines, [&e] { inpel(testsupport::model(), testsupport::settings(), FView<double, 1>(e.r.data(), {300}), e.a.view2(), e.c.view2(), 300, 1, e.axes); });
}

// Value of the stored quadratic form at x: C1 x² + C2 y² + C3 z² + C4 yz + C5 zx + C6 xy.
double form(const Ellipsoid& e, const double x[3]) {
  return e.c(1, 1) * x[0] * x[0] + e.c(1, 2) * x[1] * x[1] + e.c(1, 3) * x[2] * x[2] + e.c(1, 4) * x[1] * x[2] +
         e.c(1, 5) * x[2] * x[0] + e.c(1, 6) * x[0] * x[1];
}

// Each semi-axis is R plus its increment: 1.0, 0.75 and 0.625. The third axis comes out as
// (s,s,0)×(-s,s,0) = (0,0,1), so the form must equal 1 at each semi-axis tip.
TEST(PoteEllipsoid, QuadraticFormIsOneOnTheSemiAxes) {
  Ellipsoid e;
  // R = 1 Å = 0.5 lattice units; axes along (1,1,0) and (-1,1,0) (normalised on reading).
  auto run = read_ellipsoid(e, "1.0 0.5 0.25 0.125\n1. 1. 0.\n-3. 3. 0.\n");
  ASSERT_FALSE(run.stopped) << run.output;
  EXPECT_EQ(e.r(1), 0.5);
  const double s = 1.0 / std::sqrt(2.0);
  const double axes[3][3] = {{s, s, 0.0}, {-s, s, 0.0}, {0.0, 0.0, 1.0}};
  const double semi[3] = {0.5 + 0.5, 0.5 + 0.25, 0.5 + 0.125};
  for (int i = 0; i < 3; ++i) {
    const double x[3] = {semi[i] * axes[i][0], semi[i] * axes[i][1], semi[i] * axes[i][2]};
    EXPECT_NEAR(form(e, x), 1.0, 1e-14) << i;
    // yd stores each unit axis divided by its semi-axis, three values per axis in row order.
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(e.axes.yd(1, 3 * i + j + 1), axes[i][j] / semi[i], 1e-15);
  }
  // A point off the axes: (u1·x)² + (u2·x)² + (u3·x)² worked by hand for x = (1, 0, 0).
  const double x[3] = {1.0, 0.0, 0.0};
  // For x = (1,0,0): u1·x = s, u2·x = -s, u3·x = 0. That gives 0.5/1.0² + 0.5/0.75² ≈ 1.389.
  EXPECT_NEAR(form(e, x), 0.5 / (semi[0] * semi[0]) + 0.5 / (semi[1] * semi[1]), 1e-14);
}

TEST(PoteEllipsoid, ThirdIncrementDefaultsToTheVolumeKeepingValue) {
  Ellipsoid e;
  auto run = read_ellipsoid(e, "1.0 0.5 0.25\n1. 0. 0.\n0. 1. 0.\n");
  ASSERT_FALSE(run.stopped) << run.output;
  const double r = 0.5;
  // (R + A1)(R + A2)(R + A3) = R³: the ellipsoid keeps the volume of the sphere of radius R.
  EXPECT_NEAR((r + e.a(1, 1)) * (r + e.a(1, 2)) * (r + e.a(1, 3)), r * r * r, 1e-15);
  // The derived axis is z, so C3 is simply 1/(R + A3)², which is 36 here.
  EXPECT_NEAR(e.c(1, 3), 1.0 / ((r + e.a(1, 3)) * (r + e.a(1, 3))), 1e-12);
}

// The axes (1,0,0) and (1,1,0) have a dot product of 1. This stops the run with status 1 and
// exactly this message.
TEST(PoteEllipsoid, NonOrthogonalAxesStopTheRun) {
  Ellipsoid e;
  auto run = read_ellipsoid(e, "1.0 0.5 0.25\n1. 0. 0.\n1. 1. 0.\n");
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "\n ERROR - NON-ORTHOGONAL ELLIPSOID VECTORS \n\n");
}

// Lines without words inside the ellipsoid's lines are passed over (a blank line never reads as
// a zero vector), and an axis of no length, which names no direction, stops the run rather than
// dividing by zero.
TEST(PoteEllipsoid, LinesWithoutWordsArePassedOverAndAnAxisOfNoLengthStopsTheRun) {
  Ellipsoid plain;
  ASSERT_FALSE(read_ellipsoid(plain, "1.0 0.5 0.25 0.125\n1. 1. 0.\n-3. 3. 0.\n").stopped);
  Ellipsoid padded;
  // The same numbers are read with blank and whitespace-only lines added. The stored coefficients
  // and scaled axes must be identical to the plain input.
  auto run = read_ellipsoid(padded, "\n1.0 0.5 0.25 0.125\n   \n1. 1. 0.\n\n-3. 3. 0.\n");
  ASSERT_FALSE(run.stopped) << run.output;
  for (int m = 1; m <= 6; ++m) EXPECT_EQ(padded.c(1, m), plain.c(1, m)) << m;
  for (int m = 1; m <= 9; ++m) EXPECT_EQ(padded.axes.yd(1, m), plain.axes.yd(1, m)) << m;

  // A zero vector in either the first or the second axis position stops the run.
  for (const char* lines : {"1.0 0.5 0.25\n0. 0. 0.\n0. 1. 0.\n", "1.0 0.5 0.25\n1. 0. 0.\n0. 0. 0.\n"}) {
    Ellipsoid e;
    run = read_ellipsoid(e, lines);
    EXPECT_TRUE(run.stopped) << lines;
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(" ERROR - AN ELLIPSOID VECTOR HAS NO DIRECTION:"), std::string::npos) << run.output;
  }
}

}  // namespace
