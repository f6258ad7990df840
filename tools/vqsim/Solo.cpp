/*
 * Seats players, loads or builds a map, gives each player a squad where one is free, and starts
 * the match without networking; after that, each turn is played by running game frames in a loop.
 * The steps share the global player table and squad list, and the order matters: seating clears
 * the old squad picks, the default map is sized by the seated players, and squads can be picked
 * only once the map is there.
 */
#include "tools/vqsim/Solo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/core/Window.h"
#include "game/match/Session.h"
#include "game/world/GameThread.h"
#include "game/world/MissionFile.h"
#include "game/world/MissionLoad.h"
#include "game/world/PlayerTable.h"
#include "game/world/Squads.h"
#include "game/world/WorldTables.h"

namespace Sim {

namespace {

// The teams players can sit on, in ascending order: those with a squad a player may pick.
std::vector<int32_t> MapTeams() VQ_REQUIRES(Match::PlayerDataLock()) {
  bool present[8] = {};
  bool any = false;
  for (int32_t q = 0; q < Mission::SquadCount; ++q)
    if (Mission::Squads[q].unpickable == 0) any = present[std::clamp(Mission::Squads[q].team, 0, 7)] = true;
  // A map whose squads are all barred from players still seats them on its teams.
  if (!any)
    for (int32_t q = 0; q < Mission::SquadCount; ++q) present[std::clamp(Mission::Squads[q].team, 0, 7)] = true;
  // In pod game types a base's index is its team, so a team with a base counts even when it has no
  // squad.
  if (MissionFile::HasPods(Mission::GameType))
    for (int32_t b = 0; b < Mission::Pods.baseCount && b < 8; ++b) present[b] = true;
  std::vector<int32_t> teams;
  for (int32_t t = 0; t < 8; ++t)
    if (present[t]) teams.push_back(t);
  // Keeps the list from being empty, since MissionTeamOf takes a remainder by its size.
  if (teams.empty()) teams.push_back(0);
  return teams;
}

}  // namespace

// Deals players round the map's teams in turn: with teams 1 and 3, players 0, 1 and 2 get 1, 3 and
// 1. The caller must hold the player data lock.
int32_t MissionTeamOf(int32_t player) {
  const std::vector<int32_t> teams = MapTeams();
  return teams[size_t(player < 0 ? 0 : player) % teams.size()];
}

bool LoadMap(const std::string& mission, int32_t players, int32_t ships, std::string* error) {
  Kernel::MutexLock hold(Match::PlayerDataLock());
  if (!mission.empty()) return Mission::Load(mission.c_str(), error);
  // The default map for the players to come, as the mission browser builds it for those
  // present.
  for (int32_t p = 0; p < Match::kComputer; ++p) Match::PlayerTable[p].squad = 255;
  Mission::ClearFeatures();
  Mission::BuildDefaultMap(std::max(players, 1));
  const int32_t k = std::clamp(ships, 1, Mission::kMaxSquadShips);
  for (int32_t q = 0; q < Mission::SquadCount; ++q) {
    Mission::SquadRecord& s = Mission::Squads[q];
    s.shipCount = k;
    for (int32_t i = 0; i < k; ++i) {
      std::strcpy(s.designNames[i], "Random");
      s.offsets[i][0] = World::Formation(k, i).x;
      s.offsets[i][1] = World::Formation(k, i).y;
    }
  }
  return true;
}

void SeatPlayers(int32_t players) {
  const int32_t n = std::clamp(players, 1, 8);
  Kernel::MutexLock hold(Match::PlayerDataLock());
  Match::PlayerCount = int8_t(n);
  Match::ActivePlayerCount = int8_t(n);
  Match::LocalPlayer = 0;
  Match::SetNetworkMode(0);
  for (int32_t p = 0; p < n; ++p) {
    Match::PlayerRecord& r = Match::PlayerTable[p];
    r = Match::PlayerRecord();
    std::snprintf(r.name, sizeof r.name, "Player %d", int(p + 1));
    r.squad = 255;
  }
}

void StartLoadedMap(bool defaultMap, uint32_t seed) {
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    const int32_t n = Match::PlayerCount;
    if (defaultMap) {
      for (int32_t p = 0; p < n && p < Mission::SquadCount; ++p) Match::PlayerTable[p].squad = uint8_t(p);
    } else {
      // Each player takes the first free, pickable squad of its team; one that finds none keeps
      // 255, the mark SeatPlayers set. The search stops below 255 so that no real index is
      // mistaken for that mark.
      std::vector<bool> taken(size_t(Mission::SquadCount), false);
      for (int32_t p = 0; p < n; ++p) {
        const int32_t team = MissionTeamOf(p);
        for (int32_t q = 0; q < Mission::SquadCount && q < 255; ++q) {
          const Mission::SquadRecord& s = Mission::Squads[q];
          if (taken[size_t(q)] || s.team != team || s.unpickable != 0) continue;
          taken[size_t(q)] = true;
          Match::PlayerTable[p].squad = uint8_t(q);
          break;
        }
      }
    }
  }
  Match::StartGameFromWaitRoom(seed);
}

bool StartSolo(const SoloOptions& o, std::string* error) {
  SeatPlayers(o.players);
  // Seeded before LoadMap, because the default map is itself drawn at random.
  if (Game::TheGameThread != nullptr) Game::TheGameThread->SetSeed(o.seed);
  if (!LoadMap(o.mission, Match::PlayersInTable(), o.ships, error)) return false;
  StartLoadedMap(o.mission.empty(), o.seed);
  return true;
}

// Returns when the game thread sleeps again, or after 100000 frames, so a turn that never settles
// cannot hang the program.
void PlayTurn() {
  GameThread* game = Game::TheGameThread;
  Match::HandOverPlan();
  // Five steps a frame at the default frame rate.
  for (int frame = 0; game != nullptr && frame < 100000 && !game->IsSleeping(); ++frame) {
    Window::frameSeconds = 0.1f;
    game->Run();
  }
}

}  // namespace Sim
