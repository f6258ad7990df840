#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/core/Trig.h"
#include "engine/core/TrigTables.h"

// The library's functions serve only as a yardstick here: ours must agree to within a few
// units in the last place, and give the recorded bits on every machine.
TEST(Trig, AgreesWithTheLibraryAcrossTheRange) {
  for (int i = -4000; i <= 4000; ++i) {
    const double x = double(i) * 0.00613;
    EXPECT_NEAR(Math::Sine(x), std::sin(x), 2e-15) << x;
    EXPECT_NEAR(Math::Cosine(x), std::cos(x), 2e-15) << x;
  }
  for (int i = -1000; i <= 1000; ++i) {
    const double x = double(i) / 1000.0;
    EXPECT_NEAR(Math::ArcCosine(x), std::acos(x), 2e-15) << x;
  }
  EXPECT_EQ(Math::ArcCosine(1.0), 0.0);
  EXPECT_EQ(Math::ArcCosine(2.0), 0.0);
  EXPECT_NEAR(Math::ArcCosine(-3.0), 3.14159265358979323846, 1e-16);
  EXPECT_TRUE(std::isnan(Math::Sine(INFINITY)));
  EXPECT_TRUE(std::isnan(Math::ArcCosine(NAN)));
}

TEST(Trig, TablesHoldTheRecordedBits) {
  Math::BuildTrigTables();
  uint64_t h = 14695981039346656037ull;
  for (const float* table : {Math::SinTable, Math::CosTable, Math::TanTable}) {
    unsigned char bytes[360 * sizeof(float)];
    std::memcpy(bytes, table, sizeof bytes);
    for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
  }
  EXPECT_EQ(h, 0x8cb58a132d7355e9ull) << std::hex << h;
  EXPECT_EQ(Math::SinTable[0], 0.0f);
  EXPECT_EQ(Math::CosTable[0], 1.0f);
}
