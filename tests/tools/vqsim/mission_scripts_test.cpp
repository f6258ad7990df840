// The authored missions play with their scripts: each script compiles at the match start,
// greets the players on the first turn and runs through the turns without a refused native
// or a stopped call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/FileSys.h"
#include "engine/core/TrigTables.h"
#include "engine/core/Window.h"
#include "game/match/Session.h"
#include "game/world/PlayerTable.h"
#include "game/world/Collision.h"
#include "game/world/Events.h"
#include "game/world/GameData.h"
#include "game/world/GameThread.h"
#include "game/world/LocalMatch.h"
#include "game/world/MissionLoad.h"
#include "game/world/ObjectManager.h"
#include "game/world/Removal.h"
#include "game/world/ScriptApi.h"
#include "game/world/WorldTables.h"
#include "script/CompiledScript.h"
#include "script/Compiler.h"
#include "script/Runtime.h"
#include "support/GameDataFile.h"
#include "support/TestGuest.h"
#include "tools/vqsim/NetPlay.h"
#include "tools/vqsim/Solo.h"

namespace {

void Quiet(const char*, const char*) {}

TEST(MissionScripts, EveryAuthoredMissionPlaysWithItsScript) {
  Math::BuildTrigTables();
  ASSERT_TRUE(LoadBuiltGameData());
  Script::SetMessageBox(Quiet);
  Script::CreateScriptObjects(TestGuest());
  Script::RegisterApi();
  Sim::InstallLinks(false);
  Match::InitPlayerTable();
  ASSERT_TRUE(World::ConfigureObjectManager(&Game::OnCollision, &Game::OnObjectRemoved));
  GameThread* game = new GameThread();
  Game::TheGameThread = game;
  game->Sleep(-1);
  for (const char* name : {"Crossfire", "Fourfold", "Furnace", "Fourways", "PodRun", "Crossroads"}) {
    SCOPED_TRACE(name);
    std::string error;
    Script::TakeRefusalCount();
    Sim::SoloOptions solo;
    solo.players = 4;
    solo.seed = 5;
    solo.mission = std::string(VQ_MISSION_STAGE) + "/" + name + ".mis";
    ASSERT_TRUE(Sim::StartSolo(solo, &error)) << error;
    const int32_t squads = Mission::SquadCount;
    Script::CompiledScript& holder = *Script::TheCompiledScript();
    ASSERT_FALSE(holder.IsEmpty());
    EXPECT_TRUE(Script::TheCompiler()->Messages().empty()) << Script::TheCompiler()->Messages().front();
    // Every mission greets the players on its first turn.
    EXPECT_GE(Events::Count(), 1);
    for (int turn = 0; turn < 12 && Match::TurnCounter != -1; ++turn) {
      Sim::PlayTurn();
      EXPECT_EQ(holder.LastError(), "");
    }
    EXPECT_EQ(Script::TakeRefusalCount(), 0);
    if (std::string(name) == "Crossfire") {
      // Reinforcements were called on turn 8.
      EXPECT_EQ(Mission::SquadCount, squads + 2);
    }
    if (Match::TurnCounter != -1) {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      Match::EndMatch();
    }
  }
  Manager::TheObjectManager.Shutdown();
  Game::TheGameThread = nullptr;
  delete game;
}

}  // namespace
