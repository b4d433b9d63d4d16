// The pair-potential dispatcher: the chain of a species pair summed range by range, the
// separation of bonded and general entries, the stops that guard it, the harmonic head and the
// type word it leaves for the energy bookkeeping.
#include <cmath>
#include <string>
#include <vector>

#include "run_settings/print_control.hpp"
#include "support/capture.hpp"
#include "test_pair_fixture.hpp"

namespace {

using namespace kalmort;
using namespace pairtest;

constexpr int kBondedCoulomb = 9000;  // type 9 with bond label 0: the MOLE section's subtraction

double buck_v(double r) { return 120.0 * std::exp(-3.2 * r) - 2.5 / std::pow(r, 6); }
double buck_g(double r) { return -3.2 / r * 120.0 * std::exp(-3.2 * r) + 15.0 / std::pow(r, 8); }

class PairDispatch : public PairTest {};

TEST_F(PairDispatch, TwoChainMembersInOneRangeAddTheirTerms) {
  // Potential 1 holds a Buckingham term in range 2, its chain member 2 a Coulomb term there.
  testsupport::model().pair_potentials.nrange(1) = 3;
  testsupport::model().pair_potentials.next(1) = 2;
  term(1, 2, 1, {120.0, 3.2, 2.5});
  term(2, 2, 9, {-0.6});
  const std::vector<double> r = {1.1, 1.9};
  batch.place(r, 2, 0.5);
  batch.run(1, 2, 1);
  for (int k = 1; k <= 2; ++k) {
    const double rk = r[static_cast<std::size_t>(k - 1)];
    EXPECT_NEAR(out(k, 1), 0.5 * (buck_v(rk) - 0.6 / rk), 1e-12);
    EXPECT_NEAR(out(k, 2), 0.5 * (buck_g(rk) + 0.6 / (rk * rk * rk)), 1e-11);
    // Only the Buckingham term has dispersion and repulsion parts.
    EXPECT_NEAR(out(k, 21) + out(k, 22), 0.5 * buck_v(rk), 1e-12);
  }
  EXPECT_EQ(pair_buffers().record.current_type, 9);
}

TEST_F(PairDispatch, BondedEntriesActOnBondedPairsOnly) {
  // A general Buckingham term, a Coulomb subtraction for bonded pairs and a closing NONE entry,
  // all in range 1, as the MOLE section leaves a chain.
  testsupport::model().pair_potentials.next(1) = 2;
  testsupport::model().pair_potentials.next(2) = 3;
  term(1, 1, 1, {120.0, 3.2, 2.5});
  term(2, 1, kBondedCoulomb, {-0.6});
  term(3, 1, 13, {});
  const double r = 1.4;
  batch.place({r}, 1);

  batch.run(2, 1, 1, false);
  EXPECT_NEAR(out(1, 1), buck_v(r), 1e-12);
  EXPECT_EQ(pair_buffers().record.current_type, 13);

  batch.run(2, 1, 1, true);
  EXPECT_NEAR(out(1, 1), -0.6 / r, 1e-14);
  EXPECT_EQ(out(1, 21), 0.0);
  EXPECT_EQ(pair_buffers().record.current_type, 9);

  // A bonded Buckingham term (type 1, bond label 7) is decoded to its type for bonded pairs.
  term(2, 1, 1007, {120.0, 3.2, 2.5});
  batch.run(0, 1, 1, true);
  EXPECT_NEAR(out(1, 1), buck_v(r), 1e-12);
  EXPECT_EQ(pair_buffers().record.current_type, 1);
}

TEST_F(PairDispatch, EntriesWithoutTermsInTheRangeAreSkipped) {
  // Member 1 has no term in range 3; member 2 holds the range's only term. Types that the
  // dispatcher does not evaluate (NONE, BVCK, DBVC, BUAH, ANIS) add nothing and let the pairs pass.
  testsupport::model().pair_potentials.next(1) = 2;
  term(2, 3, 9, {0.3});
  batch.place({2.0}, 3);
  batch.run(0, 3, 1);
  EXPECT_NEAR(out(1, 1), 0.15, 1e-15);
  for (int t : {13, 16, 17, 18, 19}) {
    SCOPED_TRACE(t);
    term(2, 3, t, {120.0, 3.2, 2.5});
    pair_buffers().gwork.column(1, 1) = 5.0;
    batch.run(0, 3, 1);
    EXPECT_EQ(out(1, 1), 0.0);
    EXPECT_EQ(pair_buffers().record.current_type, t);
  }
}

TEST_F(PairDispatch, NoPotentialClearsTheColumnsAndStops) {
  batch.place({1.0, 2.0}, 4);
  for (int k = 1; k <= 3; ++k)
    for (int c : {1, 2, 3, 21, 22}) pair_buffers().gwork.column(k, c) = 9.0;
  pair_buffers().record.current_type = 42;
  batch.run(2, 4, 0);
  for (int k = 1; k <= 2; ++k)
    for (int c : {1, 2, 3, 21, 22}) EXPECT_EQ(out(k, c), 0.0);
  EXPECT_EQ(out(3, 1), 9.0);  // beyond the bin nothing is touched
  EXPECT_EQ(pair_buffers().record.current_type, 42);
}

TEST_F(PairDispatch, HarmonicHeadLeavesTheTypeWordAlone) {
  testsupport::model().pair_potentials.hk(1, 2) = 1.5;
  pair_buffers().record.current_type = 42;
  batch.place({0.5}, 1);
  batch.run(1, 1, -2);
  EXPECT_NEAR(out(1, 1), 0.5 * 1.5 * 0.25, 1e-14);
  EXPECT_NEAR(out(1, 2), 1.5, 1e-14);
  EXPECT_EQ(pair_buffers().record.current_type, 42);
}

TEST_F(PairDispatch, InconsistentChainsStopTheRun) {
  struct Case {
    std::string name;
    std::vector<int> chain_types;  // types of range 1 along the chain 1 → 2 → ...
    bool bonded;
    int pairs;
    std::string message;
  };
  const std::string nonbonded =
      "\n ERROR - A non-bonded pair of atoms is in a range\n"
      " which has only bonded potentials, check displacements\n\n";
  const std::string bonded =
      "\n ERROR - A bonded pair of atoms is in a range which\n"
      " does not have any bonded potentials, check displacements\n\n";
  const std::vector<Case> cases = {
      {"general pair, chain ends bonded", {1, kBondedCoulomb}, false, 2, nonbonded},
      {"bonded pair, no bonded entry", {1, 13}, true, 2, bonded},
      {"bonded pair, bonded entry in another range only", {0}, true, 1, bonded},
      {"empty bin still checks the chain", {1, 13}, true, 0, bonded},
      {"type code beyond the table", {25}, false, 1, "\n ERROR - Bug in INT1. IIPOT =    25\nReport to programmers\n"},
      {"bonded code beyond the table", {20003}, true, 1, "\n ERROR - Bug in INT1. IIPOT =    20\nReport to programmers\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::model().pair_potentials.itype.fill(0);
    testsupport::model().pair_potentials.next.fill(0);
    for (std::size_t m = 0; m < c.chain_types.size(); ++m) {
      const int p = static_cast<int>(m) + 1;
      term(p, 1, c.chain_types[m], {1.0, 1.0, 1.0});
      if (m + 1 < c.chain_types.size()) testsupport::model().pair_potentials.next(p) = p + 1;
    }
    // The bonded entry of the third case lies in range 2.
    if (c.chain_types[0] == 0) testsupport::model().pair_potentials.itype(2, 1) = 1003;
    std::vector<double> r(static_cast<std::size_t>(c.pairs), 1.5);
    batch.place(r, 1);
    for (int output : {shared::kTrue, shared::kFalse}) {
      shared::report_output().output_on = shared::ltrue(output);
      const auto run = testsupport::capture("", [&] { batch.run(0, 1, 1, c.bonded); });
      EXPECT_TRUE(run.stopped);
      EXPECT_EQ(run.status, fortio::kFatal);
      EXPECT_EQ(run.output, shared::ltrue(output) ? c.message : "");
    }
  }
}

// Every type code reaches its own form: the energy of one pair at r = 1.3 through the
// dispatcher is the form's formula written out here; the forms that add nothing to the pair
// sums (NONE, BVCK, DBVC, BUAH, ANIS) leave the energy at zero.
TEST_F(PairDispatch, EveryTypeCodeEvaluatesItsOwnForm) {
  const double r = 1.3;
  const double morse = 0.8 * (std::pow(1.0 - std::exp(-1.7 * (r - 1.1)), 2) - 1.0);
  const double y = 1.7 * (r - 1.1);
  const double hulburt =
      0.8 * (std::pow(1.0 - std::exp(-y), 2) + 0.3 * y * y * y * std::exp(-2.0 * y) * (1.0 + 0.4 * y)) - 0.2 - 0.5 / r;
  struct Case {
    int type;
    std::vector<double> params;
    double energy;
  } cases[] = {
      {1, {120.0, 3.2, 2.5}, 120.0 * std::exp(-3.2 * r) - 2.5 / std::pow(r, 6)},
      {2, {120.0, 3.2, 2.5, 8.0}, 120.0 * std::exp(-3.2 * r) - 2.5 / std::pow(r, 8)},
      {3, {40.0, 3.0, 12.0, 6.0}, 40.0 / std::pow(r, 12) - 3.0 / std::pow(r, 6)},
      {4, {0.8, 1.7, 1.1}, morse},
      {6, {0.2, -0.5, 0.3, 0.7}, ((0.2 * r - 0.5) * r + 0.3) * r + 0.7},
      {7, {0.8, 1.7, 1.1, 0.6}, morse - 0.6 / r},
      {8, {2.0, 1.1, 0.6}, 0.5 * 2.0 * (r - 1.1) * (r - 1.1) - 0.6 / r},
      {9, {-0.6}, -0.6 / r},
      {10, {-2.5, 6.0}, -2.5 / std::pow(r, 6)},
      {11, {0.8, 1.7, 1.1, 0.3, 0.4, 0.2, 0.5}, hulburt},
      {13, {}, 0.0},
      {16, {120.0, 3.2, 2.5}, 0.0},
      {17, {120.0, 3.2, 2.5}, 0.0},
      {18, {120.0, 3.2, 2.5, 1.0}, 0.0},
      {19, {120.0, 3.2}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    for (int k = 1; k <= 8; ++k) testsupport::model().pair_potentials.param(k)(1, 1) = 0.0;
    term(1, 1, c.type, c.params);
    batch.place({r}, 1);
    batch.run(0, 1, 1);
    EXPECT_NEAR(out(1, 1), c.energy, 1e-12 * (1.0 + std::fabs(c.energy)));
    EXPECT_EQ(pair_buffers().record.current_type, c.type);
  }
}

}  // namespace
