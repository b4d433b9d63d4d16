// The charge–hexadecapole kernel, both ways: energies against the charge in the potential of
// the hexadecapole from real Racah harmonics, the axial case, the worked Q40 term with taper and
// damping, the field terms against the gradient of that potential and their Tang–Toennies
// damping of order 6, every derivative in the pair variables, the exchange of the sites, the
// linear flags and the levels.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "multipoles/multipole_kernels.hpp"
#include "test_multipole_checks.hpp"

namespace {

using namespace kalmort_test;

constexpr int kQ40 = 17;

double call_chhex(KernelBatch& b, int order) {
  return chhex(b.pairs(), b.sites(), b.outputs(), order);
}

class ChhexTest : public KernelTest {};

// Random frames and full sets to rank 4 on both sites: class 14 is B's charge in the potential
// of A's hexadecapole, class 15 A's charge in B's.
TEST_F(ChhexTest, EnergiesAreTheChargeInTheHexadecapolePotential) {
  std::mt19937 rng(47);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int n = 6;
  KernelBatch b(n);
  b.la = b.lb = 4;
  random_set(b.qa, 4, rng);
  random_set(b.qb, 4, rng);
  double t14 = 0.0, t15 = 0.0;
  std::vector<double> pair;
  const RandomPairs g = random_pairs(b, rng, 1.2, 0.5);
  for (std::size_t i = 0; i < g.d.size(); ++i) {
    const double e14 = class_energy(b.qa, 4, g.fa[i], b.qb, 0, g.fb[i], g.d[i]);
    const double e15 = class_energy(b.qb, 4, g.fb[i], b.qa, 0, g.fa[i], scaled(g.d[i], -1.0));
    t14 += e14;
    t15 += e15;
    pair.push_back(e14 + e15);
  }
  b.clear_results();
  const double total = call_chhex(b, 0);
  for (int l = 1; l <= n; ++l) EXPECT_NEAR(b.v0(l), pair[static_cast<std::size_t>(l - 1)], 1e-13);
  EXPECT_NEAR(b.contrb(14), t14, 1e-13);
  EXPECT_NEAR(b.contrb(15), t15, 1e-13);
  EXPECT_NEAR(total, t14 + t15, 1e-13);
  for (int c = 1; c <= kClasses; ++c) {
    if (c != 14 && c != 15) {
      EXPECT_EQ(b.contrb(c), 0.0);
    }
  }
}

// e along the hexadecapole's z axis: the pair energy is Q40 q R⁻⁵ whatever the other components
// hold, and R GRAD(1) + az GRAD(4) = −5 Q40 q R⁻⁶. With LB = 0 only A's hexadecapole counts.
TEST_F(ChhexTest, AlongTheHexadecapoleAxis) {
  std::mt19937 rng(5);
  const double r = 2.5 / 0.8;
  KernelBatch b(1);
  b.la = 4;
  b.lb = 0;
  random_set(b.qa, 4, rng);
  b.qa(kQ40) = 3.0;
  b.qb.fill(0.0);
  b.qb(1) = -1.0;
  const Mat fa = turned(2, 0.7);  // turned about z: its z axis stays along the separation
  b.set_geometry(1, {0, 0, 0}, {0, 0, r}, fa, kIdentity);
  b.clear_results();
  const double e = call_chhex(b, 1);
  EXPECT_NEAR(e, -3.0 / std::pow(r, 5), 1e-15);
  EXPECT_NEAR(b.contrb(14), e, 1e-15);
  EXPECT_EQ(b.contrb(15), 0.0);
  EXPECT_NEAR(r * b.grad(1, 1) + b.grad(4, 1), 15.0 / std::pow(r, 6), 1e-14);
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(b.x2r(k, 1), 0.0);
}

// The Q40 term of A (A linear: the other components are ignored), written out with the taper
// inside its window and damped fields.
TEST_F(ChhexTest, WorkedQ40Term) {
  std::mt19937 rng(8);
  const auto vars = random_vars(3, 73, 1.5, 2.5);
  taper_window(1.6, 2.8);
  testsupport::model().polarisabilities.induce = shared::kTrue;
  testsupport::model().polarisabilities.ldamp = shared::kTrue;
  testsupport::model().polarisabilities.mol_fdamp(1) = 1.1;
  testsupport::model().polarisabilities.mol_fdamp(2) = 0.7;
  testsupport::model().atom_records(1).molecule = 1;
  testsupport::model().atom_records(2).molecule = 2;
  testsupport::model().lattice.unit = 0.9;
  KernelBatch b(3);
  b.la = 4;
  b.lb = 0;
  b.lina = shared::kTrue;
  random_set(b.qa, 4, rng);
  b.qb.fill(0.0);
  b.qb(1) = 0.6;
  const Results r = evaluate(b, call_chhex, vars, 2);
  const double q40 = b.qa(kQ40), k = 0.125 * q40 * 0.6, k1 = 0.125 * q40;
  for (int l = 0; l < 3; ++l) {
    const auto ll = static_cast<std::size_t>(l);
    const double rr = vars[ll][0], az = vars[ll][3] / rr;
    const double p = 35 * std::pow(az, 4) - 30 * az * az + 3;
    const double x = (rr - 2.8) / (1.6 - 2.8);
    const double s = rr <= 1.6 ? 1.0 : 3 * x * x - 2 * x * x * x;
    const double s1 = rr <= 1.6 ? 0.0 : 6 * x * (1 - x) / (1.6 - 2.8);
    const double f = tang_toennies(6, std::sqrt(1.1 * 0.7) * rr * 0.9 / 0.5291772484779358);
    auto rp = [&](int n) { return std::pow(rr, -n); };
    const double g1 = rp(7) * s * (-315 * std::pow(az, 4) + 210 * az * az - 15) + p * s1 * rp(6);
    const double g4 = rp(6) * s * (140 * std::pow(az, 3) - 60 * az);
    EXPECT_NEAR(r.v0[ll], k * rp(5) * p * s, 1e-13);
    EXPECT_NEAR(r.grad[ll][0], k * g1, 1e-12);
    EXPECT_NEAR(r.grad[ll][3], k * g4, 1e-12);
    EXPECT_EQ(r.grad[ll][1], 0.0);
    EXPECT_EQ(r.grad[ll][2], 0.0);
    // The field: S times the potential's gradient, the slope S' left out.
    EXPECT_NEAR(r.field1[ll][0], f * k1 * (g1 - p * s1 * rp(6)), 1e-12);
    EXPECT_NEAR(r.field1[ll][3], f * k1 * g4, 1e-12);
    for (int slot : {2, 3, 5, 6, 7}) EXPECT_EQ(r.field1[ll][static_cast<std::size_t>(slot - 1)], 0.0);
    for (double v : r.field2[ll]) EXPECT_EQ(v, 0.0);
    const auto& sec = r.sec[ll];
    EXPECT_NEAR(sec[0], k * rp(9) * (3150 * std::pow(az, 4) - 1680 * az * az + 90), 1e-11);
    EXPECT_NEAR(sec[3], k * rp(8) * (420 * az - 1260 * std::pow(az, 3)), 1e-11);
    EXPECT_NEAR(sec[45], k * rp(7) * (420 * az * az - 60), 1e-11);
    for (int p2 = 1; p2 <= kSecPacked; ++p2) {
      if (p2 != 1 && p2 != 4 && p2 != 46) {
        EXPECT_EQ(sec[static_cast<std::size_t>(p2 - 1)], 0.0) << p2;
      }
    }
  }
}

// Without damping the field blocks, turned into vectors as the chain rule turns them
// (FIELD(1) R e + Σ FIELD(1 + k) a_k for block 1, with B's axes and slots 5..7 for block 2), are
// the gradients of the hexadecapole potentials at the separation, also with no charges at all.
TEST_F(ChhexTest, FieldsAreTheGradientsOfTheHexadecapolePotentials) {
  std::mt19937 rng(49);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int n = 4;
  KernelBatch b(n);
  b.la = b.lb = 4;
  random_set(b.qa, 4, rng);
  random_set(b.qb, 4, rng);
  b.qa(1) = b.qb(1) = 0.0;
  const RandomPairs g = random_pairs(b, rng, 1.3, 0.4);
  const auto &fa = g.fa, &fb = g.fb;
  const auto& d = g.d;
  b.clear_results();
  EXPECT_EQ(call_chhex(b, 1), 0.0);
  for (int l = 1; l <= n; ++l) {
    const auto i = static_cast<std::size_t>(l - 1);
    const double r = b.rr(l);
    const Vec e{b.er(1, l), b.er(2, l), b.er(3, l)};
    Vec v1 = scaled(e, b.field(1, l, 1) * r), v2 = scaled(e, b.field(1, l, 2) * r);
    for (int k = 0; k < 3; ++k) {
      v1 = plus(v1, scaled(fa[i][static_cast<std::size_t>(k)], b.field(2 + k, l, 1)));
      v2 = plus(v2, scaled(fb[i][static_cast<std::size_t>(k)], b.field(5 + k, l, 2)));
    }
    const Vec g1 = potential_gradient(b.qa, 4, fa[i], d[i]);
    const Vec g2 = potential_gradient(b.qb, 4, fb[i], d[i]);  // even in the separation
    for (int m = 0; m < 3; ++m) {
      EXPECT_NEAR(v1[static_cast<std::size_t>(m)], g1[static_cast<std::size_t>(m)], 1e-9) << "block 1 pair " << l;
      EXPECT_NEAR(v2[static_cast<std::size_t>(m)], g2[static_cast<std::size_t>(m)], 1e-9) << "block 2 pair " << l;
    }
  }
}

// With induction damping each field block is f times the derivatives that its direction adds to
// GRAD without the partner's charge, less the slope term S'·W/R of slot 1 (the field is S ∇W),
// f the Tang–Toennies factor of order 6 at the distance in bohr and β = √(β_A β_B); without both
// switches f = 1; a molecule without a value (0) takes its partner's, two without are not
// damped, and order 0 gives no fields.
TEST_F(ChhexTest, DampedFields) {
  std::mt19937 rng(51);
  const auto vars = random_vars(3, 81, 1.0, 2.9);
  taper_window(1.8, 3.0);
  testsupport::model().atom_records(1).molecule = 1;
  testsupport::model().atom_records(2).molecule = 2;
  testsupport::model().lattice.unit = 0.8;
  FArray<double, 1> qa{25}, qb{25};
  random_set(qa, 4, rng);
  random_set(qb, 4, rng);
  // GRAD of each direction alone with a unit partner charge.
  auto direction = [&](int site) {
    KernelBatch b(3);
    b.la = site == 1 ? 4 : 0;
    b.lb = site == 2 ? 4 : 0;
    b.qa = qa;
    b.qb = qb;
    (site == 1 ? b.qb : b.qa)(1) = 1.0;
    return evaluate(b, call_chhex, vars, 1);
  };
  const Results d1 = direction(1), d2 = direction(2);
  struct Case {
    int induce, ldamp;
    double beta_a, beta_b;
    bool damped;
    double beta;  // of the pair
  } cases[] = {{0, 0, 1.0, 1.0, false, 0.0},  {-1, 0, 1.0, 1.0, false, 0.0},
               {0, -1, 1.0, 1.0, false, 0.0}, {-1, -1, 1.3, 0.6, true, std::sqrt(1.3 * 0.6)},
               {-1, -1, 0.0, 0.9, true, 0.9}, {-1, -1, 0.0, 0.0, false, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "induce " << c.induce << " ldamp " << c.ldamp << " beta " << c.beta_a);
    testsupport::model().polarisabilities.induce = c.induce;
    testsupport::model().polarisabilities.ldamp = c.ldamp;
    testsupport::model().polarisabilities.mol_fdamp(1) = c.beta_a;
    testsupport::model().polarisabilities.mol_fdamp(2) = c.beta_b;
    KernelBatch b(3);
    b.la = b.lb = 4;
    b.qa = qa;
    b.qb = qb;
    const Results r = evaluate(b, call_chhex, vars, 2);
    for (int l = 0; l < 3; ++l) {
      const auto ll = static_cast<std::size_t>(l);
      const double f =
          c.damped ? tang_toennies(6, c.beta * vars[ll][0] * 0.8 / 0.5291772484779358) : 1.0;
      // The slope term of GRAD(1): S'·U/R with U = V0/S the untapered potential of the direction.
      const double rr = vars[ll][0];
      const double s0 = taper(rr, 1.8, 3.0), s1 = taper_slope(rr, 1.8, 3.0);
      auto slope = [&](const Results& d) { return s0 > 0.0 ? s1 * d.v0[ll] / s0 / rr : 0.0; };
      for (int k = 1; k <= 7; ++k) {
        const auto kk = static_cast<std::size_t>(k - 1);
        const bool own1 = k <= 4, own2 = k == 1 || k >= 5;
        const double g1 = d1.grad[ll][kk] - (k == 1 ? slope(d1) : 0.0);
        const double g2 = d2.grad[ll][kk] - (k == 1 ? slope(d2) : 0.0);
        EXPECT_NEAR(r.field1[ll][kk], own1 ? f * g1 : 0.0, 1e-13) << "block 1 slot " << k;
        EXPECT_NEAR(r.field2[ll][kk], own2 ? f * g2 : 0.0, 1e-13) << "block 2 slot " << k;
      }
    }
    // The damping touches no energy or derivative.
    KernelBatch plain(3);
    plain.la = plain.lb = 4;
    plain.qa = qa;
    plain.qb = qb;
    testsupport::model().polarisabilities.induce = testsupport::model().polarisabilities.ldamp = shared::kFalse;
    const Results u = evaluate(plain, call_chhex, vars, 2);
    EXPECT_EQ(u.v0, r.v0);
    EXPECT_EQ(u.grad, r.grad);
    EXPECT_EQ(u.sec, r.sec);
  }
  {  // A molecule without a value beside one with 0.9: the fields of both molecules at 0.9.
    testsupport::model().polarisabilities.induce = testsupport::model().polarisabilities.ldamp = shared::kTrue;
    auto fields = [&](double beta_a) {
      testsupport::model().polarisabilities.mol_fdamp(1) = beta_a;
      testsupport::model().polarisabilities.mol_fdamp(2) = 0.9;
      KernelBatch b(3);
      b.la = b.lb = 4;
      b.qa = qa;
      b.qb = qb;
      return evaluate(b, call_chhex, vars, 1);
    };
    const Results without = fields(0.0), both = fields(0.9);
    EXPECT_EQ(without.field1, both.field1);
    EXPECT_EQ(without.field2, both.field2);
  }
}

// Every GRAD and SEC entry in the 16 independent pair variables, both directions, for the four
// combinations of linear flags; GRAD inside the taper window.
TEST_F(ChhexTest, DerivativesInThePairVariables) {
  std::mt19937 rng(53);
  checks_derivatives(call_chhex, rng, 4, 63);
}

// Exchanging the sites keeps V0 and moves every derivative and field term to the other
// direction's variables; reversing e flips the projection entries.
TEST_F(ChhexTest, ExchangeOfTheSitesAndReversalOfTheSeparation) {
  std::mt19937 rng(55);
  checks_exchange_and_reversal(call_chhex, random_vars(3, 35, 1.3, 2.4), rng, 4, {{14, 15}, {15, 14}});
}

// A linear molecule's hexadecapole is its Q40 alone.
TEST_F(ChhexTest, LinearFlagsKeepOnlyQ40) {
  std::mt19937 rng(57);
  checks_linear_flags(call_chhex, random_vars(3, 41, 1.3, 2.4), rng, 4, {18, 19, 20, 21, 22, 23, 24, 25});
}

// Which directions run follows the levels: LA = 4 for A's hexadecapole, LB = 4 for B's; a
// site below level 1 keeps zero projections.
TEST_F(ChhexTest, LevelsAndWhatEachCallTouches) {
  std::mt19937 rng(59);
  checks_what_is_touched(call_chhex, rng, 4, 4, {14, 15});
  FArray<double, 1> qa{25}, qb{25};
  random_set(qa, 4, rng);
  random_set(qb, 4, rng);
  const auto vars = random_vars(2, 7);
  struct Case {
    int la, lb;
    bool a, b;
  } cases[] = {{4, 0, true, false}, {0, 4, false, true}, {3, 3, false, false}, {4, 4, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "LA " << c.la << " LB " << c.lb);
    KernelBatch b(2);
    b.qa = qa;
    b.qb = qb;
    b.la = c.la;
    b.lb = c.lb;
    const Results r = evaluate(b, call_chhex, vars, 1);
    EXPECT_EQ(b.contrb(14) != 0.0, c.a);
    EXPECT_EQ(b.contrb(15) != 0.0, c.b);
    for (int l = 1; l <= 2; ++l)
      for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(b.x1r(k, l) == 0.0, c.la < 1);
        EXPECT_EQ(b.x2r(k, l) == 0.0, c.lb < 1);
      }
    if (!c.a && !c.b) {
      for (double v : r.v0) EXPECT_EQ(v, 0.0);
      for (const auto& f : r.field1)
        for (double v : f) EXPECT_EQ(v, 0.0);
    }
  }
}

}  // namespace
