// A turn planned on the screen of a hosting machine and handed over by ADVANCE: the move that
// another machine receives carries exactly what was set (destination dragged, self-destruct,
// the missile armed in the grid, the target).
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/services/Network/Network.h"
#include "game/main/Game.h"
#include "game/world/PlayerTable.h"
#include "game/match/Protocol.h"
#include "game/match/Session.h"
#include "game/match/SessionSupport.h"
#include "game/match/Stages.h"
#include "game/screens/Camera.h"
#include "game/world/Items.h"
#include "game/world/Ship.h"
#include "support/Ships.h"
#include "support/SoloMatch.h"
#include "support/WaitUntil.h"

namespace {

// The session's callbacks are the process's: what reaches the probe (a second machine in
// this process) is kept, everything else goes to the host's session as usual.
Network::Network* probe = nullptr;
std::mutex received;
std::vector<std::vector<uint8_t>> moves;

void Joined(int32_t slot, const char* name) {
  if (Network::Network::CallbackSource() != probe) Match::OnHostPlayerJoined(slot, name);
}
void Left(int32_t slot, const Network::LeftReason& why) {
  if (Network::Network::CallbackSource() != probe) Match::OnHostPlayerLeft(slot, why);
}
void Message(int32_t slot, const uint8_t* payload, int32_t length) {
  if (Network::Network::CallbackSource() != probe) {
    Match::OnHostGameMessage(slot, payload, length);
    return;
  }
  std::lock_guard<std::mutex> hold(received);
  if (length > 0 && payload[0] == Match::kMove) moves.emplace_back(payload, payload + length);
}

class PlanHandOver : public ::testing::Test {
 protected:
  void Click(int x, int y) {
    Platform::PushMouseMotion(x, y);
    match_.Frame();
    Platform::PushMouseButton(0, true, x, y);
    match_.Frame();
    Platform::PushMouseButton(0, false, x, y);
    match_.Frame();
  }
  SoloMatch match_{"Crossfire.mis", 7};
};

TEST_F(PlanHandOver, TheMoveSentAfterAdvanceIsThePlanOnTheScreen) {
  ASSERT_TRUE(match_.ok());
  match_.FramesToPlanningLimit();
  Match::Settings.sandbox = 1;
  // This machine hosts the running match; a second machine joins it.
  const Match::PlayerRecord local = Match::PlayerCopy(0);
  Network::Network* host = Network::Network::Instance();
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(Match::HostSession(host, 0, Match::kComputer));
  // A host starts from its wait room (the solo match had its machine in planning): the
  // joiner below comes to it as to a wait room, whatever this machine goes on drawing.
  Match::Internal::EnterHostStageForTest(Match::Internal::HostStage::kWaitRoom);
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Player(0) = local;
  }
  Network::Network::SetSessionCallbacks(&Joined, &Left, &Message);
  Network::Network::SetHandshakeWaits(5000, 5000);
  Network::Network other(0, Game::kVersion, "Other");
  probe = &other;
  const std::string address = "127.0.0.1:" + std::to_string(host->ListenPort());
  ASSERT_TRUE(other.ConnectToAddress(address.c_str()));
  const Match::Bytes fingerprint = SessionTest::OwnFingerprint();
  other.SendToAll(fingerprint.data(), int32_t(fingerprint.size()));
  WaitUntil(5, [] { return Match::PlayersInTable() >= 2; }, &Match::HandleQueuedEvents);
  ASSERT_EQ(Match::PlayersInTable(), 2);
  // Seated, the other machine is a player of the match, which this machine plans.
  Match::Internal::EnterHostStageForTest(Match::Internal::HostStage::kPlanning);
  ASSERT_EQ(Match::TurnPhaseNow(), uint32_t(Match::P_COLLECTING_MOVES));

  // The plan, made with the mouse.
  Ship* ship = FirstOwnShip();
  Ship* enemy = FirstEnemyShip();
  ASSERT_NE(ship, nullptr);
  ASSERT_NE(enemy, nullptr);
  const Math::Vector3 oldDestination = ship->GetCurvePoint(2);
  float mx = 0, my = 0;
  Camera::WorldToScreen(match_.view()->view, oldDestination, &mx, &my);
  ASSERT_LT(my, 470.0f) << "the marker lies on the field";
  Platform::PushMouseMotion(int(mx), int(my));
  match_.Frame();
  Platform::PushMouseButton(0, true, int(mx), int(my));
  match_.Frame();
  for (int step = 1; step <= 5; ++step) {
    Platform::PushMouseMotion(int(mx) + 4 * step, int(my) - 6 * step);
    match_.Frame();
  }
  Platform::PushMouseButton(0, false, int(mx) + 20, int(my) - 30);
  match_.Frame();
  ASSERT_EQ(match_.view()->view.selectedId, ship->GetId());
  const Math::Vector3 destination = ship->GetCurvePoint(2);
  EXPECT_NE(destination.x, oldDestination.x);
  Click(120, 481);  // SELFDESTRUCT
  ASSERT_TRUE(ship->IsSelfDestructSet());
  ship->SetMissileSlot(0, Items::ItemCode(1), true);  // a Dart, armed in the grid's first cell
  for (int i = 0; i < 10; ++i)
    if (ship->GetLauncher(i) >= 0) ship->AssignLauncher(0, ship->GetLauncher(i));
  Click(116, 519);
  ASSERT_TRUE(ship->HasLauncherEntry(0));
  ship->SetTargetId(enemy->GetId());
  // What the screen shows now; the turn that ADVANCE starts changes the ship.
  int8_t launchers[10];
  for (int k = 0; k < 10; ++k) launchers[k] = ship->GetLauncher(k);
  ASSERT_EQ(launchers[0], Ship::kSelfDestruct);
  ASSERT_EQ(launchers[1], 0);
  const uint32_t id = ship->GetId();
  Click(722, 438);  // ADVANCE

  std::vector<uint8_t> move;
  WaitUntil(5, [&] {
    std::lock_guard<std::mutex> hold(received);
    if (!moves.empty()) move = moves.front();
    return !move.empty();
  });
  ASSERT_FALSE(move.empty()) << "the move reached the other machine";
  Match::MoveMessage m;
  ASSERT_TRUE(Match::ParseMove(move.data(), int32_t(move.size()), &m));
  EXPECT_EQ(m.player, 0);
  const Match::MoveEntry* entry = nullptr;
  for (const Match::MoveEntry& e : m.entries)
    if (e.shipId == id) entry = &e;
  ASSERT_NE(entry, nullptr);
  EXPECT_FLOAT_EQ(entry->destX, destination.x);
  EXPECT_FLOAT_EQ(entry->destY, destination.y);
  EXPECT_EQ(entry->selfDestruct, 1);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(entry->launchers[k], launchers[k]) << k;
  EXPECT_EQ(entry->target, enemy->GetId());

  other.CloseAll();
  probe = nullptr;
  Match::EndSession();
  Match::Settings.sandbox = 0;
}

}  // namespace
