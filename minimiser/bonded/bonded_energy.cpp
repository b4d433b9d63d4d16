// minimiser/bonded/bonded_energy.cpp — the three- and four-body energies are not in the
// program yet; an evaluation that reaches them stops with a message.
#include "bonded/bonded_energy.hpp"

#include "pending_actions.hpp"

namespace kalmort {
namespace {

[[noreturn]] void bonded_missing() { not_available("the three- and four-body bonded energies"); }

}  // namespace

void thbvec(FView<double, 2>, FView<double, 1>, int, double&, FView<int, 2>, int, int,
            ThreeBodyStrainAccumulator, ThreeBodySiteAccumulator) {
  bonded_missing();
}
void torvec(double&, FView<double, 1>, FView<double, 2>, int, FView<int, 2>, int, int,
            FourBodyAccumulator, FourBodyAccumulator) {
  bonded_missing();
}
void thbvbk(FView<double, 2>, FView<double, 1>, int, FView<double, 2>, FView<double, 2>,
            FView<double, 1>, FView<double, 1>, int) {
  bonded_missing();
}
void thbvbs(FView<double, 2>, FView<double, 1>, int, FView<double, 2>, FView<double, 1>,
            FView<double, 1>, FView<int, 1>, int) {
  bonded_missing();
}
void torvbs(FView<double, 2>, FView<double, 1>, int, FView<double, 2>, FView<double, 2>,
            FView<double, 2>, int, int) {
  bonded_missing();
}
void torvbk(FView<double, 2>, FView<double, 1>, int, FView<double, 2>, FView<double, 2>,
            FView<double, 2>, int, int) {
  bonded_missing();
}

}  // namespace kalmort
