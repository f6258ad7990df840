// A local player left without pilots leaves when the match ends: every connection of the
// match closes, on the main loop's next pass (the end runs under the game's locks, which come
// after the network's).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/core/Window.h"
#include "engine/services/Network/Network.h"
#include "game/match/Session.h"
#include "game/match/Stages.h"
#include "game/world/WorldFixture.h"
#include "support/WaitUntil.h"

namespace {

using WorldTest::WorldFixture;

void OnePass() {
  Window::QueueForMainLoop([] { Window::quitFlag = 1; });
  Window::MainLoop(nullptr);
  Window::quitFlag = 0;
}

TEST_F(WorldFixture, ALocalPlayerOutOfPilotsClosesTheMatchsConnectionsOnTheNextPass) {
  Match::TurnCounter = -1;
  Network::Network host(0, 0.56f, "Host");
  ASSERT_TRUE(Match::HostSession(&host, 0, Match::kComputer));
  Network::Network::SetHandshakeWaits(5000, 5000);
  Network::Network guest(0, 0.56f, "Guest");
  ASSERT_TRUE(guest.ConnectToAddress(("127.0.0.1:" + std::to_string(host.ListenPort())).c_str()));
  ASSERT_TRUE(WaitUntil(5.0, [&] { return host.IsPlayerConnected(1); }));
  for (const int8_t pilots : {int8_t(1), int8_t(0)}) {
    SCOPED_TRACE(int(pilots));
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::PlayerTable[Match::LocalPlayer].pilotsLeft = pilots;
    }
    {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      // A match's turn, set directly, and the host's stage with it.
      Match::TurnCounter = 1;
      Match::Internal::EnterHostStageForTest(Match::Internal::HostStage::kPlanning);
      Match::EndMatch();
      EXPECT_TRUE(host.IsPlayerConnected(1)) << "nothing is closed under the game's locks";
    }
    OnePass();
    if (pilots > 0) EXPECT_TRUE(host.IsPlayerConnected(1));
    else EXPECT_TRUE(WaitUntil(5.0, [&] { return !host.IsPlayerConnected(1); }));
  }
  Match::EndSession();
  Match::TurnCounter = -1;
}

}  // namespace
