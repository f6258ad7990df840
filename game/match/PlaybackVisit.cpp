// A playback of a saved replay is a visit: it loads the recorded map, players and settings
// over the wait room's, and the chat and the step flag change as it plays. What it will
// change is kept when it starts and put back when it is left, as the statistics screen after
// it is left, so that the next match starts from the wait room as the player left it.
#include <memory>

#include "game/match/MatchReplay.h"
#include "game/replays/Replay.h"
#include "game/match/Session.h"
#include "game/world/GameThread.h"
#include "game/world/Links.h"
#include "game/world/MissionLoad.h"
#include "game/world/PlayerTable.h"

namespace Replay {

namespace {

struct WaitRoomState {
  Mission::LoadedMap map;
  Match::PlayerRecord players[Match::kPlayers];
  int8_t playerCount = 0;
  int8_t activeCount = 0;
  int8_t localPlayer = 0;
  int32_t localTeam = -1;
  int32_t localTeamSlot = -1;
  uint32_t waitFlags[Match::kPlayers] = {};
  Match::GameSettings settings;
  int32_t turnCounter = -1;
  uint8_t stepMode = 1;
  Match::ChatLine chat[Match::kChatLines];
};

// Main thread: kept by the visit's start, given back when it is left.
std::unique_ptr<WaitRoomState> kept;

}  // namespace

void KeepForVisit() {
  if (kept != nullptr) return;
  auto state = std::make_unique<WaitRoomState>();
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    state->map = Mission::CopyLoadedMap();
    std::copy(Match::PlayerTable, Match::PlayerTable + Match::kPlayers, state->players);
    state->playerCount = Match::PlayerCount;
    state->activeCount = Match::ActivePlayerCount;
    std::copy(Match::WaitFlags, Match::WaitFlags + Match::kPlayers, state->waitFlags);
    std::copy(Match::ChatLines, Match::ChatLines + Match::kChatLines, state->chat);
    state->settings = Match::Settings;
  }
  state->localPlayer = Match::LocalPlayer;
  state->localTeam = Match::LocalTeam;
  state->localTeamSlot = Match::LocalTeamSlot;
  state->turnCounter = Match::TurnCounter;
  state->stepMode = Game::ReplayStepMode;
  kept = std::move(state);
}

void LeavePlayback() {
  Kernel::MutexLock phase(Match::GamePhaseLock());
  Match::ReplayPlayback = 0;
  if (kept == nullptr) return;
  const std::unique_ptr<WaitRoomState> state = std::move(kept);
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Mission::RestoreLoadedMap(state->map);
    std::copy(state->players, state->players + Match::kPlayers, Match::PlayerTable);
    Match::PlayerCount = state->playerCount;
    Match::ActivePlayerCount = state->activeCount;
    std::copy(state->waitFlags, state->waitFlags + Match::kPlayers, Match::WaitFlags);
    std::copy(state->chat, state->chat + Match::kChatLines, Match::ChatLines);
    Match::Settings = state->settings;
  }
  Match::LocalPlayer = state->localPlayer;
  Match::LocalTeam = state->localTeam;
  Match::LocalTeamSlot = state->localTeamSlot;
  // The computer players play at the kept difficulty too.
  World::ToComputers().SetDifficulty(state->settings.difficulty);
  Match::TurnCounter = state->turnCounter;
  Game::ReplayStepMode = state->stepMode;
}

}  // namespace Replay
