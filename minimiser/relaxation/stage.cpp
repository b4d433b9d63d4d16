// minimiser/relaxation/stage.cpp — the VARN and PROP calculations.
#include "relaxation/stage.hpp"

#include "pending_actions.hpp"

namespace kalmort {

void varno(FView<int, 2>, FView<int, 2>, FView<int, 2>, int) {
  not_available("the VARN calculation (relaxation stage)");
}

void props(FView<int, 2>, FView<int, 2>, FView<int, 2>, int) {
  not_available("the PROP calculation (property stage)");
}

}  // namespace kalmort
