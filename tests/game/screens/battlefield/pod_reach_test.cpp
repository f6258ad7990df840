// Capture the Pod on PodRun as the player sees it: the ring drawn round the enemy's pod is
// where a ship's centre takes it. A plan passing just inside it turns the ring white and takes
// the pod in the turn, with its chat line; one passing just outside leaves the ring in the
// pod's colour and the pod where it lies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "game/match/Session.h"
#include "game/screens/PodMarks.h"
#include "game/world/Curves.h"
#include "game/world/ItemTables.h"
#include "game/world/Ship.h"
#include "game/world/Upgrade.h"
#include "support/BackBuffer.h"
#include "support/Ships.h"
#include "support/SoloMatch.h"

namespace {

using Math::Vector3;

bool White(const uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }

// The pod the local team may take.
Upgrade* EnemyPod() {
  int32_t count = 0;
  Manager::BasicObj* const* objects = Manager::TheObjectManager.GetObjects(&count);
  for (int32_t i = 0; i < count; ++i) {
    Upgrade* u = dynamic_cast<Upgrade*>(objects[i]);
    if (u != nullptr && !u->GetItem().IsEmpty() && u->GetSpec().missionCritical != 0 &&
        u->GetSpec().ownerTeam - 1 != Match::LocalTeam)
      return u;
  }
  return nullptr;
}

bool ChatSays(const std::string& text) {
  Kernel::MutexLock players(Match::PlayerDataLock());
  for (const Match::ChatLine& line : Match::ChatLines)
    if (std::strstr(line.text, text.c_str()) != nullptr) return true;
  return false;
}

TEST(PodReach, TheRingRoundAPodIsWhereAShipTakesIt) {
  for (const float beyond : {-3.0f, 3.0f}) {
    SCOPED_TRACE(beyond < 0.0f ? "just inside the ring" : "just outside it");
    SoloMatch match("PodRun.mis");
    ASSERT_TRUE(match.ok());
    // Past the start's countdown: PodRun plays as a sandbox, its clock held at its limit.
    match.FramesToPlanningLimit();
    match.view()->planningLeft = match.view()->planningLimit;
    Platform::PushMouseMotion(790, 590);
    match.Frame();
    Ship* ship = FirstOwnShip();
    Upgrade* pod = EnemyPod();
    ASSERT_NE(ship, nullptr);
    ASSERT_NE(pod, nullptr);
    ASSERT_TRUE(PodMarks::MayTake(*ship, *pod));
    const std::string taken = std::string("captured the ") + pod->GetSpec().name + "!";
    const float reach = PodMarks::TakeReach(*ship);
    const float side = reach + beyond;
    // A straight run past the pod, `side` from its centre, behind it (clear of its gate).
    const Vector3 at = pod->GetPosition();
    const float way = at.x > 0.0f ? 1.0f : -1.0f;
    {
      Kernel::MutexLock objects(Manager::ObjActionLock());
      const Vector3 from(at.x - 30.0f * way, at.y + side, 0.0f), velocity(60.0f * way, 0.0f, 0.0f);
      ship->PlaceAt(from);
      ship->ApplyVelocity(velocity);
      ship->Orient(way, 0.0f, 0.0f);
      ship->SetSpeedValue(60.0f);
      ship->SetCurvePoint(from.x + velocity.x, from.y, 0.0f, 2, true);
    }
    ASSERT_EQ(PodMarks::PlanPasses(*ship, at, reach), beyond < 0.0f);
    // The ring's far side from the path: white when the plan takes the pod.
    match.view()->view.zoom = 1.0f;
    match.view()->view.pan = Camera::PanCentredOn(at);
    match.Frame();
    float x = 0.0f, y = 0.0f;
    Camera::WorldToScreen(match.view()->view, Vector3(at.x, at.y - reach, 0.0f), &x, &y);
    EXPECT_EQ(Shot().Near(x, y, 1, White), beyond < 0.0f);

    match.view()->planningLeft = 0.0f;  // the plan is handed over
    const int32_t turn = Match::TurnCounter;
    for (int i = 0; i < 400 && Match::TurnCounter == turn; ++i) match.Frame(20);
    ASSERT_EQ(Match::TurnCounter, turn + 1);
    for (int i = 0; i < 400 && !Game::TheGameThread->IsSleeping(); ++i) match.Frame(20);
    ASSERT_TRUE(Game::TheGameThread->IsSleeping());
    EXPECT_EQ(PodMarks::Carries(*ship), beyond < 0.0f);
    EXPECT_EQ(ChatSays(taken), beyond < 0.0f);
  }
}

}  // namespace
