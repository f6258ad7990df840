// The generated maps: the survival ring's geometry and waves, and a random map that places
// every squad by its rule and is the same for the same seed.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/Window.h"
#include "game/world/MissionLoad.h"
#include "game/world/RandomMap.h"
#include "game/world/WorldFixture.h"

namespace {

using WorldTest::WorldFixture;

// Covers the one-player ring in detail, then checks only the squad totals and the player radii for
// larger games.
TEST_F(WorldFixture, SurvivalRingsThePlayersWithEnemyWaves) {
  game->SetSeed(11);
  Mission::BuildSurvivalMap(3, 1, 100);
  // One player squad plus seven enemy squads. The loop below reads up to Squads[7], so a different
  // count ends the test here.
  ASSERT_EQ(Mission::SquadCount, 8);
  EXPECT_EQ(Mission::Squads[0].team, 3);
  // The single player stands below the centre and faces the same way, outwards from it.
  EXPECT_FLOAT_EQ(Mission::Squads[0].position.y, -50.0f);
  EXPECT_FLOAT_EQ(Mission::Squads[0].direction.y, -1.0f);
  EXPECT_EQ(Mission::Squads[0].unpickable, 0);
  // The turns repeat in threes as (j % 3) * 4, so j = 5 gives 8 and j = 6 starts again at 0.
  const int expectedArrival[7] = {0, 4, 8, 0, 4, 8, 0};
  for (int j = 0; j < 7; ++j) {
    const Mission::SquadRecord& e = Mission::Squads[1 + j];
    SCOPED_TRACE(j);
    EXPECT_EQ(e.arrivalTurn, expectedArrival[j]);
    EXPECT_EQ(e.unpickable, 1);
    EXPECT_EQ(e.shipCount, 2);
    EXPECT_NE(e.team, 3);
    EXPECT_NEAR(std::hypot(e.position.x, e.position.y), 940.0, 0.01);
  }
  EXPECT_EQ(Mission::GameType, 0);
  EXPECT_TRUE(Mission::Wormholes.empty());
  EXPECT_TRUE(Mission::ScriptSource.empty());

  // The radii for 5 and 8 players equal 50 / tan(180 / players) with the angle cut to whole
  // degrees: 36 gives 68.819, and 22.5 cut to 22 gives 123.754. Four players do not fit that
  // formula and stand at 200.
  const struct { int players; double radius; } rings[] = {{4, 200.0}, {5, 68.819}, {8, 123.754}};
  for (const auto& r : rings) {
    SCOPED_TRACE(r.players);
    Mission::BuildSurvivalMap(0, r.players, 50);
    EXPECT_EQ(Mission::SquadCount, r.players + r.players * 4);
    for (int i = 0; i < r.players; ++i)
      EXPECT_NEAR(std::hypot(Mission::Squads[i].position.x, Mission::Squads[i].position.y), r.radius, 0.01);
  }
}

TEST_F(WorldFixture, TheRandomMapPlacesEverySquadByItsRuleAndRepeatsForASeed) {
  for (uint32_t seed : {1u, 2u, 3u, 99u}) {
    SCOPED_TRACE(seed);
    game->SetSeed(seed);
    Mission::BuildRandomMap(int32_t(seed % 8), 2, 50);
    const int32_t n = Mission::SquadCount;
    ASSERT_GE(n, 3);
    // The second build overwrites Mission::Squads, so the first result has to be copied out to be
    // compared.
    std::vector<Mission::SquadRecord> first(Mission::Squads, Mission::Squads + n);
    EXPECT_EQ(Mission::Squads[0].team, int32_t(seed % 8));
    for (int32_t i = 0; i < n; ++i) {
      const Mission::SquadRecord& a = Mission::Squads[i];
      EXPECT_EQ(a.unpickable, a.team == Mission::Squads[0].team ? 0 : 1);
      EXPECT_LE(std::fabs(a.position.x), 900.0f);
      EXPECT_LE(std::fabs(a.position.y), 900.0f);
      for (int32_t j = 0; j < i; ++j) {
        const Mission::SquadRecord& b = Mission::Squads[j];
        const float d = std::hypot(a.position.x - b.position.x, a.position.y - b.position.y);
        // Squads of one team may stand as close as 120, those of different teams no closer than
        // 400.
        EXPECT_GE(d, a.team == b.team ? 120.0f : 400.0f) << i << " " << j;
      }
    }
    EXPECT_GE(Mission::AsteroidFieldCount, 2);
    // The first build has drawn from the generator, so the seed must be set again before the
    // layout can repeat.
    game->SetSeed(seed);
    Mission::BuildRandomMap(int32_t(seed % 8), 2, 50);
    // Equal counts also keep the loop below from indexing past the end of first.
    ASSERT_EQ(Mission::SquadCount, n);
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_EQ(Mission::Squads[i].position.x, first[size_t(i)].position.x);
      EXPECT_EQ(Mission::Squads[i].arrivalTurn, first[size_t(i)].arrivalTurn);
    }
  }
}

TEST_F(WorldFixture, PlacementRulesRefuseCrowdedCandidates) {
  Mission::SquadCount = 1;
  Mission::Squads[0] = Mission::SquadRecord();
  Mission::Squads[0].team = 2;
  Mission::Squads[0].direction = Math::Vector3(0.0f, 1.0f, 0.0f);
  Math::Vector3 facing(1.0f, 0.0f, 0.0f);
  // Squad 0 is of team 2, so team 5 rows test an enemy. Under rule 1 an ally is refused at 100,
  // accepted at 200 and refused again at 350, so it may be neither too near nor too far.
  const struct { int rule, team; float x; bool ok; } cases[] = {
      {1, 2, 100.0f, false}, {1, 2, 200.0f, true},  {1, 2, 350.0f, false}, {1, 5, 350.0f, false},
      {1, 5, 450.0f, true},  {0, 5, 250.0f, false}, {0, 2, 800.0f, false}, {0, 2, 1600.0f, true},
      {2, 5, 140.0f, false}, {2, 5, 160.0f, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rule << " " << c.team << " " << c.x);
    EXPECT_EQ(Mission::PlacementRule(c.rule, 1, c.team, Math::Vector3(c.x, 0.0f, 0.0f), facing), c.ok);
  }
}

}  // namespace
