// B-spline (BSPL) potential set-up: the data are prepared in internal units, and the run stops
// because ten ranges cannot hold a quintic fit, with the message that fits the number of points.
#include <cmath>
#include <string>
#include <vector>

#include "crystal/lattice_block.hpp"
#include "potentials/bspline.hpp"
#include "run_settings/print_control.hpp"
#include "support/capture.hpp"
#include "test_pair_fixture.hpp"

namespace {

using namespace kalmort;
using namespace pairtest;

class PairBspline : public PairTest {};

TEST_F(PairBspline, EveryBlockStopsWithTheMessageForItsSize) {
  const std::string fit_error = " ERROR - SMOOT ERROR CODE10\n";
  const std::string too_many =
      "\n ERROR - FOR QUINTIC SPLINE THE NUMBER OF RANGES INPUT IS     5\n"
      " AND MUST BE LESS THAN MAXRNG -6 WHERE MAXRNG =    10\n\n";
  const double unit = 2.5;  // lattice unit, Å
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    testsupport::model().lattice.unit = unit;
    testsupport::model().pair_potentials.p4.fill(0.0);
    for (int i = 1; i <= n; ++i) {
      testsupport::model().pair_potentials.p1(i, 3) = -0.1 * i;        // eV
      testsupport::model().pair_potentials.range(i, 3) = 2.0 + 0.5 * i;  // Å
      testsupport::model().pair_potentials.itype(i, 3) = 15;
    }
    potin.ipcur = 3;
    potin.ircur = n;
    const auto run = testsupport::capture("", [this] { bfix(potin); });
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.status, fortio::kFatal);
    if (n <= 4) {
      EXPECT_EQ(run.output, fit_error);
    } else {
      std::string expected = too_many;
      expected.replace(expected.find("    5\n"), 6, "    " + std::to_string(n) + "\n");
      EXPECT_EQ(run.output, expected);
    }
    // Degree and weights in every range, the data in internal units (e²/4πε₀ = 14.3997584 eV·Å).
    for (int s = 1; s <= 10; ++s) {
      EXPECT_EQ(testsupport::model().pair_potentials.p2(s, 3), 5.0);
      EXPECT_EQ(testsupport::model().pair_potentials.p3(s, 3), 1.0);
    }
    for (int i = 1; i <= n; ++i) {
      EXPECT_NEAR(testsupport::model().pair_potentials.p4(i, 3), -0.1 * i * unit / 14.3997584, 1e-15);
      EXPECT_NEAR(testsupport::model().pair_potentials.p5(i, 3), (2.0 + 0.5 * i) / unit, 1e-15);
    }
    EXPECT_EQ(testsupport::model().pair_potentials.p4(n + 1, 3), 0.0);
  }
}

TEST_F(PairBspline, OutputSwitchSilencesTheMessagesButNotTheStop) {
  prcntl.output_on = shared::kFalse;
  testsupport::model().lattice.unit = 1.0;
  for (int n : {2, 7}) {
    potin.ipcur = 1;
    potin.ircur = n;
    const auto run = testsupport::capture("", [this] { bfix(potin); });
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.output, "");
  }
}

TEST(PairSmoothingFit, RefusesTooFewPointsForTheDegree) {
  // A fit of degree K needs at least 2K points and K >= 2.
  std::vector<double> buf(20, 0.0);
  FView<double, 1> v(buf.data(), {20});
  struct Case {
    int m, k;
  };
  for (const Case& c : {Case{9, 5}, Case{4, 5}, Case{10, 1}}) {
    int nest = c.m + 6, nc = -1, ier = -1;
    smoot(v, v, v, c.m, 0.0, 1.0, c.k, 0.0, nest, v, nc, v, ier);
    EXPECT_EQ(ier, 10);
  }
}

}  // namespace
