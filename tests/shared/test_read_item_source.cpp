// Reads whose later items are sized by a count read earlier in the same read, as a Fortran
// list with implied loops: the counts, the records they run across and the empty read.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "fortio/read.hpp"
#include "fortio/units.hpp"
#include "support/capture.hpp"

namespace {

using Records = std::vector<std::string>;

// The items of "n, (a(i), i = 1, n), m, (b(j), j = 1, m)".
struct TwoLists {
  int n = -1, m = -1;
  std::vector<int> a = std::vector<int>(20, -1), b = std::vector<int>(20, -1);
  int step = 0;
  fortio::ItemSource source() {
    return [this](fortio::TargetList& l) {
      switch (step++) {
        case 0: l.add(n); return true;
        case 1: for (int i = 0; i < n; ++i) l.add(a[static_cast<std::size_t>(i)]); return true;
        case 2: l.add(m); return true;
        case 3: for (int j = 0; j < m; ++j) l.add(b[static_cast<std::size_t>(j)]); return true;
        default: return false;
      }
    };
  }
};

TEST(ReadItemSource, ACountReadEarlierSizesTheItemsAfterIt) {
  // 3 values after n = 3, then m = 4 and its values, running on across 3I4 records.
  TwoLists t;
  const auto src = t.source();
  auto r = fortio::read_text({"   3  11  12", "  13   4  21", "  22  23  24", "  99  99  99"}, "3I4", src);
  ASSERT_EQ(r.status, 0) << r.message;
  EXPECT_EQ(t.n, 3);
  EXPECT_EQ(std::vector<int>(t.a.begin(), t.a.begin() + 4), (std::vector<int>{11, 12, 13, -1}));
  EXPECT_EQ(t.m, 4);
  EXPECT_EQ(std::vector<int>(t.b.begin(), t.b.begin() + 5), (std::vector<int>{21, 22, 23, 24, -1}));

  // A count of 0 gives no items; the next count follows at once.
  TwoLists z;
  const auto zsrc = z.source();
  r = fortio::read_text({"   0   2   5   6"}, "4I4", zsrc);
  ASSERT_EQ(r.status, 0) << r.message;
  EXPECT_EQ(z.n, 0);
  EXPECT_EQ(z.m, 2);
  EXPECT_EQ(z.b[0], 5);
  EXPECT_EQ(z.b[1], 6);
}

TEST(ReadItemSource, AnEmptyListStillTakesOneRecordAndAShortFileFails) {
  testsupport::ScratchDir dir("item_source");
  dir.write_file("fort.34", "first\n   2   7\n");
  const fortio::ItemSource nothing = [](fortio::TargetList&) { return false; };
  EXPECT_EQ(fortio::read_items(34, "10I4", nothing).status, 0);
  TwoLists t;
  const auto src = t.source();
  // The second record holds n = 2 and one value; the second value is missing.
  const auto r = fortio::read_items(34, "2I4", src);
  EXPECT_EQ(r.status, fortio::kEndOfFile);
  EXPECT_EQ(t.n, 2);
  EXPECT_EQ(t.a[0], 7);

  const auto missing = fortio::read_items(35, "I4", nothing);
  EXPECT_EQ(missing.status, fortio::kCannotOpen);
  EXPECT_NE(missing.message.find("cannot be opened"), std::string::npos);
}

}  // namespace
