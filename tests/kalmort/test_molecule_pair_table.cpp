// The molecule-pair translation table against an enumeration of lattice translations over a
// far larger box than the table scans, its symmetry between (A, B) and (B, A), and its limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "input/lattice.hpp"
#include "input/molecule_geometry.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace kalmort;
using Translation = std::array<int, 3>;

// A triclinic cell (lattice units) and centres given as fractions.
void set_crystal(const std::array<std::array<double, 3>, 3>& cell, const std::vector<std::array<double, 3>>& fractions,
                 double cutoff) {
  testsupport::reset_kalmort();
  for (int k = 1; k <= 3; ++k)
    for (int c = 1; c <= 3; ++c) testsupport::model().lattice.vectors(c, k) = cell[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(c - 1)];
  rcplat(testsupport::model(), testsupport::settings(), 0);
  testsupport::model().molecule_counts.molecules = static_cast<int>(fractions.size());
  for (int m = 1; m <= testsupport::model().molecule_counts.molecules; ++m) {
    for (int c = 1; c <= 3; ++c) {
      double x = 0.0;
      for (int k = 1; k <= 3; ++k) x += fractions[static_cast<std::size_t>(m - 1)][static_cast<std::size_t>(k - 1)] * testsupport::model().lattice.vectors(c, k);
      testsupport::model().molecule_pairs.centre(c, m) = x;
    }
  }
  testsupport::model().molecule_pairs.multipole_cutoff = cutoff;
}

// Every translation t with |c_B + Σ t_k a_k − c_A| ≤ R, over ±BOX cells (the zero translation
// left out for a molecule with itself).
std::set<Translation> enumerated(int a, int b, double r, int box) {
  std::set<Translation> out;
  for (int t1 = -box; t1 <= box; ++t1) {
    for (int t2 = -box; t2 <= box; ++t2) {
      for (int t3 = -box; t3 <= box; ++t3) {
        if (a == b && t1 == 0 && t2 == 0 && t3 == 0) continue;
        double d2 = 0.0;
        for (int c = 1; c <= 3; ++c) {
          const double d = testsupport::model().molecule_pairs.centre(c, b) - testsupport::model().molecule_pairs.centre(c, a) + t1 * testsupport::model().lattice.vectors(c, 1) +
                           t2 * testsupport::model().lattice.vectors(c, 2) + t3 * testsupport::model().lattice.vectors(c, 3);
          d2 += d * d;
        }
        if (d2 <= r * r) out.insert({t1, t2, t3});
      }
    }
  }
  return out;
}

std::set<Translation> tabled(int a, int b) {
  std::set<Translation> out;
  for (int e = testsupport::model().molecule_pairs.first(a, b); e <= testsupport::model().molecule_pairs.last(a, b); ++e) {
    EXPECT_TRUE(out.insert({testsupport::model().molecule_pairs.translation(1, e), testsupport::model().molecule_pairs.translation(2, e), testsupport::model().molecule_pairs.translation(3, e)}).second)
        << "translation listed twice for " << a << " " << b;
  }
  return out;
}

// The distances from the origin of the lattice points of the current cell over ±BOX cells along
// each vector (the origin left out).
std::vector<double> lattice_point_distances(int box) {
  std::vector<double> d;
  for (int t1 = -box; t1 <= box; ++t1) {
    for (int t2 = -box; t2 <= box; ++t2) {
      for (int t3 = -box; t3 <= box; ++t3) {
        if (t1 == 0 && t2 == 0 && t3 == 0) continue;
        double d2 = 0.0;
        for (int c = 1; c <= 3; ++c) {
          const double x = t1 * testsupport::model().lattice.vectors(c, 1) + t2 * testsupport::model().lattice.vectors(c, 2) +
                           t3 * testsupport::model().lattice.vectors(c, 3);
          d2 += x * x;
        }
        d.push_back(std::sqrt(d2));
      }
    }
  }
  return d;
}

// The radius within which that box holds every lattice point: its faces lie box/|b_k| away.
double inscribed_radius(int box) {
  double inscribed = 1e9;
  for (int k = 1; k <= 3; ++k) {
    double b2 = 0.0;
    for (int c = 1; c <= 3; ++c) b2 += testsupport::model().lattice.reciprocal(c, k) * testsupport::model().lattice.reciprocal(c, k);
    inscribed = std::min(inscribed, box / std::sqrt(b2));
  }
  return inscribed;
}

const std::array<std::array<double, 3>, 3> kCell = {{{1.0, 0.0, 0.0}, {0.35, 0.9, 0.0}, {-0.2, 0.3, 1.15}}};

TEST(MoleculePairTable, SameTranslationsAsAnEnumeration) {
  // Centres inside the cell, on a face, half a cell apart, and beyond the cell (folded centres
  // keep fractions in (−1, 1)).
  set_crystal(kCell, {{0.1, 0.2, 0.3}, {0.6, 0.7, 0.8}, {0.5, 0.0, 0.5}, {-0.4, 0.9, 0.0}}, 2.3);
  auto out = testsupport::capture("", [] { tblcnt(testsupport::model(), testsupport::settings()); });
  ASSERT_FALSE(out.stopped) << out.output;
  int total = 0;
  for (int a = 1; a <= 4; ++a) {
    for (int b = 1; b <= 4; ++b) {
      SCOPED_TRACE(testing::Message() << a << " " << b);
      const std::set<Translation> t = tabled(a, b);
      EXPECT_EQ(t, enumerated(a, b, 2.3, 12));
      total += static_cast<int>(t.size());
      if (a == b) {
        EXPECT_EQ(t.count({0, 0, 0}), 0u);
      }
      // (B, A) holds the opposite translations.
      std::set<Translation> opposite;
      for (int e = testsupport::model().molecule_pairs.first(b, a); e <= testsupport::model().molecule_pairs.last(b, a); ++e) {
        opposite.insert({-testsupport::model().molecule_pairs.translation(1, e), -testsupport::model().molecule_pairs.translation(2, e), -testsupport::model().molecule_pairs.translation(3, e)});
      }
      EXPECT_EQ(t, opposite);
    }
  }
  EXPECT_EQ(testsupport::model().molecule_pairs.count, total + 1);
  // The pairs follow each other in the list: A outer, B inner.
  EXPECT_EQ(testsupport::model().molecule_pairs.first(1, 1), 1);
  EXPECT_EQ(testsupport::model().molecule_pairs.first(1, 2), testsupport::model().molecule_pairs.last(1, 1) + 1);
  EXPECT_EQ(testsupport::model().molecule_pairs.first(2, 1), testsupport::model().molecule_pairs.last(1, 4) + 1);
  testsupport::reset_kalmort();
}

TEST(MoleculePairTable, NearPairsAndEmptyRanges) {
  // One molecule and a cut-off shorter than every lattice vector: nothing but itself is near.
  set_crystal(kCell, {{0.3, 0.3, 0.3}}, 0.5);
  tblcnt(testsupport::model(), testsupport::settings());
  EXPECT_EQ(testsupport::model().molecule_pairs.first(1, 1), 1);
  EXPECT_EQ(testsupport::model().molecule_pairs.last(1, 1), 0);
  EXPECT_EQ(testsupport::model().molecule_pairs.count, 1);
  // Two molecules closer than R: each lists the other at the zero translation.
  set_crystal(kCell, {{0.3, 0.3, 0.3}, {0.45, 0.3, 0.3}}, 0.5);
  tblcnt(testsupport::model(), testsupport::settings());
  EXPECT_EQ(tabled(1, 2), (std::set<Translation>{{0, 0, 0}}));
  EXPECT_EQ(tabled(2, 1), (std::set<Translation>{{0, 0, 0}}));
  EXPECT_TRUE(tabled(1, 1).empty());
  testsupport::reset_kalmort();
}

// The table holds at most 249998 translations: pairs of opposite translations make every total
// even, so 249998 passes and the next shell (250000) stops the run with the count.
TEST(MoleculePairTable, LimitOfTheTable) {
  set_crystal(kCell, {{0.0, 0.0, 0.0}}, 1.0);
  // Distances of the lattice points from the origin, over a box that holds the 250001st.
  const int box = 52;
  std::vector<double> d = lattice_point_distances(box);
  std::nth_element(d.begin(), d.begin() + 250002, d.end());
  std::sort(d.begin(), d.begin() + 250003);
  ASSERT_LT(d[250002], inscribed_radius(box));
  ASSERT_LT(d[249997], d[249998]);          // 249998 points, then a gap to the next shell
  ASSERT_LT(d[249999], d[250000]);

  testsupport::model().molecule_pairs.multipole_cutoff = 0.5 * (d[249997] + d[249998]);
  auto out = testsupport::capture("", [] { tblcnt(testsupport::model(), testsupport::settings()); });
  EXPECT_FALSE(out.stopped) << out.output;
  EXPECT_EQ(testsupport::model().molecule_pairs.count, 249999);
  EXPECT_EQ(testsupport::model().molecule_pairs.last(1, 1), 249998);

  testsupport::model().molecule_pairs.multipole_cutoff = 0.5 * (d[249999] + d[250000]);
  out = testsupport::capture("", [] { tblcnt(testsupport::model(), testsupport::settings()); });
  EXPECT_TRUE(out.stopped);
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.output,
            "\n ERROR - Too many molecule interactions within RDMA.\n"
            "With your current RDMA you are getting,  250001 multipole centre interactions.\n"
            " Whereas the maximum allowed [MAXTBL] = 250000\n"
            "Increase parameter MAXTBL if this is not enough, otherwise reduce RDMA.\n");
  testsupport::reset_kalmort();
}

// A cut-off whose translations the table could never hold is refused before the box of
// translations is scanned (whose cost grows as the cube of the cut-off: a cut-off of a million
// lattice units ran for days). The refusal comes from a bound that never exceeds the true count:
// wherever it speaks, a brute-force count of the lattice points within the cut-off shows that the
// table could not have held them; a cut-off whose translations fit is never refused.
TEST(MoleculePairTable, ACutOffBeyondTheTableIsRefusedBeforeTheScan) {
  const std::string early = "\n ERROR - Too many molecule interactions within RDMA: a cut-off of";
  set_crystal(kCell, {{0.1, 0.2, 0.3}, {0.6, 0.7, 0.8}, {0.5, 0.0, 0.5}, {-0.4, 0.9, 0.0}}, 1.0e6);
  auto out = testsupport::capture("", [] { tblcnt(testsupport::model(), testsupport::settings()); });
  EXPECT_TRUE(out.stopped);
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.output.find(early + "  1.0000E+06 lattice units over   4 molecules\n in a cell of  1.0350E+00 cubic"
                                    " lattice units gives at least"),
            0u)
      << out.output;
  EXPECT_NE(out.output.find("the maximum allowed [MAXTBL] is 250000: reduce RDMA\n"), std::string::npos) << out.output;

  // One molecule: the translations within R are the lattice points within R of the origin.
  set_crystal(kCell, {{0.0, 0.0, 0.0}}, 1.0);
  const int box = 64;
  std::vector<double> d = lattice_point_distances(box);
  std::sort(d.begin(), d.end());
  const double inscribed = inscribed_radius(box);
  bool refused_early = false;
  for (double r : {30.0, 38.0, 39.5, 41.0, 45.0, 50.0}) {
    SCOPED_TRACE(r);
    ASSERT_LT(r, inscribed);
    const long within = std::upper_bound(d.begin(), d.end(), r) - d.begin();
    testsupport::model().molecule_pairs.multipole_cutoff = r;
    out = testsupport::capture("", [] { tblcnt(testsupport::model(), testsupport::settings()); });
    if (out.output.find(early) == 0) {
      refused_early = true;
      EXPECT_GE(within, 250000) << "refused, though the table would have held them";
    }
    EXPECT_EQ(out.stopped, within >= 249999) << out.output;
    if (!out.stopped) {
      EXPECT_EQ(testsupport::model().molecule_pairs.count, within + 1);
    }
  }
  EXPECT_TRUE(refused_early);
  testsupport::reset_kalmort();
}

}  // namespace
