// Lattice-sum ranges: the supercell must hold every separation up to the real-space cut-off by
// its minimum image, and the reciprocal index box every vector up to the reciprocal cut-off.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>

#include "crystal/lattice_block.hpp"
#include "lattice_sums/lattice_ranges.hpp"
#include "run_settings/print_control.hpp"
#include "support/capture.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace kalmort;
using shared::kFalse;
using shared::kTrue;
using Vec = std::array<double, 3>;

Vec cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const Vec& a) { return std::sqrt(dot(a, a)); }

class LatticeRanges : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_lattis_ = testsupport::model().lattice;
    saved_prcntl_ = prcntl;
    prcntl.output_on = kTrue;
  }
  void TearDown() override {
    testsupport::model().lattice = saved_lattis_;
    prcntl = saved_prcntl_;
  }

  // Stores the cell a, b, c and its reciprocal vectors (without 2π) b_i = (a_j × a_k)/V.
  void set_cell(const Vec& a, const Vec& b, const Vec& c) {
    const Vec v[3] = {a, b, c};
    const double volume = dot(a, cross(b, c));
    for (int i = 0; i < 3; ++i) {
      const Vec r = cross(v[(i + 1) % 3], v[(i + 2) % 3]);
      for (int x = 0; x < 3; ++x) {
        testsupport::model().lattice.vectors(x + 1, i + 1) = v[i][x];
        testsupport::model().lattice.reciprocal(x + 1, i + 1) = r[x] / volume;
      }
    }
    testsupport::model().lattice.volume = std::fabs(volume);
  }

  static std::array<int, 3> nsup(const SummationRanges& r) { return {r.nsup1, r.nsup2, r.nsup3}; }
  static std::array<int, 3> nr(const SummationRanges& r) { return {r.nr1, r.nr2, r.nr3}; }

 private:
  CrystalLattice saved_lattis_;
  PrintControl saved_prcntl_;
};

TEST_F(LatticeRanges, CubicCellOfEdgeTen) {
  set_cell({10, 0, 0}, {0, 10, 0}, {0, 0, 10});
  struct Case {
    double cut, gcut;
    int nsup, nr;
  } cases[] = {
      {10.0, 0.25, 3, 3},   // 2·CUT·|b| = 2 exactly: a whole value still gets the extra cell
      {9.99, 0.25, 2, 3},   // GCUT·|a| = 2.5
      {0.0, 0.0, 1, 1},     // no cut-off: one cell, the origin index only
      {4.99, 0.09, 1, 1},   // just inside half a cell and a tenth of an index
      {5.01, 0.1, 2, 2},    // GCUT·|a| = 1 exactly: index 1 must be inside the box
      {24.9, 0.31, 5, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cut);
    SummationRanges ranges;
    auto run = testsupport::capture("", [&] { ranges = ncut(testsupport::model(), c.cut, c.gcut, kFalse); });
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(nsup(ranges), (std::array<int, 3>{c.nsup, c.nsup, c.nsup}));
    EXPECT_EQ(nr(ranges), (std::array<int, 3>{c.nr, c.nr, c.nr}));
  }
}

// For a skew cell the ranges are checked against what they are for: the supercell of nsup_k
// cells along a_k has lattice planes V_super/|a_i × a_j| apart (computed here from the direct
// vectors), half of which must exceed the cut-off while one cell fewer would not; and every
// reciprocal vector of length up to GCUT, found by search, has its indices inside the box.
TEST_F(LatticeRanges, SkewCellAgainstPlaneSpacingsAndAVectorSearch) {
  const Vec a = {5.0, 0.0, 0.0}, b = {1.5, 6.0, 0.0}, c = {-1.0, 2.0, 7.0};
  set_cell(a, b, c);
  const Vec v[3] = {a, b, c};
  const double volume = std::fabs(dot(a, cross(b, c)));
  double spacing[3];  // distance between neighbouring lattice planes spanned by the other two
  for (int k = 0; k < 3; ++k) spacing[k] = volume / norm(cross(v[(k + 1) % 3], v[(k + 2) % 3]));

  Vec rec[3];
  for (int k = 0; k < 3; ++k) rec[k] = {testsupport::model().lattice.reciprocal(1, k + 1), testsupport::model().lattice.reciprocal(2, k + 1),
                                         testsupport::model().lattice.reciprocal(3, k + 1)};

  for (double cut : {0.7, 3.0, 8.25, 13.0}) {
    for (double gcut : {0.05, 0.3, 0.77}) {
      SCOPED_TRACE(testing::Message() << "cut " << cut << " gcut " << gcut);
      const SummationRanges ranges = ncut(testsupport::model(), cut, gcut, kFalse);
      const auto ns = nsup(ranges);
      const auto nrr = nr(ranges);
      for (int k = 0; k < 3; ++k) {
        EXPECT_GT(0.5 * ns[k] * spacing[k], cut) << k;
        EXPECT_LE(0.5 * (ns[k] - 1) * spacing[k], cut) << k;
      }
      // Search a box larger than any index that can reach |G| <= gcut.
      int reach[3] = {0, 0, 0};
      const int box = 12;
      for (int h = -box; h <= box; ++h)
        for (int kk = -box; kk <= box; ++kk)
          for (int l = -box; l <= box; ++l) {
            Vec g;
            for (int x = 0; x < 3; ++x) g[x] = h * rec[0][x] + kk * rec[1][x] + l * rec[2][x];
            if (norm(g) > gcut) continue;
            reach[0] = std::max(reach[0], std::abs(h));
            reach[1] = std::max(reach[1], std::abs(kk));
            reach[2] = std::max(reach[2], std::abs(l));
          }
      for (int k = 0; k < 3; ++k) {
        EXPECT_LT(reach[k], nrr[k]) << k;
        EXPECT_LT(reach[k], box) << "search box too small";
        // Not wastefully large: the bound is the smallest whole number above GCUT·|a_k|.
        EXPECT_LE(nrr[k] - 1, gcut * norm(v[k])) << k;
        EXPECT_GT(nrr[k], gcut * norm(v[k])) << k;
      }
    }
  }
}

TEST_F(LatticeRanges, PrintsTheReciprocalRangesWhenAsked) {
  set_cell({10, 0, 0}, {0, 10, 0}, {0, 0, 20});
  const std::string line = "\n Cutoffs used in original reciprocal sum\n       3       3       6\n";
  struct Case {
    int print, output_on;
    bool printed;
  } cases[] = {
      {kTrue, kTrue, true},
      {1, kTrue, true},       // only the lowest bit counts
      {2, kTrue, false},
      {kFalse, kTrue, false},
      {kTrue, kFalse, false},  // output switched off
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.print << " " << c.output_on);
    prcntl.output_on = c.output_on;
    SummationRanges ranges;
    ranges.nr3 = 0;
    auto run = testsupport::capture("", [&] { ranges = ncut(testsupport::model(), 1.0, 0.25, c.print); });
    EXPECT_EQ(run.output, c.printed ? line : "");
    EXPECT_EQ(ranges.nr3, 6);  // returned in either case
    EXPECT_EQ(ranges.nsup3, 1);
  }
}

}  // namespace
