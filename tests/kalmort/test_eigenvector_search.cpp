// The search along eigenvectors (SEIG) with energies given as functions of the displacement:
// the displacements it tries, the running minima that follow the energy only while it falls,
// the best point kept over all representations of a scan, the least gain it takes, the
// narrowed scans and the stop after the third, the survey without a negative eigenvalue, and
// which representations and eigenvectors it searches.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "farray.hpp"
#include "input/symmetry_tables.hpp"
#include "relaxation/eigenvector_search.hpp"
#include "relaxation/stage_blocks.hpp"
#include "support/capture.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace kalmort;
using testsupport::interface_tables;

// Two representations of two coordinates each (representation 2 totally symmetric) over four
// variables; the basis and every block's eigenvectors are unit vectors, so eigenvector j of
// representation r moves variable 2(r − 1) + j alone.
struct Search {
  FArray<double, 2> basis{4, 4}, vectors{2, 4};
  FArray<double, 1> values{4};
  struct Call {
    int variable;
    double displacement;
  };
  std::vector<Call> calls;
  // Energy along each variable's displacement.
  std::map<int, std::function<double(double)>> along;

  Search() {
    testsupport::reset_kalmort();
    interface_tables().symmi.nrep = 2;
    interface_tables().symmi.rep_totsym = 2;
    for (int r = 1; r <= 2; ++r) {
      interface_tables().symmi.rep_dim(r) = interface_tables().symmi.rep_kind(r) = 1;
      interface_tables().bassym.projection(r) = ProjectionRecord{3, 3, 2, 0, 0, 2};
    }
    interface_tables().bassym.max_proj_dim = 2;
    for (int i = 1; i <= 4; ++i) {
      basis(i, i) = 1.0;
      vectors((i - 1) % 2 + 1, i) = 1.0;
      values(i) = -0.5;
    }
  }

  SearchOutcome run(int level, int negatives, double eref = 0.0) {
    return search_eigenvectors(testsupport::interface_tables(), testsupport::stage().eigsh, level, negatives, eref, basis.view(), vectors.view(), values.view(), 4, false,
                               [this](FView<double, 1> direction, double d) {
                                 int v = 0;
                                 for (int i = 1; i <= 4; ++i) {
                                   if (direction(i) == 1.0) v = i;
                                 }
                                 calls.push_back({v, d});
                                 auto f = along.find(v);
                                 return f == along.end() ? 1.0 : f->second(d);
                               });
  }

  void settings(double lower, double upper, int steps, int first_rep, int last_rep, int first_vector,
                int last_vector) {
    testsupport::stage().eigsh = EigenvectorSearchSettings{lower, upper, steps, first_rep, last_rep, first_vector, last_vector};
  }
};

class EigenvectorSearch : public ::testing::Test {
 protected:
  void TearDown() override { testsupport::reset_kalmort(); }
};

// The default scan (−1 to 1 in 20 steps) tries h, −h, 2h, −2h, ..., 10h, −10h with h = 2/19;
// on a symmetric double well both senses reach the same lowest point, and the positive one
// is taken.
TEST_F(EigenvectorSearch, DefaultScanTriesAlternatingMultiplesOfTwoNineteenths) {
  Search s;
  s.settings(-1.0, 1.0, 20, 2, 2, 1, 1);
  s.along[3] = [](double d) { return (d * d - 0.25) * (d * d - 0.25) - 0.0625; };
  const SearchOutcome o = s.run(2, 1);
  const double h = 2.0 / 19.0;
  ASSERT_EQ(s.calls.size(), 20u);
  for (int k = 1; k <= 10; ++k) {
    EXPECT_EQ(s.calls[static_cast<std::size_t>(2 * k - 2)].variable, 3);
    EXPECT_NEAR(s.calls[static_cast<std::size_t>(2 * k - 2)].displacement, k * h, 1e-15);
    EXPECT_NEAR(s.calls[static_cast<std::size_t>(2 * k - 1)].displacement, -k * h, 1e-15);
  }
  ASSERT_TRUE(o.found);
  EXPECT_NEAR(o.displacement, 5 * h, 1e-15);  // 0.526, nearest the minimum at 0.5
  EXPECT_EQ(o.direction, (std::vector<double>{0, 0, 1, 0}));
}

// Each sense follows the energy only while it falls: a deeper well beyond a barrier is written
// but not taken.
TEST_F(EigenvectorSearch, RunningMinimumStopsAtTheFirstRise) {
  Search s;
  s.settings(-0.45, 0.45, 10, 2, 2, 1, 1);  // h = 0.1
  const std::map<long, double> energy = {{1, -0.1}, {2, -0.3}, {3, -0.2}, {4, -0.5}, {5, -0.9},
                                         {-1, -0.05}, {-2, -0.02}, {-3, 0.1}, {-4, -0.4}, {-5, -0.2}};
  s.along[3] = [&energy](double d) { return energy.at(std::lround(d / 0.1)); };
  const SearchOutcome o = s.run(2, 1);
  ASSERT_TRUE(o.found);
  EXPECT_NEAR(o.displacement, 0.2, 1e-15);
}

// The best point is kept over every representation and eigenvector of the scan and taken only
// below the reference energy; the sense with the lower minimum of an eigenvector competes.
TEST_F(EigenvectorSearch, BestPointOfTheWholeScanIsTaken) {
  struct Case {
    const char* what;
    std::map<int, double> depth;  // variable: energy at its lowest point (at −2h)
    int winner;                    // 0: no point below the reference
  };
  const Case cases[] = {
      {"first representation", {{1, -0.3}, {2, -0.1}, {3, -0.2}}, 1},
      {"last eigenvector searched", {{1, -0.1}, {2, -0.2}, {4, -0.25}}, 4},
      {"none below the reference", {{1, 0.2}, {3, 0.0}}, 0},
  };
  for (const Case& c : cases) {
    Search s;
    s.settings(-0.45, 0.45, 10, 1, 2, 1, 2);
    for (const auto& [v, depth] : c.depth) {
      const double e = depth;
      // A well on the negative side, deepest at −2h: −h is half as deep, −3h and beyond too.
      s.along[v] = [e](double d) {
        const long k = std::lround(d / 0.1);
        return k > 0 ? 0.5 : k == -2 ? e : k == 0 ? 0.5 : 0.5 * e;
      };
    }
    auto run = testsupport::capture("", [&] {
      const SearchOutcome o = s.run(2, 1);
      EXPECT_EQ(o.found, c.winner != 0) << c.what;
      if (o.found) {
        EXPECT_EQ(o.direction[static_cast<std::size_t>(c.winner - 1)], 1.0) << c.what;
        EXPECT_NEAR(o.displacement, -0.2, 1e-15) << c.what;
      }
    });
    if (c.winner == 0) {
      // Three scans, each over a range ten times narrower, then the stop.
      EXPECT_EQ(run.status, 1) << c.what;
      EXPECT_EQ(s.calls.size(), 3u * 4u * 10u) << c.what;
      EXPECT_NEAR(s.calls[40].displacement, 0.01, 1e-15);
      EXPECT_NEAR(s.calls[80].displacement, 0.001, 1e-15);
      EXPECT_NE(run.output.find("\n Error - cannot locate a lower energy along a negative eigenvalue\n"),
                std::string::npos)
          << run.output;
    } else {
      EXPECT_FALSE(run.stopped) << c.what << run.output;
      EXPECT_EQ(s.calls.size(), 4u * 10u) << c.what;
    }
  }
}

// A gain below 1e-6 counts as none (and three such scans stop the run); 2e-6 is taken.
TEST_F(EigenvectorSearch, GainBelowOneMillionthIsNoGain) {
  for (const double gain : {5e-7, 2e-6}) {
    Search s;
    s.settings(-1.0, 1.0, 20, 2, 2, 1, 1);
    s.along[3] = [gain](double d) { return -gain * std::exp(-d * d); };
    SearchOutcome o;
    auto run = testsupport::capture("", [&] { o = s.run(2, 1); });
    if (gain < 1e-6) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(s.calls.size(), 60u);
      // The narrowed ranges stay in the settings.
      EXPECT_NEAR(testsupport::stage().eigsh.upper, 1e-3, 1e-18);
      EXPECT_NEAR(testsupport::stage().eigsh.lower, -1e-3, 1e-18);
    } else {
      EXPECT_FALSE(run.stopped);
      EXPECT_TRUE(o.found);
      EXPECT_EQ(s.calls.size(), 20u);
    }
  }
}

// Without a negative eigenvalue of the totally symmetric block (SEIG 2) the scan only surveys:
// one scan, the points written, nothing taken even below the reference.
TEST_F(EigenvectorSearch, ScanWithoutNegativeEigenvalueIsASurvey) {
  Search s;
  s.settings(-0.02, 0.02, 5, 2, 2, 1, 1);
  s.along[3] = [](double d) { return -d * d; };
  SearchOutcome o;
  auto run = testsupport::capture("", [&] { o = s.run(2, 0, 0.25); });
  EXPECT_FALSE(run.stopped);
  EXPECT_FALSE(o.found);
  EXPECT_EQ(s.calls.size(), 5u);
  EXPECT_EQ(run.output,
            "\n REPRESENTATION     EIGENVALUE    DISPLACEMENT              ENERGY\n"
            "                                                0.25000000E+00\n"
            "              2              1          0.0100 -0.100000000000E-03\n"
            "              2              1         -0.0100 -0.100000000000E-03\n"
            "              2              1          0.0200 -0.400000000000E-03\n"
            "              2              1         -0.0200 -0.400000000000E-03\n"
            "              2              1          0.0300 -0.900000000000E-03\n");
}

// Which eigenvectors are searched: with SEIG 1 as many as the negative eigenvalues of the block
// (up to its size), with SEIG 2 the range of the settings; a block that holds uniform
// translations only when its lowest eigenvalue is not one of their zeros.
TEST_F(EigenvectorSearch, SearchedEigenvectors) {
  struct Case {
    const char* what;
    int level, negatives, first_rep, last_vector, polar;
    double lowest;
    std::vector<int> variables;  // variables moved, in order
  };
  const Case cases[] = {
      {"SEIG 1, one negative eigenvalue", 1, 1, 2, 0, 0, -0.5, {3}},
      {"SEIG 1, two", 1, 2, 2, 0, 0, -0.5, {3, 4}},
      {"SEIG 1, three, block of two", 1, 3, 2, 0, 0, -0.5, {3, 4}},
      {"SEIG 2, eigenvectors 1 to 2 of representations 1 to 2", 2, 1, 1, 2, 0, -0.5, {1, 2, 3, 4}},
      {"SEIG 2, last eigenvector beyond the block", 2, 1, 1, 5, 0, -0.5, {1, 2, 3, 4}},
      {"polar block with a zero lowest eigenvalue", 2, 1, 1, 2, 3, 1e-7, {3, 4}},
      {"polar block with a negative lowest eigenvalue", 2, 1, 1, 2, 3, -2e-6, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    Search s;
    s.settings(-0.45, 0.45, 2, c.first_rep, 2, 1, c.last_vector);
    interface_tables().basxq.lin_fn_count(1) = c.polar;
    s.values(1) = c.lowest;
    // Every point lies below the reference: the first eigenvector searched wins the only scan.
    for (int v = 1; v <= 4; ++v) s.along[v] = [](double) { return -1.0; };
    auto run = testsupport::capture("", [&] { s.run(c.level, c.negatives); });
    std::vector<int> moved;
    for (std::size_t k = 0; k < s.calls.size(); k += 2) moved.push_back(s.calls[k].variable);
    EXPECT_EQ(moved, c.variables) << c.what;
  }
}

}  // namespace
