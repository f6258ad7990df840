// The mission browser's load by name: the reserved names build the generated maps, null the
// default map, and a file that cannot be read or is refused leaves the loaded map as it was,
// with a reason that names the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WorldFixture.h"
#include "game/world/MissionLoad.h"
#include "game/world/WorldTables.h"
#include "support/TempDir.h"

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
      // Squad 4 and the script text set below are stale marks; the load has to turn them into 255
      // and an empty source.
      Match::Player(0).squad = 4;
    }
    Mission::ScriptSource = "EveryTurn(t) { }";
    game->SetSeed(11);
    ASSERT_TRUE(Mission::Load(name, &error)) << error;
    EXPECT_EQ(Match::PlayerCopy(0).squad, 255);
    EXPECT_EQ(Mission::GameType, 0);
    EXPECT_GT(Mission::SquadCount, 0);
    EXPECT_TRUE(Mission::ScriptSource.empty());
    // The count and the first squad's x are kept because a second load under seed 11 must build
    // the same map. The seed is set again so that both loads start from the same state.
    const int32_t squads = Mission::SquadCount;
    const Math::Vector3 first = Mission::Squads[0].position;
    game->SetSeed(11);
    ASSERT_TRUE(Mission::Load(name, &error));
    EXPECT_EQ(Mission::SquadCount, squads);
    EXPECT_EQ(Mission::Squads[0].position.x, first.x);
  }

  ASSERT_TRUE(Mission::Load(nullptr, &error));
  EXPECT_EQ(Mission::SquadCount, 3);
  // The default map's 3 squads are the baseline that the failed load must leave in place.
  const int32_t squads = Mission::SquadCount;
  EXPECT_FALSE(Mission::Load("/nonexistent/none.mis", &error));
  EXPECT_NE(error.find("cannot be opened"), std::string::npos) << error;
  EXPECT_EQ(Mission::SquadCount, squads);
}

TEST_F(WorldFixture, ARefusedMissionIsNamedInItsReason) {
  MissionFile::Mission two;
  two.squads = {WorldTest::HullSquad(300.0f, 2), WorldTest::HullSquad(-300.0f, 3)};
  std::vector<uint8_t> whole;
  std::string error;
  ASSERT_TRUE(MissionFile::Write(two, whole, &error)) << error;
  TempDir dir;
  struct Case {
    const char* file;
    size_t keep;  // bytes of the sound file written; 0 writes none
    const char* reason;
  };
  // Cut.mis keeps the 4-byte game type, the 4-byte squad count and 692 bytes of squads. Two
  // records of 372 bytes need 744, so the second is 52 bytes short.
  const Case cases[] = {
      {"Cut.mis", 8 + 692, "the file ends inside the 2 squads: they need 744 bytes, 692 remain"},
      {"Empty.mis", 0, "too short to hold a game type"},
      {"Missing.mis", 0, "cannot be opened"},
  };
  ASSERT_TRUE(Mission::Load(nullptr, &error));
  const int32_t squads = Mission::SquadCount;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir.File(c.file);
    // Empty.mis is created with 0 bytes, so it opens but holds nothing, while Missing.mis is never
    // created; the two must fail for different reasons.
    if (std::string(c.file) != "Missing.mis") {
      ASSERT_TRUE(dir.Write(c.file, std::vector<unsigned char>(whole.begin(), whole.begin() + long(c.keep))));
    }
    error.clear();
    EXPECT_FALSE(Mission::Load(path.c_str(), &error));
    // Searching backwards from position 0 can match only a prefix, so the path has to open the
    // message.
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(Mission::SquadCount, squads);
  }
}

}  // namespace
