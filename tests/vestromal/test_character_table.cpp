// tests/vestromal/test_character_table.cpp — the combinatorial helpers of the character search:
// binomial coefficients, combinations by rank and arrangements of labels over slots.
#include <gtest/gtest.h>

#include <vector>

#include "symmetry/character_table.hpp"

namespace {

using vestromal::gencom;
using vestromal::icomb;
using vestromal::icombp;

TEST(CharacterSearch, Icomb) {
  struct Case { int n, k, expected; };
  const Case cases[] = {{5, 2, 10}, {4, 0, 1}, {4, -1, 1}, {0, 0, 1}, {3, 5, 0}, {0, 1, 0},
                        {12, 6, 924}, {12, 2, 66}, {10, 2, 45}, {8, 4, 70}, {6, 1, 6}, {1, 1, 1}};
  for (const auto& c : cases) EXPECT_EQ(icomb(c.n, c.k), c.expected) << c.n << " over " << c.k;
}

TEST(CharacterSearch, IcombpRanksFourOverTwo) {
  const std::vector<std::vector<int>> expected = {{1, 1, 0, 0}, {1, 0, 1, 0}, {0, 1, 1, 0},
                                                  {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  int store[4] = {9, 9, 9, 9};
  FView<int, 1> sel(store, {4});
  for (int r = 0; r < 6; ++r) {
    icombp(4, 2, r, sel);
    EXPECT_EQ(std::vector<int>(store, store + 4), expected[static_cast<std::size_t>(r)]) << "rank " << r;
  }
}

TEST(CharacterSearch, GencomHandCases) {
  int store[4];
  FView<int, 1> lab(store, {4});
  // Two labels twice each: label 1 takes the combination of rank m, label 2 the rest.
  const std::vector<std::vector<int>> two_by_two = {{1, 1, 2, 2}, {1, 2, 1, 2}, {2, 1, 1, 2},
                                                    {1, 2, 2, 1}, {2, 1, 2, 1}, {2, 2, 1, 1}};
  for (int m = 0; m < 6; ++m) {
    gencom(m, 2, 2, lab);
    EXPECT_EQ(std::vector<int>(store, store + 4), two_by_two[static_cast<std::size_t>(m)]) << m;
  }
  // Three labels once each: permutations, label 1's slot the leading digit.
  const std::vector<std::vector<int>> perms = {{1, 2, 3}, {1, 3, 2}, {2, 1, 3},
                                               {3, 1, 2}, {2, 3, 1}, {3, 2, 1}};
  for (int m = 0; m < 6; ++m) {
    gencom(m, 3, 1, lab);
    EXPECT_EQ(std::vector<int>(store, store + 3), perms[static_cast<std::size_t>(m)]) << m;
  }
}

// The search walks the arrangements level by level; it must meet them in gencom's order,
// since the order in which characters are found is the numbering the user sees.
TEST(CharacterSearch, ArrangementWalkFollowsGencomOrder) {
  struct Set { int n, k; long count; };
  const Set sets[] = {{2, 1, 2}, {3, 1, 6}, {4, 1, 24}, {2, 2, 6}, {3, 2, 90},
                      {4, 2, 2520}, {6, 1, 720}, {3, 4, 34650}};
  for (const auto& s : sets) {
    SCOPED_TRACE(std::to_string(s.n) + " labels " + std::to_string(s.k) + " times");
    const int slots = s.n * s.k;
    int walked_store[12];
    int expected_store[12];
    FView<int, 1> walked(walked_store, {slots});
    FView<int, 1> expected(expected_store, {slots});
    long m = 0;
    bool same = true;
    vestromal::for_each_arrangement(s.n, s.k, walked, [&](int g, int slot, int placed) {
      if (slot != 0) {
        EXPECT_EQ(walked(slot), g);
        EXPECT_TRUE((placed >> (slot - 1)) & 1);
        return true;
      }
      if (g < s.n) return true;
      EXPECT_EQ(placed, (1 << slots) - 1);
      gencom(m, s.n, s.k, expected);
      for (int i = 1; i <= slots; ++i) same &= walked(i) == expected(i);
      ++m;
      return true;
    });
    EXPECT_TRUE(same);
    EXPECT_EQ(m, s.count);
  }
}

// Refusing a level skips exactly the arrangements that share its labels: refusing every
// arrangement that puts label 1 on slot 2 leaves those with slot 2 labelled otherwise, still in
// gencom's order.
TEST(CharacterSearch, ArrangementWalkSkipsRefusedBranches) {
  int walked_store[6];
  int expected_store[6];
  FView<int, 1> walked(walked_store, {6});
  FView<int, 1> expected(expected_store, {6});
  std::vector<long> visited;
  vestromal::for_each_arrangement(3, 2, walked, [&](int g, int slot, int placed) {
    if (slot != 0) return true;
    if (g == 1) return ((placed >> 1) & 1) == 0;
    if (g == 3) {
      for (long m = visited.empty() ? 0 : visited.back() + 1;; ++m) {
        gencom(m, 3, 2, expected);
        bool same = true;
        for (int i = 1; i <= 6; ++i) same &= walked(i) == expected(i);
        if (same) {
          visited.push_back(m);
          break;
        }
      }
    }
    return true;
  });
  long kept = 0;
  for (long m = 0; m < 90; ++m) {
    gencom(m, 3, 2, expected);
    if (expected(2) != 1) ++kept;
  }
  EXPECT_EQ(static_cast<long>(visited.size()), kept);
  for (long m : visited) {
    gencom(m, 3, 2, expected);
    EXPECT_NE(expected(2), 1);
  }
}

}  // namespace
