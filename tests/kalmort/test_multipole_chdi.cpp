// The charge and dipole kernel: energies against the electrostatics of point charges and
// dipoles in a real geometry, every derivative in the 16 pair variables against differences,
// the taper, the induction field terms (undamped), and the placeholders of the kernels
// that are not in the program yet.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "multipoles/multipole_kernels.hpp"
#include "test_multipole_fixture.hpp"

namespace {

using namespace kalmort_test;

double call_chdi(KernelBatch& b, int order) {
  return chdi(b.pairs(), b.sites(), b.outputs(), order);
}

using ChdiTest = KernelTest;

TEST_F(ChdiTest, OppositeChargesTwoApart) {
  KernelBatch b(1);
  b.set_geometry(1, {0, 0, 0}, {2, 0, 0}, {Vec{1, 0, 0}, Vec{0, 1, 0}, Vec{0, 0, 1}},
                 {Vec{1, 0, 0}, Vec{0, 1, 0}, Vec{0, 0, 1}});
  set_site(b.qa, 1.0, {0, 0, 0});
  set_site(b.qb, -1.0, {0, 0, 0});
  b.clear_results();
  const double e = call_chdi(b, 2);
  EXPECT_DOUBLE_EQ(e, -0.5);
  EXPECT_DOUBLE_EQ(b.v0(1), -0.5);
  EXPECT_DOUBLE_EQ(b.contrb(1), -0.5);
  EXPECT_DOUBLE_EQ(b.grad(1, 1), 0.125);
  EXPECT_DOUBLE_EQ(b.sec(1, 1), -0.0625);
  EXPECT_DOUBLE_EQ(b.field(1, 1, 1), -0.125);  // potential of A's charge, at B
  EXPECT_DOUBLE_EQ(b.field(1, 1, 2), 0.125);   // potential of B's charge, at A
  for (int u = 2; u <= 16; ++u) EXPECT_EQ(b.grad(u, 1), 0.0);
  for (int c = 2; c <= kClasses; ++c) EXPECT_EQ(b.contrb(c), 0.0);
}

// Point charges and dipoles in arbitrary orientations: each class is the textbook interaction,
// with the dipoles turned into the crystal frame by their molecules' axes.
TEST_F(ChdiTest, ClassesAreThePointMultipoleEnergies) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  const int n = 5;
  KernelBatch b(n);
  b.la = b.lb = 1;
  const double qa = 0.7, qb = -1.3;
  const Vec mua{0.3, -0.5, 0.8}, mub{-0.6, 0.2, 0.4};
  set_site(b.qa, qa, mua);
  set_site(b.qb, qb, mub);
  std::array<double, 5> expect{};
  std::vector<double> pair_energy;
  std::vector<std::array<double, 6>> projections;
  for (int l = 1; l <= n; ++l) {
    const Mat fa = random_frame(rng), fb = random_frame(rng);
    const Vec ra{u(rng), u(rng), u(rng)}, rb{u(rng) + 3.0, u(rng), u(rng)};
    b.set_geometry(l, ra, rb, fa, fb);
    const Vec d{rb[0] - ra[0], rb[1] - ra[1], rb[2] - ra[2]};
    const double r = std::sqrt(dot(d, d));
    const Vec e = scaled(d, 1.0 / r);
    const Vec ma = global(fa, mua), mb = global(fb, mub);
    const double e1 = qa * qb / r;
    const double e2 = -qa * dot(mb, e) / (r * r);  // A's charge in B's dipole potential
    const double e3 = qb * dot(ma, e) / (r * r);   // B's charge in A's dipole potential
    const double e4 = (dot(ma, mb) - 3 * dot(ma, e) * dot(mb, e)) / (r * r * r);
    expect[1] += e1;
    expect[2] += e2;
    expect[3] += e3;
    expect[4] += e4;
    pair_energy.push_back(e1 + e2 + e3 + e4);
    projections.push_back({dot(e, fa[0]), dot(e, fa[1]), dot(e, fa[2]), dot(e, fb[0]),
                           dot(e, fb[1]), dot(e, fb[2])});
  }
  b.clear_results();
  const double total = call_chdi(b, 0);
  for (int c = 1; c <= 4; ++c) EXPECT_NEAR(b.contrb(c), expect[static_cast<std::size_t>(c)], 1e-13);
  for (int l = 1; l <= n; ++l) EXPECT_NEAR(b.v0(l), pair_energy[static_cast<std::size_t>(l - 1)], 1e-13);
  EXPECT_NEAR(total, expect[1] + expect[2] + expect[3] + expect[4], 1e-13);
  // The kernel leaves the projections e · a_k, e · b_k for the chain rules.
  for (int l = 1; l <= n; ++l)
    for (int k = 1; k <= 3; ++k) {
      EXPECT_NEAR(b.x1r(k, l), projections[static_cast<std::size_t>(l - 1)][static_cast<std::size_t>(k - 1)], 1e-15);
      EXPECT_NEAR(b.x2r(k, l), projections[static_cast<std::size_t>(l - 1)][static_cast<std::size_t>(k + 2)], 1e-15);
    }
}

// Every GRAD and SEC entry in the 16 independent pair variables, a batch of four pairs, for
// every combination of the linear-molecule flags.
TEST_F(ChdiTest, DerivativesInThePairVariables) {
  const struct {
    int lina, linb;
  } flags[] = {{0, 0}, {-1, 0}, {0, -1}, {-1, -1}};
  for (const auto& f : flags) {
    SCOPED_TRACE(testing::Message() << "linear A " << f.lina << " linear B " << f.linb);
    KernelBatch b(4);
    b.la = b.lb = 1;
    b.lina = f.lina;
    b.linb = f.linb;
    set_site(b.qa, 0.8, {0.3, -0.5, 0.7});
    set_site(b.qb, -0.6, {-0.4, 0.9, 0.2});
    check_derivatives(b, call_chdi, random_vars(4, 11), 2);
  }
}

// For linear molecules only the axial dipoles meet in the dipole–dipole class; the charge–dipole
// classes keep all three components.
TEST_F(ChdiTest, LinearMoleculesKeepOnlyAxialDipolesBetweenDipoles) {
  const auto vars = random_vars(3, 5);
  KernelBatch lin(3), axial(3);
  for (KernelBatch* b : {&lin, &axial}) b->la = b->lb = 1;
  lin.lina = lin.linb = shared::kTrue;
  set_site(lin.qa, 0.8, {0.3, -0.5, 0.7});
  set_site(lin.qb, -0.6, {-0.4, 0.9, 0.2});
  set_site(axial.qa, 0.8, {0.0, 0.0, 0.7});
  set_site(axial.qb, -0.6, {0.0, 0.0, 0.2});
  const Results rl = evaluate(lin, call_chdi, vars, 2);
  const Results ra = evaluate(axial, call_chdi, vars, 2);
  EXPECT_DOUBLE_EQ(lin.contrb(4), axial.contrb(4));
  EXPECT_NE(lin.contrb(2), axial.contrb(2));
  EXPECT_NE(lin.contrb(3), axial.contrb(3));
  for (int l = 0; l < 3; ++l) {
    for (int u = 8; u <= 15; ++u) EXPECT_EQ(rl.grad[static_cast<std::size_t>(l)][static_cast<std::size_t>(u - 1)], 0.0);
    EXPECT_NE(rl.grad[static_cast<std::size_t>(l)][15], 0.0);
    EXPECT_DOUBLE_EQ(rl.grad[static_cast<std::size_t>(l)][15], ra.grad[static_cast<std::size_t>(l)][15]);
    EXPECT_DOUBLE_EQ(rl.sec[static_cast<std::size_t>(l)][15], ra.sec[static_cast<std::size_t>(l)][15]);
  }
}

// Inside the taper window energy and gradient carry S and S'; the second derivatives stay those
// of the untapered energy.
TEST_F(ChdiTest, TaperWindow) {
  const auto vars = random_vars(4, 23, 2.0, 2.9);
  KernelBatch b(4);
  b.la = b.lb = 1;
  set_site(b.qa, 0.8, {0.3, -0.5, 0.7});
  set_site(b.qb, -0.6, {-0.4, 0.9, 0.2});
  const Results bare = evaluate(b, call_chdi, vars, 2);
  taper_window(1.8, 3.0);
  check_derivatives(b, call_chdi, vars, 1);
  const Results tapered = evaluate(b, call_chdi, vars, 2);
  for (int l = 0; l < 4; ++l) {
    const auto ll = static_cast<std::size_t>(l);
    const double s = taper(vars[ll][0], 1.8, 3.0);
    ASSERT_GT(s, 0.0);
    ASSERT_LT(s, 1.0);
    EXPECT_NEAR(tapered.v0[ll], s * bare.v0[ll], 1e-14);
    for (int p = 0; p < kSecPacked; ++p)
      EXPECT_DOUBLE_EQ(tapered.sec[ll][static_cast<std::size_t>(p)], bare.sec[ll][static_cast<std::size_t>(p)]);
  }
  // Beyond the window nothing is added to energy or gradient, but the full SEC is.
  std::vector<PairVars> far = vars;
  for (auto& v : far) v[0] = 3.0;
  const Results out = evaluate(b, call_chdi, far, 2);
  EXPECT_EQ(out.v0[0], 0.0);
  EXPECT_EQ(out.grad[0][0], 0.0);
  EXPECT_NE(out.sec[0][0], 0.0);
}

// The field blocks are S times the derivatives of one site's bare potential, q_A/R + μ_A·e/R² for A
// at B and q_B/R − μ_B·e/R² for B at A, whatever the other site holds: a dipole at the other site
// meets the potential in the energy S·(μ·∇φ), so the taper scales the field and its slope has no
// part in it. Induction damping leaves them as they are (the damped-field kernel corrects them).
TEST_F(ChdiTest, FieldsAreTaperedGradientsOfOneSitesPotential) {
  induction_damping(0.9, 1.6, 0.7);
  taper_window(1.8, 3.0);
  const auto vars = random_vars(4, 31, 1.0, 2.9);
  const double qa = 0.8, qb = 0.0;  // no charge on B: A's field is still delivered
  const Vec mua{0.3, -0.5, 0.7}, mub{-0.4, 0.9, 0.2};
  KernelBatch b(4);
  b.la = b.lb = 1;
  set_site(b.qa, qa, mua);
  set_site(b.qb, qb, mub);
  const Results r = evaluate(b, call_chdi, vars, 1);
  auto potential = [&](const PairVars& v, int site) {
    const double R = v[0];
    const Vec& mu = site == 1 ? mua : mub;
    const double q = site == 1 ? qa : qb;
    double p = 0.0;
    for (int k = 0; k < 3; ++k) p += mu[static_cast<std::size_t>(k)] * v[static_cast<std::size_t>(1 + 3 * (site - 1) + k)] / R;
    return q / R + (site == 1 ? p : -p) / (R * R);
  };
  const double h = 1e-6;
  int inside = 0;
  for (int l = 0; l < 4; ++l) {
    const auto ll = static_cast<std::size_t>(l);
    const double s = taper(vars[ll][0], 1.8, 3.0);
    if (s < 1.0 && s > 0.0) ++inside;
    for (int site = 1; site <= 2; ++site) {
      const auto& block = site == 1 ? r.field1[ll] : r.field2[ll];
      for (int slot = 1; slot <= 7; ++slot) {
        const bool own = slot == 1 || (site == 1 ? slot <= 4 : slot >= 5);
        double expect = 0.0;
        if (own) {
          PairVars up = vars[ll], down = vars[ll];
          up[static_cast<std::size_t>(slot - 1)] += h;
          down[static_cast<std::size_t>(slot - 1)] -= h;
          expect = s * (potential(up, site) - potential(down, site)) / (2 * h);
          if (slot == 1) expect /= vars[ll][0];
        }
        EXPECT_NEAR(block[static_cast<std::size_t>(slot - 1)], expect, 1e-8)
            << "block " << site << " slot " << slot << " pair " << l + 1;
      }
    }
  }
  ASSERT_GT(inside, 0);  // some pair lies in the taper window, where the slope would show
  // With B uncharged the energy has no A-charge/B-charge or A-dipole/B-charge part.
  EXPECT_EQ(b.contrb(1), 0.0);
  EXPECT_EQ(b.contrb(3), 0.0);
}

// The fields are the bare ones whatever the damping switches and parameters (a damping
// parameter of 0, where the damped factor would be 0, included), in a cluster as in a crystal;
// the energy terms never change with damping.
TEST_F(ChdiTest, FieldsAreUndampedInEveryMode) {
  const auto vars = random_vars(2, 3);
  KernelBatch b(2);
  set_site(b.qa, 1.0, {0, 0, 0});
  set_site(b.qb, -1.0, {0, 0, 0});
  const Results plain = evaluate(b, call_chdi, vars, 2);
  EXPECT_DOUBLE_EQ(plain.field1[0][0], -1.0 / std::pow(vars[0][0], 3));
  EXPECT_DOUBLE_EQ(plain.field2[1][0], 1.0 / std::pow(vars[1][0], 3));
  struct Case {
    const char* name;
    double beta;
    int cluster;
  } cases[] = {{"damping parameter 0", 0.0, 0}, {"damping parameter 1.5", 1.5, 0}, {"cluster, damped", 1.5, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    induction_damping(c.beta, c.beta, 1.0);
    testsupport::settings().cluster = c.cluster;
    const Results r = evaluate(b, call_chdi, vars, 2);
    EXPECT_EQ(r.field1, plain.field1);
    EXPECT_EQ(r.field2, plain.field2);
    EXPECT_EQ(r.v0, plain.v0);
    EXPECT_EQ(r.grad, plain.grad);
    EXPECT_EQ(r.sec, plain.sec);
  }
}

// Levels, derivative order and empty batches decide what is touched; the kernel only adds.
TEST_F(ChdiTest, WhatEachCallTouches) {
  const double sentinel = 7.5;

  const auto vars = random_vars(3, 17);
  {  // charges only: class 1 alone, projections zero
    KernelBatch b(3);
    for (int l = 1; l <= 3; ++l) b.set_vars(l, vars[static_cast<std::size_t>(l - 1)]);
    set_site(b.qa, 1.0, {0.5, 0.5, 0.5});
    set_site(b.qb, 2.0, {0.5, 0.5, 0.5});
    b.fill_outputs(sentinel);
    const double e = call_chdi(b, 2);
    EXPECT_NEAR(b.contrb(1) - sentinel, e, 1e-14);
    for (int c = 2; c <= kClasses; ++c) EXPECT_EQ(b.contrb(c), sentinel);
    for (int l = 1; l <= 3; ++l) {
      EXPECT_NEAR(b.v0(l) - sentinel, 2.0 / b.rr(l), 1e-14);
      for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(b.x1r(k, l), 0.0);
        EXPECT_EQ(b.x2r(k, l), 0.0);
      }
      for (int u = 2; u <= 16; ++u) EXPECT_EQ(b.grad(u, l), sentinel);
    }
  }
  for (int induce : {shared::kFalse, shared::kTrue}) {  // order 0: energies only
    testsupport::model().polarisabilities.induce = induce;
    KernelBatch b(3);
    b.la = b.lb = 1;
    for (int l = 1; l <= 3; ++l) b.set_vars(l, vars[static_cast<std::size_t>(l - 1)]);
    set_site(b.qa, 1.0, {0.5, 0.5, 0.5});
    set_site(b.qb, 2.0, {0.5, 0.5, 0.5});
    b.fill_outputs(sentinel);
    call_chdi(b, 0);
    for (long k = 1; k <= b.grad.size(); ++k) EXPECT_EQ(b.grad.flat(k), sentinel);
    for (long k = 1; k <= b.sec.size(); ++k) EXPECT_EQ(b.sec.flat(k), sentinel);
    for (long k = 1; k <= b.field.size(); ++k) EXPECT_EQ(b.field.flat(k), sentinel);
    EXPECT_NE(b.x1r(1, 1), sentinel);
    for (int c = 1; c <= 4; ++c) EXPECT_NE(b.contrb(c), sentinel);
  }
  {  // an empty batch changes nothing
    KernelBatch b(3);
    b.la = b.lb = 1;
    set_site(b.qa, 1.0, {0.5, 0.5, 0.5});
    set_site(b.qb, 2.0, {0.5, 0.5, 0.5});
    b.fill_outputs(sentinel);
    b.n = 0;
    EXPECT_EQ(call_chdi(b, 2), 0.0);
    for (long k = 1; k <= b.contrb.size(); ++k) EXPECT_EQ(b.contrb.flat(k), sentinel);
    for (long k = 1; k <= b.x1r.size(); ++k) EXPECT_EQ(b.x1r.flat(k), sentinel);
    for (long k = 1; k <= b.v0.size(); ++k) EXPECT_EQ(b.v0.flat(k), sentinel);
  }
  {  // order above 2 acts as 2, below 0 as 0
    KernelBatch b2(3), b5(3), bm(3);
    for (KernelBatch* b : {&b2, &b5, &bm}) {
      b->la = b->lb = 1;
      set_site(b->qa, 1.0, {0.5, -0.5, 0.3});
      set_site(b->qb, 2.0, {0.2, 0.5, -0.5});
    }
    const Results r2 = evaluate(b2, call_chdi, vars, 2);
    const Results r5 = evaluate(b5, call_chdi, vars, 5);
    const Results rm = evaluate(bm, call_chdi, vars, -1);
    EXPECT_EQ(r2.sec, r5.sec);
    EXPECT_EQ(r2.v0, rm.v0);
    for (const auto& g : rm.grad)
      for (double x : g) EXPECT_EQ(x, 0.0);
  }
}

}  // namespace
