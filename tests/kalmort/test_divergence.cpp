// A relaxation that diverges told from one that relaxes: the energies of a stage's passes
// (eV per site) watched for a fall without bound, and a step that is no finite number.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "farray.hpp"
#include "relaxation/divergence.hpp"

namespace {

using kalmort::DivergenceWatch;

// The pass (0-based) at which the watch first reports a divergence, or -1.
int first_divergence(const std::vector<double>& energies) {
  DivergenceWatch watch;
  for (std::size_t k = 0; k < energies.size(); ++k) {
    if (watch.falls_without_bound(energies[k])) return static_cast<int>(k);
  }
  return -1;
}

struct Sequence {
  const char* what;
  std::vector<double> energies;  // eV per site, pass by pass
  int diverges_at;               // -1: never
};

TEST(Divergence, EnergiesOfStagePasses) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Sequence> cases = {
      // A molecular crystal relaxing: a fraction of an eV per atom, never near the depth.
      {"molecular crystal", {-0.9, -0.95, -0.97, -0.975, -0.976, -0.976}, -1},
      // The most strongly bound ionic crystals: tens of eV per ion.
      {"ionic crystal", {-30.0, -34.0, -35.0, -35.1, -35.1}, -1},
      // Collapsing: far beyond any crystal at pass 2 and lower still at pass 3.
      {"collapse", {-8.0, -50.0, -2.0e3, -4.0e5, -9.0e6}, 3},
      // A line search that tries one point deep in an attraction and comes back out.
      {"one deep trial", {-8.0, -9.0, -5.0e3, -9.5, -9.6, -9.7}, -1},
      // Twice beyond a crystal, the second higher: still coming back.
      {"coming back", {-8.0, -5.0e3, -3.0e3, -10.0}, -1},
      // An input already that deep (a charge far beyond an atom's) that the relaxation lowers by
      // less than the depth again is not taken for a divergence...
      {"deep start, small fall", {-4.0e4, -4.02e4, -4.05e4, -4.06e4}, -1},
      // ...but one that the relaxation drives deeper still is.
      {"deep start, falling", {-4.0e4, -4.2e4, -4.5e4, -6.0e4}, 2},
      // A fall that jumps straight to an infinite energy.
      {"to infinity", {-8.0, -3.0e3, -inf}, 2},
  };
  for (const Sequence& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(first_divergence(c.energies), c.diverges_at);
  }
}

// Every stage starts its own watch: the depth is measured from its first pass.
TEST(Divergence, EachWatchMeasuresFromItsFirstPass) {
  DivergenceWatch earlier;
  EXPECT_FALSE(earlier.falls_without_bound(-5.0));
  EXPECT_FALSE(earlier.falls_without_bound(-3.0e3));
  DivergenceWatch next;  // a stage starting from the deep structure the last one reached
  EXPECT_FALSE(next.falls_without_bound(-3.0e3));
  EXPECT_FALSE(next.falls_without_bound(-3.5e3));
  EXPECT_FALSE(next.falls_without_bound(-3.6e3));
}

TEST(Divergence, StepThatIsNoFiniteNumber) {
  FArray<double, 1> del(4);
  del(1) = 0.1;
  del(2) = -0.2;
  del(3) = 3.0e2;
  del(4) = 0.0;
  EXPECT_TRUE(kalmort::step_finite(del.view(), 1.0));
  EXPECT_TRUE(kalmort::step_finite(del.view(), 2.0));
  // A product beyond the largest double: the step cannot be taken either.
  EXPECT_FALSE(kalmort::step_finite(del.view(), 1.0e307));
  EXPECT_FALSE(kalmort::step_finite(del.view(), std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(kalmort::step_finite(del.view(), std::numeric_limits<double>::infinity()));
  del(2) = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(kalmort::step_finite(del.view(), 1.0));
}

}  // namespace
