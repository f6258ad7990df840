// Steering steps over the planner's turn and speed changes. Nothing in the game calls them;
// they are kept with the planner whose globals they change.
#include <cmath>

#include "engine/core/Matrix4.h"
#include "engine/core/Trig.h"
#include "game/ai/AI.h"
#include "game/ai/Internal.h"
#include "game/world/ItemTables.h"
#include "game/world/MissionLoad.h"
#include "game/world/Ship.h"
#include "game/world/WorldTables.h"

namespace AI {

Math::Vector3 AimPointA;
Math::Vector3 AimPointB;
float AimSlope = 0.0f;
float AimSide = 0.0f;
Manager::BasicObj* AimTarget = nullptr;

namespace {

void Step(float radians, float amount, bool signFromAmount) {
  if (CurrentShip == nullptr) return;
  const float rate = Detail::TurnRange(CurrentShip);
  // A ship that cannot turn has no turn to steer toward.
  if (rate == 0.0f) return;
  const float wanted = radians / (rate * 3.141592653589793f / 180.0f) / 2.0f;
  float d = wanted - TurnDelta;
  if (std::fabs(amount) < std::fabs(d)) d = std::fabs(amount / d) * d;
  if (signFromAmount && amount < 0.0f) d = -d;
  TurnDelta += d;
}

}  // namespace

void SteerStep(float radians, float amount) { Step(radians, amount, false); }
void SteerToSlope(int32_t, float amount) { Step(float(Math::ArcTangent(AimSlope)), amount, true); }

void SteerBySide(int32_t, float amount) {
  if (AimSide > 0.0f) TurnDelta -= amount;
  else if (AimSide < 0.0f) TurnDelta += amount;
}

namespace {

bool CaptureThePod() VQ_REQUIRES(Match::PlayerDataLock()) { return Mission::GameType == 1; }

// The ship's flagged upgrade (a pod it carries): its slot + 1, 0 when it has none.
int32_t FlaggedUpgrade(const Ship* s) {
  Items::UpgradeSpec u;
  for (int32_t k = 0; k < 5; ++k) {
    const Items::ItemCode item = s->GetUpgradeItem(k);
    if (item.Base() >= 0 && Items::ComposeUpgrade(u, item).missionCritical != 0) return k + 1;
  }
  return 0;
}

// A direction (x, y) in the ship's own axes: its angle from straight ahead, moved away from
// zero when the point lies behind.
void SteerToward(Math::Vector3 d, float amount) {
  float a = float(Math::ArcTangent(d.x / std::fabs(d.y)));
  if (d.y > 0.0f) a = a > 0.0f ? a + 9.0f : a - 9.0f;
  SteerStep(a, amount);
}

// The base of team b (the first point of its row of the pod layout).
Math::Vector3 BasePoint(int32_t b) VQ_REQUIRES(Match::PlayerDataLock()) { return Mission::Pods.points[size_t(b)][0]; }

void SteerToPoint(const Math::Vector3& p, float amount) {
  const Ship* s = CurrentShip;
  const Math::Vector3 d = Math::Vector3::Subtract(p, s->GetPosition());
  const Math::Matrix4 r = s->GetRotation();
  const Math::Vector3 x(r.At(0, 0), r.At(1, 0), r.At(2, 0)), y(r.At(0, 1), r.At(1, 1), r.At(2, 1));
  SteerToward(Math::Vector3(float(Math::Vector3::Dot(d, x)), float(Math::Vector3::Dot(d, y)), 0.0f), amount);
}

// The best value offered while engaging, and its companion index; nothing reads them.
float BestValue = -1.0f;
int32_t BestValueIndex = -1;

}  // namespace

void SteerToOwnBase(int32_t, float amount) {
  if (!CaptureThePod() || CurrentShip == nullptr) return;
  const int32_t team = CurrentShip->GetTeam();
  if (team < 0 || team >= int32_t(Mission::Pods.points.size())) return;
  SteerToPoint(BasePoint(team), amount);
}

void SteerToAimPointA(int32_t value, float amount) {
  if (!CaptureThePod() || CurrentShip == nullptr) return;
  if (FlaggedUpgrade(CurrentShip) != 0) return SteerToOwnBase(value, amount);
  SteerToward(AimPointA, amount);
}

void SteerToAimPointB(int32_t value, float amount) {
  if (!CaptureThePod() || CurrentShip == nullptr) return;
  if (FlaggedUpgrade(CurrentShip) != 0) return SteerToOwnBase(value, amount);
  SteerToward(AimPointB, amount);
}

void SteerToNearestEnemyBase(int32_t value, float amount) {
  if (!CaptureThePod() || CurrentShip == nullptr) return;
  if (FlaggedUpgrade(CurrentShip) != 0) return SteerToOwnBase(value, amount);
  const Math::Vector3 p = CurrentShip->GetPosition();
  const int32_t bases = Mission::Pods.baseCount < Mission::Pods.points.size() ? Mission::Pods.baseCount
                                                                               : int32_t(Mission::Pods.points.size());
  int32_t best = -1;
  double bestDistance = 1e35;
  for (int32_t b = 0; b < bases; ++b) {
    if (b == CurrentShip->GetTeam()) continue;
    const Math::Vector3 d = Math::Vector3::Subtract(BasePoint(b), p);
    const double d2 = Math::Vector3::Dot(d, d);
    if (d2 < bestDistance) {
      bestDistance = d2;
      best = b;
    }
  }
  if (best >= 0) SteerToPoint(BasePoint(best), amount);
}

void EngageAimTarget(int32_t value, float amount) {
  if (!CaptureThePod() || CurrentShip == nullptr || AimTarget == nullptr) return;
  const int32_t flagged = FlaggedUpgrade(CurrentShip);
  if (flagged == 0) return;
  const Math::Vector3 d = Math::Vector3::Subtract(AimTarget->GetPosition(), CurrentShip->GetPosition());
  if (!(std::sqrt(Math::Vector3::Dot(d, d)) < 220.0)) return;
  if (amount > BestValue) {
    BestValue = amount;
    BestValueIndex = -1;
  }
  (void)value;
  if (!CurrentShip->IsUpgradeActive(flagged - 1)) CurrentShip->ToggleUpgrade(flagged - 1);
  CurrentShip->SetTargetId(AimTarget->GetId());
}

void IncreaseTurn(int32_t, float amount) { TurnDelta += 2.0f * amount; }
void DecreaseTurn(int32_t, float amount) { TurnDelta -= 2.0f * amount; }
void IncreaseSpeed(int32_t, float amount) { SpeedDelta += 2.0f * amount; }
void DecreaseSpeed(int32_t, float amount) { SpeedDelta -= 2.0f * amount; }

}  // namespace AI
