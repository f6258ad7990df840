// The game and vqsim start a match the same way: the same mission, players and seed give the
// same world through the wait room's Start Game in the running game and through vqsim's solo
// start, with each of the map's features made once.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "game/world/Asteroids.h"
#include "game/world/MissionFile.h"
#include "game/world/Ship.h"
#include "game/world/WorldHash.h"
#include "support/SoloMatch.h"
#include "tools/vqsim/Solo.h"

namespace {

struct World {
  uint64_t hash = 0;
  int32_t rocks = 0, ships = 0;
};

World Look() {
  World w;
  w.hash = ::World::StateHash();
  int32_t count = 0;
  Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
  for (int32_t i = 0; i < count; ++i) {
    w.rocks += dynamic_cast<Asteroids::Asteroid*>(list[i]) != nullptr ? 1 : 0;
    w.ships += dynamic_cast<Ship*>(list[i]) != nullptr ? 1 : 0;
  }
  return w;
}

void End() {
  Kernel::MutexLock phase(Match::GamePhaseLock());
  Match::EndMatch();
}

TEST(SameWorld, TheGamesStartAndVqsimsStartMakeOneWorld) {
  SoloMatch match("");
  ASSERT_TRUE(match.ok());
  End();
  // Two squads of two teams; one asteroid field of radius 100, whose formula
  // int(100 * 100 * pi / 10000) + 1 gives 4 asteroids; a wormhole and a trigger zone.
  MissionFile::Mission m;
  for (int32_t team : {0, 1}) {
    MissionFile::SquadRecord s;
    s.position = Math::Vector3(0.0f, team == 0 ? 400.0f : -400.0f, 0.0f);
    s.facing = Math::Vector3(0.0f, team == 0 ? -1.0f : 1.0f, 0.0f);
    s.shipCount = 2;
    for (int k = 0; k < 2; ++k) std::snprintf(s.shipTypes[size_t(k)].data(), s.shipTypes[size_t(k)].size(), "Random");
    s.team = team;
    s.link = -1;
    m.squads.push_back(s);
  }
  MissionFile::AsteroidFieldRecord field;
  field.centre = Math::Vector3(300.0f, 0.0f, 0.0f);
  field.radius = 100.0f;
  m.asteroidFields = {field};
  MissionFile::WormholeRecord hole;
  hole.position = Math::Vector3(-500.0f, 0.0f, 0.0f);
  m.wormholes = {hole};
  MissionFile::TriggerRecord zone;
  zone.size = Math::Vector3(50.0f, 50.0f, 0.0f);
  MissionFile::SetId(zone.id, "ZONE");
  m.triggers = {zone};
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(MissionFile::Write(m, bytes, &error)) << error;
  {
    FileSys::File file;
    ASSERT_TRUE(file.Open("Field.mis", FileSys::File::kWrite, false));
    file.Write(bytes.data(), uint32_t(bytes.size()));
    ASSERT_TRUE(file.Close());
  }

  // vqsim's start, for one player.
  Sim::SoloOptions solo;
  solo.players = 1;
  solo.seed = 21;
  solo.mission = "Field.mis";
  ASSERT_TRUE(Sim::StartSolo(solo, &error)) << error;
  const World sim = Look();
  const uint8_t squad = Match::PlayerCopy(0).squad;
  End();

  // The game's: the mission browser's load, the squad picker's choice (a solo player's is
  // taken at once) and Start Game.
  ASSERT_TRUE(Mission::Load("Field.mis", &error)) << error;
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::PlayerCount = 1;
    Match::PlayerTable[0] = Match::PlayerRecord();
    Match::PlayerTable[0].squad = squad;
  }
  Match::StartGameFromWaitRoom(21);
  const World game = Look();

  EXPECT_EQ(game.hash, sim.hash);
  EXPECT_EQ(game.rocks, 4);
  EXPECT_EQ(sim.rocks, 4);
  EXPECT_EQ(Asteroids::Total, 4);
  EXPECT_EQ(game.ships, 4);
  EXPECT_EQ(sim.ships, 4);
}

}  // namespace
