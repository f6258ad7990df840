#include "tools/vqsim/MoveGenerator.h"

#include <cmath>

#include "game/world/ObjectManager.h"
#include "game/world/Ship.h"

namespace Sim {

namespace {

Ship* NearestEnemy(const Ship* ship, Manager::BasicObj* const* list, int32_t count) {
  Ship* best = nullptr;
  double bestDistance = 0.0;
  const Math::Vector3 p = ship->GetPosition();
  for (int32_t i = 0; i < count; ++i) {
    Ship* other = dynamic_cast<Ship*>(list[i]);
    if (other == nullptr || other->IsDead() || other->GetTeam() == ship->GetTeam()) continue;
    const Math::Vector3 o = other->GetPosition();
    const double d = Math::LengthSquared(o.x - p.x, o.y - p.y, 0.0f);
    if (best == nullptr || d < bestDistance) {
      best = other;
      bestDistance = d;
    }
  }
  return best;
}

}  // namespace

void MoveGenerator::PlanTurn() {
  int32_t count = 0;
  Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
  for (int32_t i = 0; i < count; ++i) {
    Ship* ship = dynamic_cast<Ship*>(list[i]);
    if (ship == nullptr || ship->IsDead()) continue;
    // A destination ahead of the ship, up to 70 degrees either side, within its reach.
    const Math::Vector3 p = ship->GetPosition();
    const Math::Matrix4 r = ship->GetRotation();
    const double heading = std::atan2(-double(r.At(1, 1)), -double(r.At(0, 1)));
    const double turn = (Unit() * 2.0 - 1.0) * 70.0 * 3.14159265358979 / 180.0;
    const double reach = ship->GetTopSpeed() * (0.3 + 0.7 * Unit());
    double x = p.x + std::cos(heading + turn) * reach;
    double y = p.y + std::sin(heading + turn) * reach;
    // Ships near the edge turn back towards the middle.
    if (std::fabs(x) > 850.0 || std::fabs(y) > 850.0) {
      x = p.x * 0.6;
      y = p.y * 0.6;
    }
    // Most of the time the ship closes on the nearest enemy and aims at it.
    Ship* enemy = NearestEnemy(ship, list, count);
    bool facing = false;
    if (enemy != nullptr && Unit() < 0.8) {
      const Math::Vector3 e = enemy->GetPosition();
      const double dx = e.x - p.x, dy = e.y - p.y, d = std::sqrt(dx * dx + dy * dy);
      const double step = std::fmin(ship->GetTopSpeed() * (0.5 + 0.5 * Unit()), d * 0.8);
      if (d > 1.0) {
        x = p.x + dx / d * step;
        y = p.y + dy / d * step;
        // Launch when the enemy is near and no more than 30 degrees off the nose.
        const double angle = std::acos(std::fmax(-1.0, std::fmin(1.0, (dx * std::cos(heading) + dy * std::sin(heading)) / d)));
        facing = d < 500.0 && angle < 30.0 * 3.14159265358979 / 180.0;
      }
    }
    ship->SetCurvePoint(float(x), float(y), 0.0f, 2, true);
    if (enemy != nullptr) ship->SetTargetId(enemy->GetId());

    // Launches: a few tries at a loaded armory slot, more of them with the enemy ahead.
    for (int32_t tries = 0; tries < (facing ? 6 : 1); ++tries) {
      if (Unit() >= 0.6) continue;
      const int32_t slot = Below(40);
      if (!ship->GetMissileSlot(slot).IsEmpty() && !ship->HasLauncherEntry(slot)) ship->AssignLauncher(1, slot);
    }
    if (Unit() < 0.05) ship->AssignLauncher(-1, 0);
    if (Unit() < 0.2) {
      const int32_t slot = Below(5);
      if (!ship->GetUpgradeItem(slot).IsEmpty()) ship->ToggleUpgrade(slot);
    }
  }
}

}  // namespace Sim
