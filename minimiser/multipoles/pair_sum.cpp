// minimiser/multipoles/pair_sum.cpp — the multipole pair sum is not in the program yet; a
// calculation that needs it stops with a message rather than leave its terms out.
#include "multipoles/pair_sum.hpp"

#include "input/pending_actions.hpp"

namespace kalmort {

void pair(FView<double, 1>, FView<double, 1>, FView<double, 1>, FView<double, 2>, FView<double, 1>,
          FView<double, 2>, int, int, int, const EnergyRequest&) {
  not_available("the multipole pair sum (higher multipoles, clusters and induction)");
}

}  // namespace kalmort
