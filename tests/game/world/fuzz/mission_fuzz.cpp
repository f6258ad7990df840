// Any bytes as a ".mis" mission, through the loader the game runs: refused with a reason and
// the map left as it was, or loaded; a loaded map starts a match headless through the wait room's Start Game, as vqsim starts one
// (its script unrun: the script compiler has a fuzz target of its own).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/TrigTables.h"
#include "game/match/Session.h"
#include "game/world/Collision.h"
#include "game/world/GameData.h"
#include "game/world/GameThread.h"
#include "game/world/Links.h"
#include "game/world/LocalMatch.h"
#include "game/world/MissionLoad.h"
#include "game/world/Removal.h"
#include "game/world/WorldTables.h"
#include "tools/vqsim/NetPlay.h"
#include "tools/vqsim/Solo.h"

namespace {

bool SetUp() {
  // The links vqsim installs: the match protocol, nothing of the screens or the lobby.
  Sim::InstallLinks(false);
  if (!World::StartupCheck("mission_fuzz", Sim::EmptySlots())) std::abort();
  Math::BuildTrigTables();
  std::ifstream in(VQ_SOURCE_DIR "/tests/game/world/fuzz/corpus/game_data_fuzz/GameData.dat", std::ios::binary);
  const std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string error;
  if (!Game::LoadGameDataBytes(data, &error)) {
    std::fprintf(stderr, "mission_fuzz: the game data: %s\n", error.c_str());
    std::abort();
  }
  if (!World::ConfigureObjectManager(&Game::OnCollision, &Game::OnObjectRemoved)) std::abort();
  Game::TheGameThread = new GameThread();
  Game::TheGameThread->Sleep(-1);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = SetUp();
  (void)ready;
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    const int32_t squadsBefore = Mission::SquadCount, fieldsBefore = Mission::AsteroidFieldCount;
    const std::vector<uint8_t> bytes(data, data + size);
    std::string error;
    if (!Mission::Load(bytes, &error)) {
      if (error.empty() || Mission::SquadCount != squadsBefore || Mission::AsteroidFieldCount != fieldsBefore)
        std::abort();
      return 0;
    }
  }
  Sim::SeatPlayers(2);
  Sim::StartLoadedMap(false, uint32_t(size));
  // Ended as vqsim ends a match, so the next input starts on an empty world.
  if (Match::TurnCounter != -1) {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Match::EndMatch();
  }
  return 0;
}
