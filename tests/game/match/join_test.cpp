// A player who joins a running match is taken in between the host's counts of moves: not
// while the turn runs or waits for its turn-finished messages, nor while the host holds
// every other move but its own (a set counted without the joiner, whose move would then be
// counted for the next turn, which would start without someone's move).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/services/Network/Network.h"
#include "game/match/Replay.h"
#include "game/match/Session.h"
#include "game/world/WorldFixture.h"
#include "support/WaitUntil.h"

namespace {

using WorldTest::WorldFixture;

int8_t Players() {
  Kernel::MutexLock players(Match::PlayerDataLock());
  return Match::PlayerCount;
}

TEST_F(WorldFixture, AJoinerWaitsWhileTheHostsSetOfMovesIsClosed) {
  Match::TurnCounter = -1;
  Network::Network host(0, 0.56f, "Host");
  ASSERT_TRUE(Match::HostSession(&host, 0, Match::kComputer));
  Replay::WriteReplayHeader(1);  // the copy a joiner catches up with
  {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Match::TurnCounter = 5;
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::WaitFlags[0] = 2;
  }
  Network::Network::SetHandshakeWaits(5000, 5000);
  Network::Network late(0, 0.56f, "Late");
  for (uint32_t closed : {uint32_t(Match::P_MOVES_RECEIVED), uint32_t(Match::P_WAITING_FOR_READY)}) {
    SCOPED_TRACE(closed);
    {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      Match::SetTurnPhase(closed);
    }
    ASSERT_TRUE(late.ConnectToAddress(("127.0.0.1:" + std::to_string(host.ListenPort())).c_str()));
    ASSERT_TRUE(WaitUntil(5.0, [&] { return host.IsPlayerConnected(1); }));
    Match::HandleQueuedEvents();
    EXPECT_EQ(Players(), 1) << "the join waits";
    // Planning again: the join is taken, and the joiner counts in the turns from now on.
    {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      Match::SetTurnPhase(Match::P_COLLECTING_MOVES);
    }
    ASSERT_TRUE(WaitUntil(5.0, [] { return Players() == 2; }));
    EXPECT_EQ(Match::ActivePlayers(), 2);
    late.CloseAll();
    ASSERT_TRUE(WaitUntil(5.0, [] { return Players() == 1; }));
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::ActivePlayerCount = 1;
    }
  }
  Match::EndSession();
  Match::TurnCounter = -1;
  Replay::Close();
}

// Once the host's copy of the match is gone (it outgrew its limit), a joiner has nothing to
// catch up with: seated, it would never move and every turn would wait for it. It is refused.
TEST_F(WorldFixture, AJoinerIsRefusedOnceTheCopyOfTheMatchIsGone) {
  Match::TurnCounter = -1;
  Network::Network host(0, 0.56f, "Host");
  ASSERT_TRUE(Match::HostSession(&host, 0, Match::kComputer));
  Replay::Close();
  {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Match::TurnCounter = 5;
    Match::SetTurnPhase(Match::P_COLLECTING_MOVES);
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::WaitFlags[0] = 2;
  }
  Network::Network::SetHandshakeWaits(5000, 5000);
  Network::Network late(0, 0.56f, "Late");
  late.ConnectToAddress(("127.0.0.1:" + std::to_string(host.ListenPort())).c_str());
  EXPECT_TRUE(WaitUntil(5.0, [&] {
    Match::HandleQueuedEvents();
    return !late.IsPlayerConnected(0);
  })) << "the joiner's connection ends";
  Match::HandleQueuedEvents();
  EXPECT_EQ(Players(), 1);
  EXPECT_EQ(Match::ActivePlayers(), 1);
  late.CloseAll();
  Match::EndSession();
  Match::TurnCounter = -1;
}

}  // namespace
