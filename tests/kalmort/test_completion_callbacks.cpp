// The three procedures that complete the site-layout matrix: hand-worked small matrices.
#include <gtest/gtest.h>

#include "farray.hpp"
#include "lattice_sums/energy_terms.hpp"
#include "relaxation/completion_callbacks.hpp"
#include "lattice_sums/energy_request.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace kalmort;

// Three sites and the strains at 10..15.
class Completion : public ::testing::Test {
 protected:
  static constexpr int kSites = 3;
  static constexpr int kL = 3 * kSites + 6;
  void SetUp() override {
    testsupport::reset_kalmort();
    for (int k = 1; k <= 6; ++k) nsind.position(k) = 3 * kSites + k;
    a.resize(kL, kL);
    for (int j = 1; j <= kL; ++j) {
      for (int i = 1; i <= kL; ++i) a(i, j) = 1000.0 + 100 * i + j;  // every entry distinct
    }
    before = a;
  }
  void TearDown() override { testsupport::reset_kalmort(); }
  int e(int k) const { return nsind.position(k); }
  // The request of an evaluation of the given order and variable set.
  static EnergyRequest req(int order, int mode) {
    EnergyRequest r;
    r.order = order;
    r.mode = mode;
    return r;
  }
  int order = 2;
  FArray<double, 2> a, before;
};

TEST_F(Completion, WtwofCopiesUpperPairEntriesAndSiteStrainPartners) {
  order = 2;
  wtwof(a.view(), kL, req(order, 2), kSites);
  for (int i = 1; i <= kL; ++i) {
    for (int j = 1; j <= kL; ++j) {
      double expected = before(i, j);
      const int s = (i - 1) / 3 + 1, t = (j - 1) / 3 + 1;
      const int ra = (i - 1) % 3, cb = (j - 1) % 3;
      if (i <= 9 && j <= 9 && s < t && ra > cb) expected = before(3 * s - 2 + cb, 3 * t - 2 + ra);
      if (i <= 9 && j > 9) {
        const int x = 3 * s - 2, y = x + 1, z = x + 2;
        const int k = j - 9;
        if (i == x && k == 5) expected = before(z, e(1));
        if (i == x && k == 6) expected = before(y, e(1));
        if (i == y && k == 4) expected = before(z, e(2));
        if (i == y && k == 5) expected = before(x, e(4));
        if (i == y && k == 6) expected = before(x, e(2));
        if (i == z && k == 4) expected = before(y, e(3));
        if (i == z && k == 5) expected = before(x, e(3));
        if (i == z && k == 6) expected = before(x, e(4));
      }
      EXPECT_EQ(a(i, j), expected) << i << " " << j;
    }
  }
  // MODE 1: the site blocks only; order 1 or MODE 3: nothing.
  a = before;
  wtwof(a.view(), kL, req(order, 1), kSites);
  EXPECT_EQ(a(2, 4), before(1, 5));
  EXPECT_EQ(a(1, e(5)), before(1, e(5)));
  for (const auto& [o, mode] : {std::pair{1, 2}, std::pair{2, 3}}) {
    a = before;
    wtwof(a.view(), kL, req(o, mode), kSites);
    for (long k = 1; k <= a.size(); ++k) EXPECT_EQ(a.flat(k), before.flat(k));
  }
}

TEST_F(Completion, SymtwoSumsTheOffDiagonalPairsOfEachSelfBlock) {
  symtwo(a.view(), kL, kSites);
  for (int i = 1; i <= kL; ++i) {
    for (int j = 1; j <= kL; ++j) {
      const bool self_pair = i <= 9 && j <= 9 && (i - 1) / 3 == (j - 1) / 3 && i != j;
      EXPECT_EQ(a(i, j), self_pair ? before(i, j) + before(j, i) : before(i, j)) << i << " " << j;
    }
  }
}

TEST_F(Completion, FrcsymFoldsStrainsAtOrderOne) {
  FArray<double, 1> drec(kL), dsite(kL), dextra(kL);
  for (int k = 1; k <= kL; ++k) {
    dsite(k) = k;
    dextra(k) = 0.5 * k;
  }
  order = 1;
  frcsym(a.view(), kL, drec.view(), dsite.view(), dextra.view(), 0.0, req(order, 2), kSites);
  for (int k = 1; k <= kL; ++k) EXPECT_EQ(dsite(k), k <= 9 ? k : 1.5 * k) << k;
  for (long k = 1; k <= a.size(); ++k) EXPECT_EQ(a.flat(k), before.flat(k));
  frcsym(a.view(), kL, drec.view(), dsite.view(), dextra.view(), 0.0, req(order, 1), kSites);
  EXPECT_EQ(dsite(e(1)), 1.5 * e(1));  // MODE 1: no further fold
}

// One site with force G = DSITE + DEXTRA = (1, 2, 3), reciprocal force X = (0.1, 0.2, 0.3),
// reciprocal strain derivatives 0.01..0.06 and ERECIP 0.5, worked by hand.
TEST_F(Completion, FrcsymStrainTermsOfOneSite) {
  a.fill(0.0);
  FArray<double, 1> drec(kL), dsite(kL), dextra(kL);
  dsite(1) = 1.0;
  dextra(2) = 2.0;
  dsite(3) = 3.0;
  drec(1) = 0.1;
  drec(2) = 0.2;
  drec(3) = 0.3;
  for (int k = 1; k <= 6; ++k) drec(e(k)) = 0.01 * k;
  for (int k = 1; k <= 6; ++k) dextra(e(k)) = 1.0;
  order = 2;
  frcsym(a.view(), kL, drec.view(), dsite.view(), dextra.view(), 0.5, req(order, 3), 1);
  const double site_strain[3][6] = {{1.9, -0.1, -0.1, 0.0, 3.0, 2.0},
                                    {-0.2, 3.8, -0.2, 3.0, 0.0, 1.0},
                                    {-0.3, -0.3, 5.7, 2.0, 1.0, 0.0}};
  for (int r = 1; r <= 3; ++r) {
    for (int k = 1; k <= 6; ++k) EXPECT_NEAR(a(r, e(k)), site_strain[r - 1][k - 1], 1e-15) << r << " " << k;
  }
  const double strain[6][6] = {{1.05, 0.53, 0.54, 0.04, 0.125, 0.15},
                               {0.0, 1.10, 0.55, 0.10, 0.05, 0.15},
                               {0.0, 0.0, 1.15, 0.10, 0.125, 0.06},
                               {0.0, 0.0, 0.0, 0.2875, 0.045, 0.0375},
                               {0.0, 0.0, 0.0, 0.0, 0.28, 0.03},
                               {0.0, 0.0, 0.0, 0.0, 0.0, 0.2725}};
  for (int k = 1; k <= 6; ++k) {
    for (int l = 1; l <= 6; ++l) EXPECT_NEAR(a(e(k), e(l)), strain[k - 1][l - 1], 1e-15) << k << " " << l;
  }
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(dsite(e(k)), 1.0);
  // MODE 3 leaves the site blocks as they are.
  a(1, 4) = 5.0;
  a(4, 1) = 0.0;
  frcsym(a.view(), kL, drec.view(), dsite.view(), dextra.view(), 0.5, req(order, 3), 2);
  EXPECT_EQ(a(4, 1), 0.0);
}

// Site blocks written on one side (block (s, t), s < t, upper entries) and a self block that a
// fixed partner left: after the completion both mirrored blocks hold the full block and every
// block row adds up to what the self block held before.
TEST_F(Completion, SiteBlocksBecomeSymmetricWithTheSumRule) {
  a.fill(0.0);
  FArray<double, 1> drec(kL), dsite(kL), dextra(kL);
  auto put = [&](int s, int t, double v) {
    for (int p = 1; p <= 3; ++p) {
      for (int q = p; q <= 3; ++q) a(3 * s - 3 + p, 3 * t - 3 + q) = v + p + 0.1 * q;
    }
  };
  put(1, 2, 10.0);
  put(1, 3, 20.0);
  put(2, 3, 30.0);
  a(7, 7) = 4.0;  // what a fixed partner of site 3 left in its self block
  const FArray<double, 2> written = a;
  order = 2;
  wtwof(a.view(), kL, req(order, 1), kSites);
  symtwo(a.view(), kL, kSites);
  frcsym(a.view(), kL, drec.view(), dsite.view(), dextra.view(), 0.0, req(order, 1), kSites);
  for (int s = 1; s <= kSites; ++s) {
    for (int t = 1; t <= kSites; ++t) {
      if (s == t) continue;
      const int lo = std::min(s, t), hi = std::max(s, t);
      for (int p = 1; p <= 3; ++p) {
        for (int q = 1; q <= 3; ++q) {
          // The full symmetric block of the pair, as written from its upper entries.
          const int rp = s < t ? p : q, cq = s < t ? q : p;
          const double v = written(3 * lo - 3 + std::min(rp, cq), 3 * hi - 3 + std::max(rp, cq));
          EXPECT_EQ(a(3 * s - 3 + p, 3 * t - 3 + q), v) << s << t << p << q;
        }
      }
    }
  }
  for (int s = 1; s <= kSites; ++s) {
    for (int p = 1; p <= 3; ++p) {
      for (int q = 1; q <= 3; ++q) {
        double row = 0.0;
        for (int t = 1; t <= kSites; ++t) row += a(3 * s - 3 + p, 3 * t - 3 + q);
        EXPECT_NEAR(row, written(3 * s - 3 + p, 3 * s - 3 + q), 1e-12) << s << p << q;
      }
    }
  }
}

}  // namespace
