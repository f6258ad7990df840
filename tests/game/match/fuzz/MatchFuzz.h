#pragma once
// What the match-message fuzz targets share: a running match of three players on the default
// map, started as vqsim starts one (--players 3 --ships 3 --seed 5, the match whose traffic
// seeds the corpora), as the host or as a client sees it; each input is a run of messages,
// each handed to the machine's own receive callback, with the main thread's part (the turn a
// run-turn wakes, played to its end) between them. Input records: u8 flags, u16 little-endian
// length, the payload. Flag bit 1 (host): the sender is connection 2, else 1; flag bit 2: this
// machine's player hands over its plan before the message comes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/TrigTables.h"
#include "engine/core/Window.h"
#include "game/match/JoinLeaveInternal.h"
#include "game/match/MessageTableInternal.h"
#include "game/match/Session.h"
#include "game/match/Stages.h"
#include "game/replays/Replay.h"
#include "game/world/Collision.h"
#include "game/world/GameData.h"
#include "game/world/GameThread.h"
#include "game/world/Links.h"
#include "game/world/LocalMatch.h"
#include "game/world/PlayerTable.h"
#include "game/world/Removal.h"
#include "game/world/WorldTables.h"
#include "support/FuzzFolder.h"
#include "tools/vqsim/NetPlay.h"
#include "tools/vqsim/Solo.h"

namespace MatchFuzz {

constexpr uint32_t kSeed = 5;

inline GameThread* SetUp(const char* name) {
  setenv("VQ_MSGBOX", "log", 1);
  EnterFuzzFolder();
  // The links vqsim installs: the match protocol, nothing of the screens or the lobby.
  Sim::InstallLinks(false);
  if (!World::StartupCheck(name, Sim::EmptySlots())) std::abort();
  Math::BuildTrigTables();
  std::ifstream in(VQ_SOURCE_DIR "/tests/game/world/fuzz/corpus/game_data_fuzz/GameData.dat", std::ios::binary);
  const std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string error;
  if (!Game::LoadGameDataBytes(data, &error)) {
    std::fprintf(stderr, "%s: the game data: %s\n", name, error.c_str());
    std::abort();
  }
  Match::InitPlayerTable();
  if (!World::ConfigureObjectManager(&Game::OnCollision, &Game::OnObjectRemoved)) std::abort();
  auto* game = new GameThread();
  Game::TheGameThread = game;
  game->Sleep(-1);
  return game;
}

// The match as machine `local` of three sees it after the match start: mode 2 host, 1 client.
inline void BeginMatch(uint8_t mode, int8_t local) {
  // Each input starts where a host's start is given, in its wait room: the last input's end
  // may still be waiting for its players to come back, and a start is not taken there.
  Match::Internal::EnterHostStageForTest(Match::Internal::HostStage::kWaitRoom);
  Match::Internal::ResetMessageState();
  Match::Internal::ResetLeaveState();
  std::string error;
  if (!Sim::StartSolo({3, 3, kSeed, ""}, &error)) {
    std::fprintf(stderr, "the match did not start: %s\n", error.c_str());
    std::abort();
  }
  // A client plans the match's first turn, its start taken up (the solo start moved only the
  // host's machine).
  if (mode == 1) Match::Internal::EnterStageForTest(Match::Internal::Stage::kPlanning);
  Kernel::MutexLock phase(Match::GamePhaseLock());
  Kernel::MutexLock players(Match::PlayerDataLock());
  Match::SetNetworkMode(mode);
  Match::LocalPlayer = local;
  Match::LocalTeam = Match::PlayerTable[local].team;
  Match::LocalTeamSlot = Match::PlayerTable[local].teamSlot;
  for (int8_t& p : Match::NetIdToPlayer) p = -1;
  for (int32_t p = 0; p < Match::PlayerCount; ++p) {
    Match::PlayerTable[p].networkId = uint32_t(p);
    if (mode == 2) Match::NetIdToPlayer[p] = int8_t(p);
  }
  Match::NetIdToPlayer[0] = -1;
}

// The main thread's pass: a woken turn is played to its end, as the game's frames play it.
inline void MainThreadPass(GameThread* game) {
  GameThread::DrainWakeQueue();
  for (int frame = 0; !game->IsSleeping(); ++frame) {
    // A turn is a hundred steps, five a frame: one that never ends is a finding.
    if (frame == 100000) std::abort();
    Window::frameSeconds = 0.1f;
    game->Run();
    GameThread::DrainWakeQueue();
  }
}

// Runs the records of one input through `deliver` (sender, payload, length).
template <class F>
void ForEachRecord(const uint8_t* data, size_t size, F deliver) {
  size_t at = 0;
  while (at + 3 <= size) {
    const uint8_t flags = data[at];
    const size_t length = std::min<size_t>(size_t(data[at + 1]) | size_t(data[at + 2]) << 8, size - at - 3);
    if (flags & 2) Match::HandOverPlan();
    deliver(flags, data + at + 3, int32_t(length));
    at += 3 + length;
  }
}

inline void EndMatch() {
  Kernel::MutexLock phase(Match::GamePhaseLock());
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Kernel::MutexLock players(Match::PlayerDataLock());
  if (Match::TurnCounter != -1) Match::EndMatch();
  Replay::Close();
  Match::ReplayPlayback = 0;
}

}  // namespace MatchFuzz
