// minimiser/lattice_sums/ewald_pending.cpp — the Ewald sum of charges and dipoles is not in the
// program yet. Every entry stops the run with a message: an evaluation that needs it must never
// return an energy without it.
#include "lattice_sums/reciprocal_sum.hpp"
#include "lattice_sums/screened_kernel.hpp"
#include "pending_actions.hpp"

namespace kalmort {
namespace {

[[noreturn]] void ewald_missing() { not_available("the Ewald sum of charges and dipoles"); }

}  // namespace

void recip(FView<double, 1>, FView<double, 1>, FView<double, 2>, FView<double, 2>, double&, int, int,
           int, int, RecipAccumulator) {
  ewald_missing();
}

void rcbk(FView<double, 2>, FView<double, 1>, FView<double, 1>, FView<double, 2>, double&,
          FView<double, 2>, FView<int, 2>, FView<double, 2>, FView<double, 2>, FView<double, 2>,
          FView<double, 2>, int, int, int, int, int, int, int, int) {
  ewald_missing();
}

void hfncc1(FView<double, 2>, FView<double, 2>, double, FView<double, 1>, FView<double, 1>,
            FView<double, 1>, FView<double, 1>, FView<double, 2>, FView<double, 2>, int, int,
            FView<int, 1>, int, int, FView<int, 1>, FView<int, 2>, int, int) {
  ewald_missing();
}

void hfncc2(FView<double, 2>, FView<double, 2>, double, FView<double, 1>, FView<double, 1>,
            FView<double, 1>, FView<double, 1>, FView<double, 2>, FView<double, 2>, int, int,
            FView<int, 1>, int, int, FView<int, 1>, FView<int, 2>, int, int) {
  ewald_missing();
}

void hfnct1(FView<double, 2>, FView<double, 2>, double, FView<double, 1>, FView<double, 1>,
            FView<double, 1>, FView<double, 1>, FView<double, 2>, FView<double, 2>, int, int,
            FView<int, 1>, int, int, FView<int, 1>, FView<int, 2>, int, int) {
  ewald_missing();
}

void hfnct2(FView<double, 2>, FView<double, 2>, double, FView<double, 1>, FView<double, 1>,
            FView<double, 1>, FView<double, 1>, FView<double, 2>, FView<double, 2>, int, int,
            FView<int, 1>, int, int, FView<int, 1>, FView<int, 2>, int, int) {
  ewald_missing();
}

}  // namespace kalmort
