// Induction damping of the charges' and dipoles' fields against the closed-form Tang–Toennies
// factors (a correction of the bare fields) with the energy it comes from, and the anisotropic
// repulsion kernel: its hand-worked values, every derivative in R, z_a,3 and z_b,3 against
// differences for each set of S functions and both pair orientations, the contact distance of a
// pair across both axes, and what order 0 leaves alone.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "multipoles/multipole_kernels.hpp"
#include "potentials/potential_blocks.hpp"
#include "test_multipole_fixture.hpp"

namespace {

using namespace kalmort_test;

// The damping measures distances in bohr of 0.52917725 Å as a single-precision number holds it.
const double kDampingBohr = static_cast<double>(0.52917725f);

// The damped-field kernel on the batch; PA and PB the permanent sets while the induced dipoles
// are in QA and QB (INDUCED), else the sets themselves.
double call_direcdamp(KernelBatch& b, int order, bool induced = false, FArray<double, 1>* pa = nullptr,
                      FArray<double, 1>* pb = nullptr) {
  return direcdamp(b.pairs(), b.sites(), (pa ? *pa : b.qa).view(), (pb ? *pb : b.qb).view(),
                   b.outputs(), order, induced);
}

using DampedFields = KernelTest;

Vec minus(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// Damping corrects the bare fields of the charge–dipole kernel: the charges' by (f2 − 1), the
// dipoles' by (f3 − 1) of the same βx, x the distance in bohr, so that with the kernel's own
// fields every field is f times its bare value, never more. Without both switches nothing is
// added; no energy or derivative moves while no induced dipole is in the sets.
TEST_F(DampedFields, CorrectionsOfOrdersTwoAndThree) {
  std::mt19937 rng(11);
  const int n = 4;
  KernelBatch b(n);
  b.la = b.lb = 1;
  const double qa = 0.8, qb = -0.5;
  const Vec mua{0.3, -0.6, 0.4}, mub{-0.2, 0.5, 0.7};
  set_site(b.qa, qa, mua);
  set_site(b.qb, qb, mub);
  std::vector<Mat> fa, fb;
  for (int l = 1; l <= n; ++l) {
    fa.push_back(random_frame(rng));
    fb.push_back(random_frame(rng));
    b.set_geometry(l, {0.1 * l, -0.2, 0.3}, {1.0 + 0.6 * l, 0.4, -0.2 * l}, fa.back(), fb.back());
  }
  const double beta_a = 0.9, beta_b = 0.6, unit = 1.0;
  induction_damping(beta_a, beta_b, unit);
  b.clear_results();
  EXPECT_EQ(call_direcdamp(b, 1), 0.0);
  const double bohr = kDampingBohr;
  KernelBatch c(n);  // the bare fields of the charge–dipole kernel
  c.la = c.lb = 1;
  c.qa = b.qa;
  c.qb = b.qb;
  for (int l = 1; l <= n; ++l)
    c.set_geometry(l, {0.1 * l, -0.2, 0.3}, {1.0 + 0.6 * l, 0.4, -0.2 * l}, fa[static_cast<std::size_t>(l - 1)],
                   fb[static_cast<std::size_t>(l - 1)]);
  c.clear_results();
  chdi(c.pairs(), c.sites(), c.outputs(), 1);
  for (int l = 1; l <= n; ++l) {
    const double r = b.rr(l);
    const double bx = std::sqrt(beta_a * beta_b) * r * unit / bohr;
    const double f2 = tang_toennies(2, bx), f3 = tang_toennies(3, bx);
    ASSERT_GT(f2, 0.05);
    ASSERT_LT(f3, 0.99);
    const Vec e{b.er(1, l), b.er(2, l), b.er(3, l)};
    const Vec ga = global(fa[static_cast<std::size_t>(l - 1)], mua);
    const Vec gb = global(fb[static_cast<std::size_t>(l - 1)], mub);
    const double r3 = r * r * r, r4 = r3 * r;
    EXPECT_NEAR(b.field(1, l, 1), -(f2 - 1) * qa / r3 - 3 * (f3 - 1) * dot(ga, e) / r4, 1e-13);
    EXPECT_NEAR(b.field(1, l, 2), -(f2 - 1) * qb / r3 + 3 * (f3 - 1) * dot(gb, e) / r4, 1e-13);
    for (int k = 1; k <= 3; ++k) {
      EXPECT_NEAR(b.field(1 + k, l, 1), (f3 - 1) * mua[static_cast<std::size_t>(k - 1)] / r3, 1e-13);
      EXPECT_NEAR(b.field(4 + k, l, 2), -(f3 - 1) * mub[static_cast<std::size_t>(k - 1)] / r3, 1e-13);
      EXPECT_EQ(b.field(4 + k, l, 1), 0.0);
      EXPECT_EQ(b.field(1 + k, l, 2), 0.0);
    }
    // Bare plus correction: f times the bare field, slot by slot of each moment.
    EXPECT_NEAR(c.field(1, l, 1) + b.field(1, l, 1), -f2 * qa / r3 - 3 * f3 * dot(ga, e) / r4, 1e-13);
    for (int k = 1; k <= 3; ++k) {
      EXPECT_NEAR(c.field(1 + k, l, 1) + b.field(1 + k, l, 1), f3 * mua[static_cast<std::size_t>(k - 1)] / r3, 1e-13);
      EXPECT_NEAR(c.field(4 + k, l, 2) + b.field(4 + k, l, 2), -f3 * mub[static_cast<std::size_t>(k - 1)] / r3, 1e-13);
    }
  }
  for (int u = 1; u <= 16; ++u) EXPECT_EQ(b.grad(u, 1), 0.0);
  EXPECT_EQ(b.v0(1), 0.0);

  // Induction off with damping requested, or damping off: no correction.
  for (int which = 0; which < 2; ++which) {
    testsupport::model().polarisabilities.induce = which == 0 ? shared::kFalse : shared::kTrue;
    testsupport::model().polarisabilities.ldamp = which == 0 ? shared::kTrue : shared::kFalse;
    b.clear_results();
    EXPECT_EQ(call_direcdamp(b, 1), 0.0);
    for (long k = 1; k <= b.field.size(); ++k) EXPECT_EQ(b.field.flat(k), 0.0);
  }
}

// Order 0 adds no field; levels 0 leave only the charge corrections, whatever the dipole
// components.
TEST_F(DampedFields, OrderZeroAndChargesOnly) {
  induction_damping(1.1, 0.8, 1.3);
  KernelBatch b(2);
  set_site(b.qa, 0.8, {0.3, -0.6, 0.4});
  set_site(b.qb, -0.5, {-0.2, 0.5, 0.7});
  const Mat id{Vec{1, 0, 0}, Vec{0, 1, 0}, Vec{0, 0, 1}};
  b.set_geometry(1, {0, 0, 0}, {1.5, 0.5, 0.2}, id, id);
  b.set_geometry(2, {0, 0, 0}, {-0.7, 1.9, 0.4}, id, id);
  b.la = b.lb = 1;
  b.fill_outputs(7.0);
  call_direcdamp(b, 0);
  for (long k = 1; k <= b.field.size(); ++k) EXPECT_EQ(b.field.flat(k), 7.0);
  b.la = b.lb = 0;
  b.clear_results();
  call_direcdamp(b, 1);
  for (int l = 1; l <= 2; ++l) {
    const double r = b.rr(l);
    const double r3 = r * r * r;
    const double w2 = tang_toennies(2, std::sqrt(1.1 * 0.8) * r * 1.3 / kDampingBohr) - 1.0;
    EXPECT_NEAR(b.field(1, l, 1), -w2 * 0.8 / r3, 1e-14);
    EXPECT_NEAR(b.field(1, l, 2), w2 * 0.5 / r3, 1e-14);
    for (int k = 2; k <= 7; ++k) {
      EXPECT_EQ(b.field(k, l, 1), 0.0);
      EXPECT_EQ(b.field(k, l, 2), 0.0);
    }
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(b.x1r(k, l), 0.0);
  }
}

// With induced dipoles in the sets the kernel returns the energy of the damping, per pair
//   ΔE = (f2 − 1) [q_B μ_A,ind·e − q_A μ_B,ind·e] / R² + (f3 − 1) [U(μ_A, μ_B) − U(μ_A,perm, μ_B,perm)],
// U the dipole–dipole energy; its GRAD entries are its derivatives in the 16 pair variables
// (central differences of V0), and its derivative by an induced dipole component is the field
// correction at that site.
TEST_F(DampedFields, EnergyOfTheDampingAndItsDerivatives) {
  induction_damping(1.2, 0.7, 1.1);
  const auto vars = random_vars(3, 91, 1.6, 2.8);
  FArray<double, 1> qa{25}, qb{25}, pa{25}, pb{25};
  set_site(pa, 0.6, {0.2, -0.1, 0.3});
  set_site(pb, -0.4, {-0.3, 0.25, 0.1});
  set_site(qa, 0.6, {0.35, -0.22, 0.18});
  set_site(qb, -0.4, {-0.1, 0.4, -0.05});
  auto run = [&](const std::vector<PairVars>& v, int order) {
    KernelBatch b(3);
    b.la = b.lb = 1;
    b.qa = qa;
    b.qb = qb;
    for (int l = 1; l <= 3; ++l) b.set_vars(l, v[static_cast<std::size_t>(l - 1)]);
    b.clear_results();
    const double e = call_direcdamp(b, order, true, &pa, &pb);
    double sum = 0.0;
    for (int l = 1; l <= 3; ++l) sum += b.v0(l);
    EXPECT_NEAR(e, sum, 1e-15);
    return b;
  };
  const KernelBatch base = run(vars, 1);
  for (int l = 1; l <= 3; ++l) {
    const PairVars& v = vars[static_cast<std::size_t>(l - 1)];
    const double r = v[0];
    const double t = std::sqrt(1.2 * 0.7) * r * 1.1 / 0.5291772484779358;
    const double w2 = tang_toennies(2, t) - 1.0, w3 = tang_toennies(3, t) - 1.0;
    auto dip = [](const FArray<double, 1>& q) { return Vec{q(3), q(4), q(2)}; };
    const Vec ta = dip(qa), tb = dip(qb), ia = minus(ta, dip(pa)), ib = minus(tb, dip(pb));
    const Vec za{v[1], v[2], v[3]}, zb{v[4], v[5], v[6]};
    auto dd = [&](const Vec& ma, const Vec& mb) {
      double c = 0.0;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) c += ma[static_cast<std::size_t>(i)] * mb[static_cast<std::size_t>(j)] * v[static_cast<std::size_t>(7 + 3 * i + j)];
      return c / std::pow(r, 3) - 3.0 * dot(ma, za) * dot(mb, zb) / std::pow(r, 5);
    };
    const double expect = w2 * (qb(1) * dot(ia, za) - qa(1) * dot(ib, zb)) / std::pow(r, 3) +
                          w3 * (dd(ta, tb) - dd(dip(pa), dip(pb)));
    ASSERT_GT(std::fabs(expect), 1e-4);
    EXPECT_NEAR(base.v0(l), expect, 1e-14);
  }
  // GRAD against central differences of V0 in each pair variable (slot 1: (1/R) ∂/∂R).
  for (int u = 1; u <= 16; ++u) {
    const double h = 1e-5;
    auto shifted = [&](double s) {
      auto w = vars;
      for (auto& p : w) p[static_cast<std::size_t>(u - 1)] += s;
      return run(w, 0);
    };
    const KernelBatch plus1 = shifted(h), minus1 = shifted(-h), plus2 = shifted(2 * h), minus2 = shifted(-2 * h);
    for (int l = 1; l <= 3; ++l) {
      double d = (8.0 * (plus1.v0(l) - minus1.v0(l)) - (plus2.v0(l) - minus2.v0(l))) / (12.0 * h);
      if (u == 1) d /= vars[static_cast<std::size_t>(l - 1)][0];
      EXPECT_NEAR(base.grad(u, l), d, 1e-8) << "variable " << u << " pair " << l;
    }
  }
  // ∂ΔE/∂μ_B,ind along b_k is the correction at B: its block-1 field slot 1 times z_b,k plus
  // slots 2..4 against the cosines (the pair variables' form of FIELD(1) R e + Σ FIELD(1+k) a_k
  // projected on b_k).
  for (int k = 0; k < 3; ++k) {
    const int position[3] = {3, 4, 2};
    auto energy = [&](double s) {
      qb(position[k]) += s;
      const KernelBatch b = run(vars, 0);
      qb(position[k]) -= s;
      return b;
    };
    const double h = 1e-6;
    const KernelBatch up = energy(h), down = energy(-h);
    for (int l = 1; l <= 3; ++l) {
      const PairVars& v = vars[static_cast<std::size_t>(l - 1)];
      double field_b = base.field(1, l, 1) * v[static_cast<std::size_t>(4 + k)];
      for (int i = 0; i < 3; ++i) field_b += base.field(2 + i, l, 1) * v[static_cast<std::size_t>(7 + 3 * i + k)];
      EXPECT_NEAR((up.v0(l) - down.v0(l)) / (2.0 * h), field_b, 1e-8) << "component " << k << " pair " << l;
    }
  }
}

// The anisotropic repulsion of potential kPot, whose slots a test sets; the store is restored.
class Anisotropic : public KernelTest {
 protected:
  static constexpr int kPot = 998;
  void SetUp() override {
    KernelTest::SetUp();
    saved_alpha_ = testsupport::model().pair_potentials.p2(1, kPot);
    for (int s = 1; s <= 5; ++s) {
      saved_rho_[s - 1] = testsupport::model().anisotropy_coefficients.aniso(s, kPot);
      saved_on_[s - 1] = testsupport::model().anisotropy_coefficients.ianiso(s, kPot);
    }
  }
  void TearDown() override {
    testsupport::model().pair_potentials.p2(1, kPot) = saved_alpha_;
    for (int s = 1; s <= 5; ++s) {
      testsupport::model().anisotropy_coefficients.aniso(s, kPot) = saved_rho_[s - 1];
      testsupport::model().anisotropy_coefficients.ianiso(s, kPot) = saved_on_[s - 1];
    }
    KernelTest::TearDown();
  }
  // α and the slots: RHO(s) with ON(s).
  void potential(double alpha, const std::array<double, 5>& rho, const std::array<bool, 5>& on) {
    testsupport::model().pair_potentials.p2(1, kPot) = alpha;
    for (int s = 1; s <= 5; ++s) {
      testsupport::model().anisotropy_coefficients.aniso(s, kPot) = rho[static_cast<std::size_t>(s - 1)];
      testsupport::model().anisotropy_coefficients.ianiso(s, kPot) = on[static_cast<std::size_t>(s - 1)] ? shared::kTrue : shared::kFalse;
    }
  }
  struct Work {
    FArray<double, 1> rhosum, v0i, v0a;
    explicit Work(int n) : rhosum(n), v0i(n), v0a(n) {}
  };
  void call(KernelBatch& b, Work& w, int order, int s) {
    anisr(testsupport::model(), b.v0.view(), b.rr.view(), b.x1r.view(), b.x2r.view(), b.grad.view(), b.sec.view(), b.n, b.er.view(),
          b.vedm.view(), order, w.rhosum.view(), w.v0i.view(), w.v0a.view(), kPot, s);
  }

 private:
  double saved_alpha_ = 0.0;
  std::array<double, 5> saved_rho_{};
  std::array<int, 5> saved_on_{};
};

TEST_F(Anisotropic, IsotropicSlotAlone) {
  const double alpha = 2.5, rho1 = 1.8;
  potential(alpha, {rho1, 0.4, 0.3, 0.2, 0.1}, {true, false, false, false, false});
  KernelBatch b(1);
  Work w(1);
  b.set_vars(1, {2.3, 0.5, -0.4, 1.1, 0.2, 0.9, -1.3, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  b.clear_results();
  call(b, w, 2, 0);
  const double r = 2.3, e = std::exp(-alpha * (r - rho1));
  EXPECT_NEAR(b.v0(1), e, 1e-15);
  EXPECT_NEAR(w.rhosum(1), rho1, 1e-15);
  EXPECT_NEAR(w.v0i(1), std::exp(-alpha * r), 1e-15);
  EXPECT_NEAR(w.v0a(1), std::exp(alpha * rho1), 1e-13);
  EXPECT_NEAR(b.grad(1, 1), -alpha * e / r, 1e-15);
  EXPECT_EQ(b.grad(4, 1), 0.0);
  EXPECT_EQ(b.grad(7, 1), 0.0);
  EXPECT_NEAR(b.sec(1, 1), alpha * e * (alpha * r + 1) / (r * r * r), 1e-15);
}

// Every slot set and both orientations: GRAD(1) = (1/R)∂E/∂R, GRAD(4), GRAD(7) and the SEC
// entries among R, z_a,3, z_b,3 against differences ((1,1) in the form (1/R)∂GRAD(1)/∂R);
// nothing else is written.
TEST_F(Anisotropic, DerivativesAgainstDifferences) {
  const int n = 6;
  const auto vars = random_vars(n, 5, 1.6, 2.8);
  const std::array<double, 5> rho{1.7, 0.35, -0.45, 0.3, -0.2};
  std::vector<std::array<bool, 5>> sets;
  for (int s = 0; s < 5; ++s) {
    std::array<bool, 5> one{};
    one[static_cast<std::size_t>(s)] = true;
    sets.push_back(one);
  }
  sets.push_back({true, true, true, true, true});
  sets.push_back({false, true, false, false, true});
  for (int flag : {0, 1}) {
    for (const auto& on : sets) {
      potential(2.1, rho, on);
      KernelBatch b(n);
      Work w(n);
      auto results = [&](const std::vector<PairVars>& v, int order) {
        for (int l = 1; l <= n; ++l) b.set_vars(l, v[static_cast<std::size_t>(l - 1)]);
        b.clear_results();
        call(b, w, order, flag);
        std::vector<std::array<double, 16 + kSecPacked + 1>> out;
        for (int l = 1; l <= n; ++l) {
          std::array<double, 16 + kSecPacked + 1> o{};
          o[0] = b.v0(l);
          for (int u = 1; u <= 16; ++u) o[static_cast<std::size_t>(u)] = b.grad(u, l);
          for (int p = 1; p <= kSecPacked; ++p) o[static_cast<std::size_t>(16 + p)] = b.sec(p, l);
          out.push_back(o);
        }
        return out;
      };
      const auto r0 = results(vars, 2);
      const double h = 1e-5;
      std::array<std::vector<std::array<double, 16 + kSecPacked + 1>>, 17> d;
      for (int u : {1, 4, 7}) {
        auto up = vars, dn = vars;
        for (auto& v : up) v[static_cast<std::size_t>(u - 1)] += h;
        for (auto& v : dn) v[static_cast<std::size_t>(u - 1)] -= h;
        const auto ru = results(up, 1), rd = results(dn, 1);
        d[static_cast<std::size_t>(u)].resize(static_cast<std::size_t>(n));
        for (std::size_t l = 0; l < static_cast<std::size_t>(n); ++l)
          for (std::size_t k = 0; k < ru[l].size(); ++k) d[static_cast<std::size_t>(u)][l][k] = (ru[l][k] - rd[l][k]) / (2 * h);
      }
      for (std::size_t l = 0; l < static_cast<std::size_t>(n); ++l) {
        const double r = vars[l][0];
        const auto& o = r0[l];
        auto tol = [](double x) { return 1e-7 * (1.0 + std::fabs(x)); };
        EXPECT_NEAR(o[1], d[1][l][0] / r, tol(o[1])) << flag;
        EXPECT_NEAR(o[4], d[4][l][0], tol(o[4])) << flag;
        EXPECT_NEAR(o[7], d[7][l][0], tol(o[7])) << flag;
        auto sec = [&](int u, int v) { return o[static_cast<std::size_t>(16 + sec_index(u, v))]; };
        EXPECT_NEAR(sec(1, 1), d[1][l][1] / r, tol(sec(1, 1))) << flag;
        EXPECT_NEAR(sec(1, 4), d[4][l][1], tol(sec(1, 4))) << flag;
        EXPECT_NEAR(sec(1, 7), d[7][l][1], tol(sec(1, 7))) << flag;
        EXPECT_NEAR(sec(4, 4), d[4][l][4], tol(sec(4, 4))) << flag;
        EXPECT_NEAR(sec(4, 7), d[7][l][4], tol(sec(4, 7))) << flag;
        EXPECT_NEAR(sec(7, 7), d[7][l][7], tol(sec(7, 7))) << flag;
        for (int u = 1; u <= 16; ++u) {
          if (u != 1 && u != 4 && u != 7) {
            EXPECT_EQ(o[static_cast<std::size_t>(u)], 0.0);
          }
        }
        for (int u = 1; u <= 16; ++u) {
          for (int v = u; v <= 16; ++v) {
            const bool in = (u == 1 || u == 4 || u == 7) && (v == 1 || v == 4 || v == 7);
            if (!in) {
              EXPECT_EQ(sec(u, v), 0.0) << u << " " << v;
            }
          }
        }
      }
    }
  }
}

// The energy as the contact distance says: ρ₁ + ρ₂ r₁ + ρ₃ r₂ + ρ₄(3r₁² − 1)/2 + ρ₅(3r₂² − 1)/2
// with r₁ on the first species' site (A for s = 0, B otherwise); e across both axes gives
// ρ₁ − ρ₄/2 − ρ₅/2; with the flag set and only ρ₂ the linear term follows B and GRAD(4) = 0.
TEST_F(Anisotropic, ContactDistanceBySiteAndOrientation) {
  const std::array<double, 5> rho{1.7, 0.35, -0.45, 0.3, -0.2};
  potential(2.0, rho, {true, true, true, true, true});
  KernelBatch b(2);
  Work w(2);
  b.set_vars(1, {2.0, 0.3, -0.2, 0.0, 0.4, 0.1, 0.0, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // r_a,z = r_b,z = 0
  const double ra = 0.6, rb = -0.35;
  b.set_vars(2, {2.0, 0.1, 0.2, 2.0 * ra, -0.3, 0.5, 2.0 * rb, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  for (int s : {0, 1}) {
    b.clear_results();
    call(b, w, 0, s);
    EXPECT_NEAR(w.rhosum(1), rho[0] - rho[3] / 2 - rho[4] / 2, 1e-15);
    const double r1 = s == 0 ? ra : rb, r2 = s == 0 ? rb : ra;
    const double expect = rho[0] + rho[1] * r1 + rho[2] * r2 + rho[3] * (3 * r1 * r1 - 1) / 2 + rho[4] * (3 * r2 * r2 - 1) / 2;
    EXPECT_NEAR(w.rhosum(2), expect, 1e-15) << s;
    EXPECT_NEAR(b.v0(2), std::exp(-2.0 * (2.0 - expect)), 1e-14);
    EXPECT_NEAR(b.x1r(3, 2), ra, 1e-15);
    EXPECT_NEAR(b.x2r(3, 2), rb, 1e-15);
  }
  potential(2.0, {1.7, 0.35, 0.0, 0.0, 0.0}, {true, true, false, false, false});
  b.clear_results();
  call(b, w, 1, 1);
  EXPECT_EQ(b.grad(4, 2), 0.0);
  EXPECT_NE(b.grad(7, 2), 0.0);
  EXPECT_NEAR(b.v0(2), std::exp(-2.0 * (2.0 - 1.7 - 0.35 * rb)), 1e-14);
}

// Order 0: energies, ρ, the exponentials and the projections; no derivative.
TEST_F(Anisotropic, OrderZeroWritesNoDerivatives) {
  potential(2.0, {1.7, 0.35, -0.45, 0.3, -0.2}, {true, true, true, true, true});
  KernelBatch b(1);
  Work w(1);
  b.set_vars(1, {2.2, 0.3, -0.2, 0.7, 0.4, 0.1, -0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  b.grad.fill(3.0);
  b.sec.fill(3.0);
  b.v0.fill(3.0);
  w.rhosum.fill(3.0);
  call(b, w, 0, 0);
  for (long k = 1; k <= b.grad.size(); ++k) EXPECT_EQ(b.grad.flat(k), 3.0);
  for (long k = 1; k <= b.sec.size(); ++k) EXPECT_EQ(b.sec.flat(k), 3.0);
  EXPECT_NE(b.v0(1), 3.0);
  EXPECT_NEAR(b.v0(1), w.v0i(1) * w.v0a(1), 1e-15);
  EXPECT_NE(w.rhosum(1), 3.0);
}

}  // namespace
