// The background's decal table and its placement, drawn from the match's seed without a draw
// of the game's generator.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/screens/Decals.h"
#include "engine/core/Random.h"

namespace {

TEST(Decals, TheTableStopsAtTwentyPictures) {
  Decals::LoadAll();  // nothing matches here: no pictures, slot 0 empty
  EXPECT_EQ(Decals::ImageCount(), 0);
  EXPECT_EQ(Decals::ImageAt(0).texture, 0u);
  // Without a window every picture fails to load, but each takes its slot until the table is
  // full; the 21st is refused.
  for (int i = 0; i < Decals::kMaxImages; ++i) Decals::LoadOne("BackgroundDecals\\Missing.jpg");
  EXPECT_EQ(Decals::ImageCount(), Decals::kMaxImages);
  EXPECT_FALSE(Decals::LoadOne("BackgroundDecals\\Missing.jpg"));
  EXPECT_EQ(Decals::ImageCount(), Decals::kMaxImages);
  Decals::LoadAll();
}

TEST(Decals, ScatterIsTheSameForTheSameSeedStaysInItsLayersBoundsAndLeavesTheGamesDraws) {
  std::vector<float> first;
  for (int run = 0; run < 3; ++run) {
    Math::Reseed(1234);
    Decals::Scatter(run < 2 ? 77u : 78u);
    EXPECT_EQ(Math::numRandSinceLast, 0);
    std::vector<float> placed;
    for (int layer = 0; layer < Decals::kLayers; ++layer) {
      const float d = Decals::kLayerDepth[layer];
      for (int i = 0; i < Decals::kStarsPerLayer[layer]; ++i) {
        const Math::Vector3& s = Decals::StarAt(layer, i);
        // A point of depth d lies within the map widened by the screen at that depth.
        EXPECT_LE(std::fabs(s.x), (1000.0f + 320.0f / d) * d + 0.01f);
        EXPECT_LE(std::fabs(s.y), (1000.0f + 240.0f / d) * d + 0.01f);
        placed.push_back(s.x);
        placed.push_back(s.y);
      }
    }
    for (int i = 0; i < Decals::kDecals; ++i) EXPECT_EQ(Decals::DecalAt(i).image, 0) << "no pictures: slot 0";
    if (run == 0) first = placed;
    else if (run == 1) EXPECT_EQ(placed, first);
    else EXPECT_NE(placed, first);
  }
}

}  // namespace
