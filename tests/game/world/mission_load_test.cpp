// A mission file reaches the world tables only when it is sound, with the default map's
// random fields when it has none and the pod layout only from a pod game type.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/core/Random.h"
#include "engine/core/Window.h"
#include "game/world/Asteroids.h"
#include "game/world/Barriers.h"
#include "game/world/MissionLoad.h"
#include "game/world/Ship.h"
#include "game/world/WorldFixture.h"

namespace {

using WorldTest::HullSquad;
using WorldTest::WorldFixture;

std::vector<uint8_t> Bytes(const MissionFile::Mission& m) {
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(MissionFile::Write(m, out, &error)) << error;
  return out;
}

TEST_F(WorldFixture, ASoundMissionFillsTheTablesAndADamagedOneLeavesThem) {
  MissionFile::Mission m;
  m.gameType = MissionFile::kDeathmatch;
  m.squads = {HullSquad(300.0f, 2), HullSquad(-300.0f, 5)};
  m.pods.baseCount = 2;
  m.pods.spawnsPerBase = 1;
  MissionFile::WormholeRecord w;
  w.group = 3;
  m.wormholes = {w, w};
  MissionFile::AsteroidFieldRecord f;
  f.radius = 120.0f;
  m.asteroidFields = {f};
  m.scriptText = "function OnTurn() { }";
  std::string error;
  ASSERT_TRUE(Mission::Load(Bytes(m), &error)) << error;
  EXPECT_EQ(Mission::GameType, 2);
  ASSERT_EQ(Mission::SquadCount, 2);
  EXPECT_EQ(Mission::Squads[1].team, 5);
  EXPECT_STREQ(Mission::Squads[0].designNames[0], "Hull");
  EXPECT_STREQ(Mission::Squads[0].groupName, "Alpha");
  EXPECT_EQ(Mission::AsteroidFieldCount, 1);
  EXPECT_EQ(Mission::Wormholes.size(), 2u);
  EXPECT_EQ(Mission::Pods.baseCount, 2);
  EXPECT_EQ(Mission::ScriptSource, m.scriptText);

  // Cut short, a wrong game type, trailing bytes: refused, the loaded map stays.
  std::vector<uint8_t> good = Bytes(MissionFile::Mission{});
  std::vector<uint8_t> cut = Bytes(m);
  cut.resize(cut.size() - 3);
  std::vector<uint8_t> badType = good;
  badType[0] = 9;
  std::vector<uint8_t> trailing = Bytes(m);
  trailing.push_back(0);
  for (const std::vector<uint8_t>& bad : {cut, badType, trailing, std::vector<uint8_t>{1, 0}}) {
    error.clear();
    EXPECT_FALSE(Mission::Load(bad, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Mission::GameType, 2);
    EXPECT_EQ(Mission::SquadCount, 2);
    EXPECT_EQ(Mission::Wormholes.size(), 2u);
    EXPECT_EQ(Mission::ScriptSource, m.scriptText);
  }
}

// A file of its own game type keeps the pod layout of the last pod map: only the pod types
// carry one. A file without asteroid fields gets the default map's random fields, drawn from
// the game's generator at the load (2 to 4 of them).
TEST_F(WorldFixture, AFileWithoutFieldsGetsRandomOnesAndALastManStandingFileKeepsThePods) {
  MissionFile::Mission pods;
  pods.gameType = MissionFile::kCaptureThePod;
  pods.squads = {HullSquad(300.0f, 0), HullSquad(-300.0f, 1)};
  pods.pods.baseCount = 3;
  pods.pods.spawnsPerBase = 1;
  std::string error;
  ASSERT_TRUE(Mission::Load(Bytes(pods), &error)) << error;
  EXPECT_EQ(Mission::Pods.baseCount, 3);

  MissionFile::Mission plain;
  plain.gameType = 0;
  plain.squads = {HullSquad(300.0f, 0), HullSquad(-300.0f, 1)};
  for (uint32_t seed : {5u, 6u}) {
    game->SetSeed(seed);
    const int32_t before = Math::numRandSinceLast;
    ASSERT_TRUE(Mission::Load(Bytes(plain), &error)) << error;
    EXPECT_EQ(Mission::Pods.baseCount, 3) << "the last pod map's layout stays";
    ASSERT_GE(Mission::AsteroidFieldCount, 2);
    ASSERT_LE(Mission::AsteroidFieldCount, 4);
    // The count, then radius, y and x of each field.
    EXPECT_EQ(Math::numRandSinceLast - before, 1 + 3 * Mission::AsteroidFieldCount);
    for (int32_t f = 0; f < Mission::AsteroidFieldCount; ++f) {
      const Mission::AsteroidFieldRecord& r = Mission::AsteroidFields[f];
      EXPECT_GE(r.radius, 100.0f);
      EXPECT_LE(r.radius, 300.0f);
      EXPECT_LE(std::fabs(r.centre.x) + r.radius, 1000.0f);
      EXPECT_LE(std::fabs(r.centre.y) + r.radius, 1000.0f);
    }
  }
  // A file with fields keeps its own, and draws nothing.
  MissionFile::AsteroidFieldRecord field;
  field.radius = 100.0f;
  plain.asteroidFields = {field};
  const int32_t before = Math::numRandSinceLast;
  ASSERT_TRUE(Mission::Load(Bytes(plain), &error)) << error;
  EXPECT_EQ(Mission::AsteroidFieldCount, 1);
  EXPECT_EQ(Math::numRandSinceLast, before);
}

// The default map gives squad i team i; past the eight teams the later squads share the last.
TEST_F(WorldFixture, TheDefaultMapKeepsEveryTeamWithinTheEight) {
  Mission::BuildDefaultMap(12);
  ASSERT_EQ(Mission::SquadCount, 12);
  for (int32_t q = 0; q < 12; ++q) EXPECT_EQ(Mission::Squads[q].team, q < 8 ? q : 7) << q;
}

}  // namespace
