// The allocator of large tables: blocks of 4 MB or more start on a 2 MB boundary (else their
// ends stay in 4 KB pages), smaller ones are ordinary, and a table that grows across that size
// keeps its contents and returns each block the way it was taken (the sanitizer build reports a
// block freed the wrong way).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "huge_pages.hpp"

namespace {

using Table = std::vector<double, shared::HugePageAllocator<double>>;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

TEST(HugePageAllocator, LargeBlocksStartOnA2MBBoundary) {
  for (const std::size_t doubles : {(4u << 20) / 8, (4u << 20) / 8 + 1, (13u << 20) / 8 + 3}) {
    SCOPED_TRACE(doubles);
    Table t(doubles, 1.5);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(t.data()) % kHugePage, 0u);
    EXPECT_EQ(t.front(), 1.5);
    EXPECT_EQ(t.back(), 1.5);
  }
}

TEST(HugePageAllocator, GrowingAcrossTheSizeKeepsTheContents) {
  Table t;
  for (std::size_t k = 0; k < (6u << 20) / 8; ++k) t.push_back(static_cast<double>(k));  // 6 MB, from small blocks
  for (const std::size_t k : {std::size_t{0}, std::size_t{1000}, std::size_t{(3u << 20) / 8}, t.size() - 1}) {
    EXPECT_EQ(t[k], static_cast<double>(k));
  }
  t.resize(100);
  t.shrink_to_fit();  // back to a small block
  EXPECT_EQ(t[99], 99.0);
}

}  // namespace
