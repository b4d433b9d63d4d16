// shared/sortpt.hpp — stable partition of an index list by a mark on the items it names.
#pragma once

#include "farray.hpp"

namespace shared {

// Reorders LIST(I1..I2) so that entries whose MARK (a logical word indexed by the entry's
// value) is true come first, then the others, each group keeping its relative order.
// NEXT = I1 + the number of marked entries. WORK is scratch indexed like LIST.
void sortpt(FView<int, 1> list, FView<int, 1> mark, FView<int, 1> work, int i1, int i2, int& next);

}  // namespace shared
