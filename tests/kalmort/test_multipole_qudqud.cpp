// The quadrupole–quadrupole kernel and its six blocks: energies against the closed Cartesian
// formula and the spherical-harmonic potential for random frames, the linear-quadrupole
// geometries, the angular values and derivative entries worked by hand for each block, every
// derivative in the 16 pair variables, the exchange of the two sites and the linear flags.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "multipoles/multipole_kernels.hpp"
#include "multipoles/quadrupole_blocks.hpp"
#include "multipoles/term_engine.hpp"
#include "potentials/pair_batch.hpp"
#include "test_multipole_checks.hpp"

namespace {

using namespace kalmort_test;

constexpr int kQ20 = 5, kQ21c = 6, kQ21s = 7, kQ22c = 8, kQ22s = 9;
const double kSqrt3 = std::sqrt(3.0);

double call_qudqud(KernelBatch& b, int order) {
  return qudqud(b.pairs(), b.sites(), b.outputs(), order);
}

// The closed formula E = R⁻⁵ (1/9) Σ T_abcd Θᴬ_ab Θᴮ_cd.
double closed_formula(const KernelBatch& b, const Mat& fa, const Mat& fb, const Vec& d) {
  const double r = std::sqrt(dot(d, d));
  const Vec e = scaled(d, 1.0 / r);
  const Tensor2 ta = quadrupole_tensor(b.qa, fa), tb = quadrupole_tensor(b.qb, fb);
  double s = 0.0;
  for (int a = 0; a < 3; ++a)
    for (int c = 0; c < 3; ++c)
      for (int bb = 0; bb < 3; ++bb)
        for (int dd = 0; dd < 3; ++dd) s += t4(e, a, bb, c, dd) * ta[a][bb] * tb[c][dd];
  return s / 9.0 / std::pow(r, 5);
}

class QudqudTest : public KernelTest {};

// Each of the 25 component pairs alone, and all of them together, for random proper frames and
// directions: the closed formula and B's quadrupole in the field gradient of A's.
TEST_F(QudqudTest, EnergiesAreTheClosedFormulaForProperFrames) {
  std::mt19937 rng(41);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int n = 6;
  KernelBatch b(n);
  b.la = b.lb = 2;
  const RandomPairs g = random_pairs(b, rng, 1.5, 0.4);
  const auto &fa = g.fa, &fb = g.fb;
  const auto& d = g.d;
  auto check = [&](const char* what) {
    b.clear_results();
    const double total = call_qudqud(b, 0);
    double sum = 0.0;
    for (int l = 1; l <= n; ++l) {
      const auto i = static_cast<std::size_t>(l - 1);
      const double expect = closed_formula(b, fa[i], fb[i], d[i]);
      const double oracle = class_energy(b.qa, 2, fa[i], b.qb, 2, fb[i], d[i]);
      EXPECT_NEAR(b.v0(l), expect, 1e-13 * (1 + std::fabs(expect))) << what << " pair " << l;
      EXPECT_NEAR(b.v0(l), oracle, 1e-8 * (1 + std::fabs(expect))) << what << " pair " << l;
      sum += expect;
    }
    EXPECT_NEAR(total, sum, 1e-12);
    EXPECT_NEAR(b.contrb(11), sum, 1e-12);
  };
  for (int ca = kQ20; ca <= kQ22s; ++ca)
    for (int cb = kQ20; cb <= kQ22s; ++cb) {
      b.qa.fill(0.0);
      b.qb.fill(0.0);
      b.qa(ca) = u(rng);
      b.qb(cb) = u(rng);
      check((std::to_string(ca) + "-" + std::to_string(cb)).c_str());
    }
  random_set(b.qa, 2, rng);
  random_set(b.qb, 2, rng);
  check("full sets");
}

// Two Q20 quadrupoles: coaxial 6, T-shape −3, side by side 9/4 (× Q_A Q_B R⁻⁵); the T-shape
// again with B's quadrupole written in A's axes (Q20 = −1/2·Q, Q22c = √3/2·Q along x).
TEST_F(QudqudTest, LinearQuadrupoleGeometries) {
  const double qa = 2.0, qb = 1.5, r = 2.5;
  const Mat along_x{Vec{0, 1, 0}, Vec{0, 0, 1}, Vec{1, 0, 0}};  // local z along crystal x
  struct Case {
    const char* name;
    Vec d;
    Mat fb;
    double qb20, qb22c, expect;
  } cases[] = {
      {"coaxial", {0, 0, r}, kIdentity, qb, 0.0, 6.0},
      {"T-shape", {0, 0, r}, along_x, qb, 0.0, -3.0},
      {"T-shape in A's axes", {0, 0, r}, kIdentity, -0.5 * qb, 0.5 * kSqrt3 * qb, -3.0},
      {"side by side", {r, 0, 0}, kIdentity, qb, 0.0, 2.25},
  };
  for (const Case& c : cases) {
    KernelBatch b(1);
    b.set_geometry(1, {0, 0, 0}, c.d, kIdentity, c.fb);
    b.qa(kQ20) = qa;
    b.qb(kQ20) = c.qb20;
    b.qb(kQ22c) = c.qb22c;
    b.clear_results();
    EXPECT_NEAR(call_qudqud(b, 0), c.expect * qa * qb / std::pow(r, 5), 1e-14) << c.name;
  }
}

// Coaxial Q20 pair: the derivative along e, R GRAD(1) + az GRAD(4) + bz GRAD(7), is −30 Q Q R⁻⁶.
TEST_F(QudqudTest, CoaxialDerivativeAlongTheSeparation) {
  KernelBatch b(1);
  const double r = 1.7;
  b.set_geometry(1, {0, 0, 0}, {0, 0, r}, kIdentity, kIdentity);
  b.qa(kQ20) = 0.8;
  b.qb(kQ20) = -1.3;
  b.clear_results();
  call_qudqud(b, 1);
  EXPECT_NEAR(r * b.grad(1, 1) + b.grad(4, 1) + b.grad(7, 1), -30 * 0.8 * -1.3 / std::pow(r, 6), 1e-13);
  EXPECT_NEAR(b.v0(1), 6 * 0.8 * -1.3 / std::pow(r, 5), 1e-14);
}

// A block called directly, on scratch prepared as its driver would: R⁻ᵏ in column k, the taper
// S and S' in columns 11 and 12, column 10 cleared.
using BlockRoutine = void (*)(const term_engine::KernelArgs&);
const BlockRoutine kBlocks[6] = {qudqud1, qudqud2, qudqud3, qudqud4, qudqud5, qudqud6};

struct BlockBatch {
  KernelBatch b;
  FArray<double, 2> work{kBatch, 39};
  explicit BlockBatch(int n) : b(n) {}

  // Pair l with normalised projections PA, PB, cosines C (row by row) at distance R.
  void set(int l, double r, const Vec& pa, const Vec& pb, const std::array<double, 9>& c) {
    b.rr(l) = r;
    for (int k = 1; k <= 3; ++k) {
      b.x1r(k, l) = pa[static_cast<std::size_t>(k - 1)];
      b.x2r(k, l) = pb[static_cast<std::size_t>(k - 1)];
    }
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) b.xxx(i, j, l) = c[static_cast<std::size_t>(3 * (i - 1) + j - 1)];
  }
  void set_vars(int l, const PairVars& v) {
    std::array<double, 9> c{};
    for (int k = 0; k < 9; ++k) c[static_cast<std::size_t>(k)] = v[static_cast<std::size_t>(7 + k)];
    set(l, v[0], {v[1] / v[0], v[2] / v[0], v[3] / v[0]}, {v[4] / v[0], v[5] / v[0], v[6] / v[0]}, c);
  }
  void run(int block, int order, double s = 1.0, double s1 = 0.0) {
    work.fill(0.0);
    for (int l = 1; l <= b.n; ++l) {
      for (int k = 1; k <= 9; ++k) work(l, k) = std::pow(b.rr(l), -k);
      work(l, 11) = s;
      work(l, 12) = s1;
    }
    b.clear_results();
    term_engine::KernelArgs a;
    a.qa = b.qa.data();
    a.qb = b.qb.data();
    a.la = a.lb = 4;
    a.x1r = b.x1r.data();
    a.x2r = b.x2r.data();
    a.xxx = b.xxx.data();
    a.lina = shared::ltrue(b.lina);
    a.linb = shared::ltrue(b.linb);
    a.grad = b.grad.data();
    a.sec = b.sec.data();
    a.n = b.n;
    a.order = order;
    a.work = work.data();
    a.work_ld = kBatch;
    a.block_energy = &work(1, 10);
    kBlocks[block - 1](a);
  }
  double energy(int l) const { return work(l, 10); }
};

constexpr std::array<double, 9> kSameAxes{1, 0, 0, 0, 1, 0, 0, 0, 1};
const double kH = 1.0 / std::sqrt(2.0);
// A's axes turned by 45° about the common z axis.
const std::array<double, 9> kTurned45{kH, kH, 0, -kH, kH, 0, 0, 0, 1};

// The angular values P of single terms (one component of each site set to 1) in the
// geometries worked by hand for each block, at R = 1 so that column 10 holds K P.
TEST_F(QudqudTest, AngularValuesOfTheBlocks) {
  const Vec x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1}, xy{kH, kH, 0}, xz{kH, 0, kH}, yz{0, kH, kH};
  std::array<double, 9> swapped = kTurned45;  // cxy and cyx exchanged
  std::swap(swapped[1], swapped[3]);
  struct Case {
    int block, ca, cb;
    double k;
    Vec e;
    std::array<double, 9> c;
    double p;
  } cases[] = {
      {1, kQ20, kQ20, 0.75, z, kSameAxes, 8.0},
      {2, kQ22c, kQ20, kSqrt3, x, kSameAxes, -1.25},
      {2, kQ20, kQ22c, kSqrt3, x, kSameAxes, -1.25},
      {2, kQ22s, kQ20, kSqrt3, x, kSameAxes, 0.0},
      {2, kQ20, kQ22s, kSqrt3, x, kSameAxes, 0.0},
      {3, kQ21c, kQ21c, 1, x, kSameAxes, -4.0},
      {3, kQ21c, kQ21c, 1, z, kSameAxes, -4.0},
      {3, kQ21c, kQ21c, 1, y, kSameAxes, 1.0},
      {4, kQ21c, kQ21s, 1, xy, kSameAxes, -2.5},
      {4, kQ21s, kQ21c, 1, xy, kSameAxes, -2.5},
      {4, kQ21c, kQ22c, 1, xy, kSameAxes, 0.0},
      {4, kQ22c, kQ21c, 1, xy, kSameAxes, 0.0},
      {4, kQ21c, kQ22s, 1, xy, kSameAxes, 0.0},
      {4, kQ22s, kQ21c, 1, xy, kSameAxes, 0.0},
      {4, kQ21c, kQ21s, 1, xz, kSameAxes, 0.0},
      {4, kQ21c, kQ22c, 1, xz, kSameAxes, 1.875},
      {4, kQ22c, kQ21c, 1, xz, kSameAxes, 1.875},
      {4, kQ21c, kQ22s, 1, xz, kSameAxes, 0.0},
      {4, kQ21c, kQ22c, 1, yz, kSameAxes, 0.0},
      {4, kQ21c, kQ22s, 1, yz, kSameAxes, -2.5},
      {4, kQ22s, kQ21c, 1, yz, kSameAxes, -2.5},
      {4, kQ21c, kQ21s, 1, z, kTurned45, -2 * std::sqrt(2.0)},
      {4, kQ21s, kQ21c, 1, z, kTurned45, 2 * std::sqrt(2.0)},
      {4, kQ21c, kQ22c, 1, z, kTurned45, 0.0},
      {4, kQ22s, kQ21c, 1, z, kTurned45, 0.0},
      {5, kQ21s, kQ21s, 1, z, kSameAxes, -4.0},
      {5, kQ21s, kQ22c, 1, z, kSameAxes, 0.0},
      {5, kQ22c, kQ21s, 1, z, kSameAxes, 0.0},
      {5, kQ21s, kQ22s, 1, z, kSameAxes, 0.0},
      {5, kQ22s, kQ21s, 1, z, kSameAxes, 0.0},
      {5, kQ21s, kQ21s, 1, x, kSameAxes, 1.0},
      {5, kQ21s, kQ21s, 1, yz, kSameAxes, 4.75},
      {5, kQ21s, kQ22c, 1, yz, kSameAxes, -15.0 / 8},
      {5, kQ22c, kQ21s, 1, yz, kSameAxes, -15.0 / 8},
      {5, kQ21s, kQ22s, 1, yz, kSameAxes, 0.0},
      {5, kQ22s, kQ21s, 1, yz, kSameAxes, 0.0},
      {6, kQ22c, kQ22c, 1, x, kSameAxes, 4.75},
      {6, kQ22c, kQ22s, 1, x, kSameAxes, 0.0},
      {6, kQ22s, kQ22c, 1, x, kSameAxes, 0.0},
      {6, kQ22s, kQ22s, 1, x, kSameAxes, -4.0},
      {6, kQ22c, kQ22c, 1, z, kSameAxes, 1.0},
      {6, kQ22s, kQ22s, 1, z, kSameAxes, 1.0},
      {6, kQ22c, kQ22c, 1, xy, kSameAxes, -4.0},
      {6, kQ22s, kQ22s, 1, xy, kSameAxes, 4.75},
      {6, kQ22c, kQ22c, 1, z, kTurned45, 0.0},
      {6, kQ22c, kQ22s, 1, z, kTurned45, 1.0},
      {6, kQ22s, kQ22c, 1, z, kTurned45, -1.0},
      {6, kQ22s, kQ22s, 1, z, kTurned45, 0.0},
      {6, kQ22c, kQ22s, 1, z, swapped, -1.0},
      {6, kQ22s, kQ22c, 1, z, swapped, 1.0},
  };
  for (const Case& c : cases) {
    BlockBatch bb(1);
    bb.set(1, 1.0, c.e, c.e, c.c);
    bb.b.qa(c.ca) = 1.0;
    bb.b.qb(c.cb) = 1.0;
    bb.run(c.block, 0);
    EXPECT_NEAR(bb.energy(1), c.k * c.p, 1e-14)
        << "block " << c.block << " components " << c.ca << "-" << c.cb;
  }
}

// Block 1 with parallel molecules on a common axis: term 2 (Q21c(A) with Q20(B)) has no energy
// but the first derivatives 10 K R⁻⁶ in R ax and −4 K R⁻⁵ in cxz, and terms 3 to 5 likewise in
// their own variables; a small turn of A about its y axis changes term 2's energy by
// 6 K R⁻⁵ δ = GRAD(2) R δ + GRAD(10) δ.
TEST_F(QudqudTest, BlockOneCoaxialGradients) {
  const double r = 1.6;
  struct Case {
    int ca, cb, proj, cosine;
  } cases[] = {{kQ21c, kQ20, 2, 10}, {kQ20, kQ21c, 5, 14}, {kQ21s, kQ20, 3, 13}, {kQ20, kQ21s, 6, 15}};
  for (const Case& c : cases) {
    BlockBatch bb(1);
    bb.set(1, r, {0, 0, 1}, {0, 0, 1}, kSameAxes);
    bb.b.qa(c.ca) = 0.7;
    bb.b.qb(c.cb) = -1.1;
    bb.run(1, 1);
    const double k = kSqrt3 * 0.7 * -1.1;
    EXPECT_NEAR(bb.energy(1), 0.0, 1e-15);
    for (int u = 1; u <= 16; ++u) {
      const double expect = u == c.proj ? 10 * k / std::pow(r, 6) : (u == c.cosine ? -4 * k / std::pow(r, 5) : 0.0);
      EXPECT_NEAR(bb.b.grad(u, 1), expect, 1e-14) << "GRAD(" << u << ") for components " << c.ca << "-" << c.cb;
    }
  }
  // The small turn, in a real geometry through the driver: A turned about its own y axis.
  KernelBatch b(1);
  b.qa(kQ21c) = 0.7;
  b.qb(kQ20) = -1.1;
  const double k = kSqrt3 * 0.7 * -1.1;
  auto energy = [&](double delta) {
    const Mat fa{Vec{std::cos(delta), 0, std::sin(delta)}, Vec{0, 1, 0}, Vec{-std::sin(delta), 0, std::cos(delta)}};
    b.set_geometry(1, {0, 0, 0}, {0, 0, r}, fa, kIdentity);
    b.clear_results();
    call_qudqud(b, 1);
    return b.v0(1);
  };
  const double delta = 1e-5;
  const double slope = (energy(delta) - energy(-delta)) / (2 * delta);
  energy(0.0);
  EXPECT_NEAR(slope, 6 * k / std::pow(r, 5), 1e-9);
  EXPECT_NEAR(b.grad(2, 1) * r + b.grad(10, 1), 6 * k / std::pow(r, 5), 1e-13);
}

// Block 4, term 1 alone (Q21c(A) = Q21s(B) = 1), same axes, e along z, R = 2: the entries
// worked by hand, and nothing else. Block 6, terms 2 and 3 alone: GRAD(9) and GRAD(11) only.
TEST_F(QudqudTest, BlockFourAndSixEntriesAtRTwo) {
  BlockBatch bb(1);
  bb.set(1, 2.0, {0, 0, 1}, {0, 0, 1}, kSameAxes);
  bb.b.qa(kQ21c) = 1.0;
  bb.b.qb(kQ21s) = 1.0;
  bb.run(4, 2);
  EXPECT_EQ(bb.energy(1), 0.0);
  for (int u = 1; u <= 16; ++u)
    EXPECT_DOUBLE_EQ(bb.b.grad(u, 1), u == 9 ? 1.0 / 16 : (u == 11 ? 3.0 / 16 : 0.0)) << "GRAD(" << u << ")";
  const struct {
    int u, w;
    double v;
  } sec[] = {{9, 1, -5.0 / 64},  {11, 1, -15.0 / 64}, {6, 2, 35.0 / 128}, {15, 2, -5.0 / 32},
             {5, 3, -5.0 / 128}, {10, 6, -5.0 / 32},  {16, 9, 1.0 / 16}};
  for (int u = 1; u <= 16; ++u)
    for (int w = 1; w <= u; ++w) {
      double expect = 0.0;
      for (const auto& s : sec)
        if (s.u == u && s.w == w) expect = s.v;
      EXPECT_DOUBLE_EQ(bb.b.sec(sec_index(u, w), 1), expect) << "SEC(" << u << "," << w << ")";
    }
  for (int term = 2; term <= 3; ++term) {
    BlockBatch b6(1);
    b6.set(1, 2.0, {0, 0, 1}, {0, 0, 1}, kSameAxes);
    b6.b.qa(term == 2 ? kQ22c : kQ22s) = 1.0;
    b6.b.qb(term == 2 ? kQ22s : kQ22c) = 1.0;
    b6.run(6, 1);
    EXPECT_EQ(b6.energy(1), 0.0);
    const double sign = term == 2 ? 1.0 : -1.0;
    for (int u = 1; u <= 16; ++u)
      EXPECT_DOUBLE_EQ(b6.b.grad(u, 1), u == 9 ? sign / 32 : (u == 11 ? -sign / 32 : 0.0))
          << "term " << term << " GRAD(" << u << ")";
  }
}

// The entries written out for single terms of the blocks, at general pair variables with the
// taper values S and S' in the scratch: each against its formula.
TEST_F(QudqudTest, WorkedEntriesOfSingleTerms) {
  const auto vars = random_vars(3, 61, 1.4, 2.6);
  const double s = 0.8, s1 = -0.35;
  for (int l = 1; l <= 3; ++l) {
    const PairVars& v = vars[static_cast<std::size_t>(l - 1)];
    const double r = v[0];
    const double ax = v[1] / r, ay = v[2] / r, az = v[3] / r, bx = v[4] / r, by = v[5] / r, bz = v[6] / r;
    const double cxx = v[7], cxy = v[8], cxz = v[9], cyx = v[10], cyy = v[11], cyz = v[12], czx = v[13],
                 czy = v[14], czz = v[15];
    auto rp = [&](int k) { return std::pow(r, -k); };
    SCOPED_TRACE(testing::Message() << "pair " << l);
    {  // Block 1, term 1: Q20 with Q20.
      BlockBatch bb(1);
      bb.set_vars(1, v);
      bb.b.qa(kQ20) = 1.3;
      bb.b.qb(kQ20) = -0.6;
      bb.run(1, 2, s, s1);
      const double k = 0.75 * 1.3 * -0.6;
      const double p = 35 * az * az * bz * bz - 5 * (az * az + bz * bz) + 2 * czz * czz - 20 * az * bz * czz + 1;
      const auto& g = bb.b.grad;
      const auto& sec = bb.b.sec;
      EXPECT_NEAR(bb.energy(1), k * p * rp(5), 1e-13);
      EXPECT_NEAR(g(1, 1), k * rp(7) * s * (-315 * az * az * bz * bz + 35 * (az * az + bz * bz) + 140 * az * bz * czz - 10 * czz * czz - 5) + k * p * s1 * rp(6), 1e-12);
      EXPECT_NEAR(g(4, 1), k * rp(6) * s * (70 * az * bz * bz - 10 * az - 20 * bz * czz), 1e-12);
      EXPECT_NEAR(g(7, 1), k * rp(6) * s * (70 * az * az * bz - 10 * bz - 20 * az * czz), 1e-12);
      EXPECT_NEAR(g(16, 1), k * rp(5) * s * (4 * czz - 20 * az * bz), 1e-12);
      EXPECT_NEAR(sec(sec_index(1, 1), 1), k * rp(9) * (3150 * az * az * bz * bz - 280 * (az * az + bz * bz) - 1120 * az * bz * czz + 60 * czz * czz + 30), 1e-11);
      EXPECT_NEAR(sec(sec_index(4, 1), 1), k * rp(8) * (-630 * az * bz * bz + 70 * az + 140 * bz * czz), 1e-11);
      EXPECT_NEAR(sec(sec_index(7, 1), 1), k * rp(8) * (-630 * az * az * bz + 70 * bz + 140 * az * czz), 1e-11);
      EXPECT_NEAR(sec(sec_index(16, 1), 1), k * rp(7) * (140 * az * bz - 20 * czz), 1e-11);
      EXPECT_NEAR(sec(sec_index(4, 4), 1), k * rp(7) * (70 * bz * bz - 10), 1e-11);
      EXPECT_NEAR(sec(sec_index(7, 7), 1), k * rp(7) * (70 * az * az - 10), 1e-11);
      EXPECT_NEAR(sec(sec_index(7, 4), 1), k * rp(7) * (140 * az * bz - 20 * czz), 1e-11);
      EXPECT_NEAR(sec(sec_index(16, 4), 1), -20 * k * rp(6) * bz, 1e-11);
      EXPECT_NEAR(sec(sec_index(16, 7), 1), -20 * k * rp(6) * az, 1e-11);
      EXPECT_NEAR(sec(sec_index(16, 16), 1), 4 * k * rp(5), 1e-11);
    }
    {  // Block 2: term 1 (Q22c(A), Q20(B)) and term 3 (Q22s(A), Q20(B)).
      for (int term : {1, 3}) {
        BlockBatch bb(1);
        bb.set_vars(1, v);
        bb.b.qa(term == 1 ? kQ22c : kQ22s) = 0.9;
        bb.b.qb(kQ20) = 1.4;
        bb.run(2, 2, s, s1);
        const double k = kSqrt3 * 0.9 * 1.4;
        const double d2 = ax * ax - ay * ay;
        if (term == 1) {
          const double p = (8.75 * bz * bz - 1.25) * d2 + 0.5 * (cxz * cxz - cyz * cyz) - 5 * bz * (ax * cxz - ay * cyz);
          EXPECT_NEAR(bb.b.grad(1, 1), k * (rp(7) * s * (8.75 * d2 - 78.75 * bz * bz * d2 + 35 * bz * (ax * cxz - ay * cyz) - 2.5 * (cxz * cxz - cyz * cyz)) + p * s1 * rp(6)), 1e-12);
          EXPECT_NEAR(bb.b.sec(1, 1), k * rp(9) * (787.5 * bz * bz * d2 - 70 * d2 - 280 * bz * (ax * cxz - ay * cyz) + 15 * (cxz * cxz - cyz * cyz)), 1e-11);
        } else {
          EXPECT_NEAR(bb.b.sec(1, 1), k * rp(9) * (1575 * bz * bz * ax * ay - 140 * ax * ay + 30 * cxz * cyz - 280 * bz * (ax * cyz + ay * cxz)), 1e-11);
        }
      }
    }
    {  // Block 3: Q21c with Q21c.
      BlockBatch bb(1);
      bb.set_vars(1, v);
      bb.b.qa(kQ21c) = -0.7;
      bb.b.qb(kQ21c) = 1.2;
      bb.run(3, 2, s, s1);
      const double k = -0.7 * 1.2;
      const double p = 35 * ax * az * bx * bz - 10 * (az * bx * cxz + ax * bz * czx) + 2 * cxx * czz + 5 * ay * by - 6 * cyy;
      EXPECT_NEAR(bb.energy(1), k * p * rp(5), 1e-13);
      EXPECT_NEAR(bb.b.grad(1, 1), k * (rp(7) * s * (-315 * ax * az * bx * bz + 70 * (az * bx * cxz + ax * bz * czx) - 10 * cxx * czz - 35 * ay * by + 30 * cyy) + p * s1 * rp(6)), 1e-12);
      EXPECT_NEAR(bb.b.sec(1, 1), k * rp(9) * (3150 * ax * az * bx * bz - 560 * (az * bx * cxz + ax * bz * czx) + 60 * cxx * czz + 280 * ay * by - 180 * cyy), 1e-11);
    }
    {  // Block 4: term 1 (Q21c(A), Q21s(B)) with term 2 (Q21s(A), Q21c(B)) for GRAD(11).
      BlockBatch bb(1);
      bb.set_vars(1, v);
      bb.b.qa(kQ21c) = 1.1;
      bb.b.qb(kQ21s) = 0.5;
      bb.run(4, 2, s, s1);
      const double k1 = 1.1 * 0.5;
      const double p = 35 * ax * az * by * bz - 10 * (ax * bz * czy + az * by * cxz) - 5 * ay * bx + 2 * cxy * czz + 6 * cyx;
      EXPECT_NEAR(bb.b.grad(1, 1), k1 * (rp(7) * s * (-315 * ax * az * by * bz + 70 * (ax * bz * czy + az * by * cxz) + 35 * ay * bx - 10 * cxy * czz - 30 * cyx) + p * s1 * rp(6)), 1e-12);
      EXPECT_NEAR(bb.b.sec(1, 1), k1 * rp(9) * (3150 * ax * az * by * bz - 560 * (ax * bz * czy + az * by * cxz) - 280 * ay * bx + 60 * cxy * czz + 180 * cyx), 1e-11);
      EXPECT_NEAR(bb.b.grad(11, 1), 6 * k1 * rp(5) * s, 1e-12);
      bb.b.qa(kQ21s) = -0.4;
      bb.b.qb(kQ21c) = 0.9;
      bb.run(4, 1, s, s1);
      const double k2 = -0.4 * 0.9;
      // Terms 4 and 6 need Q22c(A) or Q22s(A), which are 0 here.
      EXPECT_NEAR(bb.b.grad(11, 1), 6 * k1 * rp(5) * s + 2 * czz * k2 * rp(5) * s, 1e-12);
    }
    {  // Block 5, term 1: Q21s with Q21s.
      BlockBatch bb(1);
      bb.set_vars(1, v);
      bb.b.qa(kQ21s) = 0.45;
      bb.b.qb(kQ21s) = -1.5;
      bb.run(5, 2, s, s1);
      const double k = 0.45 * -1.5;
      const double p = 35 * ay * az * by * bz - 10 * (ay * bz * czy + az * by * cyz) + 5 * ax * bx + 2 * cyy * czz - 6 * cxx;
      EXPECT_NEAR(bb.b.grad(1, 1), k * (rp(7) * s * (-315 * ay * az * by * bz + 70 * (ay * bz * czy + az * by * cyz) - 35 * ax * bx - 10 * cyy * czz + 30 * cxx) + p * s1 * rp(6)), 1e-12);
      EXPECT_NEAR(bb.b.sec(1, 1), k * rp(9) * (3150 * ay * az * by * bz - 560 * (ay * bz * czy + az * by * cyz) + 280 * ax * bx + 60 * cyy * czz - 180 * cxx), 1e-11);
    }
    {  // Block 6, term 1: Q22c with Q22c.
      BlockBatch bb(1);
      bb.set_vars(1, v);
      bb.b.qa(kQ22c) = 1.25;
      bb.b.qb(kQ22c) = 0.8;
      bb.run(6, 2, s, s1);
      const double k = 1.25 * 0.8;
      const double d4 = (ax * ax - ay * ay) * (bx * bx - by * by);
      const double d2 = ax * bx * cxx - ax * by * cxy - ay * bx * cyx + ay * by * cyy;
      const double d0 = cxx * cxx - cxy * cxy - cyx * cyx + cyy * cyy;
      const double p = 8.75 * d4 - 5 * d2 + 0.5 * d0;
      EXPECT_NEAR(bb.b.sec(1, 1), k * rp(9) * (787.5 * d4 - 280 * d2 + 15 * d0), 1e-11);
      EXPECT_NEAR(bb.b.grad(1, 1), k * (rp(7) * s * (-78.75 * d4 + 35 * d2 - 2.5 * d0) + p * s1 * rp(6)), 1e-12);
    }
  }
}

// Every GRAD and SEC entry of the whole kernel in the 16 independent pair variables, full sets,
// for the four combinations of linear flags; GRAD again inside the taper window.
TEST_F(QudqudTest, DerivativesInThePairVariables) {
  std::mt19937 rng(9);
  checks_derivatives(call_qudqud, rng, 2, 19);
}

// Inside the taper window V0 is S E0 and SEC the untapered second derivatives; beyond it V0 and
// GRAD get nothing while SEC still does.
TEST_F(QudqudTest, TaperWindow) {
  std::mt19937 rng(19);
  KernelBatch b(3);
  random_set(b.qa, 2, rng);
  random_set(b.qb, 2, rng);
  const auto vars = random_vars(3, 27, 2.0, 2.9);
  const Results bare = evaluate(b, call_qudqud, vars, 2);
  taper_window(1.8, 3.0);
  const Results tapered = evaluate(b, call_qudqud, vars, 2);
  for (int l = 0; l < 3; ++l) {
    const auto ll = static_cast<std::size_t>(l);
    const double x = (vars[ll][0] - 3.0) / (1.8 - 3.0), s = 3 * x * x - 2 * x * x * x;
    EXPECT_NEAR(tapered.v0[ll], s * bare.v0[ll], 1e-13);
    EXPECT_EQ(tapered.sec[ll], bare.sec[ll]);
  }
  std::vector<PairVars> far = vars;
  for (auto& v : far) v[0] = 3.2;
  const Results out = evaluate(b, call_qudqud, far, 2);
  EXPECT_EQ(out.v0[0], 0.0);
  for (double g : out.grad[0]) EXPECT_EQ(g, 0.0);
  EXPECT_NE(out.sec[0][0], 0.0);
}

// Exchanging the sites (sets, projections, flags, cosines transposed) keeps the energy and moves
// every derivative to the exchanged variables, for the four flag combinations. Negating e keeps
// the energy and the R and cosine entries and turns the sign of the projection entries.
TEST_F(QudqudTest, ExchangeOfTheSitesAndReversalOfTheSeparation) {
  std::mt19937 rng(23);
  const auto vars = random_vars(3, 31, 1.3, 2.4);
  checks_exchange_and_reversal(call_qudqud, vars, rng, 2, {{11, 11}});
}

// A linear molecule's off-axis components are ignored whatever they hold: the kernel gives what
// it gives for the same sets with those components 0, and not what it gives without the flag.
TEST_F(QudqudTest, LinearFlagsDropTheOffAxisComponents) {
  std::mt19937 rng(29);
  checks_linear_flags(call_qudqud, random_vars(3, 37, 1.3, 2.4), rng, 2, {6, 7, 8, 9});
}

// Derivative orders and empty batches: order 0 touches no derivative, order 1 no SEC, a batch of
// no pairs nothing at all; the levels are not read.
TEST_F(QudqudTest, WhatEachCallTouches) {
  std::mt19937 rng(31);
  checks_what_is_touched(call_qudqud, rng, 2, 2, {11});
  // The driver forms both projections and runs whatever the levels say.
  KernelBatch b(2);
  random_set(b.qa, 2, rng);
  random_set(b.qb, 2, rng);
  const auto vars = random_vars(2, 3);
  b.la = b.lb = 2;
  const Results r2 = evaluate(b, call_qudqud, vars, 2);
  b.la = b.lb = 0;
  const Results r0 = evaluate(b, call_qudqud, vars, 2);
  EXPECT_EQ(r2.v0, r0.v0);
  EXPECT_EQ(r2.sec, r0.sec);
}

}  // namespace
