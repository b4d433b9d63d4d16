// Hand-worked cases of the charge–quadrupole, dipole–quadrupole and charge–octupole kernels (an
// axial quadrupole facing a charge; the dipole–quadrupole term of two linear molecules and its
// linear-A and mirror forms; the axial octupole with a charge, both ways), and what the levels,
// the derivative order and an empty batch let each kernel touch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "multipole_oracle.hpp"

namespace {

using namespace kalmort_test;

void random_sets(KernelBatch& b, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int p = 1; p <= 25; ++p) {
    b.qa(p) = u(rng);
    b.qb(p) = u(rng);
  }
}

// Every GRAD entry and every packed SEC position of pair L against the hand-worked ones, zero
// where none is worked.
void expect_entries(const Results& res, std::size_t l, const std::array<double, 16>& grad,
                    const std::array<double, kSecPacked>& sec) {
  for (std::size_t u = 0; u < grad.size(); ++u)
    EXPECT_NEAR(res.grad[l][u], grad[u], 1e-14) << "GRAD(" << u + 1 << ")";
  for (std::size_t p = 0; p < sec.size(); ++p)
    EXPECT_NEAR(res.sec[l][p], sec[p], 1e-13) << "SEC position " << p + 1;
}

// Unit quadrupole Q20 on A, unit charge on B two lattice units up A's z axis:
// U = (3 az² − 1)/2 / R³ with az = z/R, differentiated by hand in R and z.
TEST_F(KernelTest, ChquadAxialQuadrupoleFacingACharge) {
  KernelBatch b(1);
  b.set_geometry(1, {0, 0, 0}, {0, 0, 2}, kIdentity, kIdentity);
  b.qa.fill(0.0);
  b.qb.fill(0.0);
  b.qa(5) = 1.0;
  b.qb(1) = 1.0;
  b.la = 2;
  b.clear_results();
  const double e = call_chquad(b, 2);
  EXPECT_DOUBLE_EQ(e, 0.125);
  EXPECT_DOUBLE_EQ(b.v0(1), 0.125);
  EXPECT_DOUBLE_EQ(b.contrb(5), 0.125);
  EXPECT_DOUBLE_EQ(b.grad(1, 1), -0.1875);
  EXPECT_EQ(b.grad(2, 1), 0.0);
  EXPECT_EQ(b.grad(3, 1), 0.0);
  EXPECT_DOUBLE_EQ(b.grad(4, 1), 0.1875);
  EXPECT_DOUBLE_EQ(b.sec(1, 1), 0.3046875);
  EXPECT_DOUBLE_EQ(b.sec(4, 1), -0.234375);
  EXPECT_DOUBLE_EQ(b.sec(46, 1), 0.09375);
  const double block1[4] = {-0.1875, 0.0, 0.0, 0.1875};
  for (int slot = 1; slot <= 4; ++slot) EXPECT_DOUBLE_EQ(b.field(slot, 1, 1), block1[slot - 1]);
  for (int slot = 1; slot <= 7; ++slot) EXPECT_EQ(b.field(slot, 1, 2), 0.0);
}

// The one term of two linear molecules, class 7, P = Q20(A) μ_B,z:
// U = P (3 r c₃₃ + (3/2 − (15/2) r²) r_b) / R⁴ with r = r_a,3, r_b = r_b,3, its derivatives
// worked by hand, inside the taper window. Nothing else is touched.
TEST_F(KernelTest, DiquadTermOfTwoLinearMolecules) {
  const double w1 = 1.8, w2 = 3.0;
  taper_window(w1, w2);
  const auto vars = random_vars(3, 14, 2.0, 2.9);
  KernelBatch b(3);
  b.la = 2;
  b.lb = 1;
  b.lina = b.linb = shared::kTrue;
  random_sets(b, 4);
  const Results res = evaluate(b, call_diquad, vars, 2);
  const double p = b.qa(5) * b.qb(2);
  for (std::size_t l = 0; l < vars.size(); ++l) {
    const auto& v = vars[l];
    const double R = v[0], r = v[3] / R, rb = v[6] / R, c33 = v[15];
    const double s = taper(R, w1, w2), s1 = taper_slope(R, w1, w2);
    const double u = p * (3 * r * c33 + (1.5 - 7.5 * r * r) * rb) / std::pow(R, 4);
    EXPECT_NEAR(res.v0[l], s * u, 1e-14);
    std::array<double, 16> grad{};
    grad[0] = s * p * (52.5 * r * r * rb - 15 * r * c33 - 7.5 * rb) / std::pow(R, 6) + s1 * u / R;
    grad[3] = s * p * (3 * c33 - 15 * r * rb) / std::pow(R, 5);
    grad[6] = s * p * (1.5 - 7.5 * r * r) / std::pow(R, 5);
    grad[15] = 3 * s * p * r / std::pow(R, 4);
    std::array<double, kSecPacked> sec{};
    sec[1 - 1] = p * (90 * r * c33 + 45 * rb - 420 * r * r * rb) / std::pow(R, 8);
    sec[4 - 1] = p * (105 * r * rb - 15 * c33) / std::pow(R, 7);
    sec[7 - 1] = p * (52.5 * r * r - 7.5) / std::pow(R, 7);
    sec[16 - 1] = -15 * p * r / std::pow(R, 6);
    sec[46 - 1] = -15 * p * rb / std::pow(R, 6);
    sec[49 - 1] = -15 * p * r / std::pow(R, 6);
    sec[58 - 1] = 3 * p / std::pow(R, 5);
    expect_entries(res, l, grad, sec);
  }
}

// Linear A with a full dipole on B: the Q20 term of class 7 runs over the three dipole
// components of B, its cosine derivatives 3 S Q20(A) μ_B,j r_a,3 / R⁴ on c₃₁, c₃₂, c₃₃ only.
// Both linear, class 8: U = −Q20(B) μ_A,z (3 r_b c₃₃ + (3/2 − (15/2) r_b²) r_a) / R⁴.
TEST_F(KernelTest, DiquadLinearForms) {
  const auto vars = random_vars(3, 15);
  {
    KernelBatch b(3);
    b.la = 2;
    b.lb = 1;
    b.lina = shared::kTrue;
    random_sets(b, 5);
    const Results res = evaluate(b, call_diquad, vars, 1);
    const double mu_b[3] = {b.qb(3), b.qb(4), b.qb(2)};
    for (std::size_t l = 0; l < vars.size(); ++l) {
      const double R = vars[l][0], r = vars[l][3] / R;
      for (int u = 8; u <= 13; ++u) EXPECT_EQ(res.grad[l][static_cast<std::size_t>(u - 1)], 0.0);
      for (int j = 1; j <= 3; ++j)
        EXPECT_NEAR(res.grad[l][static_cast<std::size_t>(13 + j - 1)], 3 * b.qa(5) * mu_b[j - 1] * r / std::pow(R, 4), 1e-14);
    }
  }
  {
    KernelBatch b(3);
    b.la = 1;
    b.lb = 2;
    b.lina = b.linb = shared::kTrue;
    random_sets(b, 6);
    const Results res = evaluate(b, call_diquad, vars, 1);
    const double p = -b.qb(5) * b.qa(2);
    for (std::size_t l = 0; l < vars.size(); ++l) {
      const auto& v = vars[l];
      const double R = v[0], ra = v[3] / R, rb = v[6] / R, c33 = v[15];
      EXPECT_NEAR(res.v0[l], p * (3 * rb * c33 + (1.5 - 7.5 * rb * rb) * ra) / std::pow(R, 4), 1e-14);
      EXPECT_NEAR(res.grad[l][3], p * (1.5 - 7.5 * rb * rb) / std::pow(R, 5), 1e-14);
      EXPECT_NEAR(res.grad[l][6], p * (3 * c33 - 15 * ra * rb) / std::pow(R, 5), 1e-14);
      EXPECT_NEAR(res.grad[l][15], 3 * p * rb / std::pow(R, 4), 1e-14);
      for (int u = 8; u <= 15; ++u) EXPECT_EQ(res.grad[l][static_cast<std::size_t>(u - 1)], 0.0);
    }
    EXPECT_NEAR(b.contrb(8), b.v0(1) + b.v0(2) + b.v0(3), 1e-14);
  }
}

// The axial octupole of a linear molecule with the other site's charge, W = P ((5/2) r² − 3/2) r
// / R⁴: on A (P = Q30(A), r = r_a,3, slot 4, block 1) and its mirror on B (P = −Q30(B),
// r = r_b,3, slot 7, block 2), inside the taper window, derivatives worked by hand; the field
// terms are those of S·W without the slope of S.
TEST_F(KernelTest, OctchAxialOctupoleAndItsMirror) {
  const double w1 = 1.8, w2 = 3.0;
  taper_window(w1, w2);
  const auto vars = random_vars(3, 16, 2.0, 2.9);
  const struct {
    bool on_a;
    int slot, sec_r_z, sec_z_z, block;
  } cases[] = {{true, 4, 4, 46, 1}, {false, 7, 7, 82, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.on_a ? "octupole on A" : "octupole on B");
    KernelBatch b(3);
    b.la = c.on_a ? 3 : 0;
    b.lb = c.on_a ? 0 : 3;
    b.lina = c.on_a ? shared::kTrue : shared::kFalse;
    b.linb = c.on_a ? shared::kFalse : shared::kTrue;
    random_sets(b, 7);
    const Results res = evaluate(b, call_octch, vars, 2);
    const double p = c.on_a ? b.qa(10) : -b.qb(10);
    const double q = c.on_a ? b.qb(1) : b.qa(1);
    for (std::size_t l = 0; l < vars.size(); ++l) {
      const double R = vars[l][0], r = vars[l][static_cast<std::size_t>(c.slot - 1)] / R;
      const double s = taper(R, w1, w2), s1 = taper_slope(R, w1, w2);
      const double w = p * (2.5 * r * r - 1.5) * r / std::pow(R, 4);
      const double field_r = s * p * (7.5 * r - 17.5 * r * r * r) / std::pow(R, 6) + s1 * w / R;
      const double field_z = s * p * (7.5 * r * r - 1.5) / std::pow(R, 5);
      EXPECT_NEAR(res.v0[l], q * s * w, 1e-14);
      std::array<double, 16> grad{};
      grad[0] = q * field_r;
      grad[static_cast<std::size_t>(c.slot - 1)] = q * field_z;
      std::array<double, kSecPacked> sec{};
      sec[0] = q * p * (140 * r * r * r - 45 * r) / std::pow(R, 8);
      sec[static_cast<std::size_t>(c.sec_r_z - 1)] = q * p * (7.5 - 52.5 * r * r) / std::pow(R, 7);
      sec[static_cast<std::size_t>(c.sec_z_z - 1)] = 15 * q * p * r / std::pow(R, 6);
      expect_entries(res, l, grad, sec);
      const auto& own = c.block == 1 ? res.field1[l] : res.field2[l];
      const auto& other = c.block == 1 ? res.field2[l] : res.field1[l];
      // The field terms: S times the gradient of the potential, without the slope S' (a dipole at
      // the other site meets the potential in the energy S·μ·∇W).
      const double field_r_untilted = field_r - s1 * w / R;
      ASSERT_NE(s1, 0.0);  // inside the window, where the two rules differ
      for (int slot = 1; slot <= 7; ++slot) {
        const double expect = slot == 1 ? field_r_untilted : slot == c.slot ? field_z : 0.0;
        EXPECT_NEAR(own[static_cast<std::size_t>(slot - 1)], expect, 1e-14) << "field slot " << slot;
        EXPECT_EQ(other[static_cast<std::size_t>(slot - 1)], 0.0);
      }
    }
  }
}

// What a call touches: the classes its levels allow (charge–quadrupole at level 2 or more,
// dipole–quadrupole with levels 1 and 2 or more either way, levels 3 and 4 acting as 2,
// charge–octupole at 3 or more), the projections (both always for the dipole–quadrupole kernel,
// otherwise a site's own at level 1 or more) and never the dipole–quadrupole kernel's FIELD,
// with induction damping on.
TEST_F(KernelTest, Rank3LevelsDecideWhatIsTouched) {
  induction_damping(1.0, 1.0, 1.0);
  const struct {
    double (*call)(KernelBatch&, int);
    int la, lb;
    std::vector<int> classes;
    bool x1r, x2r;
  } cases[] = {
      {call_chquad, 2, 1, {5}, true, true},   {call_chquad, 2, 0, {5}, true, false},
      {call_chquad, 1, 4, {6}, true, true},   {call_chquad, 1, 1, {}, true, true},
      {call_diquad, 2, 0, {}, true, true},    {call_diquad, 0, 2, {}, true, true},
      {call_diquad, 2, 1, {7}, true, true},   {call_diquad, 1, 2, {8}, true, true},
      {call_diquad, 4, 3, {7, 8}, true, true}, {call_octch, 2, 2, {}, true, true},
      {call_octch, 0, 2, {}, false, true},    {call_octch, 3, 0, {9}, true, false},
      {call_octch, 1, 4, {10}, true, true},   {call_octch, 4, 4, {9, 10}, true, true},
  };
  const double sentinel = 7.5;
  const auto vars = random_vars(3, 21);
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << ++row);
    KernelBatch b(3);
    b.la = c.la;
    b.lb = c.lb;
    random_sets(b, 9);
    for (int l = 1; l <= 3; ++l) b.set_vars(l, vars[static_cast<std::size_t>(l - 1)]);
    b.fill_outputs(sentinel);
    const double e = c.call(b, 2);
    double classes = 0.0;
    for (int k = 1; k <= kClasses; ++k) {
      const bool live = std::find(c.classes.begin(), c.classes.end(), k) != c.classes.end();
      EXPECT_EQ(b.contrb(k) != sentinel, live) << "class " << k;
      if (live) classes += b.contrb(k) - sentinel;
    }
    EXPECT_NEAR(e, classes, 1e-13);
    const bool any = !c.classes.empty();
    const bool fields = any && c.call != call_diquad;
    for (int l = 1; l <= 3; ++l) {
      EXPECT_EQ(b.v0(l) != sentinel, any);
      EXPECT_EQ(b.grad(1, l) != sentinel, any);
      EXPECT_EQ(b.sec(1, l) != sentinel, any);
      EXPECT_EQ(b.field(1, l, 1) != sentinel || b.field(1, l, 2) != sentinel, fields);
      for (int k = 1; k <= 3; ++k) {
        const double za = vars[static_cast<std::size_t>(l - 1)][static_cast<std::size_t>(k)];
        const double zb = vars[static_cast<std::size_t>(l - 1)][static_cast<std::size_t>(k + 3)];
        const double R = vars[static_cast<std::size_t>(l - 1)][0];
        EXPECT_NEAR(b.x1r(k, l), c.x1r ? za / R : 0.0, 1e-15);
        EXPECT_NEAR(b.x2r(k, l), c.x2r ? zb / R : 0.0, 1e-15);
      }
    }
  }
}

// Order 0 changes only V0, CONTRB and the result, also with induction on; order 1 adds GRAD and
// FIELD but no SEC; an empty batch changes nothing.
TEST_F(KernelTest, Rank3DerivativeOrderAndEmptyBatch) {
  testsupport::model().polarisabilities.induce = shared::kTrue;
  const double sentinel = -3.25;
  const auto vars = random_vars(2, 22);
  for (auto call : {call_chquad, call_diquad, call_octch}) {
    for (int order : {0, 1}) {
      KernelBatch b(2);
      b.la = b.lb = 3;
      random_sets(b, 10);
      for (int l = 1; l <= 2; ++l) b.set_vars(l, vars[static_cast<std::size_t>(l - 1)]);
      b.grad.fill(sentinel);
      b.sec.fill(sentinel);
      b.field.fill(sentinel);
      b.v0.fill(0.0);
      b.contrb.fill(0.0);
      const double e = call(b, order);
      EXPECT_NE(e, 0.0);
      EXPECT_NEAR(b.v0(1) + b.v0(2), e, 1e-14);
      for (long k = 1; k <= b.sec.size(); ++k) EXPECT_EQ(b.sec.flat(k), sentinel);
      EXPECT_EQ(b.grad(1, 1) != sentinel, order == 1);
      if (order == 0) {
        for (long k = 1; k <= b.field.size(); ++k) EXPECT_EQ(b.field.flat(k), sentinel);
      }
    }
    KernelBatch b(2);
    b.la = b.lb = 3;
    random_sets(b, 11);
    b.fill_outputs(sentinel);
    b.n = 0;
    EXPECT_EQ(call(b, 2), 0.0);
    for (auto* a : {&b.x1r, &b.x2r, &b.grad, &b.sec})
      for (long k = 1; k <= a->size(); ++k) EXPECT_EQ(a->flat(k), sentinel);
    for (long k = 1; k <= b.contrb.size(); ++k) EXPECT_EQ(b.contrb.flat(k), sentinel);
    for (long k = 1; k <= b.field.size(); ++k) EXPECT_EQ(b.field.flat(k), sentinel);
  }
}

}  // namespace
