// shared/cell_symmetry.hpp — how closely a cell must have the symmetry of its space group's
// operators, for both programs, and the cell metric a group of rotations keeps.
//
// A rotation of the space group maps the lattice onto itself: on fractional coordinates it is an
// integer matrix W, and it keeps every length and angle only when the metric G of the cell
// (G_ij = a_i · a_j) satisfies WᵀGW = G. Published cell constants are rounded, so a hexagonal
// cell may come with a = 10.8181 and b = 10.8180, or γ = 120.01°: its operators are then no
// rotations of the cell by some 1e-5. VESTROMAL makes the cell agree with its operators (as
// crystallographic programs symmetrise a cell to its group) when the disagreement is a rounding,
// and refuses the structure when it is more; KALMORT refuses an interface file whose operators
// are no rotations of its frame. What VESTROMAL writes therefore always passes KALMORT's test.
#pragma once

#include <array>
#include <vector>

namespace shared {

// The largest disagreement between a cell and the cell its operators keep that is taken for the
// rounding of published constants: relative for an edge, in radians for an angle (0.057°).
inline constexpr double kCellRounding = 1.0e-3;

// How closely an operator in the orthonormal frame of the cell must be a rotation (each element
// of RᵀR against the unit matrix). A cell that agrees with its operators meets it to the
// rounding of twelve printed digits.
inline constexpr double kOperatorRotation = 1.0e-6;

using IntegerRotation = std::array<std::array<int, 3>, 3>;  // [row][column], fractional coordinates
using Metric = std::array<std::array<double, 3>, 3>;

// The metric of a cell from its constants a, b, c (any length unit) and α, β, γ (degrees).
Metric cell_metric(const std::array<double, 6>& cell);

// The constants a, b, c, α, β, γ of a metric.
std::array<double, 6> cell_constants(const Metric& g);

// The group the ROTATIONS generate (closed under products; at most 48 elements, else empty).
std::vector<IntegerRotation> rotation_group(const std::vector<IntegerRotation>& rotations);

// The nearest metric that every rotation of GROUP keeps: the average of WᵀGW over the group. A
// metric that the group keeps already is returned unchanged (to rounding).
Metric symmetric_metric(const std::vector<IntegerRotation>& group, const Metric& g);

}  // namespace shared
