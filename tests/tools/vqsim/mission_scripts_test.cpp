// The authored missions play with their scripts, and the example script of the authors' help
// with them: each script compiles at the match start, greets the players on the first turn
// and runs through the turns without a refused native or a stopped call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/FileSys.h"
#include "engine/core/TrigTables.h"
#include "engine/core/Window.h"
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
#include "support/TempDir.h"
#include "support/TestGuest.h"

namespace {

void Quiet(const char*, const char*) {}

TEST(MissionScripts, EveryAuthoredMissionPlaysWithItsScript) {
  Math::BuildTrigTables();
  ASSERT_TRUE(LoadBuiltGameData());
  Script::SetMessageBox(Quiet);
  Script::CreateScriptObjects(TestGuest());
  Script::RegisterApi();
  Match::InitPlayerTable();
  ASSERT_TRUE(World::ConfigureObjectManager(&Game::OnCollision, &Game::OnObjectRemoved));
  GameThread* game = new GameThread();
  Game::TheGameThread = game;
  game->Sleep(-1);
  // The missions with their own scripts, and the example of the authors' help on the first map.
  struct Run {
    const char* mission;
    std::string script;  // empty: the mission's own
  };
  const std::string help = ReadBytes(std::string(VQ_GAME_DIR) + "/ScriptHelp.txt");
  const std::string begins = "----- example begins -----\n", ends = "----- example ends -----";
  const size_t from = help.find(begins), to = help.find(ends);
  ASSERT_LT(from, to) << "ScriptHelp.txt holds its example";
  const Run runs[] = {{"Crossfire", ""}, {"Fourfold", ""}, {"Furnace", ""},  {"Fourways", ""},
                      {"PodRun", ""},    {"Crossroads", ""}, {"Crossfire", help.substr(from + begins.size(), to - from - begins.size())}};
  for (const Run& run : runs) {
    const std::string name = run.mission;
    SCOPED_TRACE(run.script.empty() ? name : "the help's example on " + name);
    std::string error;
    ASSERT_TRUE(Mission::Load((std::string(VQ_MISSION_STAGE) + "/" + name + ".mis").c_str(), error)) << error;
    if (!run.script.empty()) Mission::ScriptSource = run.script;
    const int32_t squads = Mission::SquadCount;
    Script::TakeRefusalCount();
    World::StartMissionMatch(4, 5);
    Script::CompiledScript& holder = *Script::TheCompiledScript();
    ASSERT_FALSE(holder.IsEmpty());
    EXPECT_TRUE(Script::TheCompiler()->Messages().empty()) << Script::TheCompiler()->Messages().front();
    // Every mission greets the players on its first turn.
    EXPECT_GE(Events::Count(), 1);
    for (int turn = 0; turn < 12 && Match::TurnCounter != -1; ++turn) {
      game->Wake();
      for (int frame = 0; frame < 100000 && !game->IsSleeping(); ++frame) {
        Window::frameSeconds = 0.1f;
        game->Run();
      }
      EXPECT_EQ(holder.LastError(), "");
    }
    EXPECT_EQ(Script::TakeRefusalCount(), 0);
    if (name == "Crossfire" && run.script.empty()) {
      // Reinforcements were called on turn 8.
      EXPECT_EQ(Mission::SquadCount, squads + 2);
    }
  }
  Manager::TheObjectManager.Shutdown();
  Game::TheGameThread = nullptr;
  delete game;
}

}  // namespace
