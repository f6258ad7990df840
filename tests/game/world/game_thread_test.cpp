#include "game/world/GameThread.h"

#include <thread>
#include <vector>

#include "engine/core/Window.h"
#include "game/world/Links.h"
#include "game/world/Ship.h"
#include "game/world/WorldFixture.h"
#include "LinkDoubles.h"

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
  // A pass that runs the thread before the queued start plays nothing of the turn.
  const uint32_t steps = Game::TotalSteps;
  Window::frameSeconds = 0.1f;
  game->Run();
  EXPECT_EQ(Game::TotalSteps, steps);
  EXPECT_FLOAT_EQ(game->GetTurnTimeLeft(), 1.0f);
  GameThread::DrainWakeQueue();
  EXPECT_FALSE(game->IsWakeQueued());
  EXPECT_EQ(Match::TurnCounter, 2);
  GameThread::DrainWakeQueue();  // nothing queued: nothing happens
  EXPECT_EQ(Match::TurnCounter, 2);
}

// Work asked of the main thread between turns keeps its place among the queued turn starts:
// asked before a start, it is done before the turn; asked once the turn has started, it
// waits for the turn's end.
TEST_F(WorldFixture, WorkBetweenTurnsKeepsItsPlaceAmongTheTurnStarts) {
  Mission::SquadCount = 0;
  Match::TurnCounter = 1;
  Game::WinnerTeam = -1;
  WorldTest::MatchRecorder match;
  World::InstallMatch(&match);
  new Ship(0);
  (new Ship(0))->SetTeam(1);  // two teams: the turn decides nothing
  std::vector<int32_t> doneAtTurn;
  auto work = [&doneAtTurn] { doneAtTurn.push_back(Match::TurnCounter); };
  std::thread network([&] {
    GameThread::QueueBetweenTurns(work);
    game->RequestWake();
    GameThread::QueueBetweenTurns(work);
  });
  network.join();
  EXPECT_TRUE(doneAtTurn.empty()) << "nothing on the asking thread";
  GameThread::DrainWakeQueue();
  EXPECT_EQ(doneAtTurn, std::vector<int32_t>{1}) << "the first before the turn, the second waits";
  EXPECT_FALSE(game->IsSleeping());
  PlayTurn();
  ASSERT_TRUE(game->IsSleeping());
  EXPECT_EQ(doneAtTurn.size(), 1u);
  GameThread::DrainWakeQueue();
  EXPECT_EQ(doneAtTurn, (std::vector<int32_t>{1, 2})) << "the second after the turn";
  World::InstallMatch(nullptr);
}

TEST_F(WorldFixture, SpeedSetterScalesTheFrameByModeAndKeys) {
  WorldTest::HeldKeys keys;
  World::InstallScreens(&keys);
  struct Case {
    uint8_t mode, replay;
    bool ctrlDown;
    float factor;
  };
  const Case cases[] = {{0, 0, false, 1.0f}, {0, 0, true, 1.0f}, {0, 1, true, 0.125f},
                        {0, 1, false, 1.0f}, {2, 1, true, 3.0f}, {1, 0, true, 1.0f}};
  for (const Case& c : cases) {
    Match::SetNetworkMode(c.mode);
    Match::ReplayPlayback = c.replay;
    keys.down = c.ctrlDown ? std::vector<int32_t>{0x1D} : std::vector<int32_t>{};
    Window::frameSeconds = 0.5f;
    Game::TheSpeedSetter->Run();
    EXPECT_FLOAT_EQ(Window::frameSeconds, 0.5f * c.factor) << int(c.mode) << int(c.replay) << c.ctrlDown;
  }
  EXPECT_EQ(Game::ReplayStepMode, 0);  // held at 0 in a networked game
  Match::SetNetworkMode(0);
  Match::ReplayPlayback = 0;
  World::InstallScreens(nullptr);
}

TEST_F(WorldFixture, LastManStandingDecidesAndPlaysTwoClosingTurns) {
  Mission::SquadCount = 0;
  Mission::GameType = 0;
  Match::TurnCounter = 1;
  Game::WinnerTeam = -1;
  Game::TurnsAfterWin = -1;
  WorldTest::MatchRecorder match;
  World::InstallMatch(&match);
  Ship* ship = new Ship(0);
  ship->SetTeam(2);
  game->Wake();
  PlayTurn();
  EXPECT_EQ(Game::WinnerTeam, 2);
  EXPECT_EQ(match.ended, 1);
  EXPECT_EQ(match.turnsFinished, 0);  // no ready message once the match is decided
  EXPECT_EQ(Match::TurnCounter, -1);
  EXPECT_EQ(Game::TurnsAfterWin, 0);
  EXPECT_TRUE(game->IsSleeping());
  World::InstallMatch(nullptr);
}

}  // namespace
