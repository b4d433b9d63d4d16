// Sums of the kernels over many site pairs against brute-force sums of the independent
// electrostatics: a caesium-chloride arrangement summed over complete shells, where every class
// of odd rank sum or of rank sum 2 vanishes by cubic symmetry while the others equal the
// spherical-harmonic sums, a cluster of molecules with random frames and sets to rank 4, and the
// hand-worked pairs of single moments in eV; and for every kernel, the second derivatives of the
// tapered energy that the pair batch makes of the kernel's results inside the taper window.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "multipoles/multipole_kernels.hpp"
#include "multipoles/pair_batch.hpp"
#include "potentials/pote_reader.hpp"
#include "potentials/species.hpp"
#include "test_multipole_checks.hpp"

namespace {

using namespace kalmort_test;

using Kernel = double (*)(KernelBatch&, int);

double call_chdi(KernelBatch& b, int order) {
  return chdi(b.pairs(), b.sites(), b.outputs(), order);
}
double call_qudqud(KernelBatch& b, int order) {
  return qudqud(b.pairs(), b.sites(), b.outputs(), order);
}
double call_octdi(KernelBatch& b, int order) {
  return octdi(b.pairs(), b.sites(), b.outputs(), order);
}
double call_chhex(KernelBatch& b, int order) {
  return chhex(b.pairs(), b.sites(), b.outputs(), order);
}

// The classes of the kernels here, with the ranks of A and B and the direction in which the
// oracle takes them: class_energy(first site's set, its rank, second's set, its rank) at the
// offset from the first to the second (B's multipole of higher rank is taken as the source).
struct ClassRanks {
  int cls, la, lb;
  bool b_is_source;
};
constexpr ClassRanks kClassRanks[] = {{1, 0, 0, false},  {2, 0, 1, false},  {3, 1, 0, false},
                                      {4, 1, 1, false},  {11, 2, 2, false}, {12, 3, 1, false},
                                      {13, 1, 3, true},  {14, 4, 0, false}, {15, 0, 4, true}};

double oracle(const ClassRanks& c, const FArray<double, 1>& qa, const Mat& fa,
              const FArray<double, 1>& qb, const Mat& fb, const Vec& d) {
  return c.b_is_source ? class_energy(qb, c.lb, fb, qa, c.la, fa, scaled(d, -1.0))
                       : class_energy(qa, c.la, fa, qb, c.lb, fb, d);
}

// The class energies of a list of pairs with sets QA and QB (levels 4) and the axes of both
// molecules the crystal axes, in batches of up to 128, each pair with weight W.
void sum_pairs(const std::vector<Vec>& d, const FArray<double, 1>& qa, const FArray<double, 1>& qb,
               double w, std::array<double, kClasses + 1>& classes) {
  for (std::size_t first = 0; first < d.size(); first += kPairBatch) {
    const int n = static_cast<int>(std::min<std::size_t>(kPairBatch, d.size() - first));
    KernelBatch b(n);
    b.qa = qa;
    b.qb = qb;
    b.la = b.lb = 4;
    for (int l = 1; l <= n; ++l) b.set_geometry(l, {0, 0, 0}, d[first + static_cast<std::size_t>(l - 1)], kIdentity, kIdentity);
    b.clear_results();
    for (Kernel k : {call_chdi, call_qudqud, call_octdi, call_chhex}) k(b, 0);
    for (int c = 1; c <= kClasses; ++c) classes[static_cast<std::size_t>(c)] += w * b.contrb(c);
  }
}

// Caesium chloride, cubic cell of side 1: site A at the origin, B at the body centre, one-site
// molecules with the crystal axes and random sets to rank 4. All pairs within RDMA: A with B at
// (½,½,½) + n, and each site with its own images at half weight. RDMA lies between shells.
TEST(MultipoleSums, CaesiumChlorideCubicZeros) {
  std::mt19937 rng(61);
  FArray<double, 1> qa{25}, qb{25};
  random_set(qa, 4, rng);
  random_set(qb, 4, rng);
  for (double rdma : {1.2, 2.05, 2.95}) {
    SCOPED_TRACE(testing::Message() << "RDMA " << rdma);
    std::vector<Vec> ab, self;
    for (int i = -4; i <= 4; ++i)
      for (int j = -4; j <= 4; ++j)
        for (int k = -4; k <= 4; ++k) {
          const Vec t{double(i), double(j), double(k)};
          const Vec c = plus(t, {0.5, 0.5, 0.5});
          if (dot(c, c) <= rdma * rdma) ab.push_back(c);
          if ((i || j || k) && dot(t, t) <= rdma * rdma) self.push_back(t);
        }
    std::array<double, kClasses + 1> got{}, expect{}, scale{};
    sum_pairs(ab, qa, qb, 1.0, got);
    sum_pairs(self, qa, qa, 0.5, got);
    sum_pairs(self, qb, qb, 0.5, got);
    auto add = [&](const std::vector<Vec>& list, const FArray<double, 1>& x, const FArray<double, 1>& y, double w) {
      for (const Vec& d : list)
        for (const ClassRanks& c : kClassRanks) {
          const double e = w * oracle(c, x, kIdentity, y, kIdentity, d);
          expect[static_cast<std::size_t>(c.cls)] += e;
          scale[static_cast<std::size_t>(c.cls)] += std::fabs(e);
        }
    };
    add(ab, qa, qb, 1.0);
    add(self, qa, qa, 0.5);
    add(self, qb, qb, 0.5);
    // Odd rank sums and rank sum 2 vanish on cubic shells; every shell member is not zero.
    for (int c : {2, 3, 4}) {
      EXPECT_GT(scale[static_cast<std::size_t>(c)], 1e-3) << "class " << c;
      EXPECT_NEAR(got[static_cast<std::size_t>(c)], 0.0, 1e-12 * scale[static_cast<std::size_t>(c)]) << "class " << c;
    }
    for (int c : {1, 11, 12, 13, 14, 15}) {
      const auto cc = static_cast<std::size_t>(c);
      EXPECT_NEAR(got[cc], expect[cc], 1e-8 * scale[cc]) << "class " << c;
    }
    // The rank-sum-4 lines carry energy: the cubic harmonic of rank 4 does not vanish.
    EXPECT_GT(std::fabs(got[11]), 1e-3 * scale[11]);
    EXPECT_GT(std::fabs(got[12] + got[13]), 1e-3 * (scale[12] + scale[13]));
    EXPECT_GT(std::fabs(got[14] + got[15]), 1e-3 * (scale[14] + scale[15]));
  }
}

// Several molecules with random positions, proper frames and sets to rank 4 (one species each):
// every class of every pair against the independent electrostatics.
TEST(MultipoleSums, ClusterOfMoleculesClassByClass) {
  std::mt19937 rng(67);
  std::uniform_real_distribution<double> u(-2.5, 2.5);
  const int sites = 5;
  std::vector<FArray<double, 1>> sets(sites, FArray<double, 1>(25));
  std::vector<Mat> frames;
  std::vector<Vec> positions;
  for (int s = 0; s < sites; ++s) {
    random_set(sets[static_cast<std::size_t>(s)], 4, rng);
    frames.push_back(random_frame(rng));
    positions.push_back({u(rng) + 2.2 * s, u(rng), u(rng)});
  }
  std::array<double, kClasses + 1> got{}, expect{};
  for (int i = 0; i < sites; ++i)
    for (int j = i + 1; j < sites; ++j) {
      const auto ii = static_cast<std::size_t>(i), jj = static_cast<std::size_t>(j);
      KernelBatch b(1);
      b.qa = sets[ii];
      b.qb = sets[jj];
      b.la = b.lb = 4;
      b.set_geometry(1, positions[ii], positions[jj], frames[ii], frames[jj]);
      b.clear_results();
      double total = 0.0;
      for (Kernel k : {call_chdi, call_qudqud, call_octdi, call_chhex}) total += k(b, 0);
      double v0 = 0.0;
      for (const ClassRanks& c : kClassRanks) {
        const double e = oracle(c, sets[ii], frames[ii], sets[jj], frames[jj], minus(positions[jj], positions[ii]));
        expect[static_cast<std::size_t>(c.cls)] += e;
        v0 += e;
      }
      EXPECT_NEAR(b.v0(1), v0, 1e-8 * (1 + std::fabs(v0)));
      EXPECT_NEAR(total, v0, 1e-8 * (1 + std::fabs(v0)));
      for (int c = 1; c <= kClasses; ++c) got[static_cast<std::size_t>(c)] += b.contrb(c);
    }
  for (const ClassRanks& c : kClassRanks) {
    const auto cc = static_cast<std::size_t>(c.cls);
    EXPECT_NEAR(got[cc], expect[cc], 1e-8 * (1 + std::fabs(expect[cc]))) << "class " << c.cls;
  }
}

// One-site molecules with the crystal axes, moments in atomic units, the lattice unit 0.8 Å and
// the second site 2.5 Å up the common z axis: the class lines in eV against the point-multipole
// energies worked by hand (hartree, R in bohr) and their four-figure values. Coaxial Q20 = 2
// quadrupoles 6Q²/R⁵; the second one turned along x (Q20 = −1, Q22c = √3) −3Q²/R⁵; Q40 = 3 with
// a −1 ion q·Q40/R⁵; Q30 = 1.5 with Q10 = 1.5, −4·Q30·μ/R⁵. Each case also with the sites
// exchanged (the even rank sums do not depend on the sense of the separation).
TEST(MultipoleSums, HandCasesInElectronVolts) {
  const double unit = 0.8, separation = 2.5, hartree_ev = 27.211386;
  const double bohr = unit / kalmort::kBohrAngstrom;  // lattice units per bohr
  const double rb = separation / kalmort::kBohrAngstrom;
  struct Component {
    int index;
    double value;  // atomic units
  };
  struct Case {
    const char* what;
    std::vector<Component> a, b;
    int la, lb, cls, exchanged_cls;
    double hartree_r5;  // energy × R⁵ in hartree, R in bohr
    double ev;          // to four figures
  } cases[] = {
      {"coaxial quadrupoles", {{5, 2.0}}, {{5, 2.0}}, 2, 2, 11, 11, 6 * 2.0 * 2.0, 0.2775},
      {"T-shaped quadrupoles", {{5, 2.0}}, {{5, -1.0}, {8, std::sqrt(3.0)}}, 2, 2, 11, 11,
       -3 * 2.0 * 2.0, -0.1388},
      {"hexadecapole and ion", {{17, 3.0}}, {{1, -1.0}}, 4, 0, 14, 15, -1.0 * 3.0, -0.0347},
      {"octupole and dipole", {{10, 1.5}}, {{2, 1.5}}, 3, 1, 12, 13, -4 * 1.5 * 1.5, -0.1041},
  };
  for (const Case& c : cases)
    for (bool exchange : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (exchange ? ", sites exchanged" : ""));
      KernelBatch b(1);
      auto fill = [&](FArray<double, 1>& q, const std::vector<Component>& set) {
        for (const Component& m : set) {
          const int rank = static_cast<int>(std::sqrt(m.index - 1.0));
          q(m.index) = m.value / std::pow(bohr, rank);
        }
      };
      fill(exchange ? b.qb : b.qa, c.a);
      fill(exchange ? b.qa : b.qb, c.b);
      b.la = exchange ? c.lb : c.la;
      b.lb = exchange ? c.la : c.lb;
      b.set_geometry(1, {0, 0, 0}, {0, 0, separation / unit}, kIdentity, kIdentity);
      b.clear_results();
      double total = 0.0;
      for (Kernel k : {call_chdi, call_qudqud, call_octdi, call_chhex}) total += k(b, 1);
      const double to_ev = kalmort::kCoulombEvAngstrom / unit;
      const int cls = exchange ? c.exchanged_cls : c.cls;
      const double line = b.contrb(cls) * to_ev;
      EXPECT_NEAR(line, c.hartree_r5 / std::pow(rb, 5) * hartree_ev, 2e-5 * std::fabs(line));
      EXPECT_NEAR(std::round(line * 1e4) / 1e4, c.ev, 1e-12);
      EXPECT_NEAR(total * to_ev, line, 1e-15);
      for (int other = 1; other <= kClasses; ++other) {
        if (other != cls) {
          EXPECT_EQ(b.contrb(other), 0.0) << "class " << other;
        }
      }
    }
}

// The second derivatives of S·U of pair L by the product rule, from the untapered results BARE
// (V0 = U, GRAD(1) = R⁻¹U_R, GRAD(u) = U_u, SEC those of U) and the cubic taper of the window
// R1 .. R2 at the pair's distance R: (1,1) S·SEC + S''U/R² + 2S'·GRAD(1)/R, (1,u) S·SEC +
// S'·GRAD(u)/R, (u,w) S·SEC.
std::array<double, kSecPacked> product_rule(const Results& bare, std::size_t l, double r, double r1, double r2) {
  const double x = (r - r2) / (r1 - r2);
  const bool inside = r > r1 && r <= r2;
  const double s = r <= r1 ? 1.0 : (inside ? 3 * x * x - 2 * x * x * x : 0.0);
  const double s1 = inside ? 6 * x * (1 - x) / (r1 - r2) : 0.0;
  const double s2 = inside ? (6 - 12 * x) / ((r1 - r2) * (r1 - r2)) : 0.0;
  std::array<double, kSecPacked> t{};
  for (int u = 1; u <= 16; ++u) {
    for (int w = u; w <= 16; ++w) {
      const auto p = static_cast<std::size_t>(sec_index(u, w) - 1);
      t[p] = s * bare.sec[l][p];
      if (u == 1 && w == 1) {
        t[p] += s2 * bare.v0[l] / (r * r) + 2.0 * s1 * bare.grad[l][0] / r;
      } else if (u == 1) {
        t[p] += s1 * bare.grad[l][static_cast<std::size_t>(w - 1)] / r;
      }
    }
  }
  return t;
}

// The kernels give the energy and gradient of the tapered energy S(R)·U and the second
// derivatives of U; the pair batch turns the latter into those of S·U for the pairs inside the
// multipole taper window. For every kernel with complete sets to rank 4 on both sites and pairs
// below and inside the window: SEC after the batch's step against central differences of the
// tapered gradient, and against the product rule on the untapered results; below the window
// SEC is left as it was. At the window's end only S''U/R² would remain, which the step cannot
// form (it knows U only as V0/S): there, and beyond, nothing is left.
TEST_F(KernelTest, BatchTurnsEveryKernelsSecondDerivativesIntoThoseOfTheTaperedEnergy) {
  const struct {
    const char* name;
    Kernel call;
  } kernels[] = {{"chdi", call_chdi},   {"chquad", call_chquad}, {"diquad", call_diquad}, {"octch", call_octch},
                 {"octdi", call_octdi}, {"chhex", call_chhex},   {"qudqud", call_qudqud}};
  const double r1 = 1.8, r2 = 3.0;
  std::mt19937 rng(31);
  unsigned seed = 400;
  for (const auto& k : kernels) {
    SCOPED_TRACE(k.name);
    KernelBatch b(6);
    b.la = b.lb = 4;
    random_set(b.qa, 4, rng);
    random_set(b.qb, 4, rng);
    // Two pairs below the window, four inside it.
    auto vars = random_vars(6, ++seed, 1.9, 2.9);
    for (std::size_t l = 0; l < 2; ++l) {
      const double f = (1.5 + 0.2 * static_cast<double>(l)) / vars[l][0];
      for (int v = 0; v < 7; ++v) vars[l][static_cast<std::size_t>(v)] *= f;
    }
    const KernelCall tapered = [&](KernelBatch& x, int order) {
      const double e = k.call(x, order);
      if (order >= 2) {
        taper_second_derivatives(testsupport::model(), testsupport::settings(), x.rr.view(), x.v0.view(),
                                 x.grad.view(), x.sec.view(), x.n);
      }
      return e;
    };
    testsupport::settings().cutoffs.taper = shared::kFalse;
    const Results bare = evaluate(b, k.call, vars, 2);
    taper_window(r1, r2);
    check_derivatives(b, tapered, vars, 2, 1e-6);
    const Results t = evaluate(b, tapered, vars, 2);
    for (std::size_t l = 0; l < vars.size(); ++l) {
      const auto expect = product_rule(bare, l, vars[l][0], r1, r2);
      for (std::size_t p = 0; p < expect.size(); ++p) {
        if (vars[l][0] <= r1) {
          EXPECT_EQ(t.sec[l][p], bare.sec[l][p]) << "pair " << l + 1 << " SEC position " << p + 1;
        } else {
          EXPECT_NEAR(t.sec[l][p], expect[p], 1e-12 * (1.0 + std::fabs(expect[p]))) << "pair " << l + 1 << " SEC position " << p + 1;
        }
      }
    }
    std::vector<PairVars> end = vars;
    end[0][0] = r2;
    end[1][0] = r2 + 0.2;
    const Results e = evaluate(b, tapered, end, 2);
    for (std::size_t l = 0; l < 2; ++l) {
      EXPECT_EQ(e.v0[l], 0.0);
      for (double g : e.grad[l]) EXPECT_EQ(g, 0.0);
      for (double h : e.sec[l]) EXPECT_EQ(h, 0.0);
    }
  }
}

}  // namespace
