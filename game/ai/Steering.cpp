// Steering steps over the planner's turn and speed changes. Nothing in the game calls them;
// they are kept with the planner whose globals they change.
#include <cmath>

#include "game/ai/AI.h"
#include "game/world/Ship.h"

namespace AI {

Math::Vector3 AimPointA;
Math::Vector3 AimPointB;
float AimSlope = 0.0f;
float AimSide = 0.0f;
Manager::BasicObj* AimTarget = nullptr;

namespace {

void Step(float radians, float amount, bool signFromAmount) {
  if (CurrentShip == nullptr) return;
  const float rate = float(CurrentShip->GetTurnRate());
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
void SteerToSlope(int32_t, float amount) { Step(std::atan(AimSlope), amount, true); }

void SteerBySide(int32_t, float amount) {
  if (AimSide > 0.0f) TurnDelta -= amount;
  else if (AimSide < 0.0f) TurnDelta += amount;
}

// The capture-the-pod steps need the pod bases of the map, which this map does not carry
// yet: outside that game type they do nothing, as they must.
void SteerToAimPointA(int32_t, float) {}
void SteerToAimPointB(int32_t, float) {}
void SteerToOwnBase(int32_t, float) {}
void SteerToNearestEnemyBase(int32_t, float) {}
void EngageAimTarget(int32_t, float) {}

void IncreaseTurn(int32_t, float amount) { TurnDelta += 2.0f * amount; }
void DecreaseTurn(int32_t, float amount) { TurnDelta -= 2.0f * amount; }
void IncreaseSpeed(int32_t, float amount) { SpeedDelta += 2.0f * amount; }
void DecreaseSpeed(int32_t, float amount) { SpeedDelta -= 2.0f * amount; }

}  // namespace AI
