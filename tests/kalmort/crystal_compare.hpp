// Two crystal values compared bit for bit: every table of the structure (cell, sites, cell
// coordinates, centres, axes, site offsets, anisotropy axes, molecule pairs) with its shape.
// Doubles are compared by their bits, so a changed sign of a zero or a last-bit rounding counts.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "crystal/crystal.hpp"

namespace crystaltest {

inline std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }
inline std::uint64_t bits(int x) { return static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)); }

// COUNT elements from A and B; the first difference is reported with its 1-based position.
template <class T>
::testing::AssertionResult same_elements(const std::string& what, const T* a, const T* b, long count) {
  for (long k = 0; k < count; ++k) {
    if (bits(a[k]) != bits(b[k])) {
      return ::testing::AssertionFailure() << what << " differs at element " << k + 1 << ": " << a[k] << " against "
                                           << b[k];
    }
  }
  return ::testing::AssertionSuccess();
}

template <class T, int N>
::testing::AssertionResult same_array(const std::string& what, const FArray<T, N>& a,
                                      const FArray<T, N>& b) {
  for (int d = 1; d <= N; ++d) {
    if (a.extent(d) != b.extent(d)) {
      return ::testing::AssertionFailure() << what << " has extent " << a.extent(d) << " against " << b.extent(d)
                                           << " in dimension " << d;
    }
  }
  return same_elements(what, a.data(), b.data(), a.size());
}

inline void expect_same_crystal(const kalmort::Crystal& a, const kalmort::Crystal& b) {
  EXPECT_TRUE(same_elements("cell vectors", a.lattice.vectors.data(), b.lattice.vectors.data(), 9));
  EXPECT_TRUE(same_elements("reciprocal vectors", a.lattice.reciprocal.data(), b.lattice.reciprocal.data(), 9));
  EXPECT_TRUE(same_elements("volume", &a.lattice.volume, &b.lattice.volume, 1));
  EXPECT_TRUE(same_array("site positions", a.position, b.position));
  EXPECT_TRUE(same_array("cell coordinates", a.fractional_sites.frac, b.fractional_sites.frac));
  EXPECT_TRUE(same_array("cell indices", a.fractional_sites.icell, b.fractional_sites.icell));
  EXPECT_TRUE(same_array("molecule centres", a.centre, b.centre));
  EXPECT_TRUE(same_array("molecule axes", a.rotation, b.rotation));
  EXPECT_TRUE(same_array("site offsets", a.relative_position, b.relative_position));
  EXPECT_TRUE(same_array("anisotropy axes", a.aniso_axes, b.aniso_axes));
  EXPECT_TRUE(same_array("first pair entries", a.pairs.first, b.pairs.first));
  EXPECT_TRUE(same_array("last pair entries", a.pairs.last, b.pairs.last));
  EXPECT_TRUE(same_array("pair translations", a.pairs.translation, b.pairs.translation));
  EXPECT_EQ(a.pairs.count, b.pairs.count);
}

}  // namespace crystaltest
