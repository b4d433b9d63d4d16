// shared/line_distance.hpp — how far points lie from a line: the atoms of a molecule marked
// linear must all lie on the line of its axis.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>

namespace shared {

// The point furthest from a line and its distance.
struct OffLine {
  double distance = 0.0;  // the distance times the scale; 0 when every point lies on the line
  int index = -1;         // the point's index, 0..count-1; -1 when every point lies on the line
};

// Of the COUNT points position(0..count-1) (each an std::array<double, 3>), the one furthest
// from the line through ORIGIN along the unit vector DIRECTION, its distance multiplied by SCALE
// (the length unit of the positions). The first of equally distant points is taken.
template <class Position>
OffLine furthest_off_line(const std::array<double, 3>& origin, const std::array<double, 3>& direction, int count,
                          Position&& position, double scale) {
  OffLine furthest;
  for (int i = 0; i < count; ++i) {
    const std::array<double, 3> p = position(i);
    std::array<double, 3> d{};
    double along = 0.0;
    for (std::size_t c = 0; c < 3; ++c) {
      d[c] = p[c] - origin[c];
      along += d[c] * direction[c];
    }
    // The part of d across the line.
    double r2 = 0.0;
    for (std::size_t c = 0; c < 3; ++c) r2 += (d[c] - along * direction[c]) * (d[c] - along * direction[c]);
    const double r = std::sqrt(r2) * scale;
    if (r > furthest.distance) {
      furthest.distance = r;
      furthest.index = i;
    }
  }
  return furthest;
}

}  // namespace shared
