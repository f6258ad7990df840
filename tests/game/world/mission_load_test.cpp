// A mission file reaches the world tables only when it is sound; the match start deals the
// players to the map's teams and gives each the first squad it may pick.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/Window.h"
#include "game/world/Asteroids.h"
#include "game/world/Barriers.h"
#include "game/world/MissionLoad.h"
#include "game/world/Ship.h"
#include "game/world/WorldFixture.h"

namespace {

using WorldTest::WorldFixture;

MissionFile::SquadRecord Squad(float y, int32_t team, uint8_t unpickable = 0) {
  MissionFile::SquadRecord s;
  s.position = Math::Vector3(0.0f, y, 0.0f);
  s.facing = Math::Vector3(0.0f, -1.0f, 0.0f);
  s.shipCount = 1;
  std::snprintf(s.shipTypes[0].data(), s.shipTypes[0].size(), "Hull");
  s.team = team;
  s.link = -1;
  s.unpickable = unpickable;
  MissionFile::SetId(s.id, "Alpha");
  return s;
}

std::vector<uint8_t> Bytes(const MissionFile::Mission& m) {
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(MissionFile::Write(m, out, error)) << error;
  return out;
}

TEST_F(WorldFixture, ASoundMissionFillsTheTablesAndADamagedOneLeavesThem) {
  MissionFile::Mission m;
  m.gameType = MissionFile::kDeathmatch;
  m.squads = {Squad(300.0f, 2), Squad(-300.0f, 5)};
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
  ASSERT_TRUE(Mission::Load(Bytes(m), error)) << error;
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
    EXPECT_FALSE(Mission::Load(bad, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Mission::GameType, 2);
    EXPECT_EQ(Mission::SquadCount, 2);
    EXPECT_EQ(Mission::Wormholes.size(), 2u);
    EXPECT_EQ(Mission::ScriptSource, m.scriptText);
  }
}

TEST_F(WorldFixture, PlayersAreDealtToTheMapsTeamsAndTakeTheirPickableSquads) {
  MissionFile::Mission m;
  // Team 4 first squad is not pickable; team 6 has one squad for two players.
  m.squads = {Squad(300.0f, 4, 1), Squad(200.0f, 4), Squad(-300.0f, 6), Squad(-200.0f, 4)};
  std::string error;
  ASSERT_TRUE(Mission::Load(Bytes(m), error)) << error;
  World::StartMissionMatch(4, 7);
  const struct { int32_t team, slot, squad; } expected[] = {{4, 0, 1}, {6, 0, 2}, {4, 1, 3}, {6, 1, 255}};
  for (int32_t p = 0; p < 4; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(Match::PlayerTable[p].team, expected[p].team);
    EXPECT_EQ(Match::PlayerTable[p].teamSlot, expected[p].slot);
    EXPECT_EQ(Match::PlayerTable[p].squad, expected[p].squad);
  }
  // The unpicked squad is the computer's; every squad's ships were made.
  EXPECT_EQ(Match::FindPlayerSlot(4, Mission::Squads[0].teamSlot), Match::kComputer);
  int32_t count = 0, ships = 0;
  Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
  for (int32_t i = 0; i < count; ++i) ships += dynamic_cast<Ship*>(list[i]) != nullptr ? 1 : 0;
  EXPECT_EQ(ships, 4);
  EXPECT_EQ(Barriers::All().size(), 4u);
  EXPECT_EQ(Match::TurnCounter, 1);
  // A file without asteroid fields gets the random ones, filled with asteroids.
  EXPECT_GE(Mission::AsteroidFieldCount, 2);
  EXPECT_GE(Asteroids::Total, 2 * 4);
}

// The default map gives squad i team i; past the eight teams the later squads share the last.
TEST_F(WorldFixture, TheDefaultMapKeepsEveryTeamWithinTheEight) {
  Mission::BuildDefaultMap(12);
  ASSERT_EQ(Mission::SquadCount, 12);
  for (int32_t q = 0; q < 12; ++q) EXPECT_EQ(Mission::Squads[q].team, q < 8 ? q : 7) << q;
}

}  // namespace
