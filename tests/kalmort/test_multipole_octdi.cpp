// The octupole–dipole kernel, both halves: energies against the closed Cartesian formula and the
// dipole in the spherical-harmonic field of the octupole, the coaxial case, the worked terms of
// both halves, every derivative in the 16 pair variables (the second derivatives of the cosines
// with R and with the octupole site's projections included), the choice of halves from the
// levels, the exchange of the sites and the linear flags.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "multipoles/multipole_kernels.hpp"
#include "test_multipole_checks.hpp"

namespace {

using namespace kalmort_test;

constexpr int kQ10 = 2, kQ11c = 3, kQ11s = 4, kQ30 = 10;

double call_octdi(KernelBatch& b, int order) {
  return octdi(b.pairs(), b.sites(), b.outputs(), order);
}

// E = −(1/15) R⁻⁵ Σ T_abcd Ω_abc μ_d, octupole of one site and dipole of the other.
double closed_formula(const Tensor3& omega, const Vec& mu, const Vec& d) {
  const double r = std::sqrt(dot(d, d));
  const Vec e = scaled(d, 1.0 / r);
  double s = 0.0;
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k) s += t4(e, a, b, c, k) * omega[a][b][c] * mu[k];
  return -s / 15.0 / std::pow(r, 5);
}

class OctdiTest : public KernelTest {};

// Random proper frames and directions; each octupole component with each dipole component, and
// full sets to rank 4 on both sites (both halves at once).
TEST_F(OctdiTest, EnergiesAreTheClosedFormulaForProperFrames) {
  std::mt19937 rng(43);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int n = 5;
  KernelBatch b(n);
  b.la = b.lb = 4;
  const RandomPairs g = random_pairs(b, rng, 1.4, 0.5);
  const auto &fa = g.fa, &fb = g.fb;
  const auto& d = g.d;
  auto check = [&](const std::string& what) {
    b.clear_results();
    const double total = call_octdi(b, 0);
    double t12 = 0.0, t13 = 0.0;
    for (int l = 1; l <= n; ++l) {
      const auto i = static_cast<std::size_t>(l - 1);
      const double e12 = closed_formula(octupole_tensor(b.qa, fa[i]), dipole_vector(b.qb, fb[i]), d[i]);
      const double e13 = closed_formula(octupole_tensor(b.qb, fb[i]), dipole_vector(b.qa, fa[i]), d[i]);
      const double o12 = class_energy(b.qa, 3, fa[i], b.qb, 1, fb[i], d[i]);
      const double o13 = class_energy(b.qb, 3, fb[i], b.qa, 1, fa[i], scaled(d[i], -1.0));
      EXPECT_NEAR(b.v0(l), e12 + e13, 1e-13) << what << " pair " << l;
      EXPECT_NEAR(e12, o12, 1e-9) << what << " pair " << l;
      EXPECT_NEAR(e13, o13, 1e-9) << what << " pair " << l;
      t12 += e12;
      t13 += e13;
    }
    EXPECT_NEAR(b.contrb(12), t12, 1e-12) << what;
    EXPECT_NEAR(b.contrb(13), t13, 1e-12) << what;
    EXPECT_NEAR(total, t12 + t13, 1e-12) << what;
  };
  for (int k = 10; k <= 16; ++k)
    for (int j : {kQ10, kQ11c, kQ11s}) {
      b.qa.fill(0.0);
      b.qb.fill(0.0);
      b.qa(k) = u(rng);
      b.qb(j) = u(rng);
      check("A " + std::to_string(k) + " B " + std::to_string(j));
      std::swap(b.qa, b.qb);
      check("B " + std::to_string(k) + " A " + std::to_string(j));
    }
  random_set(b.qa, 4, rng);
  random_set(b.qb, 4, rng);
  check("full sets");
}

// Q30 and Q10 on one axis, parallel molecules: V0 = −4 Q30 Q10 R⁻⁵ and the derivative along e,
// R GRAD(1) + az GRAD(4) + bz GRAD(7), is 20 Q30 Q10 R⁻⁶; the same with the sites exchanged.
TEST_F(OctdiTest, CoaxialOctupoleAndDipole) {
  const double r = 2.5 / 0.8, q30 = 1.5, mu = 1.5;
  for (int octupole_on_a : {1, 0}) {
    KernelBatch b(1);
    b.la = b.lb = 3;
    b.set_geometry(1, {0, 0, 0}, {0, 0, r}, kIdentity, kIdentity);
    (octupole_on_a ? b.qa : b.qb)(kQ30) = q30;
    (octupole_on_a ? b.qb : b.qa)(kQ10) = mu;
    b.clear_results();
    const double e = call_octdi(b, 1);
    EXPECT_NEAR(e, -4 * q30 * mu / std::pow(r, 5), 1e-15);
    EXPECT_NEAR(b.contrb(octupole_on_a ? 12 : 13), e, 1e-15);
    EXPECT_NEAR(r * b.grad(1, 1) + b.grad(4, 1) + b.grad(7, 1), 20 * q30 * mu / std::pow(r, 6), 1e-14);
  }
}

// The Q30 term of a dipole axis, written out: first half (A's octupole, B's dipole along B's
// axis j) and second half (B's octupole, A's dipole along A's axis i), with the taper inside its
// window. The entries pairing a cosine with R or with the octupole site's projections follow the
// same rule; those among the cosines and of a cosine with the dipole site's projection are 0.
TEST_F(OctdiTest, WorkedQ30Terms) {
  const auto vars = random_vars(3, 71, 1.5, 2.5);
  taper_window(1.6, 2.8);
  const int dipole_component[3] = {kQ11c, kQ11s, kQ10};
  for (int half = 1; half <= 2; ++half)
    for (int j = 1; j <= 3; ++j) {
      SCOPED_TRACE(testing::Message() << "half " << half << " dipole axis " << j);
      KernelBatch b(3);
      b.la = b.lb = 3;
      const double q30 = 0.9, mu = -1.3;
      (half == 1 ? b.qa : b.qb)(kQ30) = q30;
      (half == 1 ? b.qb : b.qa)(dipole_component[j - 1]) = mu;
      const Results r = evaluate(b, call_octdi, vars, 2);
      for (int l = 0; l < 3; ++l) {
        const auto ll = static_cast<std::size_t>(l);
        const PairVars& v = vars[ll];
        const double rr = v[0];
        // Octupole site's z projection (variable zv), dipole projection (dv), cosine of the
        // octupole site's z axis with the dipole axis (cv).
        const int zv = half == 1 ? 4 : 7;
        const int dv = half == 1 ? 4 + j : 1 + j;
        const int cv = half == 1 ? 7 + 6 + j : 7 + 3 * (j - 1) + 3;
        const double z = v[static_cast<std::size_t>(zv - 1)] / rr, dj = v[static_cast<std::size_t>(dv - 1)] / rr;
        const double cz = v[static_cast<std::size_t>(cv - 1)];
        const double f = 0.5 * q30 * mu;
        const double p = 15 * z * dj + 15 * z * z * cz - 35 * z * z * z * dj - 3 * cz;
        const double x = (rr - 2.8) / (1.6 - 2.8);
        const double s = rr <= 1.6 ? 1.0 : 3 * x * x - 2 * x * x * x;
        const double s1 = rr <= 1.6 ? 0.0 : 6 * x * (1 - x) / (1.6 - 2.8);
        auto rp = [&](int k) { return std::pow(rr, -k); };
        const auto& g = r.grad[ll];
        const auto& sec = r.sec[ll];  // untapered inside the window too
        auto at = [&](int a, int c) { return sec[static_cast<std::size_t>(sec_index(a, c) - 1)]; };
        EXPECT_NEAR(r.v0[ll], s * f * p * rp(5), 1e-13);
        EXPECT_NEAR(g[0], f * rp(7) * s * (-105 * z * dj - 105 * z * z * cz + 315 * z * z * z * dj + 15 * cz) + f * p * rp(5) * s1 * rp(1), 1e-12);
        EXPECT_NEAR(g[static_cast<std::size_t>(zv - 1)], f * rp(6) * s * (15 * dj + 30 * z * cz - 105 * z * z * dj), 1e-12);
        EXPECT_NEAR(g[static_cast<std::size_t>(dv - 1)], f * rp(6) * s * (15 * z - 35 * z * z * z), 1e-12);
        EXPECT_NEAR(g[static_cast<std::size_t>(cv - 1)], f * rp(5) * s * (15 * z * z - 3), 1e-12);
        EXPECT_NEAR(at(1, 1), f * rp(9) * (-90 * cz + 840 * z * dj + 840 * z * z * cz - 3150 * z * z * z * dj), 1e-11);
        EXPECT_NEAR(at(zv, 1), f * rp(8) * (-105 * dj - 210 * z * cz + 945 * z * z * dj), 1e-11);
        EXPECT_NEAR(at(dv, 1), f * rp(8) * (315 * z * z * z - 105 * z), 1e-11);
        EXPECT_NEAR(at(zv, zv), f * rp(7) * (30 * cz - 210 * z * dj), 1e-11);
        EXPECT_NEAR(at(dv, zv), f * rp(7) * (15 - 105 * z * z), 1e-11);
        // The cosine entries of the rule: with R and with the octupole site's z projection.
        EXPECT_NEAR(at(cv, 1), -5 * f * rp(7) * (15 * z * z - 3) - 2 * f * rp(7) * 15 * z * z, 1e-11);
        EXPECT_NEAR(at(cv, zv), f * rp(6) * 30 * z, 1e-11);
        EXPECT_EQ(at(cv, dv), 0.0);
        EXPECT_EQ(at(cv, cv), 0.0);
      }
    }
}

// Every GRAD and SEC entry in the 16 independent pair variables with full sets on both sites
// (both halves), for the four combinations of linear flags; GRAD inside the taper window.
TEST_F(OctdiTest, DerivativesInThePairVariables) {
  std::mt19937 rng(7);
  checks_derivatives(call_octdi, rng, 4, 17);
}

// The halves from the levels: A's octupole needs LA ≥ 3 with LB ≥ 1, B's needs LB ≥ 3 with
// LA ≥ 1; otherwise the kernel returns 0 and changes nothing but the projections.
TEST_F(OctdiTest, HalvesChosenByTheLevels) {
  std::mt19937 rng(3);
  FArray<double, 1> qa{25}, qb{25};
  random_set(qa, 4, rng);
  random_set(qb, 4, rng);
  const auto vars = random_vars(2, 5);
  struct Case {
    int la, lb;
    bool first, second;
  } cases[] = {{3, 0, false, false}, {0, 3, false, false}, {0, 4, false, false}, {2, 2, false, false},
               {3, 1, true, false},  {4, 2, true, false},  {1, 3, false, true},  {2, 4, false, true},
               {3, 3, true, true},   {4, 4, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "LA " << c.la << " LB " << c.lb);
    KernelBatch b(2);
    b.qa = qa;
    b.qb = qb;
    b.la = c.la;
    b.lb = c.lb;
    const Results r = evaluate(b, call_octdi, vars, 2);
    // The two halves separately from full levels with the other half's octupole removed.
    KernelBatch first(2), second(2);
    first.qa = second.qa = qa;
    first.qb = second.qb = qb;
    first.la = first.lb = second.la = second.lb = 4;
    for (int k = 10; k <= 16; ++k) {
      first.qb(k) = 0.0;
      second.qa(k) = 0.0;
    }
    const Results r1 = evaluate(first, call_octdi, vars, 2);
    const Results r2 = evaluate(second, call_octdi, vars, 2);
    const double t1 = c.first ? first.contrb(12) : 0.0, t2 = c.second ? second.contrb(13) : 0.0;
    EXPECT_NEAR(b.contrb(12), t1, 1e-13);
    EXPECT_NEAR(b.contrb(13), t2, 1e-13);
    for (int l = 0; l < 2; ++l) {
      const auto ll = static_cast<std::size_t>(l);
      EXPECT_NEAR(r.v0[ll], (c.first ? r1.v0[ll] : 0.0) + (c.second ? r2.v0[ll] : 0.0), 1e-13);
      for (int p = 0; p < kSecPacked; ++p) {
        const auto pp = static_cast<std::size_t>(p);
        EXPECT_NEAR(r.sec[ll][pp], (c.first ? r1.sec[ll][pp] : 0.0) + (c.second ? r2.sec[ll][pp] : 0.0), 1e-12);
      }
      // The projections are formed before the levels are looked at.
      for (int k = 1; k <= 3; ++k) {
        EXPECT_DOUBLE_EQ(b.x1r(k, l + 1), vars[ll][static_cast<std::size_t>(k)] / vars[ll][0]);
        EXPECT_DOUBLE_EQ(b.x2r(k, l + 1), vars[ll][static_cast<std::size_t>(3 + k)] / vars[ll][0]);
      }
    }
    if (!c.first && !c.second) {
      for (const auto& g : r.grad)
        for (double x : g) EXPECT_EQ(x, 0.0);
    }
  }
}

// Exchanging the sites turns each half's contribution into the other's: V0 and the result stay,
// the class slots 12 and 13 trade places and every GRAD and SEC entry moves to the exchanged
// variables, for the four combinations of flags; reversing e flips the projection entries.
TEST_F(OctdiTest, ExchangeOfTheSitesAndReversalOfTheSeparation) {
  std::mt19937 rng(17);
  checks_exchange_and_reversal(call_octdi, random_vars(3, 33, 1.3, 2.4), rng, 4, {{12, 13}, {13, 12}});
}

// A linear molecule keeps Q30 of its octupole and Q10 of its dipole.
TEST_F(OctdiTest, LinearFlagsDropTheOffAxisComponents) {
  std::mt19937 rng(21);
  checks_linear_flags(call_octdi, random_vars(3, 39, 1.3, 2.4), rng, 4,
                      {kQ11c, kQ11s, 11, 12, 13, 14, 15, 16});
}

TEST_F(OctdiTest, WhatEachCallTouches) {
  std::mt19937 rng(25);
  checks_what_is_touched(call_octdi, rng, 3, 3, {12, 13});
}

}  // namespace
