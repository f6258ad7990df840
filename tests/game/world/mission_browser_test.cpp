// The mission browser's load by name: the reserved names build the generated maps, null the
// default map, and a file that cannot be read leaves the loaded map as it was.
#include <gtest/gtest.h>

#include <string>

#include "WorldFixture.h"
#include "game/world/MissionLoad.h"
#include "game/world/WorldTables.h"

namespace {

using WorldTest::WorldFixture;

TEST_F(WorldFixture, TheBrowserLoadsGeneratedMapsByTheirNamesInAnyCase) {
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::PlayerCount = 3;
  }
  std::string error;
  for (const char* name : {"RANDOM_MAP_STUFF", "survival_map_stuff"}) {
    SCOPED_TRACE(name);
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::Player(0).squad = 4;
    }
    Mission::ScriptSource = "EveryTurn(t) { }";
    game->SetSeed(11);
    ASSERT_TRUE(Mission::Load(name, error)) << error;
    EXPECT_EQ(Match::PlayerCopy(0).squad, 255);
    EXPECT_EQ(Mission::GameType, 0);
    EXPECT_GT(Mission::SquadCount, 0);
    EXPECT_TRUE(Mission::ScriptSource.empty());
    const int32_t squads = Mission::SquadCount;
    const Math::Vector3 first = Mission::Squads[0].position;
    game->SetSeed(11);
    ASSERT_TRUE(Mission::Load(name, error));
    EXPECT_EQ(Mission::SquadCount, squads);
    EXPECT_EQ(Mission::Squads[0].position.x, first.x);
  }

  ASSERT_TRUE(Mission::Load(nullptr, error));
  EXPECT_EQ(Mission::SquadCount, 3);
  const int32_t squads = Mission::SquadCount;
  EXPECT_FALSE(Mission::Load("/nonexistent/none.mis", error));
  EXPECT_NE(error.find("cannot be opened"), std::string::npos) << error;
  EXPECT_EQ(Mission::SquadCount, squads);
}

}  // namespace
