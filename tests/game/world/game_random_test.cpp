/*
 * Compares Game::RandInt and Rand, value for value, with a std::mt19937 of the same seed, and
 * checks how many draws they count. Reseeding also restarts that count.
 */
#include "game/world/GameRandom.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "engine/core/Random.h"

namespace {

TEST(GameRandom, RandIntDrawsModuloTheSpanAndCountsEveryCall) {
  struct Case {
    int32_t lo, hi;
  };
  const Case cases[] = {{0, 0x7FFFFFFF}, {-5, 5}, {10, 11}, {100, 357}, {INT_MIN, INT_MAX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.lo << ".." << c.hi);
    Math::Reseed(2024);
    std::mt19937 oracle(2024u);
    for (int i = 0; i < 200; ++i) {
      // INT_MIN..INT_MAX spans 4294967295, which overflows 32-bit signed arithmetic.
      int64_t span = int64_t(c.hi) - c.lo;
      // The draw's top 31 bits modulo the span, so hi is excluded: for -5..5, a shifted draw of 23
      // gives -5 + 3 = -2.
      int64_t want = c.lo + int64_t(oracle() >> 1) % span;
      int32_t got = Game::RandInt(c.lo, c.hi);
      ASSERT_EQ(got, want);
      ASSERT_GE(got, c.lo);
      ASSERT_LT(got, c.hi);
    }
    EXPECT_EQ(Math::numRandSinceLast, 200);
  }
}

TEST(GameRandom, EqualBoundsGiveLoWithoutADrawOrACount) {
  Math::Reseed(5);
  EXPECT_EQ(Game::RandInt(7, 7), 7);
  EXPECT_EQ(Math::numRandSinceLast, 0);
  std::mt19937 oracle(5u);
  EXPECT_EQ(Math::RandomUInt32(), oracle());  // the generator did not move
}

TEST(GameRandom, RandScalesARealDrawIntoTheRange) {
  Math::Reseed(99);
  std::mt19937 oracle(99u);
  for (int i = 0; i < 300; ++i) {
    float lo = -3.5f, hi = 12.25f;
    double u = oracle() * (1.0 / 4294967296.0);
    float want = float(double(lo) + u * (double(hi) - double(lo)));
    float got = Rand(lo, hi);
    ASSERT_EQ(got, want);
    ASSERT_GE(got, lo);
    // Here hi itself is allowed, because rounding the double to float can reach it.
    ASSERT_LE(got, hi);
  }
  EXPECT_EQ(Math::numRandSinceLast, 300);
}

}  // namespace
