// Any bytes as a ".rep" replay, played back as "Replays" plays one (and vqsim --replay):
// refused with a reason and the match state left as it was, or started and its first turns
// played headless.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/TrigTables.h"
#include "engine/core/Window.h"
#include "game/world/PlayerTable.h"
#include "game/match/MatchReplay.h"
#include "game/replays/Replay.h"
#include "game/match/Session.h"
#include "game/world/Collision.h"
#include "game/world/GameData.h"
#include "game/world/GameThread.h"
#include "game/world/Links.h"
#include "game/world/LocalMatch.h"
#include "game/world/Removal.h"
#include "game/world/WorldTables.h"
#include "support/FuzzFolder.h"
#include "tools/vqsim/NetPlay.h"

namespace {

// The frame loop runs while TurnCounter is at most this, so with 2 it stops as the counter reaches
// 3.
constexpr int32_t kTurnsPlayed = 2;

// Runs once per process, on the first input; what it builds is shared by all later ones. A failed
// step aborts, so that no input is played on a half-built world.
GameThread* SetUp() {
  // The links vqsim installs: the match protocol, nothing of the screens or the lobby.
  Sim::InstallLinks(false);
  if (!World::StartupCheck("replay_fuzz", Sim::EmptySlots())) std::abort();
  Math::BuildTrigTables();
  std::ifstream in(VQ_SOURCE_DIR "/tests/game/world/fuzz/corpus/game_data_fuzz/GameData.dat", std::ios::binary);
  const std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string error;
  if (!Game::LoadGameDataBytes(data, &error)) {
    std::fprintf(stderr, "replay_fuzz: the game data: %s\n", error.c_str());
    std::abort();
  }
  Match::InitPlayerTable();
  if (!World::ConfigureObjectManager(&Game::OnCollision, &Game::OnObjectRemoved)) std::abort();
  auto* game = new GameThread();
  Game::TheGameThread = game;
  // Put to sleep here, the game thread is run by the frame loop only after a wake.
  game->Sleep(-1);
  return game;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EnterFuzzFolder();
  static GameThread* game = SetUp();
  FILE* f = std::fopen("Fuzz.rep", "wb");
  if (f == nullptr) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  // One hold of the lock covers both counts, so the pair belongs to a single moment.
  const auto counts = [] {
    Kernel::MutexLock players(Match::PlayerDataLock());
    return std::make_pair(Mission::SquadCount, Mission::AsteroidFieldCount);
  };
  const std::pair<int32_t, int32_t> before = counts();
  const float difficulty = Match::SettingsNow().difficulty;
  std::string error;
  if (!Replay::StartPlayback("Fuzz.rep", &error)) {
    if (error.empty() || Match::TurnCounter != -1 || counts() != before || Match::SettingsNow().difficulty != difficulty)
      std::abort();
    return 0;
  }
  Replay::PlayTurn();
  // The frame limit ends a turn that never completes: 2000 frames of 0.1 s are 200 s of game time.
  for (int frame = 0; Match::TurnCounter != -1 && Match::TurnCounter <= kTurnsPlayed && frame < 2000; ++frame) {
    // A turn is started only with the thread asleep and no wake pending, so none is asked for
    // twice. Draining the queue next lets a wake take effect in this same pass.
    if (game->IsSleeping() && !game->IsWakeQueued()) Match::StartTurn();
    GameThread::DrainWakeQueue();
    if (!game->IsSleeping()) {
      Window::frameSeconds = 0.1f;
      game->Run();
    }
  }
  // The playback may have ended the match itself. Otherwise it is ended here, since the next
  // input, if refused, must find TurnCounter at -1.
  if (Match::TurnCounter != -1) {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Match::EndMatch();
  }
  Replay::Close();
  return 0;
}
