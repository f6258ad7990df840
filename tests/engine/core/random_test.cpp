/*
 * Holds the random generator to the MT19937 sequence, using known outputs and the standard
 * library's engine as a second opinion, and checks the trigonometry tables against the standard
 * functions. The generator is one shared state: seeding restarts it and each draw moves it on, so
 * a test seeds it and its oracle alike and then draws from both in step.
 */
#include "engine/core/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>

#include "engine/core/TrigTables.h"
#include "platform/Clock.h"

namespace {

TEST(Random, MatchesPublishedReferenceOutputs) {
  Math::SeedRandom(5489u);
  EXPECT_EQ(Math::RandomUInt32(), 3499211612u);

  // Seeding by an array mixes the keys in its own way, which the standard engine doesn't offer in
  // this form, so fixed outputs stand in for the oracle.
  const uint32_t keys[] = {0x123, 0x234, 0x345, 0x456};
  Math::SeedRandomByArray(keys, 4);
  const uint32_t expected[] = {1067595299u, 955945823u, 477289528u, 4107218783u, 4228976476u};
  for (uint32_t e : expected) EXPECT_EQ(Math::RandomUInt32(), e);
}

TEST(Random, LongRunsMatchTheStandardLibraryEngine) {
  // The standard library's mt19937 is the same generator seeded the same way; 2000 draws
  // cross several regenerations of the 624-word block.
  for (uint32_t seed : {0u, 1u, 5489u, 0xFFFFFFFFu, 123456789u}) {
    SCOPED_TRACE(seed);
    std::mt19937 oracle(seed);
    Math::SeedRandom(seed);
    // ASSERT ends the test at the first difference, since once the two sequences are out of step
    // the remaining draws would fail as well.
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(Math::RandomUInt32(), oracle()) << "draw " << i;
  }
}

// Pairs each derived draw with the formula it must apply to the raw words. Because both sides run
// on without reseeding, this also fixes how many words a draw consumes: one for most of them, two
// for Res53.
TEST(Random, DerivedDrawsScaleTheSameWords) {
  struct Case {
    const char* name;
    std::function<double()> draw;
    std::function<double(std::mt19937&)> expect;
  };
  const Case cases[] = {
      {"Int31", [] { return double(Math::RandomInt31()); },
       [](std::mt19937& g) { return double(g() >> 1); }},
      {"Real1", Math::RandomReal1, [](std::mt19937& g) { return g() * (1.0 / 4294967295.0); }},
      {"Real", Math::RandomReal, [](std::mt19937& g) { return g() * (1.0 / 4294967296.0); }},
      {"Real3", Math::RandomReal3,
       [](std::mt19937& g) { return (double(g()) + 0.5) * (1.0 / 4294967296.0); }},
      {"Res53", Math::RandomRes53,
       [](std::mt19937& g) {
         // The two words are drawn in separate statements because the order inside one expression
         // isn't fixed. The first supplies the upper 27 bits and the second the lower 26: a * 2^26
         // + b, over 2^53.
         double a = g() >> 5;
         double b = g() >> 6;
         return (a * 67108864.0 + b) * (1.0 / 9007199254740992.0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 oracle(77u);
    Math::SeedRandom(77u);
    for (int i = 0; i < 700; ++i) ASSERT_EQ(c.draw(), c.expect(oracle));
  }
  Math::SeedRandom(1u);
  for (int i = 0; i < 5000; ++i) {
    double r = Math::RandomReal(), r3 = Math::RandomReal3(), r53 = Math::RandomRes53();
    // The largest word gives (2^32 - 1) / 2^32, still below 1. Real3 adds a half before scaling,
    // so even the word 0 yields more than 0.
    ASSERT_TRUE(r >= 0.0 && r < 1.0);
    ASSERT_TRUE(r3 > 0.0 && r3 < 1.0);
    ASSERT_TRUE(r53 >= 0.0 && r53 < 1.0);
  }
}

TEST(RandomDeathTest, DrawBeforeAnySeedingSeedsWith5489) {
  // Runs in a freshly started copy of this program, so nothing has seeded the generator.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::mt19937 oracle(5489u);
        bool same = true;
        for (int i = 0; i < 1000; ++i) same = same && Math::RandomUInt32() == oracle();
        std::exit(same ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Random, ReseedTakesEveryValueAsASeedAndZeroesTheCounter) {
  // -1 is an ordinary per-step seed: it must give the 0xFFFFFFFF sequence, never the clock.
  for (int32_t value : {-1, 0, 17, INT32_MIN}) {
    SCOPED_TRACE(value);
    // A value other than 0, so that the reset to zero can be seen.
    Math::numRandSinceLast = 42;
    Math::Reseed(value);
    EXPECT_EQ(Math::numRandSinceLast, 0);
    // Braces keep this a variable; with parentheses the line would declare a function taking a
    // parameter named value.
    std::mt19937 oracle{uint32_t(value)};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Math::RandomUInt32(), oracle());
  }
}

TEST(Random, ReseedFromClockSeedsWithTheMillisecondClock) {
  Math::numRandSinceLast = 9;
  uint32_t before = Platform::Milliseconds();
  Math::ReseedFromClock();
  uint32_t after = Platform::Milliseconds();
  EXPECT_EQ(Math::numRandSinceLast, 0);
  uint32_t first = Math::RandomUInt32();
  bool matched = false;
  // The seed was read somewhere between the two clock readings, so each millisecond in that span
  // is tried. Comparing with != instead of < keeps the loop right if the counter wraps around to 0
  // in between.
  for (uint32_t ms = before; ms != after + 1; ++ms) matched = matched || std::mt19937(ms)() == first;
  EXPECT_TRUE(matched);
}

TEST(TrigTables, HoldTheFunctionsOfWholeDegrees) {
  // The tables have to be filled before they are read below.
  Math::BuildTrigTables();
  EXPECT_EQ(Math::SinTable[0], 0.0f);
  EXPECT_EQ(Math::CosTable[0], 1.0f);
  // 90 degrees is not exactly pi/2 with the engine's constants: large but finite.
  EXPECT_TRUE(std::isfinite(Math::TanTable[90]));
  EXPECT_GT(std::fabs(Math::TanTable[90]), 1e4f);
  EXPECT_NE(Math::CosTable[90], 0.0f);
  const double kPi = 3.14159265358979323846;
  for (int i = 0; i < 360; ++i) {
    double a = i * kPi / 180.0;
    ASSERT_NEAR(Math::SinTable[i], std::sin(a), 2e-5) << i;
    ASSERT_NEAR(Math::CosTable[i], std::cos(a), 2e-5) << i;
    // Near 90 and 270 degrees the tangent is so steep that a tiny error in the angle exceeds the
    // tolerance. The limit leaves out 88 to 92 and 268 to 272 degrees; at 87 the cosine is about
    // 0.052 and the entry is still checked.
    if (std::fabs(std::cos(a)) > 0.05) {
      ASSERT_NEAR(Math::TanTable[i], std::tan(a), 1e-3) << i;
    }
  }
}

}  // namespace
