// The authored missions play with their scripts, and the example script of the authors' help
// with them: each script compiles at the match start, greets the players on the first turn
// and runs through the turns without a refused native or a stopped call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptedSolo.h"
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
#include "game/world/MissionFile.h"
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
#include "tests/support/Quiet.h"
#include "tools/vqsim/NetPlay.h"
#include "tools/vqsim/Solo.h"

namespace {

using MissionScripts = ScriptedSolo;

TEST_F(MissionScripts, EveryAuthoredMissionPlaysWithItsScript) {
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
  TempDir example;
  for (const Run& run : runs) {
    const std::string name = run.mission;
    SCOPED_TRACE(run.script.empty() ? name : "the help's example on " + name);
    std::string error;
    Script::TakeRefusalCount();
    Sim::SoloOptions solo;
    solo.players = 4;
    solo.seed = 5;
    solo.mission = std::string(VQ_MISSION_STAGE) + "/" + name + ".mis";
    if (!run.script.empty()) {
      // The map with the example as its script, as an author saves it.
      MissionFile::Mission m;
      const std::string file = ReadBytes(solo.mission);
      ASSERT_TRUE(MissionFile::Read(std::vector<uint8_t>(file.begin(), file.end()), m, &error)) << error;
      m.scriptText = run.script;
      std::vector<uint8_t> bytes;
      ASSERT_TRUE(MissionFile::Write(m, bytes, &error)) << error;
      solo.mission = example.File("Example.mis");
      WriteBytes(solo.mission, std::string(bytes.begin(), bytes.end()));
    }
    ASSERT_TRUE(Sim::StartSolo(solo, &error)) << error;
    const int32_t squads = Mission::SquadsInTable();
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
    if (name == "Crossfire" && run.script.empty()) {
      // Reinforcements were called on turn 8.
      EXPECT_EQ(Mission::SquadsInTable(), squads + 2);
    }
    if (Match::TurnCounter != -1) {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      Match::EndMatch();
    }
  }
}

}  // namespace
