// shared/cell_symmetry.cpp — the cell metric a group of lattice rotations keeps.
#include "cell_symmetry.hpp"

#include <algorithm>
#include <cmath>

#include "math_constants.hpp"

namespace shared {
namespace {

// The order of the cubic holohedry m-3m, the largest crystallographic point group; a generated set
// that grows past it cannot be a group of lattice rotations.
constexpr int kLargestPointGroup = 48;

// Integer matrix product c = a·b, row of a by column of b.
IntegerRotation product(const IntegerRotation& a, const IntegerRotation& b) {
  IntegerRotation c{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
    }
  }
  return c;
}

}  // namespace

// Builds G_ij = a_i·a_j from the edges and the cosines of the angles between them; for example, a
// = 2, b = 3, γ = 60° gives G[0][1] = 2·3·0.5 = 3.
Metric cell_metric(const std::array<double, 6>& cell) {
  const double a = cell[0], b = cell[1], c = cell[2];
  const double ca = std::cos(cell[3] * kRadiansPerDegree);
  const double cb = std::cos(cell[4] * kRadiansPerDegree);
  const double cg = std::cos(cell[5] * kRadiansPerDegree);
  return Metric{{{a * a, a * b * cg, a * c * cb}, {a * b * cg, b * b, b * c * ca}, {a * c * cb, b * c * ca, c * c}}};
}

std::array<double, 6> cell_constants(const Metric& g) {
  const double a = std::sqrt(g[0][0]), b = std::sqrt(g[1][1]), c = std::sqrt(g[2][2]);
  // Clamping keeps acos defined when rounding pushes a cosine just past ±1.
  auto angle = [](double cosine) { return std::acos(std::clamp(cosine, -1.0, 1.0)) / kRadiansPerDegree; };
  return {a, b, c, angle(g[1][2] / (b * c)), angle(g[0][2] / (a * c)), angle(g[0][1] / (a * b))};
}

std::vector<IntegerRotation> rotation_group(const std::vector<IntegerRotation>& rotations) {
  std::vector<IntegerRotation> group;
  auto add = [&group](const IntegerRotation& w) {
    if (std::find(group.begin(), group.end(), w) == group.end()) group.push_back(w);
  };
  // The identity goes in first, so the result is never empty unless the 48-element limit is
  // exceeded.
  add(IntegerRotation{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
  for (const IntegerRotation& w : rotations) add(w);
  // Products of every pair until no new one appears; a set that does not close within the
  // largest crystallographic point group is no group of lattice rotations.
  for (std::size_t done = 0; done < group.size();) {
    const std::size_t n = group.size();
    for (std::size_t i = 0; i < n; ++i) {
      // Pairs with both indices below done were already multiplied in an earlier pass, so only
      // pairs that involve a newly added element are formed.
      for (std::size_t j = (i < done ? done : 0); j < n; ++j) {
        add(product(group[i], group[j]));
        add(product(group[j], group[i]));
        if (group.size() > static_cast<std::size_t>(kLargestPointGroup)) return {};
      }
    }
    done = n;
  }
  return group;
}

Metric symmetric_metric(const std::vector<IntegerRotation>& group, const Metric& g) {
  // The average is kept by every element only if GROUP is closed under products, as
  // rotation_group's result is: multiplying by an element then only reorders the sum.
  if (group.empty()) return g;
  Metric sum{};
  for (const IntegerRotation& w : group) {
    // (WᵀGW)_ij = Σ_kl W_ki G_kl W_lj
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        double v = 0.0;
        for (int k = 0; k < 3; ++k) {
          for (int l = 0; l < 3; ++l) v += w[k][i] * g[k][l] * w[l][j];
        }
        sum[i][j] += v;
      }
    }
  }
  const double n = static_cast<double>(group.size());
  for (auto& row : sum) {
    for (double& v : row) v /= n;
  }
  return sum;
}

}  // namespace shared
