// minimiser/input/mole_section.cpp — the MOLE section reader.
#include "input/mole_section.hpp"

#include "input/pending_actions.hpp"

namespace kalmort {

void twobin1(FView<int, 2>, FView<int, 2>, FView<double, 2>, FView<double, 2>, FView<double, 2>,
             FView<double, 2>, int&, FView<double, 2>, FView<double, 2>, FView<double, 2>,
             FView<int, 1>, int, int, int) {
  not_available("the MOLE section (molecules and intramolecular bonds)");
}

}  // namespace kalmort
