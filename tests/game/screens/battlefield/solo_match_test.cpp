#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/core/Bmp.h"
#include "engine/services/gui/GuiSet.h"
#include "game/screens/Backdrop.h"

#include "game/world/Awards.h"
#include "game/world/Fx.h"
#include "game/world/Ship.h"
#include "game/world/Stats.h"
#include "support/Ships.h"
#include "support/SoloMatch.h"

namespace {

// The running game's start-up and a solo match on an authored mission: the match start wakes
// the view with its four-second countdown, centred on the player's squad.
TEST(SoloMatch, StartsOnABuiltMissionAndWakesTheView) {
  SoloMatch match("Crossfire.mis");
  ASSERT_TRUE(match.ok());
  RenderGameThread* view = match.view();
  EXPECT_NEAR(view->planningLeft - view->planningLimit, 4.0f, 0.01f);
  Ship* own = FirstOwnShip();
  ASSERT_NE(own, nullptr);
  match.Frame();
  float x = 0, y = 0;
  Camera::WorldToScreen(view->view, own->GetPosition(), &x, &y);
  EXPECT_GT(x, 0.0f);
  EXPECT_LT(x, 800.0f);
  EXPECT_GT(y, 0.0f);
  EXPECT_LT(y, 600.0f);
}

// When the planning time runs out the solo player's plan is handed over: the turn plays,
// and the next planning phase starts with the time refilled.
// On the default map: a mission with a script is a sandbox, where the clock stops at the limit.
TEST(SoloMatch, PlanningTimeRunningOutPlaysTheTurn) {
  SoloMatch match("");
  ASSERT_TRUE(match.ok());
  RenderGameThread* view = match.view();
  match.FramesToPlanningLimit();
  ASSERT_EQ(Match::TurnCounter, 1);
  view->planningLeft = 0.05f;
  match.Frame(100);
  EXPECT_FALSE(Game::TheGameThread->IsSleeping()) << "the turn runs";
  for (int i = 0; i < 200 && !Game::TheGameThread->IsSleeping(); ++i) match.Frame(100);
  ASSERT_TRUE(Game::TheGameThread->IsSleeping());
  EXPECT_EQ(Match::TurnCounter, 2);
  EXPECT_NEAR(view->planningLeft, view->planningLimit, 0.2f);
  EXPECT_FALSE(view->IsSleeping());
}

// During playback with the wait-for-SPACE flag set, a turn starts only on SPACE.
TEST(SoloMatch, APlaybackTurnWaitsForSpace) {
  SoloMatch match("Crossfire.mis");
  ASSERT_TRUE(match.ok());
  match.FramesToPlanningLimit();
  Match::ReplayPlayback = 1;
  Game::ReplayStepMode = 1;
  for (int i = 0; i < 5; ++i) match.Frame(100);
  EXPECT_TRUE(Game::TheGameThread->IsSleeping());
  EXPECT_NEAR(match.view()->planningLeft, 90.0f, 0.2f) << "the clock waits";
  Platform::PushKeyEvent(0x39, true);
  match.Frame();
  Platform::PushKeyEvent(0x39, false);
  const bool started = !Game::TheGameThread->IsSleeping();
  // The rest of the turn plays as a live one.
  Match::ReplayPlayback = 0;
  Game::ReplayStepMode = 1;
  EXPECT_TRUE(started);
}

// During a solo playback the replay keys reach the turn engine through the game's input: left
// Ctrl plays at an eighth, left Shift at double speed, Z switches the wait for Space, and a
// held Space holds the turn still.
TEST(SoloMatch, TheReplayKeysReachTheTurnEngine) {
  SoloMatch match("Crossfire.mis");
  ASSERT_TRUE(match.ok());
  match.FramesToPlanningLimit();
  Match::ReplayPlayback = 1;
  Game::ReplayStepMode = 1;
  auto held = [&](int32_t key) {
    Platform::PushKeyEvent(key, true);
    match.Frame();
    const float factor = Game::SpeedFactor;
    Platform::PushKeyEvent(key, false);
    match.Frame();
    return factor;
  };
  EXPECT_FLOAT_EQ(held(0x1D), 0.125f);
  EXPECT_FLOAT_EQ(Game::SpeedFactor, 1.0f);
  EXPECT_FLOAT_EQ(held(0x2A), 2.0f);
  EXPECT_TRUE(Game::TheGameThread->IsSleeping()) << "the turn waits for Space";
  held(0x2C);
  EXPECT_EQ(Game::ReplayStepMode, 0);
  // No longer waiting: the next frame starts the turn.
  match.Frame(100);
  ASSERT_FALSE(Game::TheGameThread->IsSleeping());
  match.Frame(100);
  const float left = Game::TheGameThread->GetTurnTimeLeft();
  ASSERT_LT(left, 1.0f);
  Platform::PushKeyEvent(0x39, true);
  for (int i = 0; i < 3; ++i) match.Frame(100);
  EXPECT_FLOAT_EQ(Game::TheGameThread->GetTurnTimeLeft(), left) << "held Space holds the turn";
  Platform::PushKeyEvent(0x39, false);
  match.Frame(100);
  EXPECT_LT(Game::TheGameThread->GetTurnTimeLeft(), left);
  Match::ReplayPlayback = 0;
  Game::ReplayStepMode = 1;
}

// ESC ends a solo match: the view sleeps until the next match.
TEST(SoloMatch, EscapeEndsTheMatch) {
  SoloMatch match("Crossfire.mis");
  ASSERT_TRUE(match.ok());
  Platform::PushKeyEvent(0x01, true);
  match.Frame();
  Platform::PushKeyEvent(0x01, false);
  match.Frame();
  EXPECT_EQ(Match::TurnCounter, -1);
  EXPECT_TRUE(match.view()->IsSleeping());
}

// A solo match ended with ESC at its third turn pays as any ended match does, a sandbox's too,
// and every award of the shipped table asks for kills or hits: a player whose ships fired
// nothing gains neither money nor experience.
TEST(SoloMatch, EscapeAtTheThirdTurnPaysNothingForShipsThatFiredNothing) {
  for (const char* mission : {"Crossfire.mis", "Meridian.mis"}) {
    SCOPED_TRACE(mission);
    SoloMatch match(mission);
    ASSERT_TRUE(match.ok());
    EXPECT_EQ(Match::SettingsNow().sandbox != 0, std::string(mission) == "Crossfire.mis");
    match.FramesToPlanningLimit();
    for (int32_t turn = 1; turn < 3; ++turn) {
      ASSERT_TRUE(Match::HandOverPlan());
      for (int i = 0; i < 600 && !(Match::TurnCounter > turn && Game::TheGameThread->IsSleeping()); ++i)
        match.Frame(100);
      ASSERT_EQ(Match::TurnCounter, turn + 1);
    }
    const Match::PlayerRecord before = Match::PlayerCopy(Match::LocalPlayer);
    int32_t ships = 0;
    for (const Stats::ShipRecord& r : Stats::Table) {
      if (r.shipId == 0xFFFFFFFFu || r.owner != Match::LocalPlayer) continue;
      EXPECT_EQ(r.shots, 0u) << "the player fired nothing";
      ++ships;
    }
    ASSERT_GT(ships, 0);
    Platform::PushKeyEvent(0x01, true);
    match.Frame();
    Platform::PushKeyEvent(0x01, false);
    match.Frame();
    ASSERT_EQ(Match::TurnCounter, -1);
    const Match::PlayerRecord after = Match::PlayerCopy(Match::LocalPlayer);
    EXPECT_EQ(after.money, before.money) << ships << " ships";
    EXPECT_EQ(after.experience, before.experience) << ships << " ships";
  }
}

// A match ended from a network thread (a client told by its host) hands over on the next
// frame, on the main thread.
TEST(SoloMatch, AMatchEndedOnAnotherThreadHandsOverOnTheNextFrame) {
  SoloMatch match("Crossfire.mis");
  ASSERT_TRUE(match.ok());
  std::thread network([] {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Match::EndMatch();
  });
  network.join();
  EXPECT_FALSE(match.view()->IsSleeping()) << "not from the network thread";
  match.Frame();
  EXPECT_TRUE(match.view()->IsSleeping());
}

// A second match on the same program starts afresh: the dissolve's copy of the screen before
// is let go (the view's first frame copies anew), the wait room sleeps, no ship is selected, the HUD's second style
// wears the local team's colour lightened halfway to white, and the time since the last frame
// (the start's own among it) is no frame's.
TEST(SoloMatch, ASecondMatchStartsAfresh) {
  SoloMatch match("Crossfire.mis");
  ASSERT_TRUE(match.ok());
  ASSERT_NE(GUI::theGuiSet, nullptr);
  for (int i = 0; i < 5; ++i) match.Frame();
  ASSERT_NE(Backdrop::CaptureTexture(), 0u);
  Ship* own = FirstOwnShip();
  ASSERT_NE(own, nullptr);
  match.view()->view.selectedId = own->GetId();
  {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Match::EndMatch();
  }
  match.Frame();
  GUI::theGuiSet->SetColour(1, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0);

  // Started from an awake wait room, which sleeps through the match.
  Kernel::Thread* waitRoom = Kernel::FindThread("WaitRoomThread");
  ASSERT_NE(waitRoom, nullptr);
  waitRoom->Wake();
  SoloMatch::now += 5000;
  Match::StartGameFromWaitRoom(8);
  ASSERT_EQ(Match::TurnCounter, 1);
  EXPECT_TRUE(waitRoom->IsSleeping());
  EXPECT_EQ(Backdrop::CaptureTexture(), 0u);
  EXPECT_EQ(match.view()->view.selectedId, 0u);
  const GameFx::Colour team = GameFx::TeamColour(Match::LocalTeam);
  ASSERT_GE(Match::LocalTeam, 0);
  const float* style = GUI::theGuiSet->styleColour[1];
  EXPECT_FLOAT_EQ(style[0], (1.0f + team.r) / 2.0f);
  EXPECT_FLOAT_EQ(style[1], (1.0f + team.g) / 2.0f);
  EXPECT_FLOAT_EQ(style[2], (1.0f + team.b) / 2.0f);
  EXPECT_FLOAT_EQ(style[3], 0.7f);
  EXPECT_EQ(GUI::theGuiSet->styleBlend[1][0], 1);
  EXPECT_EQ(GUI::theGuiSet->styleBlend[1][1], 7);

  match.Frame(16);
  EXPECT_NEAR(Window::frameSeconds, 0.016f, 1e-4f);
  EXPECT_NE(Backdrop::CaptureTexture(), 0u);
  EXPECT_GT(Backdrop::RevealedCells(), 0);
}

// A look at the battlefield after the countdown, kept beside the test's build.
TEST(SoloMatch, ScreenshotAfterTheCountdown) {
  SoloMatch match("Crossfire.mis");
  ASSERT_TRUE(match.ok());
  for (int i = 0; i < 300; ++i) match.Frame(20);
  int w = 0, h = 0;
  const uint8_t* rgb = Window::CaptureWindow(&w, &h);
  ASSERT_NE(rgb, nullptr);
  Core::WriteBmp((std::filesystem::path(VQ_SOURCE_DIR) / "build" / "SoloMatch.bmp").c_str(), rgb, w, h);
}

}  // namespace
