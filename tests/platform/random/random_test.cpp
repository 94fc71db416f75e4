// Seeded randomness: replayable, ranges respected, every integer equally reachable.
#include <gtest/gtest.h>

#include <map>

#include "platform/random/random.h"

namespace brawl {
namespace {

// One seed must give one sequence, draw for draw, while seed 43 has to part from it somewhere in
// 100 draws.
TEST(Random, SameSeedSameSequence) {
  Random a(42), b(42), c(43);
  bool differs = false;
  for (int i = 0; i < 100; ++i) {
    int x = a.Range(0, 1000);
    EXPECT_EQ(x, b.Range(0, 1000));
    // The |= does not short-circuit, so c draws in step with a and b on each pass.
    differs |= x != c.Range(0, 1000);
  }
  EXPECT_TRUE(differs);
}

TEST(Random, IntegerRangeExcludesMaxAndCoversEveryValue) {
  Random r(7);
  std::map<int, int> seen;
  for (int i = 0; i < 62000; ++i) seen[r.Range(0, 62)]++;
  ASSERT_EQ(seen.size(), 62u);
  EXPECT_EQ(seen.begin()->first, 0);
  EXPECT_EQ(seen.rbegin()->first, 61);
  // 62000 draws over 62 values average 1000 each; 150 is nearly five standard deviations.
  for (auto& [v, n] : seen) EXPECT_NEAR(n, 1000, 150) << v;
  EXPECT_EQ(r.Range(5, 5), 5);
  // Empty and reversed ranges both return the minimum.
  EXPECT_EQ(r.Range(5, 3), 5);
  for (int i = 0; i < 100; ++i) {
    int v = r.Range(-3, 2);
    EXPECT_GE(v, -3);
    EXPECT_LT(v, 2);
  }
}

TEST(Random, FloatRangeInclusive) {
  Random r(9);
  for (int i = 0; i < 1000; ++i) {
    float f = r.Range(-2.5f, 2.5f);
    EXPECT_GE(f, -2.5f);
    EXPECT_LE(f, 2.5f);
  }
}

}  // namespace
}  // namespace brawl
