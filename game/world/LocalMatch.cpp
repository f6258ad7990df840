#include "game/world/LocalMatch.h"

#include <cstdio>
#include <cstring>

#include "game/world/PlayerTable.h"
#include "game/world/Collision.h"
#include "game/world/Events.h"
#include "game/world/GameThread.h"
#include "game/world/MapFeatures.h"
#include "game/world/MissionLoad.h"
#include "game/world/ScriptApi.h"
#include "game/world/Squads.h"
#include "game/world/Stats.h"
#include "game/world/Wave.h"
#include "game/world/WorldTables.h"

namespace World {

const int32_t kCollisionResponses[8][8] = {
    {3, 2, 2, 0, 0, 2, 3, 2}, {2, 0, 2, 2, 2, 2, 3, 2}, {2, 2, 0, 0, 0, 2, 3, 2}, {0, 2, 0, 3, 0, 2, 3, 2},
    {0, 2, 0, 0, 0, 0, 3, 2}, {2, 2, 2, 2, 0, 0, 0, 2}, {3, 3, 3, 3, 3, 0, 0, 2}, {2, 2, 2, 2, 2, 2, 2, 0},
};

bool ConfigureObjectManager(Manager::ObjectManager::CollisionCallback collision,
                            Manager::ObjectManager::ObjectCallback removal) {
  Manager::ObjectManager& objects = Manager::TheObjectManager;
  objects.SetRigidBodyCount(1000);
  objects.SetAnimatedBodyCount(0);
  objects.SetSizeEntry3(0);
  objects.SetGravity(0.0f, 0.0f, 0.0f);
  if (!objects.Init()) return false;
  objects.SetMaterial(0, 1.0f, 0.7f);
  objects.SetCollisionCallback(collision);
  for (int32_t a = 0; a < 8; ++a)
    for (int32_t b = 0; b <= a; ++b) objects.SetCollisionResponse(a, b, kCollisionResponses[a][b]);
  objects.SetObjectCallback(removal);
  return true;
}

void StartLocalMatch(int32_t players, int32_t ships, uint32_t seed) {
  const int32_t n = players < 1 ? 1 : (players > 8 ? 8 : players);
  const int32_t k = ships < 1 ? 1 : (ships > Mission::kMaxSquadShips ? Mission::kMaxSquadShips : ships);
  {
    Kernel::MutexLock hold(Match::PlayerDataLock());
    Match::PlayerCount = int8_t(n);
    Match::ActivePlayerCount = int8_t(n);
    Match::LocalPlayer = 0;
    Match::NetworkMode = 0;
    for (int32_t p = 0; p < n; ++p) {
      Match::PlayerRecord& r = Match::PlayerTable[p];
      r = Match::PlayerRecord();
      std::snprintf(r.name, sizeof r.name, "Player %d", int(p + 1));
      r.team = int8_t(p);
      r.teamSlot = 0;
      r.squad = uint8_t(p);
    }
    Match::LocalTeam = 0;
    Match::LocalTeamSlot = 0;
  }
  SetDefaultLayout();
  Manager::TheObjectManager.RemoveAll();
  Manager::TheObjectManager.SetNextId(0);
  if (Game::TheGameThread != nullptr) Game::TheGameThread->SetSeed(seed);
  Mission::ClearFeatures();
  Mission::BuildDefaultMap(n);
  CompileMissionScript();
  for (int32_t q = 0; q < Mission::SquadCount; ++q) {
    Mission::SquadRecord& s = Mission::Squads[q];
    s.shipCount = k;
    s.teamSlot = 0;
    for (int32_t i = 0; i < k; ++i) {
      std::strcpy(s.designNames[i], "Random");
      s.offsets[i][0] = Formation(k, i).x;
      s.offsets[i][1] = Formation(k, i).y;
    }
  }
  ResetMatchState();
  CreateMapFeatures();
  for (int32_t q = 0; q < Mission::SquadCount; ++q)
    if (Mission::Squads[q].arrivalTurn <= 0) CreateShips(q);
  CreateCaptureThePod();
  Match::TurnCounter = 1;
  StartMissionScript();
}

void ResetMatchState() {
  Game::WinnerTeam = -1;
  Game::TurnsAfterWin = -1;
  Stats::Clear();
  Events::ClearAll();
  Waves::Forget();
  for (int32_t& score : Game::PodScore) score = 0;
  Game::DamageDealt = 0;
}

}  // namespace World
