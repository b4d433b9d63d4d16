// The allocator of large tables: where the system has 2 MB pages, blocks of 4 MB or more start on
// a 2 MB boundary (else their ends stay in 4 KB pages), smaller ones are ordinary, and a table
// that grows across that size keeps its contents and returns each block the way it was taken (the
// sanitizer build reports a block freed the wrong way); elsewhere every block is ordinary; how
// much of a block is asked to lie in 2 MB pages.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "huge_pages.hpp"

namespace {

using Table = std::vector<double, shared::HugePageAllocator<double>>;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

TEST(HugePageAllocator, LargeBlocksStartOnA2MBBoundaryWhereTheSystemHas2MBPages) {
  for (const std::size_t doubles : {(4u << 20) / 8, (4u << 20) / 8 + 1, (13u << 20) / 8 + 3}) {
    SCOPED_TRACE(doubles);
    Table t(doubles, 1.5);
    if (shared::kHugePagesAdvised) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(t.data()) % kHugePage, 0u);
    }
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

// A block asks 2 MB pages for the whole 2 MB pages it fills and for a last partial one only when
// it fills at least half of it; a block of less than one 2 MB page asks for none.
TEST(HugePages, ABlockAsksForThe2MBPagesItFillsAndALastOneAtLeastHalfFull) {
  constexpr std::size_t kMB = std::size_t{1} << 20;
  struct Case {
    const char* name;
    std::size_t bytes, advised;
  } const cases[] = {
      {"empty", 0, 0},
      {"a capacity table under one 2 MB page", 2 * kMB - 1, 0},
      {"exactly one 2 MB page", 2 * kMB, 2 * kMB},
      {"a 2.5 MB table: the half-megabyte beyond stays in small pages", 2 * kMB + kMB / 2, 2 * kMB},
      {"a 4.48 MB phase table: two pages, not three", 4 * kMB + 480 * 1024, 4 * kMB},
      {"a last page just under half full", 6 * kMB + kMB - 1, 6 * kMB},
      {"a last page exactly half full", 6 * kMB + kMB, 8 * kMB},
      {"a 7.4 MB candidate list: its last page is most of a page", 7 * kMB + 400 * 1024, 8 * kMB},
      {"whole pages only", 8 * kMB, 8 * kMB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t advised = shared::huge_page_bytes(c.bytes);
    EXPECT_EQ(advised, c.advised);
    EXPECT_EQ(advised % kHugePage, 0u);
    // Never past the block's own 2 MB pages (the allocators round the block up to them).
    EXPECT_LE(advised, (c.bytes + kHugePage - 1) / kHugePage * kHugePage);
  }
}

// A large block starts on a 2 MB boundary, and all of it is the caller's.
TEST(HugePages, ALargeBlockStartsOnA2MBBoundary) {
  constexpr std::size_t kBytes = (5u << 20) + 12345;
  void* aligned = shared::allocate_in_huge_pages(kBytes);
  ASSERT_NE(aligned, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % kHugePage, 0u);
  static_cast<char*>(aligned)[0] = 1;
  static_cast<char*>(aligned)[kBytes - 1] = 1;
  std::free(aligned);
}

}  // namespace
