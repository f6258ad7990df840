// Every mission the game ships, as the mission browser lists it from "Maps.arch" and a solo
// player starts it: a mission with a script makes its match a sandbox, whose planning clock
// stops at its limit once the start countdown is over, so that a turn starts only by ADVANCE;
// one without is timed: no sandbox, its clock runs down and hands the plan over by itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/match/TurnWait.h"
#include "game/screens/WaitRoom.h"
#include "game/world/MissionFile.h"
#include "support/SoloMatch.h"

namespace {

struct Shipped {
  std::string name;
  int32_t gameType;
  bool scripted;
};

// The browser's list, read in the game's own start-up.
std::vector<Shipped> ListedMissions() {
  SoloMatch startUp("");
  EXPECT_TRUE(startUp.ok());
  WaitRoom::ListMissions();
  const WaitRoom::MissionList& l = WaitRoom::Missions();
  std::vector<Shipped> out;
  for (int32_t i = 0; i < l.count; ++i) {
    MissionFile::Mission m;
    std::string error;
    EXPECT_TRUE(MissionFile::Read(l.contents[i], size_t(l.lengths[i]), m, &error)) << l.names[i] << ": " << error;
    out.push_back({l.names[i], m.gameType, !m.scriptText.empty()});
  }
  return out;
}

TEST(ShippedMissions, AScriptMakesASandboxWhoseClockWaitsAndTheOthersPlayTimed) {
  // Short turns: a second of planning and half a second a ship.
  const Match::TurnWaitFigures before = Match::TurnWaitFiguresNow();
  Match::TurnWaitFigures figures = before;
  figures.planningBase = 1.0;
  figures.planningPerShip = 0.5;
  Match::SetTurnWaitFigures(figures);

  const std::vector<Shipped> missions = ListedMissions();
  int32_t timed[3] = {}, sandboxes = 0;
  for (const Shipped& shipped : missions) {
    SCOPED_TRACE(shipped.name);
    SoloMatch match(shipped.name);
    ASSERT_TRUE(match.ok());
    EXPECT_EQ(Match::SettingsNow().sandbox, shipped.scripted ? 1 : 0);
    RenderGameThread* view = match.view();
    match.FramesToPlanningLimit();
    ASSERT_NEAR(view->planningLeft, view->planningLimit, 0.11f);
    const float limit = view->planningLimit;
    ASSERT_GT(limit, 1.0f);
    // A second of the turn's own planning.
    for (int i = 0; i < 10; ++i) match.Frame(100);
    if (shipped.scripted) {
      ++sandboxes;
      // The clock stops at the limit, within the frame that reached it.
      const float held = view->planningLeft;
      EXPECT_NEAR(held, limit, 0.11f);
      // Twice the limit later it still stands there, and the turn waits for ADVANCE.
      for (int i = 0; i < int(limit * 20.0f); ++i) match.Frame(100);
      EXPECT_FLOAT_EQ(view->planningLeft, held);
      EXPECT_EQ(Match::TurnCounter, 1);
      EXPECT_TRUE(Game::TheGameThread->IsSleeping());
      continue;
    }
    ++timed[shipped.gameType];
    EXPECT_NEAR(view->planningLeft, limit - 1.0f, 0.11f) << "the clock runs down";
    // The clock runs out and hands the plan over: the turn plays, and the next one's
    // planning starts.
    for (int i = 0; i < 400 && Match::TurnCounter < 2; ++i) match.Frame(100);
    EXPECT_EQ(Match::TurnCounter, 2);
  }
  Match::SetTurnWaitFigures(before);
  EXPECT_GE(sandboxes, 1);
  for (int32_t type : {MissionFile::kLastManStanding, MissionFile::kCaptureThePod, MissionFile::kDeathmatch})
    EXPECT_GE(timed[type], 1) << "a timed mission of game type " << type;
}

}  // namespace
