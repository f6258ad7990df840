// A player who leaves while the turn runs, after its turn-finished message was counted: a
// client takes that message back out of the turn, as the host does, so that it completes the
// turn on the same message as the host (the host's turn-finished), not one message short.
#include <gtest/gtest.h>

#include <thread>

#include "game/match/Links.h"
#include "game/match/Protocol.h"
#include "game/match/Session.h"
#include "game/world/GameThread.h"
#include "game/world/Links.h"
#include "game/world/WorldFixture.h"
#include "support/TempDir.h"

namespace {

// The host's messages come on the transport's service thread, not the main thread that runs
// the turn engine: each is handed over there and waited for.
void FromHost(const Match::Bytes& b) {
  std::thread service([&b] { Match::OnClientGameMessage(b.data(), int32_t(b.size())); });
  service.join();
}

Match::Bytes MoveOf(int8_t player) {
  Match::MoveMessage m;
  m.player = player;
  m.squadCount = 1;
  return Match::BuildMove(m);
}

class ClientTurn : public WorldTest::WorldFixture {
 protected:
  void SetUp() override {
    WorldFixture::SetUp();
    World::InstallMatch(&Match::TheWorldLink());
  }
  void TearDown() override {
    {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      if (Match::TurnCounter != -1) Match::EndMatch();
    }
    Match::SetNetworkMode(0);
    World::InstallMatch(nullptr);
    WorldFixture::TearDown();
  }
  TempDir dir{TempDir::kEnter};  // the match's recording
};

// The host (0), this client (1) and a leaver (2), a squad each. The leaver's turn-finished
// message comes after the run-turn, before this machine's turn engine has started the turn
// (whose start resets every player's move state); then the leaver goes.
TEST_F(ClientTurn, ALeaversCountedTurnFinishedIsTakenBackAndTheHostsCompletesTheTurn) {
  WorldTest::HullSquadsInALine(3, 300.0f);
  Match::SetNetworkMode(1);
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::PlayerCount = 3;
    for (int p = 0; p < 3; ++p) Match::Player(p).squad = uint8_t(p);
  }
  Match::LocalPlayer = 1;
  {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Match::StartMatch(7, 0);
    Match::SetTurnPhase(Match::P_COLLECTING_MOVES);
  }
  ASSERT_EQ(Match::ActivePlayers(), 3);

  ASSERT_TRUE(Match::HandOverPlan());
  FromHost(MoveOf(0));
  FromHost(MoveOf(2));
  ASSERT_EQ(Match::TurnPhaseNow(), Match::P_WAITING_FOR_READY);
  FromHost(Match::BuildTypeOnly(Match::kRunTurn));
  ASSERT_TRUE(game->IsWakeQueued());
  FromHost(Match::BuildPlayerByte(Match::kTurnFinished, 2));
  GameThread::DrainWakeQueue();  // the turn starts on the main thread
  ASSERT_FALSE(game->IsSleeping());
  FromHost(Match::BuildPlayerLeft({2, 2}));
  EXPECT_EQ(Match::ActivePlayers(), 2);

  // This machine's turn is played: it still waits for the host's turn-finished message.
  PlayTurn();
  ASSERT_TRUE(game->IsSleeping());
  EXPECT_EQ(Match::TurnPhaseNow(), Match::P_WAITING_FOR_READY);
  EXPECT_EQ(Match::PlayersInTable(), 3) << "the leave waits for the turn's completion";
  {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    EXPECT_EQ(Match::ReadyCount, 0u);
  }

  // The host's completes it, and the leaver's place goes then.
  FromHost(Match::BuildPlayerByte(Match::kTurnFinished, 0));
  EXPECT_EQ(Match::TurnPhaseNow(), Match::P_COLLECTING_MOVES);
  EXPECT_EQ(Match::PlayersInTable(), 2);
  EXPECT_EQ(Match::TurnCounter, 2);
}

}  // namespace
