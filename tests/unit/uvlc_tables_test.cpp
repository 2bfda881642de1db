/*
 * Checks properties of the mapping tables that decoding relies on: each code number stands for one
 * entry, and level/run table codes never run into the escape range.
 */
#include <gtest/gtest.h>

#include <set>

#include "common/uvlc_tables.h"

using namespace h26l;

TEST(UvlcTables, MappingTablesArePermutations) {
  for (int column = 0; column < 2; ++column) {
    std::set<int> seen;
    for (const auto& row : CBPCodeTable) seen.insert(row[column]);
    // With no negative entries, 48 distinct values and a maximum of 47 can only be 0 to 47.
    EXPECT_EQ(seen.size(), 48u);
    EXPECT_EQ(*seen.rbegin(), 47);
  }
  std::set<int> pairs;
  for (const auto& row : IntraPairCodeTable)
    for (int code : row) pairs.insert(code);
  EXPECT_EQ(pairs.size(), 36u);
  EXPECT_EQ(*pairs.rbegin(), 35);
}

TEST(UvlcTables, LevelRunCodesAreDistinctOddAndBelowTheEscapes) {
  for (const LevelRunTable* t : {&kLevelRunSingleScan, &kLevelRunDoubleScan, &kLevelRunChromaDC}) {
    const int first_escape = t == &kLevelRunChromaDC ? 7 : 31;
    std::set<int> codes;
    for (int run = 0; run < t->runs; ++run)
      for (int level = 1; level <= t->maxlev[run]; ++level) {
        const int n = t->code[level][run];
        EXPECT_EQ(n % 2, 1);
        // n + 1 is the code of the negative level, so it too must stay below the first escape.
        EXPECT_LT(n + 1, first_escape);
        EXPECT_TRUE(codes.insert(n).second) << n;
      }
  }
}
