#include "game/world/GameThread.h"

#include <thread>

#include "engine/core/Window.h"
#include "game/world/Services.h"
#include "game/world/Ship.h"
#include "game/world/WorldFixture.h"

namespace {

using WorldTest::WorldFixture;

TEST_F(WorldFixture, AWakeFromAnotherThreadIsAwakeAtOnceAndStartsTheTurnOnTheMainThread) {
  Mission::SquadCount = 0;
  Match::TurnCounter = 1;
  new Ship(0);
  std::thread network([this] {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    game->RequestWake();
  });
  network.join();
  EXPECT_FALSE(game->IsSleeping());
  EXPECT_TRUE(game->IsWakeQueued());
  EXPECT_EQ(Match::TurnCounter, 1);  // not started on the network thread
  GameThread::DrainWakeQueue();
  EXPECT_FALSE(game->IsWakeQueued());
  EXPECT_EQ(Match::TurnCounter, 2);
  GameThread::DrainWakeQueue();  // nothing queued: nothing happens
  EXPECT_EQ(Match::TurnCounter, 2);
}

TEST_F(WorldFixture, SpeedSetterScalesTheFrameByModeAndKeys) {
  static bool ctrl = false;
  WorldServices::keyDown = [](int32_t key) { return ctrl && key == 0x1D; };
  struct Case {
    uint8_t mode, replay;
    bool ctrlDown;
    float factor;
  };
  const Case cases[] = {{0, 0, false, 1.0f}, {0, 0, true, 1.0f}, {0, 1, true, 0.125f},
                        {0, 1, false, 1.0f}, {2, 1, true, 3.0f}, {1, 0, true, 1.0f}};
  for (const Case& c : cases) {
    Match::NetworkMode = c.mode;
    Match::ReplayPlayback = c.replay;
    ctrl = c.ctrlDown;
    Window::frameSeconds = 0.5f;
    Game::TheSpeedSetter->Run();
    EXPECT_FLOAT_EQ(Window::frameSeconds, 0.5f * c.factor) << int(c.mode) << int(c.replay) << c.ctrlDown;
  }
  EXPECT_EQ(Game::ReplayStepMode, 0);  // held at 0 in a networked game
  Match::NetworkMode = 0;
  Match::ReplayPlayback = 0;
  WorldServices::keyDown = nullptr;
}

TEST_F(WorldFixture, LastManStandingDecidesAndPlaysTwoClosingTurns) {
  Mission::SquadCount = 0;
  Mission::GameType = 0;
  Match::TurnCounter = 1;
  Game::WinnerTeam = -1;
  Game::TurnsAfterWin = -1;
  static int ended = 0, finished = 0;
  ended = finished = 0;
  WorldServices::endMatch = [] { ++ended; };
  WorldServices::finishTurn = [] { ++finished; };
  Ship* ship = new Ship(0);
  ship->SetTeam(2);
  game->Wake();
  PlayTurn();
  EXPECT_EQ(Game::WinnerTeam, 2);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(finished, 0);  // no ready message once the match is decided
  EXPECT_EQ(Match::TurnCounter, -1);
  EXPECT_EQ(Game::TurnsAfterWin, 0);
  EXPECT_TRUE(game->IsSleeping());
  WorldServices::endMatch = nullptr;
  WorldServices::finishTurn = nullptr;
}

}  // namespace
