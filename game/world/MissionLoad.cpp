#include "game/world/MissionLoad.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "game/world/PlayerTable.h"
#include "game/world/GameThread.h"
#include "game/world/LocalMatch.h"
#include "game/world/MapFeatures.h"
#include "game/world/ObjectManager.h"
#include "game/world/ScriptApi.h"
#include "game/world/Squads.h"
#include "game/world/WorldTables.h"

namespace Mission {

MissionFile::PodLayout Pods;
std::vector<MissionFile::WormholeRecord> Wormholes;
std::vector<MissionFile::BarrierRecord> Barriers;
std::vector<MissionFile::TriggerRecord> Triggers;
std::string ScriptSource;

namespace {

// Copies a fixed text field, always terminated inside the destination.
template <size_t N, size_t M>
void CopyText(char (&to)[N], const std::array<char, M>& from) {
  const size_t n = std::min(N - 1, M);
  size_t len = 0;
  while (len < n && from[len] != '\0') ++len;
  std::memcpy(to, from.data(), len);
  std::memset(to + len, 0, N - len);
}

}  // namespace

void ClearFeatures() {
  Pods = MissionFile::PodLayout();
  Wormholes.clear();
  Barriers.clear();
  Triggers.clear();
  ScriptSource.clear();
}

void Apply(const MissionFile::Mission& m) {
  World::SetDefaultLayout();
  GameType = m.gameType;
  SquadCount = 0;
  for (const MissionFile::SquadRecord& r : m.squads) {
    SquadRecord* s = AppendSquad();
    if (s == nullptr) break;  // the reader bounds the count; kept as a guard
    s->position = r.position;
    s->direction = r.facing;
    s->shipCount = std::clamp(r.shipCount, 1, kMaxSquadShips);
    for (int32_t k = 0; k < kMaxSquadShips; ++k) CopyText(s->designNames[k], r.shipTypes[size_t(k)]);
    s->team = std::clamp(r.team, 0, 7);
    s->linkedSquad = r.link;
    s->teamSlot = 0;
    s->arrivalTurn = r.arrival;
    for (int32_t k = 0; k < kMaxSquadShips; ++k) {
      s->offsets[k][0] = r.offsets[size_t(k)][0];
      s->offsets[k][1] = r.offsets[size_t(k)][1];
    }
    s->unpickable = r.unpickable;
    CopyText(s->groupName, r.id);
  }
  AsteroidFieldCount = 0;
  for (const MissionFile::AsteroidFieldRecord& r : m.asteroidFields) {
    if (AsteroidFieldCount >= kMaxAsteroidFields) break;
    AsteroidFieldRecord& f = AsteroidFields[AsteroidFieldCount++];
    f = AsteroidFieldRecord();
    f.centre = r.centre;
    f.radius = r.radius;
    f.unread = r.value;
    std::memcpy(f.groupName, r.id.data(), sizeof f.groupName);
  }
  Pods = m.pods;
  Wormholes = m.wormholes;
  Barriers = m.barriers;
  Triggers = m.triggers;
  ScriptSource = m.scriptText;
}

bool Load(const std::vector<uint8_t>& bytes, std::string& error) {
  MissionFile::Mission m;
  if (!MissionFile::Read(bytes, m, error)) return false;
  Apply(m);
  return true;
}

}  // namespace Mission

namespace World {

namespace {

// The teams players can sit on, in ascending order: those with a squad a player may pick.
std::vector<int32_t> MapTeams() {
  bool present[8] = {};
  bool any = false;
  for (int32_t q = 0; q < Mission::SquadCount; ++q)
    if (Mission::Squads[q].unpickable == 0) any = present[std::clamp(Mission::Squads[q].team, 0, 7)] = true;
  // A map whose squads are all barred from players still seats them on its teams.
  if (!any)
    for (int32_t q = 0; q < Mission::SquadCount; ++q) present[std::clamp(Mission::Squads[q].team, 0, 7)] = true;
  if (MissionFile::HasPods(Mission::GameType))
    for (int32_t b = 0; b < Mission::Pods.baseCount && b < 8; ++b) present[b] = true;
  std::vector<int32_t> teams;
  for (int32_t t = 0; t < 8; ++t)
    if (present[t]) teams.push_back(t);
  if (teams.empty()) teams.push_back(0);
  return teams;
}

}  // namespace

int32_t MissionTeamOf(int32_t player, int32_t) {
  const std::vector<int32_t> teams = MapTeams();
  return teams[size_t(player < 0 ? 0 : player) % teams.size()];
}

void StartMissionMatch(int32_t players, uint32_t seed) {
  const int32_t n = std::clamp(players, 1, 8);
  // Squads nobody takes are the computer's: a slot no player has.
  constexpr int32_t kNobody = 255;
  for (int32_t q = 0; q < Mission::SquadCount; ++q) Mission::Squads[q].teamSlot = kNobody;
  {
    Kernel::MutexLock hold(Match::PlayerDataLock());
    Match::PlayerCount = int8_t(n);
    Match::ActivePlayerCount = int8_t(n);
    Match::LocalPlayer = 0;
    Match::NetworkMode = 0;
    int32_t slots[8] = {};
    for (int32_t p = 0; p < n; ++p) {
      Match::PlayerRecord& r = Match::PlayerTable[p];
      r = Match::PlayerRecord();
      std::snprintf(r.name, sizeof r.name, "Player %d", int(p + 1));
      const int32_t team = MissionTeamOf(p, n);
      r.team = int8_t(team);
      r.teamSlot = uint8_t(slots[team]++);
      r.squad = 0xFF;
      for (int32_t q = 0; q < Mission::SquadCount; ++q) {
        Mission::SquadRecord& s = Mission::Squads[q];
        if (s.team != team || s.unpickable != 0 || s.teamSlot != kNobody) continue;
        s.teamSlot = r.teamSlot;
        r.squad = uint8_t(q);
        break;
      }
    }
    Match::LocalTeam = Match::PlayerTable[0].team;
    Match::LocalTeamSlot = 0;
  }
  Manager::TheObjectManager.RemoveAll();
  Manager::TheObjectManager.SetNextId(0);
  // The script is compiled before any object of the map is made: they join its groups.
  CompileMissionScript();
  if (Game::TheGameThread != nullptr) Game::TheGameThread->SetSeed(seed);
  // Older files without asteroid fields get the default map's random ones, drawn after seeding.
  if (Mission::AsteroidFieldCount == 0) Mission::GenerateRandomFields();
  ResetMatchState();
  CreateMapFeatures();
  for (int32_t q = 0; q < Mission::SquadCount; ++q)
    if (Mission::Squads[q].arrivalTurn <= 0) CreateShips(q);
  CreateCaptureThePod();
  Match::TurnCounter = 1;
  StartMissionScript();
}

}  // namespace World
