// minimiser/relaxation/later_stages.cpp — placeholders for the later parts of the stage.
#include "relaxation/later_stages.hpp"

#include "input/pending_actions.hpp"

namespace kalmort {

void iterate(FView<int, 2>, FView<int, 2>, FView<int, 2>, const EnergyRequest&, EnergyOutputs&, int) {
  not_available("the induction iteration (polarisabilities)");
}

}  // namespace kalmort
