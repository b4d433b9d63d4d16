// Fixed tables of the global blocks: fill leaves every element equal to the value, bit for bit,
// whatever the element held (a negative zero under a positive one, a NaN, a string), also where
// it skips the elements that already hold the value. Large tables, whose elements live apart
// (zero pages, or records made as far as they are used), read and copy as small ones do.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "farray.hpp"

namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(FixedTable, FillSetsEveryElementBitForBit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double before[4];
    double value;
  } const cases[] = {
      {"zeros over zeros and a negative zero", {0.0, -0.0, 0.0, 1.5}, 0.0},
      {"a negative zero over positive zeros", {0.0, 0.0, -0.0, 2.0}, -0.0},
      {"ones over NaN", {nan, 1.0, 0.0, -1.0}, 1.0},
      {"NaN over numbers", {0.0, 1.0, nan, 3.0}, nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    static FTable<double, 2, 2> t;  // in static storage, as the blocks are
    for (int k = 0; k < 4; ++k) t.data()[k] = c.before[k];
    t.fill(c.value);
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(same_bits(t.data()[k], c.value)) << k;
  }
}

// A large table set to zero is handed fresh pages rather than written: every element written
// before, on every page and in the last partial page, reads zero afterwards; a negative zero
// (not all bytes zero) is written as itself; the table takes writes again after the reset.
TEST(FixedTable, LargeTableFillGivesEveryElementTheValueAfterWrites) {
  using Table = FTable<double, 7, 3001>;  // 168 kB: zero pages, ending inside a page
  static Table t;
  const long n = Table::size();
  struct Case {
    const char* name;
    double value;
  } const cases[] = {{"zero over written pages", 0.0}, {"a negative zero", -0.0}, {"zero again", 0.0}, {"ones", 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (long k = 0; k < n; k += 97) t.data()[k] = 3.0 + static_cast<double>(k);
    t.data()[n - 1] = -7.0;
    t.fill(c.value);
    long wrong = 0;
    for (long k = 0; k < n; ++k) wrong += same_bits(t.data()[k], c.value) ? 0 : 1;
    EXPECT_EQ(wrong, 0);
  }
  t(7, 3001) = 4.5;
  EXPECT_EQ(t(7, 3001), 4.5);
  EXPECT_EQ(t(6, 3001), 1.0);
}

// Both ways of clearing a block of zero pages leave it reading zero: handing the pages back to
// the kernel (Linux) and clearing them by hand (every other system, and a build with
// KALMORT_PORTABLE_PAGES). The block is written on every page, and in its last partial page,
// before each clearing.
TEST(FixedTable, ZeroPagesReadZeroAfterEitherWayOfClearing) {
  constexpr std::size_t kCount = 3 * 4096 + 37;  // doubles: past a page boundary and into a partial page
  struct Case {
    const char* name;
    void (*clear)(void*, std::size_t);
  } const cases[] = {{"as the platform clears", farray_detail::clear_pages},
                     {"by hand", farray_detail::clear_pages_by_hand}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* block = static_cast<double*>(farray_detail::zero_pages(kCount * sizeof(double)));
    for (int round = 0; round < 2; ++round) {
      for (std::size_t k = 0; k < kCount; k += 61) block[k] = 1.0 + static_cast<double>(k);
      block[kCount - 1] = -3.0;
      c.clear(block, kCount * sizeof(double));
      std::size_t wrong = 0;
      for (std::size_t k = 0; k < kCount; ++k) wrong += block[k] == 0.0 && !std::signbit(block[k]) ? 0 : 1;
      EXPECT_EQ(wrong, 0u) << "round " << round;
    }
    farray_detail::release_pages(block, kCount * sizeof(double));
  }
#if defined(__linux__) && !defined(KALMORT_PORTABLE_PAGES)
  EXPECT_TRUE(farray_detail::pages_drop_to_zero());
#else
  EXPECT_FALSE(farray_detail::pages_drop_to_zero());
#endif
}

TEST(FixedTable, FillOfStringsAndOfRecordsWithoutEquality) {
  FTable<std::string, 3> labels;
  labels(2) = "AR";
  labels.fill("    ");
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(labels(k), "    ");
  struct Record {
    int a = 0;
    std::string s;
  };
  FTable<Record, 2> records;
  records(1).s = "x";
  records.fill(Record{7, "y"});
  for (int k = 1; k <= 2; ++k) {
    EXPECT_EQ(records(k).a, 7);
    EXPECT_EQ(records(k).s, "y");
  }
}

// Every kind of table, small and large: a fresh table reads as elements made without a value
// (zero, empty, a record's defaults) everywhere, its last element included; written elements
// read back; a copy is equal element for element and independent of its source (also where
// the copy had made more records than its source); fill reaches every element.
template <typename Table, typename Value>
void check_table(const Value& written, const Value& made, const Value& filled) {
  constexpr long n = Table::size();
  auto t = std::make_unique<Table>();
  EXPECT_EQ((*t)(n), made);
  EXPECT_EQ((*t)(1), made);
  (*t)(n / 2) = written;
  EXPECT_EQ((*t)(n / 2), written);
  EXPECT_EQ((*t)(n / 2 + 1), made);
  auto copy = std::make_unique<Table>();
  (*copy)(n) = written;  // made further than the source: the copy overwrites it with "made"
  *copy = *t;
  EXPECT_EQ((*copy)(n / 2), written);
  EXPECT_EQ((*copy)(n), made);
  (*copy)(n / 2) = filled;
  EXPECT_EQ((*t)(n / 2), written);
  const Table constructed(*copy);
  EXPECT_EQ(constructed(n / 2), filled);
  EXPECT_EQ(constructed.data()[n - 1], made);
  t->fill(filled);
  for (long k : {1L, n / 2, n}) EXPECT_EQ((*t)(k), filled) << k;
  t->fill(made);
  for (long k : {1L, n / 2, n}) EXPECT_EQ((*t)(k), made) << k;
}

TEST(FixedTable, LargeTablesReadCopyAndFillAsSmallOnes) {
  check_table<FTable<double, 4, 5>>(2.5, 0.0, -1.0);
  check_table<FTable<double, 3, 1000, 4>>(2.5, 0.0, -1.0);  // 96 kB: zero pages
  check_table<FTable<int, 100000>>(7, 0, 3);
  check_table<FTable<std::string, 6>>(std::string("C_1"), std::string(), std::string("    "));
  check_table<FTable<std::string, 6, 2, 2000>>(std::string("C_1"), std::string(), std::string("    "));  // made as used
  struct Record {
    int a = 4;
    std::string s = "   ";
    bool operator==(const Record&) const = default;
  };
  check_table<FTable<Record, 20000>>(Record{1, "x"}, Record{}, Record{9, "y"});
}

}  // namespace
