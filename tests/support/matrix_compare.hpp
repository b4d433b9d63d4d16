// tests/support/matrix_compare.hpp — element-wise sizes of matrices and of their differences, for
// tests that compare two ways of computing one matrix.
#pragma once

#include <algorithm>
#include <cmath>

#include "farray.hpp"

namespace testsupport {

// Largest magnitude among the elements.
inline double largest(const FArray<double, 2>& a) {
  double m = 0.0;
  for (long k = 0; k < a.size(); ++k) m = std::max(m, std::fabs(a.data()[k]));
  return m;
}

// Largest magnitude of an element of A - B (same shape).
inline double largest_difference(const FArray<double, 2>& a, const FArray<double, 2>& b) {
  double m = 0.0;
  for (long k = 0; k < a.size(); ++k) m = std::max(m, std::fabs(a.data()[k] - b.data()[k]));
  return m;
}

}  // namespace testsupport
