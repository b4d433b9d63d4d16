// minimiser/input/mole_section.hpp — the MOLE section: intramolecular bonds, molecules and
// the two-body list.
#pragma once

#include "farray.hpp"

namespace kalmort {

// Reads the MOLE section into the two-body work records L7 (7, CAP) and sets ntwar.
void twobin1(FView<int, 2> l7, FView<int, 2> w6, FView<double, 2> sep, FView<double, 2> fx,
             FView<double, 2> fy, FView<double, 2> fz, int& u, FView<double, 2> dx,
             FView<double, 2> dy, FView<double, 2> dz, FView<int, 1> jlist, int cap, int maxnb,
             int flag);

}  // namespace kalmort
