// The symmetry-adapted projection on tables and matrices made for the purpose: the basis it
// builds from the tables (translations, strains and the partner rule of degenerate
// representations), blocks whose eigenvalues together are the whole matrix's, the
// realification of a complex-conjugate pair, the count of negative eigenvalues, the shift
// that holds the free translations of a polar crystal, what a pass without second derivatives
// keeps, and the tables the stage refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/relaxation_variables.hpp"
#include "farray.hpp"
#include "eigen_solver.hpp"
#include "input/symmetry_tables.hpp"
#include "program/directive_loop.hpp"
#include "relaxation/symmetry_projection.hpp"
#include "relaxation/verdicts.hpp"
#include "support/capture.hpp"
#include "support/kalmort_run.hpp"
#include "symmetry_fixture.hpp"

namespace {

using namespace kalmort;
using testsupport::interface_tables;
using Matrix = FArray<double, 2>;
using symfix::Projection;

const double kRoot2 = std::sqrt(2.0);

Matrix random_symmetric(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Matrix b(n, n);
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= j; ++i) b(i, j) = b(j, i) = u(gen) + (i == j ? 2.0 * i : 0.0);
  }
  return b;
}

Matrix product(const Matrix& x, const Matrix& y, bool transpose_x = false) {
  const int n = static_cast<int>(transpose_x ? x.extent(2) : x.extent(1));
  const int inner = static_cast<int>(transpose_x ? x.extent(1) : x.extent(2));
  const int p = static_cast<int>(y.extent(2));
  Matrix z(n, p);
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= p; ++j) {
      double v = 0.0;
      for (int q = 1; q <= inner; ++q) v += (transpose_x ? x(q, i) : x(i, q)) * y(q, j);
      z(i, j) = v;
    }
  }
  return z;
}

Matrix transpose(const Matrix& x) {
  Matrix z(x.extent(2), x.extent(1));
  for (int i = 1; i <= x.extent(1); ++i) {
    for (int j = 1; j <= x.extent(2); ++j) z(j, i) = x(i, j);
  }
  return z;
}

// The same tolerance for each of the twelve variables of rock salt's tables.
StepTolerance uniform(double t) { return StepTolerance{std::vector<double>(12, t)}; }

// Ascending eigenvalues of the leading n × n block of a symmetric matrix (on a copy).
std::vector<double> eigenvalues(const Matrix& x, int n) {
  Matrix c(n, n), v(n, n);
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) c(i, j) = x(i, j);
  }
  FArray<double, 1> e(n);
  reign(c.view(), v.view(), e.view(), n, n, 1, 1, 0);
  return std::vector<double>(e.data(), e.data() + n);
}

// The same values, each to TOL relative to the largest (the interface file carries its
// function values to twelve digits, so a basis read from it is orthonormal to about 1e-12).
void expect_same_values(std::vector<double> x, std::vector<double> y, double tol) {
  std::sort(x.begin(), x.end());
  std::sort(y.begin(), y.end());
  ASSERT_EQ(x.size(), y.size());
  double scale = 1.0;
  for (double v : y) scale = std::max(scale, std::fabs(v));
  for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i], y[i], tol * scale) << "value " << i;
}

// The tables with unit strain columns (in place of the engineering shears a file carries), so
// that the symmetry-adapted basis of the strains is the unit matrix.
ifixture::SymmetryData unit_strains(ifixture::SymmetryData s) {
  for (int k = 0; k < 6; ++k) s.quad_fn[static_cast<std::size_t>(7 * k)] = 1.0;
  return s;
}

// The tables of a test in the run's blocks (they show one rule of the projection each and are
// no crystal's: placeholder function values, operators that form no group), and the crystal
// they describe.
void install(const ifixture::SymmetryData& s, int molecules, int free_ions) {
  testsupport::reset_kalmort();
  symfix::place(s);
  // The crystal the tables describe: each atom of an orbit is an atom of its basis.
  testsupport::model().basis_atoms = s.natoms;
  testsupport::model().molecule_counts.molecules = molecules;
  testsupport::model().molecule_counts.free_ions = free_ions;
}

class SymmetryProjection : public ::testing::Test {
 protected:
  void TearDown() override { testsupport::reset_kalmort(); }
};

// ---------------------------------------------------------------------------------------------
// Point group 3 with one free ion on the threefold axis. Representation 1 is the complex pair E
// merged into one real representation (dimension 2, kind 2), representation 2 the totally
// symmetric A. The ion's z translation is A, its x and y translations the pair's real and
// imaginary parts. Strains: (e1+e2)/√2 and e3 are A; (e1−e2)/√2, e6 and e5, e4 are the pair's
// (real, imaginary) functions — or, without strains in the pair, all six strains are A.

ifixture::SymmetryData threefold(bool strains_in_pair) {
  ifixture::SymmetryData s;
  symfix::group(s, 3);
  const double c = -0.5;
  const double sn = std::sqrt(3.0) / 2.0;
  s.sym_op = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
              {c, sn, 0, 0, -sn, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
              {c, -sn, 0, 0, sn, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  s.rep_dim = {2, 1, 1};
  s.rep_kind = {2, 1, 1};
  s.nrep = 2;
  s.rep_totsym = 2;
  symfix::orbits_part(s, {{1, false}});
  s.trans_store = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  s.rot_store = s.trans_store;
  s.trans_first = {{1, 7, 10}};
  s.trans_count = {{2, 1, 0}};
  s.rot_first = s.trans_first;
  s.rot_count = s.trans_count;
  const int bulk_pair = strains_in_pair ? 2 : 0;
  const int bulk_a = strains_in_pair ? 2 : 6;
  s.projection = {{2, 2, 1, 0, bulk_pair, 1 + bulk_pair}, {2, 2, 1, 0, bulk_a, 1 + bulk_a}, {0, 0, 0, 0, 0, 0}};
  s.max_proj_dim = std::max(2 * (1 + bulk_pair), 1 + bulk_a);
  s.max_proj_size = s.max_proj_dim * s.max_proj_dim;
  s.quad_fn = {};
  if (strains_in_pair) {
    auto fn = [&s](int j, int e, double v) { s.quad_fn[static_cast<std::size_t>((e - 1) + 6 * (j - 1))] = v; };
    fn(1, 1, 1 / kRoot2);
    fn(1, 2, 1 / kRoot2);
    fn(2, 3, 1.0);
    fn(3, 1, 1 / kRoot2);
    fn(3, 2, -1 / kRoot2);
    fn(4, 6, 1.0);
    fn(5, 5, 1.0);
    fn(6, 4, 1.0);
    s.quad_fn_rep = {2, 2, 1, 1, 1, 1};
    s.quad_fn_count = {4, 2, 0};
  } else {
    for (int k = 0; k < 6; ++k) s.quad_fn[static_cast<std::size_t>(7 * k)] = 1.0;
    s.quad_fn_rep = {2, 2, 2, 2, 2, 2};
    s.quad_fn_count = {0, 6, 0};
  }
  s.lin_fn_rep = {1, 1, 2};
  s.rot_fn_rep = {1, 1, 2};
  s.lin_fn_count = {2, 1, 0};
  s.rot_fn_count = {2, 1, 0};
  return s;
}

// The basis the tables describe, written out: the pair's block (x, y translations, then the
// strain pairs), then A's (z translation, (e1+e2)/√2, e3). Rows 1-3 translations, 4-9 e1..e6.
Matrix threefold_basis() {
  Matrix q(9, 9);
  q(1, 1) = 1.0;
  q(2, 2) = 1.0;
  q(4, 3) = 1 / kRoot2;
  q(5, 3) = -1 / kRoot2;
  q(9, 4) = 1.0;
  q(8, 5) = 1.0;
  q(7, 6) = 1.0;
  q(3, 7) = 1.0;
  q(4, 8) = 1 / kRoot2;
  q(5, 8) = 1 / kRoot2;
  q(6, 9) = 1.0;
  return q;
}

// The threefold rotation by 2πg/3 in the symmetry-adapted coordinates: each (real, imaginary)
// pair of the E block turns, A stays.
Matrix turn(int g) {
  Matrix gamma(9, 9);
  const double th = 2.0 * M_PI * g / 3.0;
  for (int p = 0; p < 3; ++p) {
    const int i = 2 * p + 1;
    gamma(i, i) = std::cos(th);
    gamma(i, i + 1) = -std::sin(th);
    gamma(i + 1, i) = std::sin(th);
    gamma(i + 1, i + 1) = std::cos(th);
  }
  for (int i = 7; i <= 9; ++i) gamma(i, i) = 1.0;
  return gamma;
}

// With a complete orthonormal basis and a matrix that commutes with the group, the blocks hold
// every eigenvalue of the matrix: the pair's block each twice (one of each printed value).
TEST_F(SymmetryProjection, BlocksOfAnInvariantMatrixHoldAllItsEigenvalues) {
  install(threefold(true), 1, 1);
  Projection p(9, 6, 3);
  const Matrix q = threefold_basis();
  const Matrix b = random_symmetric(9, 7);
  for (int g = 0; g < 3; ++g) {
    const Matrix t = product(product(q, turn(g)), transpose(q));
    const Matrix tbt = product(product(t, b), transpose(t));
    for (int j = 1; j <= 9; ++j) {
      for (int i = 1; i <= 9; ++i) p.a(i, j) += tbt(i, j) / 3.0;
    }
  }
  p.run(3, 2);
  for (int j = 1; j <= 9; ++j) {
    for (int i = 1; i <= 9; ++i) EXPECT_NEAR(p.basis(i, j), q(i, j), 1e-12) << i << "," << j;
  }
  EXPECT_EQ(p.k, 7);
  std::vector<double> blocks;
  for (int i = 1; i <= 9; ++i) blocks.push_back(p.values(i));
  for (int i = 1; i <= 5; i += 2) EXPECT_NEAR(p.values(i), p.values(i + 1), 1e-12);
  expect_same_values(blocks, eigenvalues(p.a, 9), 1e-11);
}

// A matrix without the symmetry: the pair's block is made real and symmetric as the average of
// itself and its turn by a quarter period, (u, v) → (v, −u) on every pair, whose eigenvalues
// come twice.
TEST_F(SymmetryProjection, ComplexPairBlockIsAveragedOverThePhaseTurn) {
  install(threefold(true), 1, 1);
  Projection p(9, 6, 3);
  p.a = random_symmetric(9, 11);
  p.run(2, 2);
  const Matrix q = threefold_basis();
  Matrix qe(9, 6), j(6, 6);
  for (int c = 1; c <= 6; ++c) {
    for (int i = 1; i <= 9; ++i) qe(i, c) = q(i, c);
  }
  for (int i = 1; i <= 5; i += 2) {
    j(i + 1, i) = 1.0;
    j(i, i + 1) = -1.0;
  }
  const Matrix pe = product(product(qe, p.a, true), qe);
  const Matrix turned = product(product(j, pe, true), j);
  Matrix r(6, 6);
  for (int c = 1; c <= 6; ++c) {
    for (int i = 1; i <= 6; ++i) r(i, c) = 0.5 * (pe(i, c) + turned(i, c));
  }
  std::vector<double> pair;
  for (int i = 1; i <= 6; ++i) pair.push_back(p.values(i));
  expect_same_values(pair, eigenvalues(r, 6), 1e-11);
  for (int i = 1; i <= 5; i += 2) EXPECT_NEAR(p.values(i), p.values(i + 1), 1e-12);
}

// Eigenvalues are written once per complex pair: a pair's block of order 2 (here the x and y
// translations with curvatures 1 and 2, averaged to 1.5 each) gives one value.
TEST_F(SymmetryProjection, PrintsOneValuePerComplexPair) {
  install(threefold(false), 1, 1);
  Projection p(9, 7, 7);
  for (int i = 1; i <= 9; ++i) p.a(i, i) = i;
  auto out = testsupport::capture("", [&] { p.run(3, 2, true); });
  EXPECT_EQ(out.output,
            " EIGENVALUES FOR REPRESENTATION   1\n"
            "  0.15000000E+01\n"
            " EIGENVALUES FOR REPRESENTATION   2\n"
            "  0.30000000E+01  0.40000000E+01  0.50000000E+01  0.60000000E+01  0.70000000E+01\n"
            "  0.80000000E+01  0.90000000E+01\n");
}

// A negative eigenvalue of the pair counts once.
TEST_F(SymmetryProjection, ComplexPairCountsOneNegativeEigenvalue) {
  install(threefold(true), 1, 1);
  Projection p(9, 6, 3);
  const Matrix q = threefold_basis();
  const double d[9] = {-1e-3, -1e-3, 1, 1, 2, 2, 3, 4, 5};
  Matrix diag(9, 9);
  for (int i = 1; i <= 9; ++i) diag(i, i) = d[i - 1];
  p.a = product(product(q, diag), transpose(q));
  p.run(3, 2);
  EXPECT_EQ(p.nneg, 1);
}

// ---------------------------------------------------------------------------------------------
// Rock salt in P-1: both ions on inversion centres, so their translations are odd
// (representation 1, columns 1-6) and the six strains even (representation 2, columns 7-12).

TEST_F(SymmetryProjection, NegativeEigenvaluesOutsideTheTotallySymmetricBlockAreCounted) {
  struct Case {
    const char* what;
    std::vector<double> odd, even;
    int expected;
  };
  const Case cases[] = {
      {"-1e-7 is not counted", {-1e-7, 1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 6}, 0},
      {"-1e-5 is counted", {-1e-5, 1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 6}, 1},
      {"two below -1e-6", {-2e-5, -1e-5, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 6}, 2},
      {"the totally symmetric block is not counted", {1, 1, 2, 3, 4, 5}, {-1, 2, 3, 4, 5, 6}, 0},
  };
  for (const Case& c : cases) {
    install(unit_strains(symfix::rocksalt_tables()), 2, 2);
    Projection p(12, 6, 6);
    for (int i = 1; i <= 6; ++i) {
      p.a(i, i) = c.odd[static_cast<std::size_t>(i - 1)];
      p.a(6 + i, 6 + i) = c.even[static_cast<std::size_t>(i - 1)];
    }
    p.run(3, 2);
    EXPECT_EQ(p.nneg, c.expected) << c.what;
    // The functions are the unit translations of each ion, then the unit strains.
    for (int j = 1; j <= 12; ++j) {
      for (int i = 1; i <= 12; ++i) EXPECT_EQ(p.basis(i, j), i == j ? 1.0 : 0.0) << c.what;
    }
  }
}

// The judgement of the full gradient once the symmetric coordinates have converged, on rock salt
// in P-1: each ion sits alone on its inversion centre, so both ions' translations lie outside
// the totally symmetric coordinates (the strains), and their whole gradient is the residual.
// The matrix is diagonal, the step a residual asks for its gradient over its curvature; LIMI
// 1e-6, LIMG 1e-12 and a tolerance of 1e-3 lattice units. The other translations have the
// curvature OTHERS and the strains 2, so the mean stiffness of the translations is
// (|a11| + 5 OTHERS) / 6, or, where that is nothing beside the largest curvature (the
// translations of a lone molecule move the whole crystal), the mean over all twelve variables.
// Where the curvature is positive the step decides; where it is negative or vanishes (a
// symmetric saddle, the only molecule of a cell) a residual passes when a displacement of the
// tolerance at that mean stiffness balances it (rounding, the digits of published positions),
// and otherwise fails without a step.
TEST_F(SymmetryProjection, FullGradientIsJudgedByItsStepOrWithoutPositiveCurvatureByItsForce) {
  struct Case {
    const char* what;
    double g1, a11, others;
    bool converged, curvature_positive;
  };
  const Case cases[] = {
      {"a force the symmetry forbids, positive curvature", 0.5, 2.0, 2.0, false, true},
      {"a step within the tolerance", 1.9e-3, 2.0, 2.0, true, true},
      {"a step just beyond the tolerance", 2.1e-3, 2.0, 2.0, false, true},
      {"rounding at negative curvature", 1e-12, -0.5, 2.0, true, true},
      {"rounding at vanishing curvature", 1e-12, 0.0, 2.0, true, true},
      {"published digits at negative curvature", 1.7e-3, -0.5, 2.0, true, true},  // 1e-3 × 10.5 / 6 = 1.75e-3
      {"just beyond them at negative curvature", 1.8e-3, -0.5, 2.0, false, false},
      {"a force at negative curvature", 0.5, -0.5, 2.0, false, false},
      {"a force at vanishing curvature", 0.5, 0.0, 2.0, false, false},
      // Translations with rounding for curvature: the mean over all variables, 12 × 1e-17 / 12 + 1.
      {"rounding where no translation is stiff", 1e-16, 1e-17, 1e-17, true, true},
      {"within the tolerance where no translation is stiff", 0.9e-3, 1e-17, 1e-17, true, true},
      {"a force where no translation is stiff", 1.1e-3, 1e-17, 1e-17, false, false},
  };
  ConvergenceLimits limits;
  limits.displacement_limit = 1e-6;
  limits.gradient_limit = 1e-12;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    install(unit_strains(symfix::rocksalt_tables()), 2, 2);
    Projection p(12, 6, 6);
    for (int i = 1; i <= 12; ++i) p.a(i, i) = i <= 6 ? c.others : 2.0;
    p.a(1, 1) = c.a11;
    p.g(1) = c.g1;
    p.run(3, 2);
    const RelaxationVariables variables = relaxation_variables(testsupport::model(), false, true);
    const ResidualGradient r = residual_gradient(testsupport::interface_tables(), variables, p.a.view(), p.g.view(),
                                                 p.basis.view(), p.k, 2, limits, uniform(1e-3));
    EXPECT_EQ(r.converged, c.converged);
    EXPECT_EQ(r.curvature_positive, c.curvature_positive);
    // A residual judged by its step, or one that fails, is named; rounding that passes is not.
    const bool by_step = c.a11 > 1e-8 * 2.0;
    EXPECT_EQ(r.variable, by_step || !c.converged ? 1 : 0);
    EXPECT_EQ(r.gradient, by_step || !c.converged ? c.g1 : 0.0);
    EXPECT_EQ(r.step, by_step ? c.g1 / c.a11 : 0.0);
  }
  // Only the residual outside the symmetric coordinates counts: a strain gradient is relaxed by
  // the symmetric coordinates, whatever its size.
  install(unit_strains(symfix::rocksalt_tables()), 2, 2);
  Projection p(12, 6, 6);
  for (int i = 1; i <= 12; ++i) p.a(i, i) = 2.0;
  p.g(7) = 0.5;
  p.run(3, 2);
  const ResidualGradient r = residual_gradient(testsupport::interface_tables(), relaxation_variables(testsupport::model(), false, true),
                                               p.a.view(), p.g.view(), p.basis.view(), p.k, 2, limits, uniform(1e-3));
  EXPECT_TRUE(r.converged);
  EXPECT_EQ(r.variable, 0);
}

// Each kind of variable takes the tolerance of a symmetric structure in its own unit: one
// displacement of the atoms, 2e-3 Å. A molecule of three atoms at 0.5, 1.25 and 1.5 Å from its
// centre in a cell of lattice unit 5 Å whose vectors are 5, 6 and 4 Å long (orthogonal): a
// translation by its tolerance moves every atom 2e-3 Å; a turn by its tolerance, about the axis
// perpendicular to the farthest atom, moves that atom 2e-3 Å (by the rotation itself, not its
// linear form) and the others less; a uniform strain by its tolerance moves the farthest corner
// of the cell 2e-3 Å. The former single tolerance of 2e-3/5 lattice units, given to a turn in
// radians, held the molecule's outer atom to 0.6e-3 Å.
TEST_F(SymmetryProjection, EachKindOfVariableIsToleratedOneAtomDisplacementOfASymmetricCrystal) {
  testsupport::reset_kalmort();
  RunModel& model = testsupport::model();
  model.lattice.unit = 5.0;
  for (int k = 1; k <= 3; ++k) {
    for (int c = 1; c <= 3; ++c) model.lattice.vectors(c, k) = 0.0;
  }
  model.lattice.vectors(1, 1) = 1.0;
  model.lattice.vectors(2, 2) = 1.2;
  model.lattice.vectors(3, 3) = 0.8;
  model.basis_atoms = 3;
  model.molecule_counts.molecules = 1;
  model.molecule_counts.free_ions = 0;
  model.molecule_lists.start(1) = 0;
  model.molecule_lists.start(2) = 3;
  const double sites[3][3] = {{0.1, 0.0, 0.0}, {0.0, -0.25, 0.0}, {0.0, 0.18, 0.24}};  // lattice units
  for (int q = 1; q <= 3; ++q) {
    model.molecule_lists.list(q) = q;
    for (int c = 1; c <= 3; ++c) model.molecule_data.relative_position(c, q) = sites[q - 1][c - 1];
  }
  const RelaxationVariables variables = relaxation_variables(model, false, true);
  const StepTolerance t = symmetric_site_tolerance(model, variables);
  ASSERT_EQ(static_cast<int>(t.row.size()), 12);
  const double l = model.lattice.unit;
  for (int c = 1; c <= 3; ++c) EXPECT_NEAR(t.of(variables.translation(1, c)) * l, 2e-3, 1e-15);
  // The farthest atom (0, 0.18, 0.24), 1.5 Å out, turned about x by the tolerance of the x turn.
  const double theta = t.of(variables.rotation(1, 1));
  EXPECT_EQ(theta, t.of(variables.rotation(1, 2)));
  EXPECT_EQ(theta, t.of(variables.rotation(1, 3)));
  double largest = 0.0;
  for (const auto& r : sites) {
    const double y = std::cos(theta) * r[1] - std::sin(theta) * r[2], z = std::sin(theta) * r[1] + std::cos(theta) * r[2];
    largest = std::max(largest, std::hypot(y - r[1], z - r[2]) * l);
  }
  EXPECT_NEAR(largest, 2e-3, 1e-9);
  // A uniform strain: the corner a + b + c, sqrt(25 + 36 + 16) Å out, moves by ε times that.
  for (int k = 1; k <= 6; ++k) {
    EXPECT_NEAR(t.of(variables.counts.strain_row(k)) * std::sqrt(25.0 + 36.0 + 16.0), 2e-3, 1e-15);
  }
}

// The representations whose blocks have negative curvature, lowest first, by their number in the
// report and in VESTROMAL's character table. Point group 3 with a free ion, the tables made so
// that its z translation has a representation of its own (3) after the complex pair E (1) and the
// totally symmetric A (2, the strains): the character table counts the pair twice, so
// representation 3 is its fourth. The totally symmetric block is not named.
TEST_F(SymmetryProjection, NegativeRepresentationsAreNamedAsTheReportAndTheCharacterTableNumberThem) {
  ifixture::SymmetryData s = threefold(false);
  s.nrep = 3;
  s.rep_dim = {2, 1, 1};
  s.rep_kind = {2, 1, 1};
  s.trans_first = {{1, 7, 7}};
  s.trans_count = {{2, 0, 1}};
  s.rot_first = s.trans_first;
  s.rot_count = s.trans_count;
  s.projection = {{2, 2, 1, 0, 0, 1}, {1, 1, 0, 0, 6, 6}, {2, 2, 1, 0, 0, 1}};
  s.max_proj_dim = 6;
  s.max_proj_size = 36;
  s.lin_fn_rep = {1, 1, 3};
  s.rot_fn_rep = {1, 1, 3};
  s.lin_fn_count = {2, 0, 1};
  s.rot_fn_count = {2, 0, 1};
  struct Case {
    const char* what;
    double xy, z, strain;  // curvatures of the pair, of the z translation, of the strains
    std::vector<std::array<double, 4>> named;  // representation, table number, count, lowest
  };
  const Case cases[] = {
      {"none", 1.0, 2.0, 3.0, {}},
      {"the z translation", 1.0, -0.5, 3.0, {{3, 4, 1, -0.5}}},
      {"the pair, counted once, then z", -0.7, -0.5, 3.0, {{1, 1, 1, -0.7}, {3, 4, 1, -0.5}}},
      {"z before the pair", -0.2, -0.5, 3.0, {{3, 4, 1, -0.5}, {1, 1, 1, -0.2}}},
      {"-1e-7 is no curvature", -1e-7, 2.0, 3.0, {}},
      {"the totally symmetric block is not named", 1.0, 2.0, -3.0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    install(s, 1, 1);
    Projection p(9, 6, 6);
    for (int i = 1; i <= 9; ++i) p.a(i, i) = i <= 2 ? c.xy : (i == 3 ? c.z : c.strain);
    p.run(3, 2);
    const auto named = negative_representations(testsupport::interface_tables(), p.values.view(), false);
    ASSERT_EQ(named.size(), c.named.size());
    for (std::size_t k = 0; k < named.size(); ++k) {
      EXPECT_EQ(named[k].representation, static_cast<int>(c.named[k][0]));
      EXPECT_EQ(named[k].table_number, static_cast<int>(c.named[k][1]));
      EXPECT_EQ(named[k].count, static_cast<int>(c.named[k][2]));
      EXPECT_NEAR(named[k].lowest, c.named[k][3], 1e-12);
    }
  }
}

// Without second derivatives only the totally symmetric block is rebuilt: the other blocks
// keep their columns, eigenvectors and eigenvalues, and the totally symmetric eigenvalues are
// those of the matrix in HSYM, the minimiser's inverse Hessian, which stays as it is.
TEST_F(SymmetryProjection, GradientPassRebuildsOnlyTheTotallySymmetricBlock) {
  install(unit_strains(symfix::rocksalt_tables()), 2, 2);
  Projection p(12, 6, 6);
  p.a = random_symmetric(12, 3);
  p.run(3, 2);
  const Matrix basis = p.basis;
  for (int j = 1; j <= 6; ++j) {
    for (int i = 1; i <= 12; ++i) p.basis(i, j) = 7.0;
    for (int i = 1; i <= 6; ++i) p.vectors(i, j) = 7.0;
    p.values(j) = 7.0;
    for (int i = 1; i <= 12; ++i) p.basis(i, 6 + j) = 9.0;
  }
  const Matrix w = random_symmetric(6, 5);
  p.hsym = w;
  p.a = random_symmetric(12, 4);
  for (int i = 1; i <= 12; ++i) p.g(i) = 0.1 * i;
  p.run(1, 2);
  for (int j = 1; j <= 6; ++j) {
    for (int i = 1; i <= 12; ++i) EXPECT_EQ(p.basis(i, j), 7.0);
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(p.vectors(i, j), 7.0);
    EXPECT_EQ(p.values(j), 7.0);
    for (int i = 1; i <= 12; ++i) EXPECT_EQ(p.basis(i, 6 + j), basis(i, 6 + j));
    EXPECT_NEAR(p.gsym(j, 1), 0.1 * (6 + j), 1e-15);
  }
  EXPECT_EQ(p.k, 7);
  std::vector<double> its;
  for (int i = 7; i <= 12; ++i) its.push_back(p.values(i));
  expect_same_values(its, eigenvalues(w, 6), 1e-12);
  for (int j = 1; j <= 6; ++j) {
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(p.hsym(i, j), w(i, j));
  }
}

// A representation that holds no coordinate of this crystal (here a third one, after the blocks
// that fill every variable) has an empty block: nothing to diagonalise, a heading without
// values, and the tables pass the stage's check.
TEST_F(SymmetryProjection, RepresentationWithoutCoordinatesHasAnEmptyBlock) {
  ifixture::SymmetryData s = symfix::rocksalt_tables();
  s.sym_op.push_back(s.sym_op[0]);
  for (auto* v : {&s.class_first, &s.op_class}) v->push_back(3);
  s.class_next.push_back(-1);
  for (auto* v : {&s.class_size, &s.gen_flag, &s.rep_dim, &s.rep_kind}) v->push_back(1);
  s.rep_mat_start.push_back(0);
  s.nrep = 3;
  s.projection.push_back({1, 1, 0, 0, 0, 0});
  for (auto* v : {&s.lin_fn_count, &s.quad_fn_count, &s.rot_fn_count}) v->push_back(0);
  for (auto* t : {&s.trans_first, &s.rot_first}) {
    for (auto& row : *t) row.push_back(19);
  }
  for (auto* t : {&s.trans_count, &s.rot_count}) {
    for (auto& row : *t) row.push_back(0);
  }
  install(s, 2, 2);
  auto check = testsupport::capture("", [] {
    const InterfaceTables& tables = testsupport::interface_tables();
    check_symmetry_tables(testsupport::model(), tables, 12, projection_block_size(tables));
  });
  EXPECT_FALSE(check.stopped) << check.output;
  Projection p(12, 6, 6);
  for (int i = 1; i <= 12; ++i) p.a(i, i) = i;
  auto out = testsupport::capture("", [&] { p.run(3, 2, true); });
  EXPECT_FALSE(out.stopped);
  EXPECT_NE(out.output.find(" EIGENVALUES FOR REPRESENTATION   3\n"), std::string::npos) << out.output;
  EXPECT_EQ(p.nneg, 0);
}

// ---------------------------------------------------------------------------------------------
// One free ion in P1: everything is totally symmetric, and the ion's translations are the
// uniform translations of the crystal, which cost no energy. The mean diagonal element of the
// block is added to their diagonal elements in the matrix handed to the minimiser; at constant
// volume the block and its mean leave the strains out.
TEST_F(SymmetryProjection, PolarTranslationsGetTheMeanDiagonalElement) {
  for (const int mode : {2, 1}) {
    install(unit_strains(symfix::p1({{1, false}})), 1, 1);
    Projection p(9, 9, 9);
    p.a = random_symmetric(9, 21);
    for (int i = 1; i <= 9; ++i) p.g(i) = 1.0 + i;
    p.run(3, mode);
    const int n = mode == 1 ? 3 : 9;
    double mean = 0.0;
    for (int i = 1; i <= n; ++i) mean += p.a(i, i) / n;
    for (int j = 1; j <= n; ++j) {
      for (int i = 1; i <= n; ++i) {
        EXPECT_NEAR(p.hsym(i, j), p.a(i, j) + (i == j && i <= 3 ? mean : 0.0), 1e-13) << mode;
      }
      EXPECT_NEAR(p.gsym(j, 1), 1.0 + j, 1e-15);
    }
    // The eigenvalues written are those of the block itself, without the shift.
    std::vector<double> block;
    for (int i = 1; i <= n; ++i) block.push_back(p.values(i));
    expect_same_values(block, eigenvalues(p.a, n), 1e-12);
  }
}

// ---------------------------------------------------------------------------------------------
// The strains of degenerate representations: only the first partner of each set becomes a
// coordinate. Three representations of dimensions 1, 2 and 3 (as A1g, Eg and T2g of a cubic
// group) over a crystal without molecules, each with one strain coordinate; the six strain
// functions belong to them in the orders below.
TEST_F(SymmetryProjection, StrainFunctionsOfDegenerateRepresentationsTakeTheFirstPartner) {
  struct Case {
    std::array<int, 6> rep_of_function;
    std::array<int, 3> placed;  // the function each representation takes
  };
  const Case cases[] = {
      {{1, 2, 2, 3, 3, 3}, {1, 2, 4}},
      {{3, 3, 3, 1, 2, 2}, {4, 5, 1}},
      {{2, 2, 3, 3, 3, 1}, {6, 1, 3}},
  };
  for (const Case& c : cases) {
    ifixture::SymmetryData s;
    symfix::group(s, 3);
    s.sym_op.resize(3, s.sym_op[0]);
    s.rep_dim = {1, 2, 3};
    s.rep_totsym = 1;
    symfix::orbits_part(s, {});
    s.projection = {{1, 1, 0, 0, 1, 1}, {1, 1, 0, 0, 1, 1}, {1, 1, 0, 0, 1, 1}};
    s.max_proj_dim = 1;
    s.max_proj_size = 1;
    for (int j = 1; j <= 6; ++j) {
      for (int e = 1; e <= 6; ++e) s.quad_fn[static_cast<std::size_t>((e - 1) + 6 * (j - 1))] = 10 * j + e;
    }
    s.quad_fn_rep = c.rep_of_function;
    s.lin_fn_rep = s.rot_fn_rep = {1, 1, 1};  // a representation each; no orbit moves them
    s.lin_fn_count = {0, 0, 0};
    s.quad_fn_count = {1, 2, 3};
    s.rot_fn_count = {0, 0, 0};
    install(s, 0, 0);
    Projection p(6, 1, 1);
    for (int i = 1; i <= 6; ++i) p.a(i, i) = 1.0;
    p.run(3, 2);
    for (int r = 1; r <= 3; ++r) {
      for (int e = 1; e <= 6; ++e) {
        EXPECT_EQ(p.basis(e, r), 10 * c.placed[static_cast<std::size_t>(r - 1)] + e) << "representation " << r;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The tables against the crystal at the stage start: a block wider than S, blocks beyond the
// variables, a function read past its store, counts that do not fill the block, an orbit of an
// unknown type or beyond the molecules, and a totally symmetric representation that does not
// exist are refused with a message naming the representation or centre.
TEST_F(SymmetryProjection, InconsistentTablesAreRefused) {
  struct Case {
    const char* message;
    std::function<void(ifixture::SymmetryData&)> change;
    std::function<void()> after_reading = [] {};  // a fault no readable file holds
  };
  const Case cases[] = {
      {"", [](ifixture::SymmetryData&) {}},
      {"representation   1: its 6 coordinates exceed the largest block of 5",
       [](ifixture::SymmetryData& s) { s.max_proj_dim = 5; }},
      {"representation   2: the blocks up to it hold 13 coordinates, more than the 12 variables",
       [](ifixture::SymmetryData& s) {
         s.projection[1] = {1, 1, 0, 0, 7, 7};
         s.max_proj_dim = 7;
       }},
      {"representation   1: a translation function of centre 1 reads elements 7 to 9 of a store of 6",
       [](ifixture::SymmetryData&) {}, [] { interface_tables().basrep.trans_total = 6; }},
      {"representation   1: its functions fill 5 translation and rotation and 0 strain columns, its counts say 6 "
       "and 0",
       [](ifixture::SymmetryData& s) { s.trans_count[1][0] = 2; }},
      {"representation   1: its functions fill 6 translation and rotation and 1 strain columns, its counts say 6 "
       "and 0",
       [](ifixture::SymmetryData& s) { s.quad_fn_rep[0] = 1; }},
      {"centre   2: its orbit of 1 molecules from molecule 2 is not in the crystal's 1 molecules",
       [](ifixture::SymmetryData&) {}, [] { testsupport::model().molecule_counts.molecules = 1; }},
  };
  for (const Case& c : cases) {
    ifixture::SymmetryData s = symfix::rocksalt_tables();
    c.change(s);
    install(s, 2, 2);
    c.after_reading();
    auto run = testsupport::capture("", [] {
      const InterfaceTables& tables = testsupport::interface_tables();
      check_symmetry_tables(testsupport::model(), tables, 12, projection_block_size(tables));
    });
    if (std::string(c.message).empty()) {
      EXPECT_FALSE(run.stopped) << run.output;
      continue;
    }
    EXPECT_EQ(run.status, 1) << c.message;
    EXPECT_NE(run.output.find(std::string(" ERROR - symmetry tables of fort.20, ") + c.message), std::string::npos)
        << run.output;
  }
}

// Tables that index beyond themselves are refused when the interface file is read, naming the
// line, before any stage starts.
TEST_F(SymmetryProjection, TablesIndexingBeyondThemselvesAreRefusedWhenRead) {
  struct Case {
    const char* message;
    std::function<void(ifixture::SymmetryData&)> change;
  };
  const Case cases[] = {
      {" ERROR - fort.20, line     8: the symmetry type of inequivalent centre 2 is          3; it must lie in"
       "          1 to          2",
       [](ifixture::SymmetryData& s) { s.e_cofm_ptr[1][2] = 3; }},
      {" ERROR - fort.20, line     9: the molecule of inequivalent centre 2 is          3; it must lie in"
       "          1 to          2",
       [](ifixture::SymmetryData& s) { s.e_cofm_ptr[1][3] = 3; }},
      {" ERROR - fort.20, line    17: the totally symmetric representation is          3; it must lie in"
       "          1 to          2",
       [](ifixture::SymmetryData& s) { s.rep_totsym = 3; }},
  };
  for (const Case& c : cases) {
    ifixture::SymmetryData s = symfix::rocksalt_tables();
    c.change(s);
    testsupport::reset_kalmort();
    const auto run = symfix::install(s);
    EXPECT_EQ(run.status, 1) << c.message;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
}

// ---------------------------------------------------------------------------------------------
// Two runs in one process. Each run owns the tables its interface file gives: two runs that
// read different files one after the other each project with their own tables, exactly as a
// run that read its file alone.

// The directive loop of RUN reads (SYMM) an interface file holding ENTRY and the table set S.
void read_into(RunContext& run, const ifixture::FdatEntry& entry, const ifixture::SymmetryData& s) {
  testsupport::ScratchDir dir("two_runs");
  dir.write_file("fort.20", ifixture::fdat_records(entry) + ifixture::symmetry_records(s));
  const auto r = testsupport::capture("SYMM\nSTOP\n", [&run] { cascad(run); });
  ASSERT_EQ(r.status, 0) << r.output;
}

// What one projection with TABLES gives: the sizes it takes from them, the basis, the
// eigenvalues, the totally symmetric block and gradient, and its first column. The second
// derivatives are those of two rotating molecules (18 variables), the same for every call.
struct ProjectionResult {
  int t = 0, s = 0, k = 0, nneg = 0;
  std::vector<double> basis, values, hsym, gsym;
};
ProjectionResult project_with(const InterfaceTables& tables) {
  const int m = 18;
  ProjectionResult r;
  r.t = symmetric_coordinate_count(tables, true);
  r.s = projection_block_size(tables);
  Projection p(m, r.s, r.t);
  p.a = random_symmetric(m, 11);
  for (int i = 1; i <= m; ++i) p.g(i) = 0.1 * i - 0.7;
  projct(testsupport::model(), tables, relaxation_variables(testsupport::model(), false, true), p.a.view(), p.g.view(), p.basis.view(), p.work.view(), p.block.view(), p.vectors.view(),
         p.values.view(), p.hsym.view(), FView<double, 1>(p.gsym.data(), {r.t}), m, r.t, 2, r.k, r.nneg, 2, false);
  r.basis.assign(p.basis.data(), p.basis.data() + m * m);
  r.values.assign(p.values.data(), p.values.data() + m);
  r.hsym.assign(p.hsym.data(), p.hsym.data() + r.t * r.t);
  r.gsym.assign(p.gsym.data(), p.gsym.data() + r.t);
  return r;
}

void expect_same_projection(const ProjectionResult& x, const ProjectionResult& y) {
  EXPECT_EQ(x.t, y.t);
  EXPECT_EQ(x.s, y.s);
  EXPECT_EQ(x.k, y.k);
  EXPECT_EQ(x.nneg, y.nneg);
  EXPECT_EQ(x.basis, y.basis);
  EXPECT_EQ(x.values, y.values);
  EXPECT_EQ(x.hsym, y.hsym);
  EXPECT_EQ(x.gsym, y.gsym);
}

TEST_F(SymmetryProjection, TwoRunsReadingDifferentFilesKeepTheirOwnTables) {
  testsupport::reset_kalmort();
  // Two molecules related by the inversion (P-1), and two independent ones (P1).
  const ifixture::SymmetryData sets[2] = {symfix::p_1({{2, true}}), symfix::p1({{1, true}, {1, true}})};
  const ifixture::FdatEntry entries[2] = {ifixture::entry_for(sets[0]), symfix::rocksalt_entry()};
  // The crystal both files describe: two rotating molecules of one atom each.
  testsupport::model().basis_atoms = 2;
  testsupport::model().molecule_counts.molecules = 2;
  testsupport::model().molecule_counts.free_ions = 0;

  // Each file read by a run alone.
  ProjectionResult alone[2];
  for (int f = 0; f < 2; ++f) {
    const auto run = std::make_unique<RunContext>();
    read_into(*run, entries[f], sets[f]);
    alone[f] = project_with(run->tables);
  }
  // Totally symmetric coordinates: in P-1 the pair's even translation and even rotation (3
  // each) and the six strains; in P1 every one of the 18 variables.
  EXPECT_EQ(alone[0].t, 12);
  EXPECT_EQ(alone[1].t, 18);

  // Two runs reading alternately: each run's tables after the other run's read are its own.
  const auto first = std::make_unique<RunContext>();
  const auto second = std::make_unique<RunContext>();
  RunContext* runs[2] = {first.get(), second.get()};
  for (int round = 0; round < 2; ++round) {
    for (int f = 0; f < 2; ++f) read_into(*runs[f], entries[f], sets[f]);
    for (int f = 0; f < 2; ++f) {
      SCOPED_TRACE("round " + std::to_string(round) + ", file " + std::to_string(f));
      expect_same_projection(project_with(runs[f]->tables), alone[f]);
      EXPECT_EQ(runs[f]->tables.fdat.chicsd.substr(1, 8), entries[f].refcode);
    }
  }
}

}  // namespace
