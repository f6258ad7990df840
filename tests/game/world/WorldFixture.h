#pragma once
// A world for ship and turn tests: the game's physics configuration and a table set of a few
// hand-made components, missiles, upgrades and designs whose figures the tests work out.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "engine/core/TrigTables.h"
#include "engine/core/Window.h"
#include "game/world/PlayerTable.h"
#include "game/world/GameThread.h"
#include "game/world/ItemTables.h"
#include "game/world/LocalMatch.h"
#include "game/world/MissionFile.h"
#include "game/world/MissionLoad.h"
#include "game/world/Removal.h"
#include "game/world/WorldTables.h"
#include "support/ItemRecords.h"

namespace WorldTest {

using ItemRecords::Name;

// Components: 0 Engine (speed 100, acceleration 50, turn -10, mass 50), 1 Thruster (turn 40,
// speed 30, mass 25), 2 Core (critical, mass 25), 3 Rack (2 launchers). Missiles: 0 Dart
// (need 1, mass 0), 1 Torpedo (need 2). Upgrades: 0 Burner (boost 10), 1 Beacon (throwable).
// Design 0 "Hull": mass 100, Engine and Core on side 0, Thruster on side 1, Rack on side 2,
// darts in armory 0-2, a torpedo in 3, Burner and Beacon: mass sum 200.
// A squad of one "Hull" named "Alpha" at (0, y), facing down the board.
inline MissionFile::SquadRecord HullSquad(float y, int32_t team, uint8_t unpickable = 0) {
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

// The live mission's squads made afresh: `count` squads of one "Hull", squad i of team i at
// (spacing * i, 0).
inline void HullSquadsInALine(int32_t count, float spacing) {
  Kernel::MutexLock players(Match::PlayerDataLock());
  Mission::SquadCount = 0;
  for (int32_t i = 0; i < count; ++i) {
    Mission::SquadRecord* s = Mission::AppendSquad();
    s->team = i;
    s->shipCount = 1;
    s->position = Math::Vector3(spacing * float(i), 0.0f, 0.0f);
    std::strcpy(s->designNames[0], "Hull");
  }
}

inline std::unique_ptr<Items::Tables> HandTables() {
  auto t = Items::NewTables();
  Items::ComponentSpec* c = t->componentBase;
  Name(c[0].name, "Engine");
  c[0].speedChange = 100.0f;
  c[0].accelerationChange = 50.0f;
  c[0].turnChange = -10;
  c[0].mass = 50.0f;
  c[0].health = 10;
  Name(c[1].name, "Thruster");
  c[1].turnChange = 40;
  c[1].speedChange = 30.0f;
  c[1].mass = 25.0f;
  Name(c[2].name, "Core");
  c[2].critical = 1;
  c[2].mass = 25.0f;
  Name(c[3].name, "Rack");
  c[3].launchers = 2;
  t->componentCount = 4;
  Items::MissileSpec* m = t->missileBase;
  Name(m[0].name, "Dart");
  m[0].launcherNeed = 1;
  m[0].replenish = 1;
  Name(m[1].name, "Torpedo");
  m[1].launcherNeed = 2;
  t->missileCount = 2;
  Items::UpgradeSpec* u = t->upgradeBase;
  Name(u[0].name, "Burner");
  u[0].speedBoost = 10.0f;
  Name(u[1].name, "Beacon");
  u[1].throwable = 1.0f;
  t->upgradeCount = 2;
  Items::ShipDesign& d = t->designs[0];
  // Zeroed tables hold base 0 everywhere: start from empty slots.
  for (auto& side : d.components)
    for (Items::ItemCode& item : side) item = Items::ItemCode();
  for (Items::ItemCode& item : d.armory) item = Items::ItemCode();
  for (Items::ItemCode& item : d.upgrades) item = Items::ItemCode();
  Name(d.name, "Hull");
  d.mass = 100.0f;
  d.size = 32.0f;
  d.components[0][0] = Items::ItemCode(0);
  d.components[0][1] = Items::ItemCode(2);
  d.components[1][0] = Items::ItemCode(1);
  d.components[2][0] = Items::ItemCode(3);
  for (int i = 0; i < 3; ++i) d.armory[i] = Items::ItemCode(0);
  d.armory[3] = Items::ItemCode(1);
  d.upgrades[0] = Items::ItemCode(0);
  d.upgrades[1] = Items::ItemCode(1);
  t->designCount = 1;
  return t;
}

class WorldFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Math::BuildTrigTables();
    Items::Install(HandTables());
    {
      // Fresh records (skills, money, items), whatever an earlier test left in them.
      Kernel::MutexLock players(Match::PlayerDataLock());
      for (Match::PlayerRecord& r : Match::PlayerTable) r = Match::PlayerRecord();
    }
    Match::InitPlayerTable();
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::PlayerCount = 1;
    }
    Match::SetNetworkMode(0);
    Match::ReplayPlayback = 0;
    Match::TurnCounter = -1;
    {
      // No mission, the default settings (no incoming asteroids before their turn) and a match
      // not yet decided, whatever an earlier test left.
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::Settings = Match::GameSettings();
      Mission::GameType = 0;
      Mission::SquadCount = 0;
      Mission::AsteroidFieldCount = 0;
      Mission::ClearFeatures();
    }
    World::ResetMatchState();
    ASSERT_TRUE(World::ConfigureObjectManager(nullptr, &Game::OnObjectRemoved));
    game = new GameThread();
    Game::TheGameThread = game;
    game->Sleep(-1);
  }
  void TearDown() override {
    // A match a test decided, or a playback it left running, is no later test's: the programs'
    // other tests find none.
    Game::WinnerTeam = -1;
    Match::ReplayPlayback = 0;
    Manager::TheObjectManager.Shutdown();
    Game::TheGameThread = nullptr;
    delete Game::TheSpeedSetter;
    Game::TheSpeedSetter = nullptr;
    delete game;
  }
  // Plays the turn that the last wake started, in frames of 0.1 s.
  void PlayTurn() {
    for (int frame = 0; frame < 1000 && !game->IsSleeping(); ++frame) {
      Window::frameSeconds = 0.1f;
      game->Run();
    }
  }
  GameThread* game = nullptr;
};

}  // namespace WorldTest
