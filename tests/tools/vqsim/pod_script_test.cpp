// A Capture the Pod match decided by its script: the script hands a green ship two red pods,
// the ship runs into its own base, both pods score, and the turn engine names GREEN the winner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestGuest.h"
#include "engine/core/FileSys.h"
#include "engine/core/TrigTables.h"
#include "engine/core/Window.h"
#include "game/world/PlayerTable.h"
#include "game/world/Collision.h"
#include "game/world/GameData.h"
#include "game/world/GameThread.h"
#include "game/world/ItemTables.h"
#include "game/world/LocalMatch.h"
#include "game/world/MissionLoad.h"
#include "game/world/ObjectManager.h"
#include "game/world/Removal.h"
#include "game/world/ScriptApi.h"
#include "game/world/Ship.h"
#include "game/world/WorldTables.h"
#include "script/CompiledScript.h"
#include "script/Compiler.h"
#include "script/Runtime.h"
#include "support/GameDataFile.h"
#include "support/TempDir.h"
#include "tests/support/Quiet.h"
#include "tools/vqsim/NetPlay.h"
#include "tools/vqsim/Solo.h"

namespace {

// A squad of one Scout on the line x = 0. `facing` fills only the y component, so 1 points up the
// map and -1 down it; the turn loop moves each team the same way its squad faces.
MissionFile::SquadRecord Squad(float y, float facing, int32_t team) {
  MissionFile::SquadRecord s;
  s.position = Math::Vector3(0.0f, y, 0.0f);
  s.facing = Math::Vector3(0.0f, facing, 0.0f);
  s.shipCount = 1;
  std::snprintf(s.shipTypes[0].data(), s.shipTypes[0].size(), "Scout");
  s.team = team;
  s.link = -1;
  return s;
}

TEST(PodScript, TwoPodsCarriedHomeDecideTheMatchForTheCarrier) {
  Math::BuildTrigTables();
  // The game data has to be loaded before the item tables are searched for the pods below.
  ASSERT_TRUE(LoadBuiltGameData());
  Script::SetMessageBox(Quiet);
  Script::CreateScriptObjects(TestGuest());
  // The script calls SetActive and S_SetUpgr, so the API is registered before StartSolo loads the
  // mission that holds it.
  Script::RegisterApi();
  Sim::InstallLinks(false);
  Match::InitPlayerTable();
  ASSERT_TRUE(World::ConfigureObjectManager(&Game::OnCollision, &Game::OnObjectRemoved));
  GameThread* game = new GameThread();
  Game::TheGameThread = game;
  game->Sleep(-1);

  // GREEN's ship starts 70 above its base and flies down through it; RED waits far away.
  MissionFile::Mission m;
  m.gameType = MissionFile::kCaptureThePod;
  m.squads = {Squad(500.0f, -1.0f, 0), Squad(-900.0f, 1.0f, 1)};
  m.pods.baseCount = 2;
  m.pods.spawnsPerBase = 1;
  m.pods.points[0][0] = Math::Vector3(0.0f, 430.0f, 0.0f);
  m.pods.points[0][1] = Math::Vector3(-300.0f, 430.0f, 0.0f);
  m.pods.facings[0][1] = Math::Vector3(0.0f, -1.0f, 0.0f);
  m.pods.points[1][0] = Math::Vector3(0.0f, -600.0f, 0.0f);
  m.pods.points[1][1] = Math::Vector3(300.0f, -600.0f, 0.0f);
  m.pods.facings[1][1] = Math::Vector3(0.0f, 1.0f, 0.0f);
  // The field covers x from 750 to 850, clear of both ships, which keep to x = 0.
  MissionFile::AsteroidFieldRecord far;
  far.centre = Math::Vector3(800.0f, 0.0f, 0.0f);
  far.radius = 50.0f;
  m.asteroidFields = {far};
  // The red pod's row directly follows the green one's in the item table.
  const int32_t redPod = Items::FindGreenPod() + 1;
  // The turn test hands the pods out once instead of on every turn. The two S_SetUpgr calls differ
  // in their first argument, 0 and 1, so the ship holds both pods together.
  m.scriptText = "EveryTurn(turn)\n{\n  if (turn == 1) {\n    SetActive(\"GREEN\");\n    S_SetUpgr(0, " +
                 std::to_string(redPod) + ", -1, -1, -1, -1, -1);\n    S_SetUpgr(1, " + std::to_string(redPod) +
                 ", -1, -1, -1, -1, -1);\n  }\n}\n";
  std::string error;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(MissionFile::Write(m, bytes, &error)) << error;
  TempDir dir(TempDir::kEnter);
  {
    FileSys::File file;
    ASSERT_TRUE(file.Open("PodScript.mis", FileSys::File::kWrite, false));
    file.Write(bytes.data(), uint32_t(bytes.size()));
  }
  // The count is taken and dropped here, so that the check after the match concerns this match's
  // script calls.
  Script::TakeRefusalCount();
  Sim::SoloOptions solo;
  solo.seed = 3;
  solo.mission = "PodScript.mis";
  ASSERT_TRUE(Sim::StartSolo(solo, &error)) << error;
  // Without its script the ship would carry no pods, and the score checks would fail without
  // showing why.
  ASSERT_FALSE(Script::TheCompiledScript()->IsEmpty());
  EXPECT_TRUE(Script::TheCompiler()->Messages().empty()) << Script::TheCompiler()->Messages().front();

  // GREEN goes from y = 500 to 460 to 420, passing its base at 430 on the second turn. The limit
  // of 8 turns ends a match that nobody wins; even then the ships are at 180 and -580, far from
  // meeting.
  for (int turn = 0; turn < 8 && Match::TurnCounter != -1; ++turn) {
    // Every ship flies on 40 along its facing.
    int32_t n = 0;
    // Fetched anew each turn, because playing a turn can add or remove objects.
    Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&n);
    for (int32_t i = 0; i < n; ++i) {
      Ship* ship = dynamic_cast<Ship*>(list[i]);
      if (ship == nullptr || ship->IsDead()) continue;
      const Math::Vector3 p = ship->GetPosition();
      ship->SetCurvePoint(p.x, p.y + (ship->GetTeam() == 0 ? -40.0f : 40.0f), 0.0f, 2, true);
    }
    Sim::PlayTurn();
  }
  EXPECT_EQ(Script::TakeRefusalCount(), 0);
  EXPECT_EQ(Game::PodScore[0], 2);
  EXPECT_EQ(Game::PodScore[1], 0);
  EXPECT_EQ(Game::WinnerTeam, 0);
  // The objects go while the game thread still exists, and the global pointer is cleared before
  // the thread is deleted, so it never points at freed memory.
  Manager::TheObjectManager.Shutdown();
  Game::TheGameThread = nullptr;
  delete game;
}

}  // namespace
