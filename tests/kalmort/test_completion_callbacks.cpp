// The three procedures that complete the site-layout matrix, checked against what the
// completion must give: a symmetric third-rank tensor in the site and strain indices, the
// strain terms assembled here from the strain matrices, and block symmetry with the sum rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <vector>

#include "farray.hpp"
#include "evaluation/energy_request.hpp"
#include "evaluation/energy_terms.hpp"
#include "evaluation/evaluation_record.hpp"
#include "lattice_sums/site_matrix_completion.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace kalmort;
using Mat3 = std::array<std::array<double, 3>, 3>;

// The Cartesian index pair of strain k (1..6: xx, yy, zz, yz, zx, xy).
std::array<int, 2> strain_axes(int k) {
  static const int pairs[6][2] = {{0, 0}, {1, 1}, {2, 2}, {1, 2}, {2, 0}, {0, 1}};
  return {pairs[k - 1][0], pairs[k - 1][1]};
}

// ε_k, the derivative of the strain matrix by strain k: a unit entry on the diagonal for the
// normal strains, ½ in both mirrored entries for the shears.
Mat3 strain_matrix(int k) {
  Mat3 m{};
  const auto [b, c] = strain_axes(k);
  if (b == c) {
    m[b][c] = 1.0;
  } else {
    m[b][c] = m[c][b] = 0.5;
  }
  return m;
}

Mat3 product(const Mat3& x, const Mat3& y) {
  Mat3 p{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int l = 0; l < 3; ++l) p[i][j] += x[i][l] * y[l][j];
    }
  }
  return p;
}

// Three sites and the strains at 10..15.
class Completion : public ::testing::Test {
 protected:
  static constexpr int kSites = 3;
  static constexpr int kL = 3 * kSites + 6;
  void SetUp() override {
    testsupport::reset_kalmort();
    for (int k = 1; k <= 6; ++k) record->strain_positions.position(k) = 3 * kSites + k;
    a.resize(kL, kL);
    for (int j = 1; j <= kL; ++j) {
      for (int i = 1; i <= kL; ++i) a(i, j) = 1000.0 + 100 * i + j;  // every entry distinct
    }
    before = a;
  }
  void TearDown() override { testsupport::reset_kalmort(); }
  int e(int k) const { return record->strain_positions.position(k); }
  // The request of an evaluation of the given order and variable set, with the layout above.
  EnergyRequest req(int wanted_order, int mode) const {
    EnergyRequest r;
    r.model = &testsupport::model(), r.settings = &testsupport::settings();
    r.order = wanted_order;
    r.mode = mode;
    r.record = record.get();
    return r;
  }
  std::unique_ptr<EvaluationRecord> record = std::make_unique<EvaluationRecord>();
  int order = 2;
  FArray<double, 2> a, before;
};

// What the lattice sums write into the site–strain block of a site is h d_a (d·ε_k d) summed
// over its pairs: a fully symmetric tensor of the site component a and the two Cartesian
// indices of strain k, so every entry is fixed by the set {a, b, c} of its three indices. Of
// the 18 entries of a site, 10 such sets occur; wtwof must complete each set from the single
// entry of it that the sums wrote. The site-pair blocks s < t become symmetric from their upper
// entries; nothing else changes.
TEST_F(Completion, WtwofCompletesTheSymmetricSiteStrainTensorAndThePairBlocks) {
  wtwof(a.view(), req(2, 2), kSites);
  for (int s = 1; s <= kSites; ++s) {
    std::map<std::array<int, 3>, std::vector<std::pair<int, int>>> sets;  // index set → entries
    for (int x = 0; x < 3; ++x) {
      for (int k = 1; k <= 6; ++k) {
        const auto [b, c] = strain_axes(k);
        std::array<int, 3> key{x, b, c};
        std::sort(key.begin(), key.end());
        sets[key].push_back({3 * s - 2 + x, e(k)});
      }
    }
    ASSERT_EQ(sets.size(), 10u);
    for (const auto& [key, entries] : sets) {
      int kept = 0;
      for (const auto& [row, col] : entries) {
        EXPECT_EQ(a(row, col), a(entries.front().first, entries.front().second)) << s << " " << row << " " << col;
        if (a(row, col) == before(row, col)) ++kept;
      }
      EXPECT_EQ(kept, 1) << "site " << s << ": one written entry per index set";
    }
  }
  for (int i = 1; i <= kL; ++i) {
    for (int j = 1; j <= kL; ++j) {
      const int s = (i - 1) / 3 + 1, t = (j - 1) / 3 + 1;
      if (i <= 9 && j > 9) continue;  // the site–strain block, above
      if (i <= 9 && j <= 9 && s < t) {
        // Block (s, t) is symmetric and keeps its upper entries.
        const int r0 = 3 * s - 2, c0 = 3 * t - 2;
        const int p = i - r0, q = j - c0;
        EXPECT_EQ(a(i, j), before(r0 + std::min(p, q), c0 + std::max(p, q))) << i << " " << j;
        continue;
      }
      EXPECT_EQ(a(i, j), before(i, j)) << i << " " << j;
    }
  }
  // MODE 1: the site blocks only; order 1 or MODE 3: nothing.
  a = before;
  wtwof(a.view(), req(2, 1), kSites);
  EXPECT_EQ(a(2, 4), before(1, 5));
  EXPECT_EQ(a(1, e(5)), before(1, e(5)));
  for (const auto& [o, mode] : {std::pair{1, 2}, std::pair{2, 3}}) {
    a = before;
    wtwof(a.view(), req(o, mode), kSites);
    for (long k = 1; k <= a.size(); ++k) EXPECT_EQ(a.flat(k), before.flat(k));
  }
}

TEST_F(Completion, SymtwoSumsTheOffDiagonalPairsOfEachSelfBlock) {
  symtwo(a.view(), kSites);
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
  frcsym(a.view(), drec.view(), dsite.view(), dextra.view(), 0.0, req(order, 2), kSites);
  for (int k = 1; k <= kL; ++k) EXPECT_EQ(dsite(k), k <= 9 ? k : 1.5 * k) << k;
  for (long k = 1; k <= a.size(); ++k) EXPECT_EQ(a.flat(k), before.flat(k));
  frcsym(a.view(), drec.view(), dsite.view(), dextra.view(), 0.0, req(order, 1), kSites);
  EXPECT_EQ(dsite(e(1)), 1.5 * e(1));  // MODE 1: no further fold
}

// The strain terms that follow from the first derivatives, assembled here from the strain
// matrices ε_k (c_k = 1 for the normal strains, 0 for the shears):
//  * site–strain, displacements taken in the strained frame: the real-space force G = DSITE +
//    DEXTRA enters twice, once as the frame turns the displacement and once through the strained
//    separation (g ε_k d summed over the site's pairs), 2 (ε_k G)_a; the reciprocal force X =
//    DREC scales with 1/V, −c_k X_a;
//  * strain–strain, from the reciprocal energy R = ERECIP and its weight derivatives d_k = DREC at
//    the strains: the parts of ½ Σ F_kl A that the first derivatives carry, with
//    F_kl ⊃ 1.5 F2 G·(ε_kε_l + ε_lε_k)G + F2 (g_k c_l + g_l c_k) + F (c_k c_l + tr ε_kε_l), so
//    1.5 Σ_m α_m d_m + c_l d_k + c_k d_l + (c_k c_l + tr ε_kε_l) R, where ε_kε_l + ε_lε_k =
//    Σ_m α_m ε_m (upper triangle and diagonal only).
// Two sites with different first derivatives, MODE 3 (strain terms, no site-block completion).
TEST_F(Completion, FrcsymStrainTermsFollowFromTheFirstDerivatives) {
  a.fill(0.0);
  FArray<double, 1> drec(kL), dsite(kL), dextra(kL);
  const double force[2][3] = {{1.0, -2.5, 3.0}, {-0.7, 0.4, 2.2}};  // DSITE + DEXTRA
  const double recip[2][3] = {{0.1, 0.2, -0.3}, {0.55, -0.15, 0.05}};
  for (int s = 0; s < 2; ++s) {
    for (int x = 0; x < 3; ++x) {
      dsite(3 * s + x + 1) = 0.25 * force[s][x];
      dextra(3 * s + x + 1) = 0.75 * force[s][x];
      drec(3 * s + x + 1) = recip[s][x];
    }
  }
  const double dk[6] = {0.013, -0.021, 0.034, 0.047, -0.052, 0.068};
  const double r = 0.5;
  for (int k = 1; k <= 6; ++k) {
    drec(e(k)) = dk[k - 1];
    dextra(e(k)) = 1.0;
  }
  frcsym(a.view(), drec.view(), dsite.view(), dextra.view(), r, req(2, 3), 2);
  auto c = [](int k) { return k <= 3 ? 1.0 : 0.0; };
  for (int s = 0; s < 2; ++s) {
    for (int k = 1; k <= 6; ++k) {
      const Mat3 eps = strain_matrix(k);
      for (int x = 0; x < 3; ++x) {
        double turned = 0.0;
        for (int y = 0; y < 3; ++y) turned += eps[x][y] * force[s][y];
        const double expected = 2.0 * turned - c(k) * recip[s][x];
        EXPECT_NEAR(a(3 * s + x + 1, e(k)), expected, 1e-15) << s << " " << x << " " << k;
      }
    }
  }
  for (int k = 1; k <= 6; ++k) {
    for (int l = 1; l <= 6; ++l) {
      double expected = 0.0;
      if (k <= l) {
        const Mat3 ek = strain_matrix(k), el = strain_matrix(l);
        const Mat3 kl = product(ek, el), lk = product(el, ek);
        double trace = 0.0;
        for (int x = 0; x < 3; ++x) trace += kl[x][x];
        double alpha[6];
        for (int m = 1; m <= 6; ++m) {
          const auto [b, cc] = strain_axes(m);
          const double sym = kl[b][cc] + lk[b][cc];
          alpha[m - 1] = b == cc ? sym : 2.0 * sym;  // a shear carries ½ in each of its entries
        }
        for (int m = 0; m < 6; ++m) expected += 1.5 * alpha[m] * dk[m];
        expected += c(l) * dk[k - 1] + c(k) * dk[l - 1] + (c(k) * c(l) + trace) * r;
      }
      EXPECT_NEAR(a(e(k), e(l)), expected, 1e-15) << k << " " << l;
    }
  }
  // The strain entries of DEXTRA were folded into DSITE; the site blocks stay as they were.
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(dsite(e(k)), 1.0);
  for (int i = 1; i <= 9; ++i) {
    for (int j = 1; j <= 9; ++j) EXPECT_EQ(a(i, j), 0.0) << i << " " << j;
  }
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
  wtwof(a.view(), req(order, 1), kSites);
  symtwo(a.view(), kSites);
  frcsym(a.view(), drec.view(), dsite.view(), dextra.view(), 0.0, req(order, 1), kSites);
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
