// vqsim's start-up for the turn benches: the links, the game data, the mission script guest,
// the collision reports and the game thread, as `vqsim --ai` sets them up. A failure ends the
// bench with its reason, named after the bench.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/FileSys.h"
#include "engine/core/TrigTables.h"
#include "game/ai/AI.h"
#include "game/world/Collision.h"
#include "game/world/GameData.h"
#include "game/world/GameThread.h"
#include "game/world/Links.h"
#include "game/world/LocalMatch.h"
#include "game/world/PlayerTable.h"
#include "game/world/Removal.h"
#include "game/world/ScriptApi.h"
#include "platform/Guest.h"
#include "script/Runtime.h"
#include "script/TextureCache.h"
#include "tools/vqsim/NetPlay.h"

namespace BenchWorld {

inline GameThread* StartSimWorld(const char* bench) {
  Sim::InstallLinks(true);
  if (!World::StartupCheck(bench, Sim::EmptySlots())) std::exit(1);
  Math::BuildTrigTables();
  FileSys::File file;
  if (!file.Open(VQ_GAME_DIR "/GameData.dat", FileSys::File::kRead, false)) {
    std::fprintf(stderr, "%s: no GameData.dat in %s\n", bench, VQ_GAME_DIR);
    std::exit(1);
  }
  std::vector<uint8_t> bytes(file.GetSize());
  bytes.resize(bytes.empty() ? 0 : file.ReadAll(bytes.data()));
  std::string error;
  if (!Game::LoadGameDataBytes(bytes, &error)) {
    std::fprintf(stderr, "%s: %s\n", bench, error.c_str());
    std::exit(1);
  }
  static const std::unique_ptr<Platform::Guest> guest = Platform::Guest::Create(&error);
  if (guest) Script::CreateScriptObjects(*guest);
  Script::RegisterApi();
  Script::Textures().SetLoaders(nullptr, nullptr, nullptr);
  Match::InitPlayerTable();
  if (!World::ConfigureObjectManager(&Game::OnCollision, &Game::OnObjectRemoved)) std::exit(1);
  GameThread* game = new GameThread();
  Game::TheGameThread = game;
  game->Sleep(-1);
  AI::InitLaunchThreshold();
  return game;
}

}  // namespace BenchWorld
