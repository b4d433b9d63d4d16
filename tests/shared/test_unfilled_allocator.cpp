// Storage left unwritten when it is sized: elements given a value keep it; with the test
// build's NaN fill an element made without a value reads as NaN, so a read before the first
// write shows in the results.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "farray.hpp"
#include "huge_pages.hpp"
#include "unfilled_allocator.hpp"

namespace {

using Marked = std::vector<double, shared::UnfilledAllocator<double, shared::HugePageAllocator, true>>;

TEST(UnfilledAllocator, ElementsGivenAValueKeepItAcrossGrowth) {
  // Small and large (2 MB pages) blocks; growing copies every element already there.
  for (std::size_t n : {std::size_t{10}, std::size_t{600000}}) {
    Marked table(n, 2.5);
    table.push_back(-1.0);
    table.resize(2 * n + 7, 4.0);
    for (std::size_t k = 0; k < n; ++k) ASSERT_EQ(table[k], 2.5) << k;
    EXPECT_EQ(table[n], -1.0);
    for (std::size_t k = n + 1; k < table.size(); ++k) ASSERT_EQ(table[k], 4.0) << k;
  }
}

#ifdef FARRAY_BOUNDS_CHECK
TEST(UnfilledAllocator, TheTestBuildMarksElementsMadeWithoutAValue) {
  for (std::size_t n : {std::size_t{10}, std::size_t{600000}}) {
    Marked table(3, 1.0);
    table.resize(n);
    for (std::size_t k = 0; k < 3; ++k) ASSERT_EQ(table[k], 1.0) << k;
    for (std::size_t k = 3; k < n; ++k) ASSERT_TRUE(std::isnan(table[k])) << k;
  }
}

// An array sized for overwrite (a table its maker writes in full before any read) reads NaN in
// the test build until it is written, also where its storage held numbers before; sized any
// other way, every element has a value (zero, or what extending left).
TEST(UnfilledAllocator, TheTestBuildMarksArraysSizedForOverwrite) {
  FArray<double, 2> a(4, 5);
  for (long k = 1; k <= a.size(); ++k) ASSERT_EQ(a.flat(k), 0.0) << k;
  a.fill(3.0);
  a.resize_for_overwrite(5, 6);
  for (long k = 1; k <= a.size(); ++k) ASSERT_TRUE(std::isnan(a.flat(k))) << k;
  a(2, 3) = 1.5;
  EXPECT_EQ(a(2, 3), 1.5);
  a.resize(2, 2);
  for (long k = 1; k <= a.size(); ++k) ASSERT_EQ(a.flat(k), 0.0) << k;
  a.fill(7.0);
  a.extend_last(4);
  for (long k = 1; k <= 4; ++k) EXPECT_EQ(a.flat(k), 7.0) << k;
  for (long k = 5; k <= a.size(); ++k) EXPECT_EQ(a.flat(k), 0.0) << k;
  FArray<int, 1> counts;  // whole numbers have no NaN: left as they are
  counts.resize_for_overwrite(3);
  EXPECT_EQ(counts.size(), 3);
}
#endif

}  // namespace
