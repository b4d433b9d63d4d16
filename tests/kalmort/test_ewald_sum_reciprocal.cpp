// The reciprocal-space half of the Ewald sum: the half-space list of vectors and its row and
// layer tables, the selection by the cut-off, the weights, the phases against direct cosines
// and sines, the whole sum against a naive loop over the full sphere of vectors, a cell edge
// too short for any index along it, a cut-off that keeps no vector, and the size limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "lattice_sums/lattice_ranges.hpp"
#include "evaluation/energy_terms.hpp"
#include "lattice_sums/phases.hpp"
#include "lattice_sums/reciprocal_sum.hpp"
#include "lattice_sums/reciprocal_vectors.hpp"
#include "evaluation/sum_constants.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/print_control.hpp"
#include "relaxation/stage.hpp"
#include "support/kalmort_run.hpp"
#include "test_ewald_sum_fixture.hpp"

namespace {

using namespace ewaldtest;
using Triple = std::tuple<int, int, int>;

constexpr double kTwoPi = 6.28318530717958647692;

void set_reciprocal(const double b[3][3]) {
  for (int k = 1; k <= 3; ++k) {
    for (int c = 1; c <= 3; ++c) testsupport::model().lattice.reciprocal(c, k) = b[k - 1][c - 1];
  }
}

struct Generated {
  SummationRanges ranges;
  FArray<double, 2> gvec;
  FArray<int, 2> ihkl;
  int mrecip = 0;
};

Generated generate(int nr1, int nr2, int nr3) {
  Generated g;
  g.ranges.nr1 = nr1;
  g.ranges.nr2 = nr2;
  g.ranges.nr3 = nr3;
  g.mrecip = static_cast<int>(half_space_count(nr1, nr2, nr3));
  g.gvec.resize(g.mrecip, 3);
  g.ihkl.resize(g.mrecip, 3);
  FArray<double, 2> w1(std::max(nr1 - 1, 1), 3), w2(std::max(nr1 - 1, 1), 3);
  const testsupport::RunCrystal run;
  gset(run.crystal, g.ranges, g.gvec.view(), g.ihkl.view(), w1.view(), w2.view(), g.mrecip, nr1 - 1);
  return g;
}

// The summation ranges of the stage's evaluations (the evaluations of the fixture), which a sum
// handed the stage's workspace reads.
SummationRanges& evaluation_ranges() { return testsupport::stage().workspace->record.ranges; }

const double kSkew[3][3] = {{0.31, 0.02, -0.05}, {0.04, 0.27, 0.03}, {-0.06, 0.05, 0.35}};

TEST(EwaldReciprocal, GenerationOrderOfTheSmallestBox) {
  testsupport::reset_kalmort();
  set_reciprocal(kSkew);
  Generated g = generate(2, 2, 2);
  ASSERT_EQ(g.mrecip, 14);
  const Triple expected[14] = {{0, 0, 0},  {1, 0, 0},  {0, 1, 0},  {1, 1, 0},  {1, -1, 0}, {0, 0, 1},   {1, 0, 1},
                               {1, 0, -1}, {0, 1, 1}, {0, 1, -1}, {1, 1, 1}, {1, 1, -1}, {1, -1, 1}, {1, -1, -1}};
  for (int i = 1; i <= 14; ++i) {
    SCOPED_TRACE(i);
    const auto [h, k, l] = expected[i - 1];
    EXPECT_EQ(g.ihkl(i, 1), h);
    EXPECT_EQ(g.ihkl(i, 2), k);
    EXPECT_EQ(g.ihkl(i, 3), l);
    for (int c = 1; c <= 3; ++c) {
      const double v = kTwoPi * (h * kSkew[0][c - 1] + k * kSkew[1][c - 1] + l * kSkew[2][c - 1]);
      EXPECT_NEAR(g.gvec(i, c), v, 1e-14);
    }
  }
  testsupport::reset_kalmort();
}

// Every triple of the box appears once, as itself or as its negative, and never both.
TEST(EwaldReciprocal, HalfSpaceHoldsOneOfEveryPair) {
  testsupport::reset_kalmort();
  set_reciprocal(kSkew);
  struct Case {
    int nr1, nr2, nr3;
  } cases[] = {{1, 1, 1}, {3, 2, 4}, {1, 3, 2}, {4, 1, 1}, {2, 5, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nr1 << " " << c.nr2 << " " << c.nr3);
    Generated g = generate(c.nr1, c.nr2, c.nr3);
    const long box = (2L * c.nr1 - 1) * (2L * c.nr2 - 1) * (2L * c.nr3 - 1);
    EXPECT_EQ(g.mrecip, (box - 1) / 2 + 1);
    std::set<Triple> seen;
    for (int i = 1; i <= g.mrecip; ++i) {
      const Triple t{g.ihkl(i, 1), g.ihkl(i, 2), g.ihkl(i, 3)};
      const Triple m{-g.ihkl(i, 1), -g.ihkl(i, 2), -g.ihkl(i, 3)};
      EXPECT_TRUE(seen.insert(t).second);
      if (i > 1) {
        EXPECT_EQ(seen.count(m), 0u);
      }
    }
    for (int h = 1 - c.nr1; h < c.nr1; ++h) {
      for (int k = 1 - c.nr2; k < c.nr2; ++k) {
        for (int l = 1 - c.nr3; l < c.nr3; ++l) {
          EXPECT_TRUE(seen.count({h, k, l}) + seen.count({-h, -k, -l}) >= 1) << h << k << l;
        }
      }
    }
  }
  testsupport::reset_kalmort();
}

// The selection and the row and layer tables against the definition: rows are the (h, k) of
// layer 0 in generation order; ILAY codes 1 (+l kept), 2 (-l kept), 3 (both).
TEST(EwaldReciprocal, SelectionRowAndLayerTables) {
  testsupport::reset_kalmort();
  set_reciprocal(kSkew);
  struct Case {
    int nr1, nr2, nr3;
    double cut;  // |G| <= cut, 2π included
  } cases[] = {{3, 3, 3, 3.2}, {4, 3, 4, 5.0}, {3, 4, 2, 2.4}, {2, 2, 2, 0.5}, {5, 4, 4, 6.1}};
  bool met_minus_only = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nr1 << " " << c.nr2 << " " << c.nr3 << " cut " << c.cut);
    Generated g = generate(c.nr1, c.nr2, c.nr3);
    const int nrows = c.nr1 + c.nr2 + (2 * c.nr1 - 2) * (c.nr2 - 1);
    FArray<int, 2> ilay(nrows, c.nr3);
    FArray<int, 1> irow(nrows - 1);
    FArray<double, 1> gsq(g.mrecip), gsqk(g.mrecip);
    FArray<int, 1> ipos(g.mrecip);
    int ng = 0, nhk = 0;
    ilay.fill(-9);
    irow.fill(-9);
    gcut(g.ranges, g.gvec.view(), ilay.view(), irow.view(), gsq.view(), gsqk.view(), ipos.view(), g.mrecip, nrows, ng, nhk,
         c.cut * c.cut);
    // The rows in generation order, from their definition.
    std::map<std::pair<int, int>, int> row_of;
    int r = 0;
    row_of[{0, 0}] = ++r;
    for (int h = 1; h < c.nr1; ++h) row_of[{h, 0}] = ++r;
    for (int k = 1; k < c.nr2; ++k) {
      row_of[{0, k}] = ++r;
      for (int h = 1; h < c.nr1; ++h) {
        row_of[{h, k}] = ++r;
        row_of[{h, -k}] = ++r;
      }
    }
    ASSERT_EQ(r, nrows - 1);
    std::vector<int> want_row(static_cast<std::size_t>(nrows), 0);
    std::vector<std::vector<int>> want_lay(static_cast<std::size_t>(nrows + 1), std::vector<int>(static_cast<std::size_t>(c.nr3 + 1), 0));
    int kept = 0;
    std::vector<int> positions;
    for (int i = 1; i <= g.mrecip; ++i) {
      const double x = g.gvec(i, 1), y = g.gvec(i, 2), z = g.gvec(i, 3);
      EXPECT_DOUBLE_EQ(gsq(i), x * x + y * y + z * z);
      if (i == 1 || gsq(i) > c.cut * c.cut) continue;
      ++kept;
      positions.push_back(i);
      const int h = g.ihkl(i, 1), k = g.ihkl(i, 2), l = g.ihkl(i, 3);
      const int row = row_of.at({h, k});
      const int layer = std::abs(l) + 1;
      want_row[static_cast<std::size_t>(row)] = 1;
      want_lay[static_cast<std::size_t>(row)][static_cast<std::size_t>(layer)] += (l < 0 ? 2 : 1);
      ++want_lay[static_cast<std::size_t>(nrows)][static_cast<std::size_t>(layer)];
    }
    ASSERT_EQ(ng, kept);
    for (int k = 1; k <= ng; ++k) {
      EXPECT_EQ(ipos(k), positions[static_cast<std::size_t>(k - 1)]);
      EXPECT_EQ(gsqk(k), gsq(ipos(k)));
    }
    int want_nhk = want_row[1];
    for (int row = 1; row <= nrows - 1; ++row) {
      EXPECT_EQ(irow(row), want_row[static_cast<std::size_t>(row)]) << row;
      if (row >= 2) want_nhk += 2 * want_row[static_cast<std::size_t>(row)];
      for (int layer = 1; layer <= c.nr3; ++layer) {
        EXPECT_EQ(ilay(row, layer), want_lay[static_cast<std::size_t>(row)][static_cast<std::size_t>(layer)]) << row << " " << layer;
        if (ilay(row, layer) == 2) met_minus_only = true;
      }
    }
    for (int layer = 1; layer <= c.nr3; ++layer) {
      EXPECT_EQ(ilay(nrows, layer), want_lay[static_cast<std::size_t>(nrows)][static_cast<std::size_t>(layer)]);
    }
    EXPECT_EQ(nhk, want_nhk);
    // Gathering keeps the generation order.
    FArray<double, 2> gcmp_store(std::max(ng, 1), 3);
    FArray<int, 2> ihklc_store(std::max(ng, 1), 3);
    const FView<double, 2> gcmp(gcmp_store.data(), {ng, 3});
    const FView<int, 2> ihklc(ihklc_store.data(), {ng, 3});
    gcomp(g.gvec.view(), gcmp, g.ihkl.view(), ihklc, ipos.view(), g.mrecip, ng);
    for (int k = 1; k <= ng; ++k) {
      for (int col = 1; col <= 3; ++col) {
        EXPECT_EQ(gcmp(k, col), g.gvec(ipos(k), col));
        EXPECT_EQ(ihklc(k, col), g.ihkl(ipos(k), col));
      }
    }
  }
  EXPECT_TRUE(met_minus_only);  // some row holds a kept vector only at -l in some layer
  testsupport::reset_kalmort();
}

// A vector exactly on the cut-off sphere is kept; the origin never is; nothing for a box of one.
TEST(EwaldReciprocal, CutOffSphereBoundaryAndTheOrigin) {
  testsupport::reset_kalmort();
  const double cubic[3][3] = {{0.25, 0, 0}, {0, 0.25, 0}, {0, 0, 0.25}};
  set_reciprocal(cubic);
  Generated g = generate(2, 2, 2);
  const double edge = g.gvec(2, 1) * g.gvec(2, 1);  // |G|² of (1, 0, 0), as gcut forms it
  FArray<int, 2> ilay(6, 2);
  FArray<int, 1> irow(5);
  FArray<double, 1> gsq(14), gsqk(14);
  FArray<int, 1> ipos(14);
  int ng = 0, nhk = 0;
  gcut(g.ranges, g.gvec.view(), ilay.view(), irow.view(), gsq.view(), gsqk.view(), ipos.view(), 14, 6, ng, nhk, edge);
  EXPECT_EQ(ng, 3);  // (1,0,0), (0,1,0), (0,0,1)
  EXPECT_EQ(ipos(1), 2);
  gcut(g.ranges, g.gvec.view(), ilay.view(), irow.view(), gsq.view(), gsqk.view(), ipos.view(), 14, 6, ng, nhk,
       std::nextafter(edge, 0.0));
  EXPECT_EQ(ng, 0);
  EXPECT_EQ(nhk, 0);
  // A box of one: only the origin, never kept.
  Generated one = generate(1, 1, 1);
  ASSERT_EQ(one.mrecip, 1);
  FArray<int, 2> ilay1(2, 1);
  FArray<int, 1> irow1(1);
  FArray<double, 1> gsq1(1), gsqk1(1);
  FArray<int, 1> ipos1(1);
  gcut(one.ranges, one.gvec.view(), ilay1.view(), irow1.view(), gsq1.view(), gsqk1.view(), ipos1.view(), 1, 2, ng, nhk, 1e6);
  EXPECT_EQ(ng, 0);
  EXPECT_EQ(nhk, 0);
  EXPECT_EQ(irow1(1), 0);
  testsupport::reset_kalmort();
}

TEST(EwaldReciprocal, StridedClip) {
  FArray<double, 1> x(9), y(6);
  FArray<int, 1> idx(6);
  const double v[9] = {0.5, 9.0, 2.0, 9.0, 1.0, 9.0, 3.0, 9.0, 2.5};
  for (int i = 1; i <= 9; ++i) x(i) = v[i - 1];
  y.fill(-1.0);
  idx.fill(-1);
  int count = -1;
  // Elements 1, 3, 5, 7, 9 of X: 0.5, 2.0, 1.0, 3.0, 2.5; kept when 1.0 < x <= 2.5.
  vclip(x.view(), 2, y.view(), 2, idx.view(), 2, 5, 1.0, 2.5, count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(y(1), 2.0);
  EXPECT_EQ(idx(1), 2);
  EXPECT_EQ(y(3), 2.5);
  EXPECT_EQ(idx(3), 5);
  EXPECT_EQ(y(2), -1.0);
  vclip(x.view(), 1, y.view(), 1, idx.view(), 1, 0, 0.0, 10.0, count);
  EXPECT_EQ(count, 0);
}

// Weights: F = 2C e^{-x}/x with x = |G|²/4η², C = π/(Vη²), and 2 dF/d|G|², 4 d²F/d|G|⁴.
TEST(EwaldReciprocal, WeightsAndTheirDerivatives) {
  testsupport::reset_kalmort();
  // Another run's constants: the weights take 1/4η² and C as they are given them.
  testsupport::settings().ewald_constants.quarter_inv_eta2 = 0.21;
  testsupport::settings().ewald_constants.pi_over_v_eta2 = 0.5;
  const double w1 = 0.37, c = 0.083;
  FArray<double, 1> gsqk(4);
  const double s[4] = {1.0 / w1, 0.4, 3.0, 11.0};  // the first at x = 1
  for (int g = 1; g <= 4; ++g) gsqk(g) = s[g - 1];
  struct Case {
    int order, mode, level, columns;
  } cases[] = {{0, 2, 1, 1}, {2, 1, 1, 1}, {1, 2, 2, 2}, {2, 2, 3, 3}, {3, 3, 3, 3}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "order " << k.order << " mode " << k.mode);
    FArray<double, 2> fg(4, k.level);
    fg.fill(99.0);
    rxcal(fg.view(), gsqk.view(), k.order, k.mode, 4, k.level, w1, c);
    for (int g = 1; g <= 4; ++g) {
      const auto f = [&](double x2) { return 2.0 * c * std::exp(-w1 * x2) / (w1 * x2); };
      const double h = 1e-4 * s[g - 1];
      const double f0 = f(s[g - 1]);
      EXPECT_NEAR(fg(g, 1), f0, 1e-15 * f0);
      if (k.columns >= 2) {
        const double d1 = (f(s[g - 1] + h) - f(s[g - 1] - h)) / (2 * h);
        EXPECT_NEAR(fg(g, 2), 2.0 * d1, 1e-7 * std::fabs(2.0 * d1));
      }
      if (k.columns >= 3) {
        const double d2 = (f(s[g - 1] + h) - 2 * f0 + f(s[g - 1] - h)) / (h * h);
        EXPECT_NEAR(fg(g, 3), 4.0 * d2, 1e-5 * std::fabs(4.0 * d2));
      }
      for (int col = k.columns + 1; col <= k.level; ++col) EXPECT_EQ(fg(g, col), 0.0);
    }
    // At x = 1: column 1 = 2C/e, column 2 = -4 w1 F, column 3 = 20 w1² F.
    const double f1 = 2.0 * c / std::exp(1.0);
    EXPECT_NEAR(fg(1, 1), f1, 1e-15);
    if (k.columns >= 2) {
      EXPECT_NEAR(fg(1, 2), -4.0 * w1 * f1, 1e-15);
    }
    if (k.columns >= 3) {
      EXPECT_NEAR(fg(1, 3), 20.0 * w1 * w1 * f1, 1e-15);
    }
  }
  FArray<double, 2> gc(2, 3), gg(2, 6);
  const double v[2][3] = {{1.5, -2.0, 0.5}, {0.25, 3.0, -1.0}};
  for (int g = 1; g <= 2; ++g) {
    for (int col = 1; col <= 3; ++col) gc(g, col) = v[g - 1][col - 1];
  }
  wcal(gc.view(), gg.view(), 2);
  for (int g = 1; g <= 2; ++g) {
    const double x = v[g - 1][0], y = v[g - 1][1], z = v[g - 1][2];
    const double want[6] = {x * x, y * y, z * z, y * z, z * x, x * y};
    for (int k = 1; k <= 6; ++k) EXPECT_EQ(gg(g, k), want[k - 1]);
  }
  testsupport::reset_kalmort();
}

// What one call of the reciprocal sum hands to its accumulator, recorded by a stand-in.
struct Handed {
  int calls = 0;
  int ng = -1, ncols = -1, noff = -1, level = -1;
  std::vector<std::array<double, 3>> g;
  std::vector<std::array<int, 3>> hkl;
  std::vector<std::vector<double>> cosines, sines;  // [row][vector]
  double erecip = -1.0;
};
Handed handed;

void recording_accumulator(const ReciprocalVectors& vectors, const ReciprocalOutputs& out, const EnergyRequest&,
                           ReciprocalWorkspace&) {
  const FView<double, 2> gcmp = vectors.gcmp;
  const FView<int, 2> ihklc = vectors.ihklc;
  const FView<double, 2> phg = vectors.phg;
  const int ng = vectors.ng;
  ++handed.calls;
  handed.ng = ng;
  handed.ncols = vectors.ncols;
  handed.noff = vectors.noff;
  handed.level = static_cast<int>(vectors.fg.extent(2));  // the weight columns handed over
  handed.erecip = out.erecip;
  handed.g.clear();
  handed.hkl.clear();
  for (int g = 1; g <= ng; ++g) {
    handed.g.push_back({gcmp(g, 1), gcmp(g, 2), gcmp(g, 3)});
    handed.hkl.push_back({ihklc(g, 1), ihklc(g, 2), ihklc(g, 3)});
  }
  const int nbas = testsupport::model().basis_atoms;
  handed.cosines.assign(static_cast<std::size_t>(nbas), {});
  handed.sines.assign(static_cast<std::size_t>(nbas), {});
  for (int r = 1; r <= nbas; ++r) {
    for (int g = 1; g <= ng; ++g) {
      handed.cosines[static_cast<std::size_t>(r - 1)].push_back(phg(r, 2 * g - 1));
      handed.sines[static_cast<std::size_t>(r - 1)].push_back(phg(r, 2 * g));
    }
  }
}

// The request of a reciprocal sum at derivative order ORDER with strains, its accumulator ACC
// in place of the evaluation's own.
EnergyRequest recip_request(RecipAccumulator acc, int order, bool held_atoms = false) {
  EnergyRequest r;
  r.model = &testsupport::model(), r.settings = &testsupport::settings();
  r.order = order;
  r.mode = 2;
  r.terms = kEwaldOnly;
  r.held_atoms = held_atoms;
  r.recip_accumulator = acc;
  r.model = &testsupport::model();
  return r;
}

// The phases of the recurrences against cos(G·r) and sin(G·r) formed directly, row by row in
// the packed order: the atoms species by species, also with atoms held fixed (FIX), which stay
// sites of the layout.
TEST_F(EwaldTest, PhasesMatchDirectCosinesAndSines) {
  struct Case {
    const char* name;
    IonCrystal crystal;
    int relaxation_mode;
  } cases[] = {
      {"free ions", ionic_crystal(1e8), 2},
      {"molecules", molecular_crystal(1e12), 2},
      {"ions held fixed", ionic_crystal(1e8), 3},
  };
  cases[2].crystal.sites[0].label = "NA_1F";
  cases[2].crystal.sites[2].label = "CL_1F";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load_crystal(c.crystal, c.relaxation_mode);
    evaluate(1, 2, kEwaldOnly);  // ranges and the site map of the evaluation
    handed = Handed{};
    double erecip = 5.0;
    const testsupport::RunCrystal run;
    recip(drec.view(), dsix.view(), fcm.view(), fcs.view(), erecip,
          testsupport::for_crystal(recip_request(recording_accumulator, 1, c.relaxation_mode >= 3), run.crystal),
          *reciprocal_);
    ASSERT_EQ(handed.calls, 1);
    EXPECT_EQ(handed.erecip, 0.0);  // cleared on entry
    EXPECT_EQ(handed.level, 2);
    EXPECT_EQ(handed.ncols, 2 * handed.ng);
    EXPECT_EQ(handed.noff, 0);
    ASSERT_GT(handed.ng, 20);
    const int nbas = testsupport::model().basis_atoms;
    // Packed order: species by species.
    std::vector<int> order;
    for (int s = 1; s <= testsupport::model().basis_species_count; ++s) {
      for (int a = testsupport::model().species_atoms(1, s); a <= testsupport::model().species_atoms(2, s); ++a) {
        order.push_back(a);
      }
    }
    ASSERT_EQ(static_cast<int>(order.size()), nbas);
    double cut2 = std::pow(kTwoPi * testsupport::settings().cutoffs.gcut, 2);
    for (int g = 0; g < handed.ng; ++g) {
      const auto& v = handed.g[static_cast<std::size_t>(g)];
      const auto& t = handed.hkl[static_cast<std::size_t>(g)];
      EXPECT_LE(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], cut2 * (1 + 1e-14));
      // The vector is h B1 + k B2 + l B3.
      for (int col = 1; col <= 3; ++col) {
        double want = 0.0;
        for (int k = 1; k <= 3; ++k) want += t[static_cast<std::size_t>(k - 1)] * kTwoPi * testsupport::model().lattice.reciprocal(col, k);
        EXPECT_NEAR(v[static_cast<std::size_t>(col - 1)], want, 1e-12);
      }
      for (int r = 1; r <= nbas; ++r) {
        const auto& p = testsupport::model().atom_records(order[static_cast<std::size_t>(r - 1)]).position;
        const double phase = v[0] * p[0] + v[1] * p[1] + v[2] * p[2];
        EXPECT_NEAR(handed.cosines[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(g)], std::cos(phase), 1e-11);
        EXPECT_NEAR(handed.sines[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(g)], std::sin(phase), 1e-11);
      }
    }
    // Every vector inside the sphere is handed over once (of each pair ±G).
    int inside = 0;
    const int n = 12;
    for (int h = -n; h <= n; ++h) {
      for (int k = -n; k <= n; ++k) {
        for (int l = -n; l <= n; ++l) {
          if (h == 0 && k == 0 && l == 0) continue;
          double gx[3];
          for (int col = 1; col <= 3; ++col) {
            gx[col - 1] = kTwoPi * (h * testsupport::model().lattice.reciprocal(col, 1) + k * testsupport::model().lattice.reciprocal(col, 2) + l * testsupport::model().lattice.reciprocal(col, 3));
          }
          if (gx[0] * gx[0] + gx[1] * gx[1] + gx[2] * gx[2] <= cut2) ++inside;
        }
      }
    }
    EXPECT_EQ(2 * handed.ng, inside);
    testsupport::reset_kalmort();
  }
}

// The whole reciprocal energy, charges and dipoles, against the sum over the full sphere of
// vectors written out here: E = (2π/V) Σ_{G≠0} e^{-G²/4η²}/G² |Σ_i (q_i + i G·μ_i) e^{iG·r_i}|².
TEST_F(EwaldTest, ReciprocalEnergyMatchesTheFullSphereSum) {
  struct Case {
    const char* name;
    IonCrystal crystal;
    bool frames;
  } cases[] = {{"free ions", ionic_crystal(1e10), false}, {"molecules with turned axes", molecular_crystal(1e10), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load_crystal(c.crystal);
    if (c.frames) set_frames();
    evaluate(1, 2, kEwaldOnly);
    SiteEnergies& engy = testsupport::stage_record().engy;  // where the sum below adds its own
    for (int b = 1; b <= 3; ++b) {
      for (int a = 1; a <= testsupport::model().basis_atoms; ++a) engy.energy(a, b) = 0.0;
    }
    double erecip = 0.0;
    const testsupport::RunCrystal run;
    recip(drec.view(), dsix.view(), fcm.view(), fcs.view(), erecip,
          testsupport::for_crystal(recip_request(rcbk, 1), run.crystal), *reciprocal_);
    double per_site = 0.0, dipolar = 0.0;
    for (int a = 1; a <= testsupport::model().basis_atoms; ++a) {
      per_site += engy.energy(a, 1) + engy.energy(a, 2) + engy.energy(a, 3);
      dipolar += std::fabs(engy.energy(a, 2)) + std::fabs(engy.energy(a, 3));
    }
    // The naive sum, from the crystal as the blocks hold it (positions, axes, local dipoles).
    const double eta = testsupport::settings().ewald_constants.eta;
    const double v = testsupport::model().lattice.volume;
    const double cut2 = std::pow(kTwoPi * testsupport::settings().cutoffs.gcut, 2);
    double naive = 0.0;
    const int n = 14;
    for (int h = -n; h <= n; ++h) {
      for (int k = -n; k <= n; ++k) {
        for (int l = -n; l <= n; ++l) {
          if (h == 0 && k == 0 && l == 0) continue;
          double gv[3];
          for (int col = 1; col <= 3; ++col) {
            gv[col - 1] = kTwoPi * (h * testsupport::model().lattice.reciprocal(col, 1) + k * testsupport::model().lattice.reciprocal(col, 2) + l * testsupport::model().lattice.reciprocal(col, 3));
          }
          const double g2 = gv[0] * gv[0] + gv[1] * gv[1] + gv[2] * gv[2];
          if (g2 > cut2) continue;
          double re = 0.0, im = 0.0;
          for (int a = 1; a <= testsupport::model().basis_atoms; ++a) {
            const int sp = std::abs(testsupport::model().atom_species.species(a));
            const int m = testsupport::model().atom_records(a).molecule;
            const double q = testsupport::model().species_multipoles.components(1, sp);
            double mu[3] = {0, 0, 0};
            if (testsupport::model().species_multipoles.level(sp) >= 1 && m <= testsupport::model().molecule_frames.highest_explicit) {
              const double loc[3] = {testsupport::model().species_multipoles.components(3, sp), testsupport::model().species_multipoles.components(4, sp), testsupport::model().species_multipoles.components(2, sp)};
              for (int x = 0; x < 3; ++x) {
                for (int y = 0; y < 3; ++y) mu[x] += testsupport::model().molecule_frames.rotation(x + 1, y + 1, m) * loc[y];
              }
            }
            const auto& p = testsupport::model().atom_records(a).position;
            const double phase = gv[0] * p[0] + gv[1] * p[1] + gv[2] * p[2];
            const double gm = gv[0] * mu[0] + gv[1] * mu[1] + gv[2] * mu[2];
            re += q * std::cos(phase) - gm * std::sin(phase);
            im += q * std::sin(phase) + gm * std::cos(phase);
          }
          naive += (kTwoPi / v) * std::exp(-g2 / (4 * eta * eta)) / g2 * (re * re + im * im);
        }
      }
    }
    ASSERT_GT(std::fabs(naive), 1e-3);
    EXPECT_NEAR(erecip, naive, 1e-12 * std::fabs(naive));
    EXPECT_NEAR(per_site, 2.0 * naive, 2e-12 * std::fabs(naive));
    if (c.frames) {
      EXPECT_GT(dipolar, 1e-3 * std::fabs(naive));
    }
    testsupport::reset_kalmort();
  }
}

// A cell edge shorter than the reciprocal cut-off allows gives a range of 1 along it: the phase
// tables still have room for the first powers, and the energy per cell is that of the same
// crystal described in a cell twice as long along that edge.
TEST_F(EwaldTest, CellEdgeShorterThanTheReciprocalCutOff) {
  IonCrystal thin;
  thin.unit = 2.0;
  thin.accuracy = 1e12;
  thin.cell = {{{0.35, 0.0, 0.0}, {0.05, 4.0, 0.0}, {0.02, 0.3, 4.6}}};
  thin.sites = {{"NA_1", 0.1, 0.5, 0.7, 1.0}, {"CL_1", 0.2, 2.3, 2.9, -1.0}};
  load_crystal(thin);
  const double e_thin = physical_energy();
  EXPECT_EQ(evaluation_ranges().nr1, 1);
  EXPECT_GT(evaluation_ranges().nr2, 1);
  testsupport::reset_kalmort();
  IonCrystal doubled = thin;
  doubled.cell[0] = {0.7, 0.0, 0.0};
  doubled.sites.push_back({"NA_1", 0.45, 0.5, 0.7, 1.0});
  doubled.sites.push_back({"CL_1", 0.55, 2.3, 2.9, -1.0});
  load_crystal(doubled);
  const double e_doubled = physical_energy();
  EXPECT_NEAR(e_thin, 0.5 * e_doubled, 1e-10 * std::fabs(e_thin));
  testsupport::reset_kalmort();
}

// A cut-off that keeps no vector (the ranges still at least 2): the accumulator is called with
// nothing to sum, and the reciprocal energy is 0.
TEST_F(EwaldTest, CutOffKeepingNoVector) {
  IonCrystal c;
  c.unit = 1.0;
  c.accuracy = 1e6;
  // A skewed basis of the simple cubic lattice: reciprocal vectors at least 2π long.
  c.cell = {{{1.0, 1.0, 0.0}, {0.0, 1.0, 1.0}, {1.0, 1.0, 1.0}}};
  c.sites = {{"NA_1", 0.1, 0.2, 0.3, 1.0}, {"CL_1", 0.6, 0.7, 0.8, -1.0}};
  load_crystal(c);
  evaluate(1, 2, kEwaldOnly);
  testsupport::settings().cutoffs.gcut = 0.9;
  const SummationRanges& ranges = evaluation_ranges() = ncut(testsupport::model(), testsupport::settings().cutoffs.ewald_cutoff, testsupport::settings().cutoffs.gcut, shared::kFalse);
  ASSERT_GE(std::min({ranges.nr1, ranges.nr2, ranges.nr3}), 2);
  handed = Handed{};
  double erecip = 3.0;
  const testsupport::RunCrystal run;
  recip(drec.view(), dsix.view(), fcm.view(), fcs.view(), erecip,
        testsupport::for_crystal(recip_request(recording_accumulator, 1), run.crystal), *reciprocal_);
  EXPECT_EQ(handed.calls, 1);
  EXPECT_EQ(handed.ng, 0);
  EXPECT_EQ(handed.ncols, 0);
  testsupport::stage_record().engy.energy.fill(0.0);
  drec.fill(0.0);
  recip(drec.view(), dsix.view(), fcm.view(), fcs.view(), erecip,
        testsupport::for_crystal(recip_request(rcbk, 1), run.crystal), *reciprocal_);
  EXPECT_EQ(erecip, 0.0);
  EXPECT_EQ(testsupport::stage_record().engy.energy(1, 1), 0.0);
  for (int k = 1; k <= lsite; ++k) EXPECT_EQ(drec(k), 0.0);
}

// More than 2000000 index triples in the half-space box stop the run with an ERROR, whatever the
// output switch. During a relaxation (a cycle after the first) the box was within the limit at
// the start, so the cell has grown beyond what the sum was set up for: a relaxation that
// diverges, and the message says what to look for. At the first evaluation it is the input's
// cell and cut-off. Both name the cell edges: the primitive rock-salt cell, 5.64 Å × √½.
TEST_F(EwaldTest, TooManyIndexTriplesStopTheRun) {
  const double edge = 5.64 * std::sqrt(0.5);
  char edges[64];
  std::snprintf(edges, sizeof edges, "%11.3E%11.3E%11.3E", edge, edge, edge);
  for (int cycle : {4, 0}) {
    SCOPED_TRACE(cycle);
    IonCrystal c = rock_salt(false, 1e6, 60.0);
    load_crystal(c);
    testsupport::stage().itcntl.cycle = cycle;
    shared::report_output().output_on = false;
    auto run = testsupport::capture("", [&] { evaluate(0, 2, kEwaldOnly); });
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.status, 1);
    const SummationRanges& ranges = evaluation_ranges();
    EXPECT_GT(half_space_count(ranges.nr1, ranges.nr2, ranges.nr3), kMaxRecip);
    EXPECT_EQ(run.output.find("recompile"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(edges), std::string::npos) << edges << "\n" << run.output;
    char counts[64];
    std::snprintf(counts, sizeof counts, "%8d x%8d x%8d", ranges.nr1, ranges.nr2, ranges.nr3);
    EXPECT_NE(run.output.find(counts), std::string::npos) << run.output;
    if (cycle > 0) {
      EXPECT_EQ(run.output.rfind("\n ERROR - the relaxation diverges: at cycle     4 the cell has grown to edges of", 0), 0u)
          << run.output;
      EXPECT_NE(run.output.find("beyond what the reciprocal sum was set up for"), std::string::npos);
      EXPECT_NE(run.output.find("Look for a charge, multipole or potential"), std::string::npos);
    } else {
      EXPECT_EQ(run.output.rfind("\n ERROR - a cell with edges of", 0), 0u) << run.output;
      EXPECT_EQ(run.output.find("diverges"), std::string::npos);
      EXPECT_NE(run.output.find("check the cell and the lattice unit (CUTO)"), std::string::npos);
    }
    testsupport::reset_kalmort();
  }
}

}  // namespace
