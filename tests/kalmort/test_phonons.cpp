// Zone-centre phonons: frequencies against hand formulas and lattice sums written here, against
// the analytic second derivatives turned into principal axes and weighted, the three acoustic
// zeros, the scaling with the masses, the matrix the stage reads (the same as the numerical
// second derivatives), the derivative file, the eigenvector table and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crystal_compare.hpp"
#include "energy_fixture.hpp"
#include "fortio/units.hpp"
#include "lattice_sums/assembly.hpp"
#include "relaxation/numerical_hessian.hpp"
#include "relaxation/phonons.hpp"
#include "relaxation/properties.hpp"
#include "run_settings/run_control.hpp"
#include "support/kalmort_run.hpp"

extern "C" void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
                       double* work, const int* lwork, int* info);

namespace {

using namespace energytest;
using energytest::Crystal;  // the test description of a crystal, not the evaluated value

constexpr double kPi = 3.14159265358979323846;
// SI values (CODATA 2018) for the hand formulas: eV in J, the atomic mass unit in kg, the
// Coulomb constant in J m C⁻².
constexpr double kElectronVolt = 1.602176634e-19;
constexpr double kAtomicMass = 1.66053906660e-27;
constexpr double kCoulombConstant = 8.9875517923e9;

// The program's own constants are of older vintages: it reads potentials in eV through
// e²/(4πε₀) = 14.3997584 eV·Å (CODATA: 14.3996455 eV·Å) and turns eigenvalues into THz² with
// e²/(4πε₀)/u = 0.13893542761173316 m³ s⁻² (CODATA: 0.1389354577). Its frequencies are those
// of the true constants times the square root of both ratios, 4.0e-6 below.
double program_constants() {
  const double e2 = kCoulombConstant * kElectronVolt * kElectronVolt;
  const double energy_unit = e2 / kElectronVolt * 1e10 / 14.3997584;
  const double frequency_unit = 0.13893542761173316 / (e2 / kAtomicMass);
  return std::sqrt(energy_unit * frequency_unit);
}

// A shipped example's directive text.
std::string example(const std::string& relative) {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/../../examples/" + relative);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// ν in THz of a harmonic force constant K (eV/Å²) on a mass μ (amu), as the program's
// constants give it.
double terahertz(double k, double mu) {
  const double omega2 = k * kElectronVolt * 1e20 / (mu * kAtomicMass);
  return std::sqrt(omega2) / (2.0 * kPi) / 1e12 * program_constants();
}

// Eigenvalues of a symmetric matrix, ascending, by LAPACK.
std::vector<double> eigenvalues(std::vector<double> a, int n) {
  std::vector<double> w(static_cast<std::size_t>(n));
  int lwork = -1, info = 0;
  double query = 0.0;
  dsyev_("N", "L", &n, a.data(), &n, w.data(), &query, &lwork, &info);
  lwork = static_cast<int>(query);
  std::vector<double> work(static_cast<std::size_t>(lwork));
  dsyev_("N", "L", &n, a.data(), &n, w.data(), work.data(), &lwork, &info);
  EXPECT_EQ(info, 0);
  return w;
}

// Buckingham potential A e^(−r/ρ) − C/r⁶ with its derivatives (eV, Å).
struct Buckingham {
  double a, rho, c;
  double d1(double r) const { return -a / rho * std::exp(-r / rho) + 6.0 * c / std::pow(r, 7); }
  double d2(double r) const { return a / (rho * rho) * std::exp(-r / rho) - 42.0 * c / std::pow(r, 8); }
};

// The arrays the property stage hands to phondif.
struct PhononArrays {
  int nph;
  FArray<double, 1> gsite, wk6n, wkn1, wkn2, wkl, wkn3, freq;
  FArray<double, 2> hmol, gdiff, symms, dyn, evec;
  PhononArrays(int n, int m, int l)
      : nph(m - 6), gsite(n), wk6n(6 * n), wkn1(n), wkn2(n), wkl(l), wkn3(n), freq(m - 6), hmol(m, m), gdiff(m, 9),
        symms(m, 2), dyn(m - 6, m - 6), evec(m - 6, m - 6) {}
};

class Phonons : public EnergyTest {
 protected:
  void SetUp() override { dir_ = std::make_unique<testsupport::ScratchDir>("phonons"); }
  void TearDown() override {
    testsupport::settings().symmetry_switches.symm_run = shared::kFalse;
    testsupport::settings().symmetry_switches.word2 = shared::kFalse;
    dir_.reset();
    EnergyTest::TearDown();
  }

  // phondif as the property stage calls it at the final evaluation (strain derivatives on).
  testsupport::Run run_phondif(PhononArrays& a, int iterm = kShortRangeOnly) {
    testsupport::stage().itcntl.order = 3;
    return testsupport::capture("", [&] {
      computed_ = phondif(testsupport::stage().induced_moments, testsupport::settings(), DifferenceArrays{list2.view(),
          list3.view(), list4.view(), a.hmol.view(), a.gsite.view(), a.wk6n.view(), a.wkn1.view(), a.wkn2.view(),
          a.wkl.view(), a.wkn3.view(), a.gdiff.view(), a.symms.view(), lsite, nvar, lsix}, PhononModes{a.dyn.view(),
          a.evec.view(), a.freq.view(), a.nph}, request(3, 2, iterm, shared::kTrue, shared::kTrue),
          testsupport::coanis());
    });
  }

  // Principal axes and moments of inertia set by hand for every rotating molecule, as the
  // molecule tables would hold them: a turned frame, moments of different sizes.
  void set_inertia() {
    const auto p = rotation({0.2, 0.7, -0.4});
    for (int m = 1; m <= nrot; ++m) {
      for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 3; ++j) testsupport::model().molecule_frames.principal_axes(i, j, m) = p[i - 1][j - 1];
      }
      testsupport::model().molecule_frames.moments(1, m) = 30.0 + 5.0 * m;
      testsupport::model().molecule_frames.moments(2, m) = 55.0;
      testsupport::model().molecule_frames.moments(3, m) = 80.0 - 3.0 * m;
    }
  }

  // Two molecules that turn and an ion, with turned frames and inertia: a structure that is
  // not relaxed.
  void load_molecules() {
    load(fixture_crystal(true, false));
    hand_set_frames();
    set_inertia();
  }

  bool computed_ = false;
  std::unique_ptr<testsupport::ScratchDir> dir_;
};

// Rock salt of two ions held by one Buckingham potential between unlike nearest neighbours
// only (a = 4 lattice units, the cut-off between the first and second neighbours).
const Buckingham kNearest{1800.0, 0.30, 28.0};
Crystal nearest_neighbour_rock_salt() {
  Crystal c;
  c.cell = {{{0.0, 2.0, 2.0}, {2.0, 0.0, 2.0}, {2.0, 2.0, 0.0}}};
  c.sites = {{"AR_1", 0.0, 0.0, 0.0, 0}, {"KR_1", 2.0, 0.0, 0.0, 0}};
  c.cutoff = 2.5;
  c.potentials = "BUCK AR_1 KR_1\n 1800.0 0.30 28.0 9.0\nENDS\n";
  return c;
}

// The optical mode of rock salt with nearest-neighbour forces: each ion has six unlike
// neighbours at r₀ along ±x, ±y, ±z, so a relative displacement along x meets the force
// constant 2V″ + 4V′/r₀, and ν = (1/2π)√((2V″ + 4V′/r₀)(1/m₁ + 1/m₂)), three times. The three
// acoustic modes are exact zeros (printed 0.0000 in both columns), although the cell is not
// relaxed.
TEST_F(Phonons, RockSaltOpticalModeOfNearestNeighbours) {
  load(nearest_neighbour_rock_salt());
  PhononArrays a(lsite, nvar, lsix);
  auto run = run_phondif(a);
  ASSERT_FALSE(run.stopped) << run.output;
  ASSERT_TRUE(computed_);
  const double r0 = 2.0 * kUnit;
  const double k = 2.0 * kNearest.d2(r0) + 4.0 * kNearest.d1(r0) / r0;
  const double nu = terahertz(k, 1.0 / (1.0 / 39.948 + 1.0 / 83.798));
  ASSERT_EQ(a.nph, 6);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(a.freq(i), 0.0);
  for (int i = 4; i <= 6; ++i) EXPECT_NEAR(a.freq(i), nu, 2e-8 * nu);
  char row[64];
  std::snprintf(row, sizeof row, "%12.4f      %12.4f\n", nu, nu * 33.35640952);
  const std::string zero = "      0.0000            0.0000\n";
  const std::string table = " Zone Centre Phonon Frequencies \n    THz               cm-1\n  --------          --------  \n";
  EXPECT_NE(run.output.find(table + zero + zero + zero + row + row + row), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("-0.0000"), std::string::npos);
}

// Under FIX the held ions keep the crystal in place: nothing is taken away from the matrix, and
// a held ion is no coordinate. With the first ion held, the second vibrates against its fixed
// neighbours alone, ν = (1/2π)√((2V″ + 4V′/r₀)/m₂), three times: those are the crystal's only
// modes. The held ion has none (no zeros that would read as acoustic modes): the table holds
// the three, after a note that says why, the eigenvectors are the free ion's alone, and the
// held ion's rows of the matrix are empty, as in the energy driver's own matrix.
TEST_F(Phonons, HeldIonsUnderFix) {
  Crystal c = nearest_neighbour_rock_salt();
  c.sites[0].label = "AR_1F";
  load(c, 4);
  PhononArrays a(lsite, nvar, lsix);
  auto run = run_phondif(a);
  ASSERT_FALSE(run.stopped) << run.output;
  const double r0 = 2.0 * kUnit;
  const double nu = terahertz(2.0 * kNearest.d2(r0) + 4.0 * kNearest.d1(r0) / r0, 83.798);
  for (int i = 1; i <= 3; ++i) EXPECT_NEAR(a.freq(i), nu, 2e-8 * nu);
  for (int i = 4; i <= 6; ++i) EXPECT_EQ(a.freq(i), 0.0);
  for (int mode = 1; mode <= 6; ++mode) {
    double free_part = 0.0;
    for (int k = 1; k <= 3; ++k) {
      EXPECT_EQ(a.evec(k, mode), 0.0) << mode;
      free_part += a.evec(k + 3, mode) * a.evec(k + 3, mode);
    }
    EXPECT_NEAR(free_part, mode <= 3 ? 1.0 : 0.0, 1e-12) << mode;
  }
  char row[64];
  std::snprintf(row, sizeof row, "%12.4f      %12.4f\n", nu, nu * 33.35640952);
  const std::string table = " Zone Centre Phonon Frequencies \n    THz               cm-1\n  --------          --------  \n";
  EXPECT_NE(run.output.find(table + row + row + row), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("0.0000            0.0000"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(" Note - FIX: the    3 translations and rotations of the molecules held fixed are no coordinates\n"
                            " of the phonons; the    3 modes below are those of the free molecules, and the held\n"
                            " molecules' components of every eigenvector are 0\n"),
            std::string::npos)
      << run.output;
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= nvar; ++j) {
      EXPECT_EQ(a.hmol(i, j), 0.0);
      EXPECT_EQ(a.hmol(j, i), 0.0);
    }
  }
}

// Four times every mass (and moment of inertia) halves every frequency, the librations with
// the translations.
TEST_F(Phonons, FourTimesTheMassesHalveEveryFrequency) {
  load_molecules();
  PhononArrays a(lsite, nvar, lsix);
  ASSERT_FALSE(run_phondif(a).stopped);
  FArray<double, 1> light = a.freq;
  for (int m = 1; m <= nmol; ++m) testsupport::model().molecule_data.mass(m) *= 4.0;
  for (int m = 1; m <= nrot; ++m) {
    for (int k = 1; k <= 3; ++k) testsupport::model().molecule_frames.moments(k, m) *= 4.0;
  }
  ASSERT_FALSE(run_phondif(a).stopped);
  int zeros = 0;
  for (int i = 1; i <= a.nph; ++i) {
    zeros += light(i) == 0.0;
    EXPECT_NEAR(a.freq(i), 0.5 * light(i), 1e-9 * std::fabs(light(i)) + 1e-12) << i;
  }
  EXPECT_EQ(zeros, 3);
}

// The energy driver's analytic matrix (without the hold on the uniform translation, with the
// same projection), turned into the principal axes and weighted by masses and moments, has the
// eigenvalues of phondif's frequencies, at a structure that is not relaxed.
TEST_F(Phonons, AnalyticMatrixGivesTheSameFrequencies) {
  load_molecules();
  testsupport::settings().symmetry_switches.symm_run = shared::kTrue;  // the analytic matrix without its translation hold
  evaluate(2, 2);
  testsupport::settings().symmetry_switches.symm_run = shared::kFalse;
  const int n = nm;
  // H·P: the uniform translations removed from both sides.
  std::vector<double> h(static_cast<std::size_t>(n * n));
  auto at = [&](int i, int j) -> double& { return h[static_cast<std::size_t>((j - 1) * n + i - 1)]; };
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) at(i, j) = fcm(i, j);
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (int j = 1; j <= n; ++j) {
      for (int c = 1; c <= 3; ++c) {
        double mean = 0.0;
        for (int m = 1; m <= nmol; ++m) mean += pass ? at(j, 3 * (m - 1) + c) : at(3 * (m - 1) + c, j);
        mean /= nmol;
        for (int m = 1; m <= nmol; ++m) (pass ? at(j, 3 * (m - 1) + c) : at(3 * (m - 1) + c, j)) -= mean;
      }
    }
  }
  // J: identity on translations, Q = R·P on each molecule's rotations; D = Jᵀ H J, weighted.
  std::vector<double> jm(static_cast<std::size_t>(n * n), 0.0);
  auto jat = [&](int i, int j) -> double& { return jm[static_cast<std::size_t>((j - 1) * n + i - 1)]; };
  for (int i = 1; i <= 3 * nmol; ++i) jat(i, i) = 1.0;
  std::vector<double> w(static_cast<std::size_t>(n) + 1);
  for (int m = 1; m <= nmol; ++m) {
    for (int c = 1; c <= 3; ++c) w[static_cast<std::size_t>(3 * (m - 1) + c)] = 1.0 / std::sqrt(testsupport::model().molecule_data.mass(m));
  }
  for (int m = 1; m <= nrot; ++m) {
    const int b = 3 * nmol + 3 * (m - 1);
    for (int i = 1; i <= 3; ++i) {
      for (int a = 1; a <= 3; ++a) {
        double q = 0.0;
        for (int k = 1; k <= 3; ++k) q += testsupport::model().molecule_frames.rotation(i, k, m) * testsupport::model().molecule_frames.principal_axes(k, a, m);
        jat(b + i, b + a) = q;
      }
      w[static_cast<std::size_t>(b + i)] = 1.0 / std::sqrt(testsupport::model().molecule_frames.moments(i, m));
    }
  }
  std::vector<double> d(static_cast<std::size_t>(n * n), 0.0);
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) {
      double s = 0.0;
      for (int k = 1; k <= n; ++k) {
        for (int l = 1; l <= n; ++l) s += jat(k, i) * at(k, l) * jat(l, j);
      }
      d[static_cast<std::size_t>((j - 1) * n + i - 1)] = s * w[static_cast<std::size_t>(i)] * w[static_cast<std::size_t>(j)];
    }
  }
  const std::vector<double> lambda = eigenvalues(d, n);

  PhononArrays a(lsite, nvar, lsix);
  ASSERT_FALSE(run_phondif(a).stopped);
  const double metres = 1e-10 * kUnit;
  const double to_thz2 = 0.13893542761173316 / (3.947841760435743e25 * metres * metres * metres);
  double largest = 0.0;
  for (double l : lambda) largest = std::max(largest, std::fabs(l) * to_thz2);
  ASSERT_GT(largest, 0.0);
  for (int i = 1; i <= n; ++i) {
    const double f = a.freq(i);
    EXPECT_NEAR(f * std::fabs(f), lambda[static_cast<std::size_t>(i - 1)] * to_thz2, 1e-6 * largest) << i;
  }
}

// The matrix phondif leaves for the rest of the stage is the numerical second derivatives over
// the relaxation variables (crystal frame, translation hold), as frcdif gives them at the same
// structure; fort.30 receives it; the crystal is back where it was.
TEST_F(Phonons, MatrixOfTheStageEqualsTheNumericalSecondDerivatives) {
  load_molecules();
  std::vector<std::array<double, 3>> before;
  for (int s = 1; s <= testsupport::model().basis_atoms; ++s) before.push_back(testsupport::model().atom_records(s).position);
  PhononArrays a(lsite, nvar, lsix);
  ASSERT_FALSE(run_phondif(a).stopped);
  for (int s = 1; s <= testsupport::model().basis_atoms; ++s) {
    for (int c = 0; c < 3; ++c) {
      const std::size_t k = static_cast<std::size_t>(c);
      EXPECT_NEAR(testsupport::model().atom_records(s).position[k], before[static_cast<std::size_t>(s - 1)][k], 1e-13);
    }
  }
  FArray<double, 1> gmol(nvar);
  FArray<double, 2> h(nvar, nvar), symms(nvar, 1);
  frcdif(testsupport::stage().induced_moments, testsupport::settings(), DifferenceArrays{list2.view(),
      list3.view(), list4.view(), h.view(), a.gsite.view(), a.wk6n.view(), a.wkn1.view(), a.wkn2.view(), a.wkl.view(),
      a.wkn3.view(), a.gdiff.view(), symms.view(), lsite, nvar, lsix}, 3, request(3, 2), testsupport::coanis());
  double scale = 0.0;
  for (long k = 1; k <= h.size(); ++k) scale = std::max(scale, std::fabs(h.flat(k)));
  for (int j = 1; j <= nvar; ++j) {
    for (int i = 1; i <= nvar; ++i) EXPECT_NEAR(a.hmol(i, j), h(i, j), 1e-5 * scale) << i << " " << j;
  }
  // The first matrix on fort.30 is phondif's, to the digits written.
  FArray<double, 2> stored(nvar, nvar);
  read_derivative_file(stored.view(), nvar);
  for (int j = 1; j <= nvar; ++j) {
    for (int i = 1; i <= nvar; ++i) EXPECT_NEAR(stored(i, j), a.hmol(i, j), 5.0001e-8 * std::fabs(a.hmol(i, j)) + 1e-300);
  }
}

// Every displaced structure of the phonon differences is a trial of its own: the run's
// structure afterwards is the one before, bit for bit (placing the reference again would round
// the sites' positions and remake the cell's reciprocal vectors).
TEST_F(Phonons, DisplacementsLeaveTheRunsStructureAsItWas) {
  load_molecules();
  const kalmort::Crystal before = run_crystal(testsupport::model(), testsupport::coanis());
  PhononArrays a(lsite, nvar, lsix);
  ASSERT_FALSE(run_phondif(a).stopped);
  ASSERT_TRUE(computed_);
  crystaltest::expect_same_crystal(run_crystal(testsupport::model(), testsupport::coanis()), before);
}

// Under R2ND the stored matrix comes back from fort.30: no frequencies, no tables, R2ND
// cleared, the crystal unmoved; without derivatives nothing at all happens.
TEST_F(Phonons, StoredMatrixAndNoDerivatives) {
  load_molecules();
  PhononArrays a(lsite, nvar, lsix);
  ASSERT_FALSE(run_phondif(a).stopped);
  FArray<double, 2> computed = a.hmol;
  a.hmol.fill(0.0);
  a.freq.fill(-7.0);
  testsupport::settings().symmetry_switches.word2 = shared::kTrue;
  auto run = run_phondif(a);
  ASSERT_FALSE(run.stopped) << run.output;
  EXPECT_FALSE(computed_);
  EXPECT_EQ(run.output, "");
  EXPECT_FALSE(shared::ltrue(testsupport::settings().symmetry_switches.word2));
  for (int j = 1; j <= nvar; ++j) {
    for (int i = 1; i <= nvar; ++i) EXPECT_NEAR(a.hmol(i, j), computed(i, j), 5.0001e-8 * std::fabs(computed(i, j)) + 1e-300);
  }
  for (int i = 1; i <= a.nph; ++i) EXPECT_EQ(a.freq(i), -7.0);

  testsupport::stage().itcntl.order = 0;
  a.hmol.fill(2.5);
  run = testsupport::capture("", [&] {
    computed_ = phondif(testsupport::stage().induced_moments, testsupport::settings(), DifferenceArrays{list2.view(),
        list3.view(), list4.view(), a.hmol.view(), a.gsite.view(), a.wk6n.view(), a.wkn1.view(), a.wkn2.view(),
        a.wkl.view(), a.wkn3.view(), a.gdiff.view(), a.symms.view(), lsite, nvar, lsix}, PhononModes{a.dyn.view(),
        a.evec.view(), a.freq.view(), a.nph}, request(0, 2), testsupport::coanis());
  });
  EXPECT_FALSE(computed_);
  EXPECT_EQ(run.output, "");
  for (long k = 1; k <= a.hmol.size(); ++k) EXPECT_EQ(a.hmol.flat(k), 2.5);
}

// A linear molecule: its axis of zero moment carries no libration; the mode is a fourth zero
// and a note names the molecule.
TEST_F(Phonons, LinearMoleculeAxisIsLeftOut) {
  load_molecules();
  testsupport::model().molecule_frames.moments(1, 2) = 1e-9 * testsupport::model().molecule_frames.moments(3, 2);
  PhononArrays a(lsite, nvar, lsix);
  auto run = run_phondif(a);
  ASSERT_FALSE(run.stopped) << run.output;
  EXPECT_NE(run.output.find("\n Note - molecule    2 has a principal moment of inertia below 1e-8 of its largest"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("Note - molecule    1"), std::string::npos);
  int zeros = 0;
  for (int i = 1; i <= a.nph; ++i) zeros += a.freq(i) == 0.0;
  EXPECT_EQ(zeros, 4);
}

// A molecule without mass has no frequency, nor a rotating molecule whose principal axes were
// never set any libration: the run stops naming the molecule.
TEST_F(Phonons, RefusedWithoutMassOrPrincipalAxes) {
  load_molecules();
  testsupport::model().molecule_data.mass(3) = 0.0;
  PhononArrays a(lsite, nvar, lsix);
  auto run = run_phondif(a);
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("\n ERROR - molecule    3 has no mass: the phonon frequencies need the mass of every"),
            std::string::npos)
      << run.output;
  testsupport::model().molecule_data.mass(3) = 20.1797;
  testsupport::model().molecule_frames.principal_axes.fill(0.0);
  run = run_phondif(a);
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("\n ERROR - molecule    1 has no principal axes of inertia: the phonon frequencies need"),
            std::string::npos)
      << run.output;
}

// The eigenvector table: the heading names every molecule, each mode a record for the first
// molecule (with its rotations when it turns), one for every further rotating molecule and
// one for every ion after them; the values are the eigenvector's, F12.6.
TEST_F(Phonons, EigenvectorTableLayout) {
  struct Case {
    const char* name;
    Crystal crystal;
  };
  Crystal one = fixture_crystal(true, false);
  one.sites[2].molecule = 0;  // the second molecule's atoms become ions
  one.sites[3].molecule = 0;
  const Case cases[] = {{"ions only", fixture_crystal(false, false)},
                        {"one molecule", one},
                        {"two molecules", fixture_crystal(true, false)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::reset_kalmort();
    load(c.crystal);
    hand_set_frames();
    set_inertia();
    PhononArrays a(lsite, nvar, lsix);
    auto run = run_phondif(a);
    ASSERT_FALSE(run.stopped) << run.output;
    std::string expected = "Zone Centre phonon eigenvectors\nFor each mode:  \n";
    char b[256];
    for (int m = 1; m <= nmol; ++m) {
      std::snprintf(b, sizeof b, "molecule %2d    Trans(X),   Trans(Y),   Trans(Z),  %s\n", m,
                    m <= nrot ? "   Rot(X),     Rot(Y),     Rot(Z)" : "");
      expected += b;
    }
    expected += "  -------------------  \n";
    const int off = 3 * nmol;
    for (int i = 1; i <= a.nph; ++i) {
      for (int m = 1; m <= nmol; ++m) {
        std::string rec = m == 1 ? (std::snprintf(b, sizeof b, "%8d    ", i), std::string(b)) : std::string(12, ' ');
        for (int k = 1; k <= 3; ++k) rec += (std::snprintf(b, sizeof b, "%12.6f", a.evec(3 * (m - 1) + k, i)), b);
        if (m <= nrot) {
          for (int k = 1; k <= 3; ++k) rec += (std::snprintf(b, sizeof b, "%12.6f", a.evec(off + 3 * (m - 1) + k, i)), b);
        }
        expected += rec + "\n";
      }
    }
    EXPECT_NE(run.output.find(expected + " Zone Centre Phonon Frequencies \n"), std::string::npos) << run.output;
  }
}

// The neutral rock-salt example relaxed by the property route: at its relaxed cell the optical
// frequency is the Born–von Kármán sum over the unlike pairs within the cut-off (like pairs
// cancel at the zone centre), from the example's own Buckingham constants; the report and the
// summary file show it to their digits.
TEST(PhononExample, RelaxedRockSaltAgainstALatticeSum) {
  testsupport::ScratchDir dir("phonon_example");
  const std::string text = example("rocksalt/rocksalt_phonons.dmain");
  auto run = testsupport::run_directives(text);
  ASSERT_FALSE(run.stopped) << run.output.substr(run.output.size() - 2000);
  const double unit = 5.64;
  const double cutoff = 1.9 * unit;
  const Buckingham nacl{1254.0, 0.3078, 60.0};
  double k = 0.0;
  std::array<double, 3> d0{};
  for (std::size_t c = 0; c < 3; ++c) d0[c] = testsupport::model().atom_records(2).position[c] - testsupport::model().atom_records(1).position[c];
  for (int t1 = -6; t1 <= 6; ++t1) {
    for (int t2 = -6; t2 <= 6; ++t2) {
      for (int t3 = -6; t3 <= 6; ++t3) {
        double r[3];
        for (int c = 1; c <= 3; ++c) {
          r[c - 1] = unit * (d0[static_cast<std::size_t>(c - 1)] + t1 * testsupport::model().lattice.vectors(c, 1) + t2 * testsupport::model().lattice.vectors(c, 2) +
                             t3 * testsupport::model().lattice.vectors(c, 3));
        }
        const double rr = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        ASSERT_GT(std::fabs(rr - cutoff), 1e-6);
        if (rr > cutoff) continue;
        const double nx = r[0] / rr;
        k += nacl.d2(rr) * nx * nx + nacl.d1(rr) / rr * (1.0 - nx * nx);
      }
    }
  }
  const double nu = terahertz(k, 1.0 / (1.0 / 22.99 + 1.0 / 35.453));
  ASSERT_GT(nu, 1.0);
  // phondif once more at the relaxed structure the run left.
  const int nvar = 12, n = 12, l = 18;
  PhononArrays a(n, nvar, l);
  FArray<int, 2> list2(7, 1), list3(9, 1), list4(14, 1);
  testsupport::stage().itcntl.order = 3;
  auto again = testsupport::capture("", [&] {
    phondif(testsupport::stage().induced_moments, testsupport::settings(), DifferenceArrays{list2.view(),
        list3.view(), list4.view(), a.hmol.view(), a.gsite.view(), a.wk6n.view(), a.wkn1.view(), a.wkn2.view(),
        a.wkl.view(), a.wkn3.view(), a.gdiff.view(), a.symms.view(), n, nvar, l}, PhononModes{a.dyn.view(),
        a.evec.view(), a.freq.view(), a.nph}, stage_request(testsupport::stage(), 2, kNonIonicTerms, false, false),
        testsupport::coanis());
  });
  ASSERT_FALSE(again.stopped) << again.output;
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(a.freq(i), 0.0);
  for (int i = 4; i <= 6; ++i) EXPECT_NEAR(a.freq(i), nu, 2e-8 * nu);
  char row[64];
  std::snprintf(row, sizeof row, "%12.4f      %12.4f\n", nu, nu * 33.35640952);
  EXPECT_NE(run.output.find(std::string("      0.0000            0.0000\n") + row + row + row), std::string::npos);
  fortio::flush_all();
  const std::string summary = dir.read_file("fort.12");
  char cm[128];
  const double c = nu * 33.35640952;
  std::snprintf(cm, sizeof cm, "%10.4f   %10.4f   %10.4f   %10.4f   %10.4f   %10.4f\n", 0.0, 0.0, 0.0, c, c, c);
  EXPECT_NE(summary.find(std::string("\n\n\n Zone Centre Phonon Frequencies  (cm-1)\n") + cm +
                         "\n\n Elastic stiffness tensor (Cij): GPa (10**10 DYNE/CM**2)\n"),
            std::string::npos)
      << summary;
}

// The property route's elastic stiffness, from the phonon matrix, is the relaxation route's,
// from the analytic second derivatives.
TEST(PhononExample, StiffnessOfThePropertyRouteIsTheRelaxationRoutes) {
  testsupport::ScratchDir dir("phonon_stiffness");
  const std::string prop_text = example("rocksalt/rocksalt_phonons.dmain");
  std::string varn_text = prop_text;
  varn_text.replace(varn_text.find("STAR PROP"), 9, "STAR VARN");
  auto varn = testsupport::run_directives(varn_text);
  ASSERT_FALSE(varn.stopped);
  ASSERT_TRUE(shared::ltrue(testsupport::stage().prop.stiffness_valid));
  const FTable<double, 6, 6> c_varn = testsupport::stage().prop.stiffness;
  auto props_run = testsupport::run_directives(prop_text);
  ASSERT_FALSE(props_run.stopped);
  ASSERT_TRUE(shared::ltrue(testsupport::stage().prop.stiffness_valid));
  double scale = 0.0;
  for (long k = 1; k <= 36; ++k) scale = std::max(scale, std::fabs(c_varn(k)));
  for (int j = 1; j <= 6; ++j) {
    for (int i = 1; i <= 6; ++i) EXPECT_NEAR(testsupport::stage().prop.stiffness(i, j), c_varn(i, j), 1e-6 * scale) << i << " " << j;
  }
  testsupport::reset_kalmort();
}

}  // namespace
