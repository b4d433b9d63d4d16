// shared/sortpt.cpp — stable partition used to group atoms into species.
#include "sortpt.hpp"

#include "logical.hpp"

namespace shared {

void sortpt(FView<int, 1> list, FView<int, 1> mark, FView<int, 1> work, int i1, int i2, int& next) {
  next = i1;
  if (i2 < i1) return;
  // Marked entries go straight back into place; unmarked ones wait in WORK.
  int unmarked = i1;
  for (int i = i1; i <= i2; ++i) {
    const int item = list(i);
    if (ltrue(mark(item))) {
      list(next++) = item;
    } else {
      work(unmarked++) = item;
    }
  }
  for (int i = i1, k = next; i < unmarked; ++i, ++k) list(k) = work(i);
}

}  // namespace shared
