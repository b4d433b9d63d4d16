// Checks that every multipole kernel of rank sum 4 must pass, whatever its terms: the exchange of
// the two sites, the reversal of the separation, the linear-molecule flags and what a call may
// touch at each derivative order.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "multipole_oracle.hpp"

namespace kalmort_test {

// The pair variable that variable U becomes when the sites are exchanged: R stays, A's
// projections and B's change places, the cosine of A's axis i with B's axis j becomes that of
// A's axis j with B's axis i.
inline int exchanged(int u) {
  if (u == 1) return 1;
  if (u <= 4) return u + 3;
  if (u <= 7) return u - 3;
  const int i = (u - 8) / 3, j = (u - 8) % 3;
  return 8 + 3 * j + i;
}

inline bool is_projection_variable(int u) { return u >= 2 && u <= 7; }

// Pairs 1..N of a batch in random proper frames along random directions, pair l at distance
// R0 + STEP · l: the frames and the separations.
struct RandomPairs {
  std::vector<Mat> fa, fb;
  std::vector<Vec> d;
};
inline RandomPairs random_pairs(KernelBatch& b, std::mt19937& rng, double r0, double step) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  RandomPairs p;
  for (int l = 1; l <= b.n; ++l) {
    p.fa.push_back(random_frame(rng));
    p.fb.push_back(random_frame(rng));
    p.d.push_back(scaled(normalised({u(rng), u(rng), u(rng)}), r0 + step * l));
    b.set_geometry(l, {0, 0, 0}, p.d.back(), p.fa.back(), p.fb.back());
  }
  return p;
}

// Every GRAD and SEC entry in the 16 independent pair variables, random sets to rank LEVEL on
// both sites (LA = LB = LEVEL), for the four combinations of linear flags; GRAD again inside
// the taper window (the caller's fixture restores the window).
inline void checks_derivatives(const KernelCall& call, std::mt19937& rng, int level, unsigned seed) {
  const int flags[4][2] = {{0, 0}, {-1, 0}, {0, -1}, {-1, -1}};
  for (const auto& f : flags) {
    SCOPED_TRACE(testing::Message() << "linear A " << f[0] << " linear B " << f[1]);
    KernelBatch b(3);
    b.la = b.lb = level;
    b.lina = f[0];
    b.linb = f[1];
    random_set(b.qa, level, rng);
    random_set(b.qb, level, rng);
    check_derivatives(b, call, random_vars(3, seed, 1.3, 2.4), 2, 1e-6);
  }
  KernelBatch b(3);
  b.la = b.lb = level;
  random_set(b.qa, level, rng);
  random_set(b.qb, level, rng);
  testsupport::settings().cutoffs.taper = shared::kTrue;
  testsupport::model().molecule_pairs.taper_start = 1.4;
  testsupport::model().molecule_pairs.taper_end = 2.6;
  check_derivatives(b, call, random_vars(3, seed + 1, 1.5, 2.5), 1, 1e-6);
}

inline void expect_close(double got, double expect, const std::string& what) {
  EXPECT_NEAR(got, expect, 1e-13 * (1.0 + std::fabs(expect))) << what;
}

// Exchange and reversal for random sets to rank LEVEL on both sites (LA = LB = LEVEL), for the
// four combinations of linear flags. CLASSES lists the CONTRB slot pairs (slot with A and B as
// given, slot of the same energy after the exchange).
inline void checks_exchange_and_reversal(const KernelCall& call, const std::vector<PairVars>& vars,
                                         std::mt19937& rng, int level,
                                         const std::vector<std::pair<int, int>>& classes) {
  const int n = static_cast<int>(vars.size());
  FArray<double, 1> qa{25}, qb{25};
  random_set(qa, level, rng);
  random_set(qb, level, rng);
  std::vector<PairVars> swapped = vars, reversed = vars;
  for (std::size_t l = 0; l < vars.size(); ++l) {
    for (int u = 1; u <= 16; ++u)
      swapped[l][static_cast<std::size_t>(exchanged(u) - 1)] = vars[l][static_cast<std::size_t>(u - 1)];
    for (int u = 2; u <= 7; ++u) reversed[l][static_cast<std::size_t>(u - 1)] = -vars[l][static_cast<std::size_t>(u - 1)];
  }
  const int flags[4][2] = {{0, 0}, {-1, 0}, {0, -1}, {-1, -1}};
  for (const auto& f : flags) {
    SCOPED_TRACE(testing::Message() << "linear A " << f[0] << " linear B " << f[1]);
    KernelBatch ab(n), ba(n), rev(n);
    ab.qa = qa;
    ab.qb = qb;
    ba.qa = qb;
    ba.qb = qa;
    rev.qa = qa;
    rev.qb = qb;
    ab.la = ab.lb = ba.la = ba.lb = rev.la = rev.lb = level;
    ab.lina = rev.lina = ba.linb = f[0];
    ab.linb = rev.linb = ba.lina = f[1];
    const Results r = evaluate(ab, call, vars, 2);
    const Results x = evaluate(ba, call, swapped, 2);
    const Results m = evaluate(rev, call, reversed, 2);
    const Results r1 = evaluate(ab, call, vars, 1);  // fields at order 1
    const Results x1 = evaluate(ba, call, swapped, 1);
    const Results m1 = evaluate(rev, call, reversed, 1);
    for (const auto& c : classes) {
      expect_close(ba.contrb(c.second), ab.contrb(c.first), "exchanged class " + std::to_string(c.first));
      expect_close(rev.contrb(c.first), ab.contrb(c.first), "reversed class " + std::to_string(c.first));
    }
    for (int l = 0; l < n; ++l) {
      const auto ll = static_cast<std::size_t>(l);
      const std::string at = " pair " + std::to_string(l + 1);
      expect_close(x.v0[ll], r.v0[ll], "exchanged V0" + at);
      expect_close(m.v0[ll], r.v0[ll], "reversed V0" + at);
      for (int u = 1; u <= 16; ++u) {
        const auto uu = static_cast<std::size_t>(u - 1);
        expect_close(x.grad[ll][static_cast<std::size_t>(exchanged(u) - 1)], r.grad[ll][uu],
                     "exchanged GRAD(" + std::to_string(u) + ")" + at);
        expect_close(m.grad[ll][uu], is_projection_variable(u) ? -r.grad[ll][uu] : r.grad[ll][uu],
                     "reversed GRAD(" + std::to_string(u) + ")" + at);
        for (int w = 1; w <= u; ++w) {
          const auto p = static_cast<std::size_t>(sec_index(u, w) - 1);
          const auto px = static_cast<std::size_t>(sec_index(exchanged(u), exchanged(w)) - 1);
          const bool odd = is_projection_variable(u) != is_projection_variable(w);
          const std::string which = "(" + std::to_string(u) + "," + std::to_string(w) + ")" + at;
          expect_close(x.sec[ll][px], r.sec[ll][p], "exchanged SEC" + which);
          expect_close(m.sec[ll][p], odd ? -r.sec[ll][p] : r.sec[ll][p], "reversed SEC" + which);
        }
      }
      // Field blocks: A's potential at B becomes B's at A, slots 2..4 ↔ 5..7.
      for (int k = 1; k <= 7; ++k) {
        const auto kk = static_cast<std::size_t>(k - 1);
        const auto kx = static_cast<std::size_t>(exchanged(k) - 1);
        expect_close(x1.field2[ll][kx], r1.field1[ll][kk], "exchanged FIELD block 1 slot " + std::to_string(k) + at);
        expect_close(x1.field1[ll][kx], r1.field2[ll][kk], "exchanged FIELD block 2 slot " + std::to_string(k) + at);
        const double sign = is_projection_variable(k) ? -1.0 : 1.0;
        expect_close(m1.field1[ll][kk], sign * r1.field1[ll][kk], "reversed FIELD block 1" + at);
        expect_close(m1.field2[ll][kk], sign * r1.field2[ll][kk], "reversed FIELD block 2" + at);
      }
    }
  }
}

// With a site's molecule flagged linear the kernel gives exactly what it gives without the flag
// for the same sets with that site's components OFF_AXIS set to 0; and something else than
// without the flag for the full sets.
inline void checks_linear_flags(const KernelCall& call, const std::vector<PairVars>& vars,
                                std::mt19937& rng, int level, const std::vector<int>& off_axis) {
  const int n = static_cast<int>(vars.size());
  FArray<double, 1> qa{25}, qb{25};
  random_set(qa, level, rng);
  random_set(qb, level, rng);
  KernelBatch plain(n);
  plain.qa = qa;
  plain.qb = qb;
  plain.la = plain.lb = level;
  const Results full = evaluate(plain, call, vars, 2);
  const int flags[3][2] = {{-1, 0}, {0, -1}, {-1, -1}};
  for (const auto& f : flags) {
    SCOPED_TRACE(testing::Message() << "linear A " << f[0] << " linear B " << f[1]);
    KernelBatch flagged(n), zeroed(n);
    flagged.qa = zeroed.qa = qa;
    flagged.qb = zeroed.qb = qb;
    flagged.la = flagged.lb = zeroed.la = zeroed.lb = level;
    flagged.lina = f[0];
    flagged.linb = f[1];
    for (int c : off_axis) {
      if (f[0]) zeroed.qa(c) = 0.0;
      if (f[1]) zeroed.qb(c) = 0.0;
    }
    for (int order : {1, 2}) {
      const Results a = evaluate(flagged, call, vars, order);
      const Results b = evaluate(zeroed, call, vars, order);
      for (int l = 0; l < n; ++l) {
        const auto ll = static_cast<std::size_t>(l);
        expect_close(a.v0[ll], b.v0[ll], "V0");
        for (int u = 0; u < 16; ++u) expect_close(a.grad[ll][static_cast<std::size_t>(u)], b.grad[ll][static_cast<std::size_t>(u)], "GRAD(" + std::to_string(u + 1) + ")");
        for (int p = 0; p < kSecPacked; ++p) expect_close(a.sec[ll][static_cast<std::size_t>(p)], b.sec[ll][static_cast<std::size_t>(p)], "SEC element " + std::to_string(p + 1));
        for (int k = 0; k < 7; ++k) {
          expect_close(a.field1[ll][static_cast<std::size_t>(k)], b.field1[ll][static_cast<std::size_t>(k)], "FIELD block 1");
          expect_close(a.field2[ll][static_cast<std::size_t>(k)], b.field2[ll][static_cast<std::size_t>(k)], "FIELD block 2");
        }
      }
      if (order == 2) {
        for (int l = 0; l < n; ++l) EXPECT_NE(a.v0[static_cast<std::size_t>(l)], full.v0[static_cast<std::size_t>(l)]);
      }
    }
  }
}

// A call at each derivative order adds to V0 and to the class slots SLOTS only, GRAD from order
// 1, SEC from order 2 (an order above 2 acts as 2, below 0 as 0); an empty batch changes nothing.
inline void checks_what_is_touched(const KernelCall& call, std::mt19937& rng, int la, int lb,
                                   const std::vector<int>& slots) {
  const double sentinel = 7.5;
  const auto vars = random_vars(3, 17);
  auto prepared = [&](KernelBatch& b) {
    for (int l = 1; l <= b.n; ++l) b.set_vars(l, vars[static_cast<std::size_t>(l - 1)]);
    b.contrb.fill(sentinel);
    b.v0.fill(sentinel);
    b.grad.fill(sentinel);
    b.sec.fill(sentinel);
    b.field.fill(sentinel);
    b.x1r.fill(sentinel);
    b.x2r.fill(sentinel);
  };
  FArray<double, 1> qa{25}, qb{25};
  random_set(qa, la, rng);
  random_set(qb, lb, rng);
  for (int order : {0, 1}) {
    KernelBatch b(3);
    b.qa = qa;
    b.qb = qb;
    b.la = la;
    b.lb = lb;
    prepared(b);
    const double e = call(b, order);
    double gained = 0.0;
    for (int c = 1; c <= kClasses; ++c) {
      bool own = false;
      for (int s : slots) own = own || s == c;
      if (own) {
        EXPECT_NE(b.contrb(c), sentinel) << "class " << c;
        gained += b.contrb(c) - sentinel;
      } else {
        EXPECT_EQ(b.contrb(c), sentinel) << "class " << c;
      }
    }
    EXPECT_NEAR(gained, e, 1e-12);
    for (int l = 1; l <= 3; ++l) EXPECT_NE(b.v0(l), sentinel);
    if (order == 0) {
      for (long k = 1; k <= b.grad.size(); ++k) EXPECT_EQ(b.grad.flat(k), sentinel);
      for (long k = 1; k <= b.field.size(); ++k) EXPECT_EQ(b.field.flat(k), sentinel);
    }
    for (long k = 1; k <= b.sec.size(); ++k) EXPECT_EQ(b.sec.flat(k), sentinel);
  }
  {
    KernelBatch b(3);
    b.qa = qa;
    b.qb = qb;
    b.la = la;
    b.lb = lb;
    prepared(b);
    b.n = 0;
    EXPECT_EQ(call(b, 2), 0.0);
    for (long k = 1; k <= b.contrb.size(); ++k) EXPECT_EQ(b.contrb.flat(k), sentinel);
    for (long k = 1; k <= b.v0.size(); ++k) EXPECT_EQ(b.v0.flat(k), sentinel);
    for (long k = 1; k <= b.x1r.size(); ++k) EXPECT_EQ(b.x1r.flat(k), sentinel);
    for (long k = 1; k <= b.x2r.size(); ++k) EXPECT_EQ(b.x2r.flat(k), sentinel);
    for (long k = 1; k <= b.grad.size(); ++k) EXPECT_EQ(b.grad.flat(k), sentinel);
  }
  {
    KernelBatch b2(3), b5(3), bm(3);
    for (KernelBatch* b : {&b2, &b5, &bm}) {
      b->qa = qa;
      b->qb = qb;
      b->la = la;
      b->lb = lb;
    }
    const Results r2 = evaluate(b2, call, vars, 2);
    const Results r5 = evaluate(b5, call, vars, 5);
    const Results rm = evaluate(bm, call, vars, -1);
    EXPECT_EQ(r2.sec, r5.sec);
    EXPECT_EQ(r2.grad, r5.grad);
    EXPECT_EQ(r2.v0, rm.v0);
    for (const auto& g : rm.grad)
      for (double v : g) EXPECT_EQ(v, 0.0);
  }
}

}  // namespace kalmort_test
