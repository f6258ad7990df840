// vqsim's solo start seats its players as the wait room would and starts the match with the
// wait room's own Start Game.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ScriptedSolo.h"
#include "engine/core/FileSys.h"
#include "game/match/Session.h"
#include "game/world/Asteroids.h"
#include "game/world/Barriers.h"
#include "game/world/MissionFile.h"
#include "game/world/Ship.h"
#include "game/world/WorldFixture.h"
#include "support/MissionScript.h"
#include "support/TempDir.h"
#include "tools/vqsim/NetPlay.h"
#include "tools/vqsim/Solo.h"

namespace {

using WorldTest::HullSquad;
using WorldTest::WorldFixture;

TEST_F(WorldFixture, PlayersAreDealtToTheMapsTeamsAndTakeTheirPickableSquads) {
  TempDir dir(TempDir::kEnter);
  Sim::InstallLinks(false);
  MissionFile::Mission m;
  // Team 4 first squad is not pickable; team 6 has one squad for two players.
  m.squads = {HullSquad(300.0f, 4, 1), HullSquad(200.0f, 4), HullSquad(-300.0f, 6), HullSquad(-200.0f, 4)};
  WriteMission(m, "Dealt.mis");
  Sim::SoloOptions solo;
  solo.players = 4;
  solo.seed = 7;
  solo.mission = "Dealt.mis";
  std::string error;
  ASSERT_TRUE(Sim::StartSolo(solo, &error)) << error;
  // The fourth player finds no squad left to take nor to draw: it plays none.
  const struct { int32_t team, slot, squad; } expected[] = {{4, 1, 1}, {6, 0, 2}, {4, 2, 3}, {-1, 255, 255}};
  for (int32_t p = 0; p < 4; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(Match::PlayerCopy(p).team, expected[p].team);
    EXPECT_EQ(Match::PlayerCopy(p).teamSlot, expected[p].slot);
    EXPECT_EQ(Match::PlayerCopy(p).squad, expected[p].squad);
  }
  // The unpicked squad is the computer's; every squad's ships were made.
  EXPECT_EQ(Match::FindPlayerSlot(4, Mission::SquadCopy(0).teamSlot), Match::kComputer);
  int32_t count = 0, ships = 0;
  Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
  for (int32_t i = 0; i < count; ++i) ships += dynamic_cast<Ship*>(list[i]) != nullptr ? 1 : 0;
  EXPECT_EQ(ships, 4);
  EXPECT_EQ(Barriers::All().size(), 4u);
  EXPECT_EQ(Match::TurnCounter, 1);
  // The file has no asteroid fields: its load drew the random ones, filled with asteroids.
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    EXPECT_GE(Mission::AsteroidFieldCount, 2);
  }
  EXPECT_GE(Asteroids::Total, 2 * 4);
  Kernel::MutexLock phase(Match::GamePhaseLock());
  Match::EndMatch();
}

// The script's "EveryTurn" hears turn 1 at the match start (the briefing of every shipped
// mission asks for it), then each turn's number once that turn is over.
TEST_F(WorldFixture, TheScriptHearsTurnOneFirst) {
  TempDir dir(TempDir::kEnter);
  Sim::InstallLinks(false);
  MissionScript::MakeScriptObjects();
  MissionFile::Mission m;
  m.squads = {HullSquad(300.0f, 0), HullSquad(-300.0f, 1)};
  m.scriptText =
      "EveryTurn(turn)\n{\n  if (calls == 0) {\n    first = turn;\n  }\n  calls = calls + 1;\n  last = turn;\n}\n";
  WriteMission(m, "Turns.mis");
  Sim::SoloOptions solo;
  solo.seed = 4;
  solo.mission = "Turns.mis";
  std::string error;
  ASSERT_TRUE(Sim::StartSolo(solo, &error)) << error;
  EXPECT_EQ(MissionScript::Global("first"), 1.0f);
  EXPECT_EQ(MissionScript::Global("calls"), 1.0f);
  Sim::PlayTurn();
  EXPECT_EQ(MissionScript::Global("calls"), 2.0f);
  EXPECT_EQ(MissionScript::Global("last"), 2.0f);
  Kernel::MutexLock phase(Match::GamePhaseLock());
  Match::EndMatch();
}

}  // namespace
