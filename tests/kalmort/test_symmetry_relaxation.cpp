// Symmetry-adapted relaxation of hand-built crystals with their P1 and P-1 tables: two rigid
// molecules related by the inversion (the gradient of a symmetric structure in the totally
// symmetric coordinates, blocks that hold every eigenvalue of the molecular matrix, steps that
// keep every operator), free-ion crystals that relax to the structure the relaxation without
// tables reaches (also with ions held fixed, and the FIX the tables cannot keep refused), a
// crystal at a saddle that the eigenvector search takes into the lower minimum (within the cycle
// limit), the same saddle in lower symmetry reported as such, rock salt left exactly as it was
// by a search at its minimum, linear molecules whose spin is a symmetric coordinate relaxed
// without spinning, the elastic constants of a polarisable crystal against its relaxed
// energies, and the SEIG values the settings block refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "energy_fixture.hpp"
#include "fortio/units.hpp"
#include "molecule_fixture.hpp"
#include "eigen_solver.hpp"
#include "input/symmetry_tables.hpp"
#include "relaxation/stage.hpp"
#include "relaxation/stage_blocks.hpp"
#include "relaxation/step.hpp"
#include "relaxation/symmetry_projection.hpp"
#include "run_settings/run_control.hpp"
#include "support/kalmort_run.hpp"
#include "symmetry_fixture.hpp"

namespace {

using namespace kalmort;
using energytest::Crystal;
using energytest::kHalfCoulomb;
using energytest::kUnit;

// The largest distance (lattice units) by which an operator of the space group, applied to an
// atom, misses the nearest atom of the same species, lattice translations aside.
double symmetry_error() {
  double worst = 0.0;
  const int nbas = testsupport::model().basis_atoms;
  kalmort::InterfaceTables& tables = testsupport::interface_tables();
  for (int k = 1; k <= tables.symmi.nsym; ++k) {
    for (int i = 1; i <= nbas; ++i) {
      const auto& x = testsupport::model().atom_records(i).position;
      double y[3];
      for (int r = 1; r <= 3; ++r) {
        y[r - 1] = tables.symmf.sym_op(r, 4, k);
        for (int c = 1; c <= 3; ++c) y[r - 1] += tables.symmf.sym_op(r, c, k) * x[static_cast<std::size_t>(c - 1)];
      }
      double best = std::numeric_limits<double>::infinity();
      for (int j = 1; j <= nbas; ++j) {
        if (testsupport::model().atom_records(j).label.substr(0, 10) != testsupport::model().atom_records(i).label.substr(0, 10)) continue;
        double f[3];
        for (int q = 1; q <= 3; ++q) {
          f[q - 1] = 0.0;
          for (int c = 1; c <= 3; ++c) {
            f[q - 1] += testsupport::model().lattice.reciprocal(c, q) * (y[c - 1] - testsupport::model().atom_records(j).position[static_cast<std::size_t>(c - 1)]);
          }
          f[q - 1] -= std::round(f[q - 1]);
        }
        double d2 = 0.0;
        for (int c = 1; c <= 3; ++c) {
          double d = 0.0;
          for (int q = 1; q <= 3; ++q) d += f[q - 1] * testsupport::model().lattice.vectors(c, q);
          d2 += d * d;
        }
        best = std::min(best, std::sqrt(d2));
      }
      worst = std::max(worst, best);
    }
  }
  return worst;
}

double norm(const std::vector<double>& v) {
  double s = 0.0;
  for (double x : v) s += x * x;
  return std::sqrt(s);
}

std::vector<double> sorted_eigenvalues(FArray<double, 2> a, int n) {
  FArray<double, 2> v(n, n);
  FArray<double, 1> e(n);
  reign(a.view(), v.view(), e.view(), n, n, 1, 1, 0);
  return std::vector<double>(e.data(), e.data() + n);
}

// ---------------------------------------------------------------------------------------------
// Two rigid triatomic molecules related by the inversion through the origin, in a triclinic
// cell. In P-1 their translations are even as (t, −t)/√2 and odd (polar) as (t, t)/√2; their
// rotations even as (ω, ω)/√2 and odd as (ω, −ω)/√2.

Crystal inversion_pair() {
  Crystal c;
  c.cell = {{{3.6, 0.0, 0.0}, {0.5, 3.4, 0.0}, {0.4, 0.7, 3.8}}};
  const char* labels[3] = {"AR_1", "KR_1", "NE_1"};
  const double r[3][3] = {{0.7, 0.5, 0.6}, {1.9, 0.9, 0.8}, {1.1, 1.5, 1.0}};
  for (int m = 1; m <= 2; ++m) {
    const double sign = m == 1 ? 1.0 : -1.0;
    for (int a = 0; a < 3; ++a) c.sites.push_back({labels[a], sign * r[a][0], sign * r[a][1], sign * r[a][2], m});
  }
  c.cutoff = energytest::kCutoff;
  c.spli = energytest::taper_line();
  c.potentials = energytest::single_range_potentials();
  return c;
}

class SymmetricMolecules : public energytest::EnergyTest {
 protected:
  void load_with_tables(const Crystal& c, const ifixture::SymmetryData& s) {
    testsupport::ScratchDir dir("symmetric_molecules");
    dir.write_file("fort.20", ifixture::file_for(s));
    crystal_ = c;
    run_ = testsupport::run_directives("SYMM\n" + energytest::directives(c));
    ASSERT_FALSE(run_.stopped) << run_.output;
    ASSERT_EQ(run_.output.find("ERROR"), std::string::npos) << run_.output.substr(0, 1200);
    prepare_first_cycle(2);
    ASSERT_EQ(nvar, 18);
  }

  // The molecular gradient of the structure as it stands, and its totally symmetric part.
  std::vector<double> gradient(symfix::Projection& p) {
    evaluate(1, 2);
    for (int i = 1; i <= nvar; ++i) p.g(i) = grad(i);
    p.run(1, 2);
    return std::vector<double>(grad.data(), grad.data() + nvar);
  }

  // The step's strain variables take the shears as engineering shears (twice the tensor
  // element), so the symmetry functions are orthonormal in the variables y = D⁻¹x with D = √2 on
  // the three shear rows (the last three of the 18) and 1 elsewhere: the gradient in y is D·G and
  // the second-derivative matrix D·F·D.
  static double metric(int i) { return i >= 16 ? std::sqrt(2.0) : 1.0; }

  // |D·G − Σ_k D⁻¹·TMAT(·, K − 1 + k)·g_k|: what of the gradient lies outside the totally
  // symmetric functions.
  static double outside(const symfix::Projection& p, const std::vector<double>& g) {
    std::vector<double> rest(g);
    for (int i = 1; i <= p.m; ++i) {
      double& r = rest[static_cast<std::size_t>(i - 1)];
      r *= metric(i);
      for (int q = 1; q <= p.t; ++q) r -= p.basis(i, p.k - 1 + q) / metric(i) * p.gsym(q, 1);
    }
    return norm(rest);
  }
};

TEST_F(SymmetricMolecules, GradientOfASymmetricStructureLiesInTheTotallySymmetricCoordinates) {
  load_with_tables(inversion_pair(), symfix::p_1({{2, true}}));
  ASSERT_LT(symmetry_error(), 1e-12);
  symfix::Projection p(18, 12, 12);
  const std::vector<double> g = gradient(p);
  EXPECT_EQ(p.k, 7);
  ASSERT_GT(norm(g), 1e-3);
  EXPECT_LT(outside(p, g), 1e-10 * norm(g));
  // One molecule turned alone: the gradient leaves the totally symmetric coordinates. (Moving
  // one molecule alone would not do: the pair keeps an inversion centre midway between them.)
  std::vector<double> x = zero();
  x[static_cast<std::size_t>(3 * nmol)] = 0.05;
  place(x);
  const std::vector<double> moved = gradient(p);
  EXPECT_GT(outside(p, moved), 1e-3 * norm(moved));
}

// The second-derivative matrix of the symmetric structure does not couple the even and odd
// coordinates: the two blocks hold every one of its eigenvalues (in the orthonormal variables).
TEST_F(SymmetricMolecules, BlocksHoldEveryEigenvalueOfTheMolecularMatrix) {
  load_with_tables(inversion_pair(), symfix::p_1({{2, true}}));
  evaluate(2, 2);
  symfix::Projection p(18, 12, 12);
  double scale = 0.0;
  for (int j = 1; j <= 18; ++j) {
    for (int i = 1; i <= 18; ++i) {
      p.a(i, j) = fcm(i, j);
      scale = std::max(scale, std::fabs(fcm(i, j)));
    }
  }
  p.run(3, 2);
  std::vector<double> blocks(p.values.data(), p.values.data() + 18);
  std::sort(blocks.begin(), blocks.end());
  FArray<double, 2> weighted(18, 18);
  for (int j = 1; j <= 18; ++j) {
    for (int i = 1; i <= 18; ++i) weighted(i, j) = metric(i) * fcm(i, j) * metric(j);
  }
  const std::vector<double> all = sorted_eigenvalues(weighted, 18);
  for (int i = 0; i < 18; ++i) EXPECT_NEAR(blocks[static_cast<std::size_t>(i)], all[static_cast<std::size_t>(i)], 1e-10 * scale);
  // The three uniform translations cost nothing and lie in the odd block.
  int zeros = 0;
  for (int i = 1; i <= 6; ++i) zeros += std::fabs(p.values(i)) < 1e-10 * scale ? 1 : 0;
  EXPECT_EQ(zeros, 3);
}

// A step of the totally symmetric coordinates, mapped back to the full variables and applied,
// keeps the inversion: every operator still maps the atoms onto atoms. A step along an odd
// translation or rotation breaks it.
TEST_F(SymmetricMolecules, TotallySymmetricStepsKeepEveryOperator) {
  load_with_tables(inversion_pair(), symfix::p_1({{2, true}}));
  symfix::Projection p(18, 12, 12);
  evaluate(2, 2);
  for (int j = 1; j <= 18; ++j) {
    p.g(j) = grad(j);
    for (int i = 1; i <= 18; ++i) p.a(i, j) = fcm(i, j);
  }
  p.run(3, 2);
  double largest = 0.0;
  for (int q = 1; q <= 12; ++q) largest = std::max(largest, std::fabs(p.gsym(q, 1)));
  FArray<double, 1> delsym(12), del(18);
  for (int q = 1; q <= 12; ++q) delsym(q) = -0.02 * p.gsym(q, 1) / largest;
  prodel(testsupport::interface_tables(), delsym.view(), del.view(), p.basis.view(), 18, 12, p.k);
  auto reference = std::make_unique<LineReference>();
  keep_structure(testsupport::model(), *reference, testsupport::coanis());
  place_from(testsupport::model(), testsupport::settings(), *reference, del.view(), 1.0, 0, 2, testsupport::coanis());
  EXPECT_GT(std::fabs(testsupport::model().lattice.vectors(1, 1) - 3.6), 1e-4);  // the cell did change
  EXPECT_LT(symmetry_error(), 1e-8);
  for (const int column : {1, 4}) {  // the first odd translation and the first odd rotation
    for (int i = 1; i <= 18; ++i) del(i) = 0.05 * p.basis(i, column);
    place_from(testsupport::model(), testsupport::settings(), *reference, del.view(), 1.0, 0, 2, testsupport::coanis());
    EXPECT_GT(symmetry_error(), 1e-3) << column;
  }
}

// ---------------------------------------------------------------------------------------------
// Whole relaxations, in a working directory of their own.

class SymmetricStage : public ::testing::Test {
 protected:
  void TearDown() override { testsupport::reset_kalmort(); }
};

// The directive file of a crystal with a relaxation block; SYMM reads the tables.
std::string relaxation_input(const Crystal& c, bool symm, int z, const std::string& settings) {
  std::string d = energytest::directives(c);
  d.erase(d.size() - std::string("STOP\n").size());
  return "ZVAL " + std::to_string(z) + "\n" + (symm ? "SYMM\n" : "") + d + "NOIO\nDBAS 0\nPRIN VARN 0\nSTAR VARN\n" +
         settings + "STAR\nSTOP\n";
}

struct Relaxed {
  double energy = 0.0;
  FTable<double, 3, 3> cell;
  std::vector<std::array<double, 3>> atoms;      // Cartesian, lattice units
  std::vector<std::array<double, 3>> fractions;  // in the cell, modulo 1
  int outcome = 0;
  std::string output;
};

// One run of the directive loop; the interface file is read from its start.
testsupport::Run run_from_start(const std::string& input) {
  fortio::reset_units();
  return testsupport::run_directives(input);
}

Relaxed relax(const std::string& input) {
  Relaxed r;
  const auto run = run_from_start(input);
  EXPECT_FALSE(run.stopped && run.status != 0) << run.output;
  r.output = run.output;
  r.energy = testsupport::stage().varsav.etot;
  r.cell = testsupport::model().lattice.vectors;
  for (int i = 1; i <= testsupport::model().basis_atoms; ++i) {
    const auto& x = testsupport::model().atom_records(i).position;
    r.atoms.push_back(x);
    std::array<double, 3> f{};
    for (int k = 1; k <= 3; ++k) {
      for (int c = 1; c <= 3; ++c) f[k - 1] += testsupport::model().lattice.reciprocal(c, k) * x[static_cast<std::size_t>(c - 1)];
      f[k - 1] -= std::floor(f[k - 1]);
    }
    r.fractions.push_back(f);
  }
  r.outcome = testsupport::stage().cexit.outcome;
  return r;
}

// The same energy and the same crystal: cell edges and angles (the metric a_i·a_j) and the
// atoms' fractions relative to the first atom. A sequence of symmetric strains may leave the
// whole crystal turned a little, and the crystal may move as a whole, which costs nothing:
// two relaxations by different paths agree only up to a rotation and a translation.
void expect_same_structure(const Relaxed& a, const Relaxed& b, double energy_tol, double cell_tol) {
  EXPECT_NEAR(a.energy, b.energy, energy_tol * std::fabs(b.energy));
  auto metric = [](const Relaxed& r, int i, int j) {
    double d = 0.0;
    for (int c = 1; c <= 3; ++c) d += r.cell(c, i) * r.cell(c, j);
    return d;
  };
  const double scale = metric(b, 1, 1);
  for (int i = 1; i <= 3; ++i) {
    for (int j = i; j <= 3; ++j) EXPECT_NEAR(metric(a, i, j), metric(b, i, j), cell_tol * scale) << i << "," << j;
  }
  ASSERT_EQ(a.fractions.size(), b.fractions.size());
  for (std::size_t i = 0; i < a.fractions.size(); ++i) {
    for (int c = 0; c < 3; ++c) {
      double d = (a.fractions[i][c] - a.fractions[0][c]) - (b.fractions[i][c] - b.fractions[0][c]);
      d -= std::round(d);
      EXPECT_NEAR(d, 0.0, cell_tol) << "atom " << i + 1;
    }
  }
}

// Two pairs of free ions, each pair related by the inversion through the origin: an ordered
// face-centred arrangement (argon on two sites, krypton on the other two of the cubic cell of
// 5.66 Å), moved off its ideal sites symmetrically and in a slightly triclinic cell.
Crystal two_ion_pairs() {
  Crystal c;
  const double a = 5.66 / kUnit;
  const double cell[3][3] = {{1.0, 0.01, 0.0}, {0.02, 0.98, 0.0}, {0.0, 0.01, 1.02}};
  for (int k = 0; k < 3; ++k) c.cell[k] = {a * cell[k][0], a * cell[k][1], a * cell[k][2]};
  auto at = [&](const double f[3], double sign) {
    std::array<double, 3> x{};
    for (int k = 0; k < 3; ++k) {
      for (int r = 0; r < 3; ++r) x[r] += sign * f[k] * c.cell[k][r];
    }
    return x;
  };
  const double ar[3] = {0.26, 0.23, 0.015};
  const double kr[3] = {0.24, -0.245, 0.52};
  for (const double sign : {1.0, -1.0}) {
    const auto x = at(ar, sign);
    c.sites.push_back({"AR_1", x[0], x[1], x[2], 0});
  }
  for (const double sign : {1.0, -1.0}) {
    const auto x = at(kr, sign);
    c.sites.push_back({"KR_1", x[0], x[1], x[2], 0});
  }
  c.cutoff = 4.5;
  c.spli = "SPLI 1.5 2.25\n";
  c.potentials =
      "LENN AR_1 AR_1 12 6\n 100000.0 50.0 9.0\nENDS\nLENN AR_1 KR_1 12 6\n 140000.0 62.0 9.0\nENDS\n"
      "LENN KR_1 KR_1 12 6\n 200000.0 80.0 9.0\nENDS\n";
  return c;
}

// The symmetric relaxation reaches the energy and the structure of the relaxation without
// tables: at constant pressure, under 0.5 GPa and at constant volume.
TEST_F(SymmetricStage, FreeIonPairsRelaxAsWithoutTables) {
  testsupport::ScratchDir dir("symmetric_ion_pairs");
  dir.write_file("fort.20", ifixture::file_for(symfix::p_1({{2, false}, {2, false}})));
  const std::string tight = "MAXI 100\nNOPR\nLIMI 0.000000001\nLIMG 0.0\n";
  for (const std::string mode : {"CONP\n", "CONP\nPRES 0.5 GPa\n", "CONV\n"}) {
    SCOPED_TRACE(mode);
    const Relaxed plain = relax(relaxation_input(two_ion_pairs(), false, 4, mode + tight));
    const Relaxed symmetric = relax(relaxation_input(two_ion_pairs(), true, 4, mode + tight));
    EXPECT_TRUE(plain.outcome == 1 || plain.outcome == 2) << plain.outcome;
    EXPECT_TRUE(symmetric.outcome == 1 || symmetric.outcome == 2) << symmetric.output;
    EXPECT_LT(symmetry_error(), 1e-8);
    expect_same_structure(symmetric, plain, 1e-10, 1e-7);
  }
}

// Under FIX the symmetric relaxation holds a molecule with all its images: the argon pair (one
// set of symmetry-equivalent ions) held, the krypton pair and the cell relax, as they do without
// the tables, to the same energy and structure, and the held ions keep their fractions of the
// cell (at constant pressure they follow its strain). A FIX that holds one argon ion and not
// its image is refused before the calculation, naming FIX and SYMM; without the tables the same
// FIX relaxes.
TEST_F(SymmetricStage, HeldIonsKeepTheirPlaceAsWithoutTables) {
  testsupport::ScratchDir dir("symmetric_fix");
  dir.write_file("fort.20", ifixture::file_for(symfix::p_1({{2, false}, {2, false}})));
  Crystal held = two_ion_pairs();
  held.sites[0].label = held.sites[1].label = "AR_1F";
  const std::string tight = "CONP\nFIX\nMAXI 100\nNOPR\nLIMI 0.000000001\nLIMG 0.0\n";
  // The fractions of the argon ions in the cell the stage started from.
  auto start_fractions = [] {
    std::array<std::array<double, 3>, 2> f{};
    for (int a = 1; a <= 2; ++a) {
      const auto& x = testsupport::stage().atoms_original(a).position;
      for (int k = 1; k <= 3; ++k) {
        double v = 0.0;
        for (int c = 1; c <= 3; ++c) v += testsupport::stage().start.reciprocal(c, k) * x[static_cast<std::size_t>(c - 1)];
        f[static_cast<std::size_t>(a - 1)][static_cast<std::size_t>(k - 1)] = v - std::floor(v);
      }
    }
    return f;
  };
  const Relaxed plain = relax(relaxation_input(held, false, 4, tight));
  const auto plain_start = start_fractions();
  const Relaxed symmetric = relax(relaxation_input(held, true, 4, tight));
  const auto symmetric_start = start_fractions();
  EXPECT_TRUE(plain.outcome == 1 || plain.outcome == 2) << plain.output;
  EXPECT_TRUE(symmetric.outcome == 1 || symmetric.outcome == 2) << symmetric.output;
  EXPECT_LT(symmetry_error(), 1e-8);
  expect_same_structure(symmetric, plain, 1e-10, 1e-7);
  for (const auto& [r, start] : {std::make_pair(&plain, plain_start), std::make_pair(&symmetric, symmetric_start)}) {
    EXPECT_GT(std::fabs(r->cell(1, 1) - held.cell[0][0]), 1e-4);  // the cell did relax
    for (std::size_t a = 0; a < 2; ++a) {
      for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(r->fractions[a][k], start[a][k], 1e-12) << a << " " << k;
    }
  }

  Crystal half = two_ion_pairs();
  half.sites[0].label = "AR_1F";
  const auto refused = run_from_start(relaxation_input(half, true, 4, tight));
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.output.find(" ERROR - FIX with SYMM: FIX holds molecule    1 but not molecule    2, which the\n"),
            std::string::npos)
      << refused.output;
  EXPECT_EQ(testsupport::stage().varsav.evaluations, 0);
  const Relaxed half_plain = relax(relaxation_input(half, false, 4, tight));
  EXPECT_TRUE(half_plain.outcome == 1 || half_plain.outcome == 2) << half_plain.output;
}

// Chains of ions along z in a tetragonal cell held fixed (6 Å across, 7.4 Å along the chains,
// neighbouring chains beyond the cut-off of each other): an argon ion at the origin and a
// krypton ion KR_Z Å along the chain, with the argon–krypton Lennard-Jones potential (minimum at
// 2.5 Å), tapered as the program tapers it; ENERGY is the brute-force lattice sum of the chain
// with its ions at AR and KR (Å).
struct IonChains {
  Crystal crystal;
  static double pair(const std::string& p, const std::string& q, double r) {
    return p.substr(0, 2) != q.substr(0, 2) ? 6103.5 / std::pow(r, 12) - 50.0 / std::pow(r, 6) : 0.0;
  }
  explicit IonChains(double kr_z) {
    const double a = 6.0 / kUnit;
    const double h = 7.4 / kUnit;
    crystal.cell = {{{a, 0.0, 0.0}, {0.0, a, 0.0}, {0.0, 0.0, h}}};
    crystal.sites = {{"AR_1", 0.0, 0.0, 0.0, 0}, {"KR_1", 0.0, 0.0, kr_z / kUnit, 0}};
    crystal.cutoff = 3.5;
    crystal.spli = "SPLI 0.75 1.5\n";
    crystal.potentials = "LENN AR_1 KR_1 12 6\n 6103.5 50.0 9.0\nENDS\n";
  }
  static double energy(const std::array<double, 3>& ar, const std::array<double, 3>& kr) {
    const std::array<std::array<double, 3>, 3> cell = {{{6.0, 0.0, 0.0}, {0.0, 6.0, 0.0}, {0.0, 0.0, 7.4}}};
    return energytest::brute_force_energy(cell, {{"AR_1", ar}, {"KR_1", kr}}, pair, 4.5 * kUnit, 3.5 * kUnit, 4.0 * kUnit);
  }
  // The positions (Å) of the argon and the krypton ion of a relaxed structure.
  static std::array<std::array<double, 3>, 2> ions(const Relaxed& r) {
    std::array<std::array<double, 3>, 2> x{};
    for (int k = 0; k < 3; ++k) {
      x[0][k] = r.atoms[0][k] * kUnit;
      x[1][k] = r.atoms[1][k] * kUnit;
    }
    return x;
  }
};

// A crystal at a saddle of a totally symmetric double well: chains of ions along z in a
// tetragonal cell held fixed (6 Å across, 7.4 Å along the chains, neighbouring chains beyond the
// cut-off), a krypton ion midway between two argon ions, 3.7 Å from each — beyond the
// inflection of the argon–krypton potential (minimum at 2.5 Å). It is a stationary point, so
// the relaxation ends at once, with a negative curvature along the chain (sideways the chain's
// tension holds it). SEIG 1 finds the lower point along that eigenvector, moves the crystal
// there and asks for a new Hessian; the relaxation then goes on into the minimum where the
// krypton ion sits near one of its argon neighbours.
TEST_F(SymmetricStage, SearchTakesASaddleIntoTheLowerMinimum) {
  const IonChains chains(3.7);
  const double saddle = IonChains::energy({0, 0, 0}, {0.0, 0.0, 3.7});

  testsupport::ScratchDir dir("symmetric_saddle");
  dir.write_file("fort.20", ifixture::file_for(symfix::p1({{1, false}, {1, false}})));
  const Relaxed r = relax(relaxation_input(chains.crystal, true, 1, "CONV\nMAXI 60\nSEIG 1\nLIMI 0.000000001\nLIMG 0.0\n"));
  EXPECT_NE(r.output.find("\n REPRESENTATION     EIGENVALUE    DISPLACEMENT              ENERGY\n"),
            std::string::npos)
      << r.output;
  EXPECT_TRUE(r.outcome == 1 || r.outcome == 2) << r.outcome;
  EXPECT_EQ(testsupport::settings().symmetry_switches.word5, 0);  // the search ran once

  // The program's energy is the lattice sum of the structure it ends at, well below the saddle,
  // and every small move of the krypton ion raises that sum.
  const auto [ar, kr] = IonChains::ions(r);
  const double e = IonChains::energy(ar, kr);
  EXPECT_NEAR(r.energy * kHalfCoulomb / kUnit, e, 1e-9 * std::fabs(e));
  EXPECT_LT(e, saddle - 0.01);
  for (int k = 0; k < 3; ++k) {
    for (const double d : {-0.02, 0.02}) {
      std::array<double, 3> moved = kr;
      moved[k] += d;
      EXPECT_GT(IonChains::energy(ar, moved), e) << "axis " << k << " by " << d;
    }
  }
}

// MAXI bounds the search's relaxation as well: the same saddle with MAXI 1 and 2 reaches its
// cycle limit before its final pass, whose search moves the crystal to the lower point it
// finds; that point is evaluated as the final structure (its energy the lattice sum there,
// below the saddle), the outcome is the cycle limit, and the cycles are those of the limit
// (MAXI + 1 with the final pass), not the relaxation into the minimum that the search opened.
TEST_F(SymmetricStage, SearchKeepsTheCycleLimit) {
  const IonChains chains(3.7);
  const double saddle = IonChains::energy({0, 0, 0}, {0.0, 0.0, 3.7});
  for (const int maxi : {1, 2}) {
    SCOPED_TRACE(maxi);
    testsupport::ScratchDir dir("symmetric_saddle_limit");
    dir.write_file("fort.20", ifixture::file_for(symfix::p1({{1, false}, {1, false}})));
    const Relaxed r = relax(relaxation_input(chains.crystal, true, 1,
                                             "CONV\nMAXI " + std::to_string(maxi) + "\nSEIG 1\nLIMI 0.000000001\nLIMG 0.0\n"));
    ASSERT_NE(r.output.find("\n REPRESENTATION     EIGENVALUE    DISPLACEMENT              ENERGY\n"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.outcome, 5);
    EXPECT_EQ(testsupport::stage().itcntl.cycle, maxi + 1);
    const auto [ar, kr] = IonChains::ions(r);
    const double e = IonChains::energy(ar, kr);
    EXPECT_NEAR(r.energy * kHalfCoulomb / kUnit, e, 1e-9 * std::fabs(e));
    EXPECT_LT(e, saddle - 1e-3);
  }
}

// The same chains with the tables of P-1: each ion alone on an inversion centre, so that no
// translation is totally symmetric and, at constant volume, the symmetric coordinates are none.
// The krypton ion sits 1e-4 Å off its centre, as the digits of a published position leave an
// atom on a special position (its image 2e-4 Å away, within the tolerance of the sites): the
// residual force on it, and the opposite one on the argon ion, are no rounding but what that
// offset meets along the chain, where the curvature is negative. The symmetric structure is a
// stationary point that is a saddle in lower symmetry (an independent lattice sum shows the
// energy falling as the krypton ion moves along the chain). The relaxation is valid, and the
// report says that a structure of lower symmetry lies lower, without blaming the symmetry.
TEST_F(SymmetricStage, SaddleInLowerSymmetryIsReportedAsSuchNotAsABrokenSymmetry) {
  const double offset = 1e-4;  // Å
  const IonChains chains(3.7 + offset);
  auto along = [](double kr_z) { return IonChains::energy({0.0, 0.0, 0.0}, {0.0, 0.0, kr_z}); };
  const double saddle = along(3.7);
  EXPECT_LT(along(3.7 + 0.05), saddle);
  EXPECT_LT(along(3.7 - 0.05), saddle);

  testsupport::ScratchDir dir("symmetric_saddle_p_1");
  dir.write_file("fort.20", ifixture::file_for(symfix::p_1({{1, false}, {1, false}})));
  const Relaxed r = relax(relaxation_input(chains.crystal, true, 1, "CONV\nMAXI 20\n"));
  EXPECT_TRUE(r.outcome == 1 || r.outcome == 2) << r.output;
  EXPECT_EQ(r.output.find("ERROR - the relaxation converged in its symmetry-adapted coordinates"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(" Warning - the relaxed structure is a stationary point of the symmetry-adapted coordinates, but\n"),
            std::string::npos)
      << r.output;
  // The structure and its energy are the saddle's: nothing moved.
  EXPECT_NEAR(r.energy * kHalfCoulomb / kUnit, along(3.7 + offset), 1e-9 * std::fabs(saddle));
  EXPECT_NEAR(IonChains::ions(r)[1][2], 3.7 + offset, 1e-8);  // the digits of the directive file
}

// ---------------------------------------------------------------------------------------------
// Rock salt with the tables of its inversion subgroup: the ions sit on inversion centres, the
// relaxation moves the cell alone.

std::string rocksalt(bool symm, const std::string& settings) {
  return std::string(symm ? "SYMM\n" : "ZVAL 1\n") +
         "CUTO 5.64 2.0\nLATT\n 0.0 0.5 0.5\n 0.5 0.0 0.5\n 0.5 0.5 0.0\nBASI\n"
         "NA_core         0.0 0.0 0.0\nLEVEL 0\n 1.0\nCL_core         0.5 0.0 0.0\nLEVEL 0\n-1.0\nENDS\n"
         "DBAS 0\nPRIN VARN 0\nPOTE\nSPEC\nNA 0.0 22.99\nCL 0.0 35.453\nENDS\n"
         "BUCK NA_c CL_c\n 1254.0 0.3078 0.0 11.28\nENDS\nBUCK CL_c CL_c\n 3488.0 0.3078 40.0 11.28\nENDS\nENDS\n"
         "STAR VARN\nCONP\nMAXI 50\n" +
         settings + "STAR\nSTOP\n";
}

void expect_identical(const Relaxed& a, const Relaxed& b) {
  EXPECT_EQ(a.energy, b.energy);
  for (int k = 1; k <= 3; ++k) {
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(a.cell(c, k), b.cell(c, k));
  }
  EXPECT_EQ(a.atoms, b.atoms);
}

TEST_F(SymmetricStage, RockSaltMinimumIsLeftAsItWasBySearches) {
  testsupport::ScratchDir dir("symmetric_rocksalt");
  dir.write_file("fort.20", symfix::rocksalt_file());
  const Relaxed plain = relax(rocksalt(false, ""));
  const Relaxed symmetric = relax(rocksalt(true, ""));
  expect_same_structure(symmetric, plain, 1e-10, 1e-7);

  // SEIG 1 without a negative eigenvalue of the totally symmetric block does nothing.
  const Relaxed seig1 = relax(rocksalt(true, "SEIG 1\n"));
  EXPECT_EQ(seig1.output.find(" REPRESENTATION     EIGENVALUE"), std::string::npos);
  expect_identical(seig1, symmetric);

  // SEIG 2 scans the strain block's softest eigenvector, every point above the minimum, and
  // puts the crystal back exactly.
  const Relaxed seig2 = relax(rocksalt(true, "SEIG 2 -0.02 0.02 5 2 2 1 1\n"));
  const auto lines = testsupport::Run{seig2.output}.lines();
  auto header = std::find(lines.begin(), lines.end(),
                          " REPRESENTATION     EIGENVALUE    DISPLACEMENT              ENERGY");
  ASSERT_NE(header, lines.end()) << seig2.output;
  const double eref = std::stod(*(header + 1));
  const char* displacements[5] = {"0.0100", "-0.0100", "0.0200", "-0.0200", "0.0300"};
  for (int s = 0; s < 5; ++s) {
    const std::string& line = *(header + 2 + s);
    EXPECT_EQ(line.substr(0, 30), "              2              1") << line;
    EXPECT_EQ(line.substr(30, 16), std::string(16 - std::string(displacements[s]).size(), ' ') + displacements[s]);
    EXPECT_GT(std::stod(line.substr(46)), eref) << line;
  }
  expect_identical(seig2, symmetric);
}

// A search whose trial points put two ions on top of each other leaves nothing of them behind:
// at a minimum (a survey) the crystal goes back, and with it the energy terms and the
// close-sites flag of the reference, so the stage ends normally. Chains of argon atoms along x,
// 4.2 Å apart (a little beyond the potential's minimum, so the chain is under tension), the
// chains beyond the cut-off of each other, in a cell held fixed; the two atoms of the cell are
// related by the inversion. The stiffest totally symmetric mode moves them towards each other
// along the chain; the scan takes it last, by half the spacing's worth each way, which puts the
// two atoms on each other, or on the next cell's.
TEST_F(SymmetricStage, SearchPointsWithAtomsOnEachOtherLeaveNothingBehind) {
  testsupport::ScratchDir dir("symmetric_overlap");
  dir.write_file("fort.20", ifixture::file_for(symfix::p_1({{2, false}})));
  auto input = [](const std::string& seig) {
    return "ZVAL 2\nSYMM\nCUTO 8.4 0.9\nLATT\n 1.0 0.0 0.0\n 0.0 1.0714286 0.0\n 0.0 0.0 1.0714286\nBASI\n"
           "AR_1            0.25 0.0 0.0\nLEVEL 0\n 0.0\nAR_1            -0.25 0.0 0.0\nDUPL\nENDS\n"
           "SPLI 0.42 0.84\nDBAS 0\nPRIN VARN 0\nPOTE\nSPEC\nAR 0.0 39.948\nENDS\n"
           "LENN AR_1 AR_1 12 6\n 100000.0 50.0 9.0\nENDS\nENDS\n"
           "STAR VARN\nCONV\nMAXI 0\n" +
           seig + "STAR\nSTOP\n";
  };
  const Relaxed plain = relax(input(""));
  const Relaxed searched = relax(input("SEIG 2 -0.1767766953 0.1767766953 2 2 2 1 3\n"));
  const auto lines = testsupport::Run{searched.output}.lines();
  auto header = std::find(lines.begin(), lines.end(),
                          " REPRESENTATION     EIGENVALUE    DISPLACEMENT              ENERGY");
  ASSERT_NE(header, lines.end()) << searched.output;
  ASSERT_GE(lines.end() - header, 8);
  // The scan lines, each of the last two, along the third eigenvector, after the message that
  // the atoms lie on each other.
  std::vector<std::string> points;
  int messages = 0;
  for (auto l = header + 2; l != lines.end() && points.size() < 6; ++l) {
    if (*l == "         are separated by less than CUTSHL") ++messages;
    if (l->rfind("              2", 0) == 0) {
      points.push_back(*l);
      EXPECT_EQ(messages, points.size() <= 4 ? 0 : static_cast<int>(points.size()) - 4) << *l;
    }
  }
  ASSERT_EQ(points.size(), 6u) << searched.output;
  EXPECT_EQ(points[4].substr(0, 30), "              2              3");
  EXPECT_EQ(points[5].substr(0, 30), "              2              3");
  EXPECT_NE(searched.outcome, 4);
  expect_identical(searched, plain);
}

// ---------------------------------------------------------------------------------------------
// Dry ice (CO2, Pa-3) with the tables of P1: every turn of every molecule is totally symmetric,
// the spin of each linear molecule about its own line among them, as on a threefold axis along
// the line. The spin moves no atom and costs nothing: the relaxation must neither invert it as a
// zero ("Singular matrix") nor follow it as a free coordinate. Relaxed with and without the
// tables from a cell 4% too large, the crystal ends at one energy and structure, and no molecule
// has turned at all (its lines lie on the cube's diagonals by symmetry, and nothing turns them
// about themselves).
TEST_F(SymmetricStage, LinearMoleculesOnCentresRelaxWithoutSpinning) {
  const double a = 5.73;  // Å; the model's minimum lies at 5.53
  moltest::Crystal c;
  c.cell = {{{a, 0, 0}, {0, a, 0}, {0, 0, a}}};
  const moltest::Vec centres[4] = {{0, 0, 0}, {0.5 * a, 0, 0.5 * a}, {0, 0.5 * a, 0.5 * a}, {0.5 * a, 0.5 * a, 0}};
  const moltest::Vec axes[4] = {{1, 1, 1}, {-1, -1, 1}, {-1, 1, -1}, {1, -1, -1}};
  for (int k = 0; k < 4; ++k) {
    const moltest::Vec d = moltest::scale(axes[k], 1.149 / std::sqrt(3.0));
    c.sites.push_back({"C_1", centres[k], k + 1, 0.6512});
    c.sites.push_back({"O_1", moltest::add(centres[k], d), k + 1, -0.3256});
    c.sites.push_back({"O_1", moltest::sub(centres[k], d), k + 1, -0.3256});
  }
  c.unit = a;
  c.cutoff = 9.0;
  c.species_lines = "C_ 0.0 12.011\nO_ 0.0 15.999\n";
  c.pote = "LENN C_1 C_1 12 6\n 1869.943 4.258021 12.0\nENDS\nLENN C_1 O_1 12 6\n 5684.728 9.656467 12.0\nENDS\n"
           "LENN O_1 O_1 12 6\n 16816.49 21.60235 12.0\nENDS\n";
  c.mole = "CUTM 3.0\nNNCU\nC_ O_ 1.3\nENDS\nMOLX 1\nZ LINE O_1        C_1        1\nLINE\n";
  c.after_basis = "SPLI 1.0 1.5\nDBAS 0\nPRIN VARN 0\n";
  // The atoms as the program sorts them, species by species: the four carbon atoms, then the
  // eight oxygen atoms; in P1 each is its own orbit.
  ifixture::SymmetryData tables = symfix::p1({{1, true}, {1, true}, {1, true}, {1, true}});
  tables.natoms = 12;
  tables.species = {{4, 1, 4}, {8, 5, 12}};
  tables.inequivalent.clear();
  for (int i = 1; i <= 12; ++i) tables.inequivalent.push_back({i, i, i <= 4 ? 1 : 2});
  tables.elem_pointer = {{4, 1, 4}, {8, 5, 12}};
  tables.elem_cell = {6, 8};
  testsupport::ScratchDir dir("symmetric_linear_molecules");
  dir.write_file("fort.20", ifixture::file_for(tables));
  const std::string settings = "STAR VARN\nCONP\nMAXI 100\nNOPR\nLIMI 0.000000001\nLIMG 0.0\nSTAR\nSTOP\n";
  // The largest change of any element of a molecule's axis matrix over the relaxation.
  auto turned = [] {
    double worst = 0.0;
    for (int m = 1; m <= 4; ++m) {
      for (int j = 1; j <= 3; ++j) {
        for (int i = 1; i <= 3; ++i) {
          worst = std::max(worst, std::fabs(testsupport::model().molecule_frames.rotation(i, j, m) -
                                            testsupport::stage().start.axes(i, j, m)));
        }
      }
    }
    return worst;
  };
  const Relaxed plain = relax("ZVAL 4\n" + moltest::directives(c) + settings);
  const double plain_turn = turned();
  const Relaxed symmetric = relax("ZVAL 4\nSYMM\n" + moltest::directives(c) + settings);
  const double symmetric_turn = turned();
  ASSERT_TRUE(plain.outcome == 1 || plain.outcome == 2) << plain.output;
  ASSERT_TRUE(symmetric.outcome == 1 || symmetric.outcome == 2) << symmetric.output;
  EXPECT_EQ(symmetric.output.find("Singular"), std::string::npos);
  EXPECT_GT(std::fabs(plain.cell(1, 1) - 1.0), 1e-3);  // the cell did relax
  expect_same_structure(symmetric, plain, 1e-10, 1e-7);
  EXPECT_LT(plain_turn, 1e-9);
  EXPECT_LT(symmetric_turn, 1e-9);
}

// ---------------------------------------------------------------------------------------------
// Fluorite with polarisable fluoride ions, its P-1 tables: the calcium ion on the inversion
// centre, the two fluoride ions its images of each other. Each fluoride ion sits where no
// inversion maps it onto itself: a shear moves the two against each other (their totally
// symmetric translation), and the field of that move polarises them, so the induction energy
// softens the relaxed shear constant C44.

// The crystal of lattice vectors CELL and ions ATOMS (lattice units of 5.46 Å, the calcium ion
// first) strained by the strain variables STRAIN (e1..e6, the shears as engineering shears), the
// fluoride ions of 3 bohr³; the relaxation block SETTINGS; with SYMM the tables are read.
std::string polarisable_fluorite(const FTable<double, 3, 3>& cell, const std::vector<std::array<double, 3>>& atoms,
                                 const std::array<double, 6>& strain, bool symm, const std::string& settings) {
  const double e[3][3] = {{1.0 + strain[0], 0.5 * strain[5], 0.5 * strain[4]},
                          {0.5 * strain[5], 1.0 + strain[1], 0.5 * strain[3]},
                          {0.5 * strain[4], 0.5 * strain[3], 1.0 + strain[2]}};
  auto strained = [&](const std::array<double, 3>& x) {
    std::array<double, 3> y{};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) y[static_cast<std::size_t>(i)] += e[i][j] * x[static_cast<std::size_t>(j)];
    }
    char text[96];
    std::snprintf(text, sizeof text, "%.12f %.12f %.12f", y[0], y[1], y[2]);
    return std::string(text);
  };
  std::string text = std::string(symm ? "SYMM\n" : "ZVAL 1\n") + "CUTO 5.46 1.8\nACCM 10000000000.0\nLATT\n";
  for (int k = 1; k <= 3; ++k) text += " " + strained({cell(1, k), cell(2, k), cell(3, k)}) + "\n";
  const char* labels[3] = {"CA_core         ", "F_core          ", "F_core          "};
  const char* charges[3] = {"LEVEL 0\n 2.0\n", "LEVEL 0\n-1.0\n", "DUPL\n"};
  const char* polarisabilities[3] = {"LEVEL 0\n", "LEVEL 1\n 3.0\n 0.0 3.0\n 0.0 0.0 3.0\n", "DUPL\n"};
  std::string basis = "BASI\n", polz = "POLZ\n";
  for (int a = 0; a < 3; ++a) {
    const std::string line = std::string(labels[a]) + strained(atoms[static_cast<std::size_t>(a)]) + "\n";
    basis += line + charges[a];
    polz += line + polarisabilities[a];
  }
  return text + basis + "ENDS\nSPLI 1.0 1.5\nDBAS 0\nPRIN VARN 0\n" + polz +
         "ENDS\nPOTE\nSPEC\nCA 0.0 40.078\nF 0.0 18.998\nENDS\nBUCK CA_c F_co\n 1272.8 0.2997 0.0 15.0\nENDS\n"
         "BUCK F_co F_co\n 99731.8 0.1227 17.02 15.0\nENDS\nENDS\nSTAR VARN\n" +
         settings + "STAR\nSTOP\n";
}

// The cubic cell of the face-centred lattice (edge 1 lattice unit) and its ions.
FTable<double, 3, 3> fcc_cell() {
  FTable<double, 3, 3> cell;
  const double v[3][3] = {{0.0, 0.5, 0.5}, {0.5, 0.0, 0.5}, {0.5, 0.5, 0.0}};
  for (int k = 1; k <= 3; ++k) {
    for (int c = 1; c <= 3; ++c) cell(c, k) = v[k - 1][c - 1];
  }
  return cell;
}
const std::vector<std::array<double, 3>> kFluoriteIons = {{0.0, 0.0, 0.0}, {0.25, 0.25, 0.25}, {-0.25, -0.25, -0.25}};

struct Stiffness {
  std::array<std::array<double, 6>, 6> c{};
  double volume = 0.0;  // Å³
};
Stiffness stiffness_of_run() {
  Stiffness s;
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) s.c[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = testsupport::stage().prop.stiffness(i + 1, j + 1);
  }
  s.volume = testsupport::model().lattice.volume * std::pow(testsupport::model().lattice.unit, 3);
  return s;
}

// Relaxed with and without the tables from the cubic crystal at an edge of 5.40 Å (its minimum
// lies near 5.38), the crystal ends at one minimum, and its relaxed elastic constants, which take
// the induction's curvature from differences of energies with the dipoles made self-consistent,
// are the same on both routes. They are those of second differences of the relaxed energy, each
// strained crystal relaxed at constant volume here: C11 along e1, C11 + C12 along e1 = e2 (twice
// it, per unit of each), C44 along the shear e4. Without the induction's curvature C44 would come
// out twice as stiff (49 GPa against 24).
TEST_F(SymmetricStage, PolarisableCrystalHasTheElasticConstantsOfItsRelaxedEnergies) {
  testsupport::ScratchDir dir("symmetric_polarisable_fluorite");
  dir.write_file("fort.20", ifixture::file_for(symfix::p_1({{1, false}, {2, false}})));
  FTable<double, 3, 3> start = fcc_cell();
  const double squeeze = 5.40 / 5.46;
  for (int k = 1; k <= 3; ++k) {
    for (int c = 1; c <= 3; ++c) start(c, k) *= squeeze;
  }
  std::vector<std::array<double, 3>> ions = kFluoriteIons;
  for (auto& x : ions) {
    for (double& v : x) v *= squeeze;
  }
  const std::string relax_settings = "CONP\nMAXI 60\nLIMI 0.000000001\nLIMG 0.0\n";
  const Relaxed plain = relax(polarisable_fluorite(start, ions, {}, false, relax_settings));
  const Stiffness by_plain = stiffness_of_run();
  const Relaxed symmetric = relax(polarisable_fluorite(start, ions, {}, true, relax_settings));
  const Stiffness by_tables = stiffness_of_run();
  ASSERT_TRUE(plain.outcome == 1 || plain.outcome == 2) << plain.output;
  ASSERT_TRUE(symmetric.outcome == 1 || symmetric.outcome == 2) << symmetric.output;
  expect_same_structure(symmetric, plain, 1e-10, 1e-7);
  const double c11 = by_plain.c[0][0];
  ASSERT_GT(c11, 50.0);
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      EXPECT_NEAR(by_tables.c[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)],
                  by_plain.c[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)], 1e-6 * c11)
          << "C" << i + 1 << j + 1;
    }
  }

  // The relaxed energy (eV) of the relaxed crystal strained by the strain variables X, its ions
  // relaxed at constant volume.
  FTable<double, 3, 3> cell;
  for (int k = 1; k <= 3; ++k) {
    for (int c = 1; c <= 3; ++c) cell(c, k) = plain.cell(c, k);
  }
  const double unit = testsupport::model().lattice.unit;
  auto relaxed_energy = [&](const std::array<double, 6>& x) {
    const Relaxed r = relax(polarisable_fluorite(cell, plain.atoms, x, false, "CONV\nNOPR\nMAXI 60\nLIMI 0.000000001\nLIMG 0.0\n"));
    EXPECT_TRUE(r.outcome == 1 || r.outcome == 2) << r.output;
    return r.energy * kHalfCoulomb / unit;
  };
  const double e0 = relaxed_energy({});
  // d²E/ds² along the strain direction D, fourth order in the step.
  auto curvature = [&](const std::array<double, 6>& d) {
    const double h = 0.004;
    auto at = [&](double t) {
      std::array<double, 6> x{};
      for (int k = 0; k < 6; ++k) x[static_cast<std::size_t>(k)] = t * d[static_cast<std::size_t>(k)];
      return relaxed_energy(x);
    };
    return (-at(2 * h) + 16.0 * at(h) - 30.0 * e0 + 16.0 * at(-h) - at(-2 * h)) / (12.0 * h * h);
  };
  constexpr double kGpaPerEvPerCubicAngstrom = 160.21766208;
  const double scale = kGpaPerEvPerCubicAngstrom / by_plain.volume;
  const double own_c11 = scale * curvature({1, 0, 0, 0, 0, 0});
  const double own_c11_c12 = 0.5 * scale * curvature({1, 1, 0, 0, 0, 0});
  const double own_c44 = scale * curvature({0, 0, 0, 1, 0, 0});
  for (const Stiffness* s : {&by_plain, &by_tables}) {
    EXPECT_NEAR(s->c[0][0], own_c11, 1e-5 * own_c11);
    EXPECT_NEAR(s->c[0][0] + s->c[0][1], own_c11_c12, 1e-5 * own_c11);
    EXPECT_NEAR(s->c[3][3], own_c44, 1e-5 * own_c11);
  }
}

// The example's interface file is the one the tables above describe, as the preprocessor's
// writer lays it out.
TEST(SymmetryExampleFile, IsRockSaltInTheInversionSubgroup) {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/../../examples/rocksalt_symm/fort.20");
  ASSERT_TRUE(in.good());
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), symfix::rocksalt_file());
}

// SEIG values of a symmetry-adapted run are checked at the end of the settings block.
TEST_F(SymmetricStage, SearchSettingsOutsideTheTablesAreRefused) {
  struct Case {
    const char* seig;
    const char* message;  // empty: accepted
  };
  const Case cases[] = {
      {"SEIG 2 -0.02 0.02 5 2 2 1 1", ""},
      {"SEIG 1", ""},
      {"SEIG 2 -0.02 0.02 1 2 2 1 1", "SEIG number of steps 1 is below 2"},
      {"SEIG 2 -0.02 0.02", "SEIG number of steps 0 is below 2"},
      {"SEIG 2 -0.02 0.02 5 0 2 1 1", "SEIG representations 0 to 2 are not a range of 1 to 2"},
      {"SEIG 2 -0.02 0.02 5 2 1 1 1", "SEIG representations 2 to 1 are not a range of 1 to 2"},
      {"SEIG 2 -0.02 0.02 5 1 3 1 1", "SEIG representations 1 to 3 are not a range of 1 to 2"},
      {"SEIG 2 -0.02 0.02 5 2 2 0 1", "SEIG first eigenvector 0 is below 1"},
      {"SEIG 2 -0.02 0.02 5 2 2 2 1", "SEIG eigenvectors 2 to 1 are not a range"},
  };
  testsupport::ScratchDir dir("symmetric_settings");
  dir.write_file("fort.20", symfix::rocksalt_file());
  for (const Case& c : cases) {
    const std::string settings = std::string(c.seig) + "\nMAXI 0\n";
    const auto run = run_from_start(rocksalt(true, settings));
    if (std::string(c.message).empty()) {
      EXPECT_FALSE(run.stopped && run.status != 0) << c.seig << run.output;
      continue;
    }
    EXPECT_EQ(run.status, 1) << c.seig;
    EXPECT_NE(run.output.find(std::string("\n ERROR - ") + c.message + "\n         found whilst reading VARN parameters"),
              std::string::npos)
        << c.seig << run.output.substr(run.output.size() > 600 ? run.output.size() - 600 : 0);
  }
  // Without the tables there is no search, and nothing to check the values against.
  const auto plain = run_from_start(rocksalt(false, "SEIG 2 -0.02 0.02 1 9 9 0 0\nMAXI 0\n"));
  EXPECT_FALSE(plain.stopped && plain.status != 0) << plain.output;
}

}  // namespace
