#pragma once
// vqsim's solo world with the mission script's natives, for the tests that play a scripted
// mission in this process: the built game data, the script objects and natives, vqsim's links,
// the object manager as the game configures it and the turn engine asleep until a match starts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/FileSys.h"
#include "engine/core/TrigTables.h"
#include "game/world/Collision.h"
#include "game/world/GameThread.h"
#include "game/world/LocalMatch.h"
#include "game/world/MissionFile.h"
#include "game/world/ObjectManager.h"
#include "game/world/PlayerTable.h"
#include "game/world/Removal.h"
#include "game/world/ScriptApi.h"
#include "script/Compiler.h"
#include "script/Runtime.h"
#include "support/GameDataFile.h"
#include "support/Quiet.h"
#include "support/TestGuest.h"
#include "tools/vqsim/NetPlay.h"
#include "tools/vqsim/Solo.h"

class ScriptedSolo : public ::testing::Test {
 protected:
  void SetUp() override {
    Math::BuildTrigTables();
    ASSERT_TRUE(LoadBuiltGameData());
    Script::SetMessageBox(Quiet);
    Script::CreateScriptObjects(TestGuest());
    Script::RegisterApi();
    Sim::InstallLinks(false);
    Match::InitPlayerTable();
    ASSERT_TRUE(World::ConfigureObjectManager(&Game::OnCollision, &Game::OnObjectRemoved));
    game_ = new GameThread();
    Game::TheGameThread = game_;
    game_->Sleep(-1);
  }
  void TearDown() override {
    if (game_ == nullptr) return;
    Manager::TheObjectManager.Shutdown();
    Game::TheGameThread = nullptr;
    delete game_;
  }

 private:
  GameThread* game_ = nullptr;
};

// The mission written as a file of that name, as the editor saves it.
inline void WriteMission(const MissionFile::Mission& m, const std::string& name) {
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(MissionFile::Write(m, bytes, &error)) << error;
  FileSys::File file;
  ASSERT_TRUE(file.Open(name.c_str(), FileSys::File::kWrite, false));
  file.Write(bytes.data(), uint32_t(bytes.size()));
  ASSERT_TRUE(file.Close());
}
