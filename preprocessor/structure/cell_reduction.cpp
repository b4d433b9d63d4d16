// preprocessor/structure/cell_reduction.cpp — home-cell reduction of a position.
#include "structure/cell_reduction.hpp"

#include <cmath>

#include "structure/structure_blocks.hpp"
#include "structure/vestromal_run.hpp"

namespace vestromal {

void cktr(VestromalRun& vrun, FView<double, 1> r) {
  auto& lattis = vrun.lattis;
  // One primitive direction at a time, each step working on the position the previous one
  // left: the fractional coordinate along a_k is r·b*k, raised by the tolerance so that a
  // point just below a face counts as on it.
  for (int k = 1; k <= 3; ++k) {
    const double s = r(1) * lattis.reciprocal(1, k) + r(2) * lattis.reciprocal(2, k) +
                     r(3) * lattis.reciprocal(3, k) + lattis.tolerance;
    // The whole cells to remove. floor, not "integer part less one when negative": the latter
    // over-shoots by a cell when s is exactly a negative integer and leaves the point at
    // 1 - tolerance, outside the home cell where its image at -tolerance belongs.
    const double n = std::floor(s);
    if (n != 0.0) {
      for (int i = 1; i <= 3; ++i) r(i) -= n * lattis.vectors(i, k);
    }
  }
}

}  // namespace vestromal
