// minimiser/relaxation/stage.hpp — the calculations STAR starts.
#pragma once

#include "farray.hpp"

namespace kalmort {

// Route VARN: relaxation of the crystal, with the directive loop's bonded lists.
void varno(FView<int, 2> twobody, FView<int, 2> threebody, FView<int, 2> torsion, int void_flag);
// Route PROP: properties of the crystal as it stands.
void props(FView<int, 2> twobody, FView<int, 2> threebody, FView<int, 2> torsion, int void_flag);

}  // namespace kalmort
