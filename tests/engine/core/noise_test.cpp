/*
 * Checks gradient noise whose tables are drawn from the shared random generator, so each test that
 * depends on them first reseeds and then resets the noise. That order ties the tables to the seed;
 * the tests then look at repeatability, the number of draws spent, the range of the values and the
 * zeros at whole coordinates.
 */
#include "engine/core/Noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/core/Random.h"

namespace {

// Samples the noise functions at fixed points, with x running from -9.1 to 9.03, so two calls can
// differ only through the seed.
std::vector<double> Sample(int seed) {
  Math::Reseed(seed);
  Math::ResetNoise();
  std::vector<double> out;
  for (int i = 0; i < 50; ++i) {
    double x = i * 0.37 - 9.1, y = i * 0.113 + 2.05, z = 40.0 - i * 0.71;
    double v2[2] = {x, y}, v3[3] = {x, y, z};
    out.push_back(Math::Noise1(x));
    out.push_back(Math::Noise2(v2));
    out.push_back(Math::Noise3(v3));
    out.push_back(Math::FractalNoise3(x, y, z, 2.0, 2.0, 4));
  }
  return out;
}

TEST(Noise, RepeatsForTheSameSeedAndDiffersForAnother) {
  std::vector<double> a = Sample(1234), b = Sample(1234), c = Sample(1235);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

TEST(Noise, BuildingTheTablesDraws1791Numbers) {
  Math::Reseed(7);
  Math::ResetNoise();
  (void)Math::Noise1(0.5);
  std::mt19937 oracle(7u);
  // 6 * 256 + 255 = 1791. The next word must match, so one draw more or less while building would
  // shift whatever the game draws afterwards.
  oracle.discard(6 * 256 + 255);
  EXPECT_EQ(Math::RandomUInt32(), oracle());
}

TEST(Noise, ValuesStayInRangeAndVanishOnTheLattice) {
  Math::Reseed(99);
  Math::ResetNoise();
  double spread = 0.0;
  for (int i = 0; i < 4000; ++i) {
    // x and z cross zero during the run, so cells on both sides of it are visited.
    double x = i * 0.0731 - 140.0, y = i * 0.0419 + 3.3, z = i * -0.0277 + 81.0;
    double v2[2] = {x, y}, v3[3] = {x, y, z};
    double n1 = Math::Noise1(x), n2 = Math::Noise2(v2), n3 = Math::Noise3(v3);
    ASSERT_LE(std::fabs(n1), 1.0);
    ASSERT_LE(std::fabs(n2), 1.0);
    ASSERT_LE(std::fabs(n3), 1.0);
    spread += std::fabs(n1) + std::fabs(n2) + std::fabs(n3);
    for (double f : {Math::FractalNoise1(x, 2, 2, 5), Math::FractalNoise2(x, y, 2, 2, 5),
                     Math::FractalNoise3(x, y, z, 2, 2, 5)}) {
      ASSERT_GE(f, 0.0);
      ASSERT_LE(f, 1.0);
    }
  }
  // 4000 rounds add three values each, so this is the mean size of 12000 samples.
  EXPECT_GT(spread / 12000.0, 0.05);  // not flat

  for (double k : {-3.0, 0.0, 1.0, 17.0, 255.0, 256.0, 1000.0}) {
    double v2[2] = {k, k + 1}, v3[3] = {k, 2 * k, k - 5};
    EXPECT_EQ(Math::Noise1(k), 0.0) << k;
    EXPECT_EQ(Math::Noise2(v2), 0.0) << k;
    EXPECT_EQ(Math::Noise3(v3), 0.0) << k;
  }
  // With 0 as the last argument the result is 1.0, the top of the range, at these positions.
  EXPECT_EQ(Math::FractalNoise1(0.3, 2, 2, 0), 1.0);
  EXPECT_EQ(Math::FractalNoise2(0.3, 0.4, 2, 2, 0), 1.0);
  EXPECT_EQ(Math::FractalNoise3(0.3, 0.4, 0.5, 2, 2, 0), 1.0);

  // Coordinates far outside any map still pick a cell without undefined conversions.
  EXPECT_TRUE(std::isfinite(Math::Noise1(1e300)));
}

TEST(Noise, ZeroGradientStaysZeroInsteadOfNaN) {
  // Dividing by a zero length would give NaN, which fails the comparisons with 0. The third vector
  // has length 5 and shows that ordinary input is still scaled.
  double v2[2] = {0, 0}, v3[3] = {0, 0, 0}, u3[3] = {0, 3, 4};
  Math::Normalize2(v2);
  Math::Normalize3(v3);
  Math::Normalize3(u3);
  EXPECT_EQ(v2[0], 0.0);
  EXPECT_EQ(v2[1], 0.0);
  EXPECT_EQ(v3[2], 0.0);
  EXPECT_DOUBLE_EQ(u3[1], 0.6);
  EXPECT_DOUBLE_EQ(u3[2], 0.8);
}

}  // namespace
