// Fixed tables of the global blocks: fill leaves every element equal to the value, bit for bit,
// whatever the element held (a negative zero under a positive one, a NaN, a string), also where
// it skips the elements that already hold the value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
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

}  // namespace
