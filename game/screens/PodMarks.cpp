/*
 * Works out touch distances and yes-or-no answers from a ship's present slots and curve, changing
 * nothing itself. PlanPasses takes its reach from the caller, so TakeReach or ScoreReach can
 * supply it.
 */
#include "game/screens/PodMarks.h"

#include <algorithm>

#include "game/screens/PointerOrders.h"
#include "game/world/CaptureThePod.h"
#include "game/world/Collision.h"
#include "game/world/ItemTables.h"
#include "game/world/Ship.h"
#include "game/world/Upgrade.h"

namespace PodMarks {

using Math::Vector3;

float TakeReach(const Ship& ship) { return ship.BodyRadius() + Upgrade::kRadius; }

float ScoreReach(const Ship& ship) { return ship.BodyRadius() + Mission::CTP::Base::kRadius; }

bool MayTake(const Ship& ship, Upgrade& pod) {
  if (!Game::MayPickUp(ship.GetTeam(), pod.GetSpec())) return false;
  // A negative base marks an empty slot; one is enough.
  for (int32_t k = 0; k < 5; ++k)
    if (ship.GetUpgradeItem(k).Base() < 0) return true;
  return false;
}

bool Carries(const Ship& ship) {
  Items::UpgradeSpec spec;
  for (int32_t k = 0; k < 5; ++k) {
    const Items::ItemCode item = ship.GetUpgradeItem(k);
    // The base is tested first, so an empty slot's code never gets to ComposeUpgrade.
    if (item.Base() >= 0 && Items::ComposeUpgrade(spec, item).missionCritical != 0) return true;
  }
  return false;
}

bool PlanPasses(const Ship& ship, const Vector3& p, float reach) {
  Vector3 points[PointerOrders::kPathPoints];
  PointerOrders::PathPoints(ship, points);
  for (int32_t k = 0; k + 1 < PointerOrders::kPathPoints; ++k) {
    const Vector3 a = points[k], chord = Vector3::Subtract(points[k + 1], a);
    const float l2 = float(Vector3::Dot(chord, chord));
    // Nearest point on the chord, so a pod between two path points still counts. With chord (10,0)
    // and p at (4,3) from a, t is 0.4 and off is (0,3). A chord of no length takes t = 0, avoiding
    // a division by zero.
    const float t = l2 > 0.0f ? std::clamp(float(Vector3::Dot(Vector3::Subtract(p, a), chord)) / l2, 0.0f, 1.0f) : 0.0f;
    const Vector3 off = Vector3::Subtract(p, Vector3::Add(a, Vector3::Scale(chord, t)));
    if (float(Vector3::Dot(off, off)) < reach * reach) return true;
  }
  return false;
}

}  // namespace PodMarks
