#include "tools/vqsim/MoveGenerator.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "game/world/Items.h"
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

// Loaded armory slots not yet on a launcher, the strongest missile first; `strongest` gets
// the greatest power among them.
std::vector<int32_t> LoadedSlots(Ship* ship, int32_t* strongest) {
  std::vector<std::pair<int32_t, int32_t>> slots;
  Items::MissileSpec spec;
  for (int32_t slot = 0; slot < 40; ++slot) {
    const Items::ItemCode item = ship->GetMissileSlot(slot);
    if (item.IsEmpty() || ship->HasLauncherEntry(slot)) continue;
    slots.emplace_back(-Items::ComposeMissile(spec, item).power, slot);
  }
  std::sort(slots.begin(), slots.end());
  *strongest = slots.empty() ? 0 : -slots.front().first;
  std::vector<int32_t> out;
  for (const auto& s : slots) out.push_back(s.second);
  return out;
}

}  // namespace

void MoveGenerator::PlanTurn(int32_t team, int32_t teamSlot) {
  constexpr double kPi = 3.14159265358979;
  int32_t count = 0;
  Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
  for (int32_t i = 0; i < count; ++i) {
    Ship* ship = dynamic_cast<Ship*>(list[i]);
    if (ship == nullptr || ship->IsDead()) continue;
    if (team >= 0 && (ship->GetTeam() != team || ship->GetTeamSlot() != teamSlot)) continue;
    const Math::Vector3 p = ship->GetPosition();
    const Math::Matrix4 r = ship->GetRotation();
    const double heading = std::atan2(-double(r.At(1, 1)), -double(r.At(0, 1)));
    const double top = ship->GetTopSpeed();
    // Now and then a destination ahead of the ship, up to 70 degrees either side.
    const double turn = (Unit() * 2.0 - 1.0) * 70.0 * kPi / 180.0;
    const double reach = top * (0.3 + 0.7 * Unit());
    double x = p.x + std::cos(heading + turn) * reach;
    double y = p.y + std::sin(heading + turn) * reach;
    // Most of the time the ship closes on the nearest enemy: an armed ship to a short
    // distance; one left with nothing that breaks a cockpit (30 points) all the way, to take
    // the enemy with it.
    Ship* enemy = NearestEnemy(ship, list, count);
    int32_t strongest = 0;
    std::vector<int32_t> loaded = LoadedSlots(ship, &strongest);
    const bool armed = ship->GetActiveLaunchers() > 0 && (strongest >= 30 || (!toTheEnd_ && strongest > 0));
    bool facing = false;
    double distance = 0.0;
    if (enemy != nullptr && Unit() < 0.9) {
      const Math::Vector3 e = enemy->GetPosition();
      const Math::Vector3 ev = enemy->GetVelocity();
      const double ax = e.x + 0.5 * ev.x - p.x, ay = e.y + 0.5 * ev.y - p.y;
      distance = std::sqrt(ax * ax + ay * ay);
      if (distance > 1.0) {
        const double standoff = armed ? 160.0 : 0.0;
        const double step = std::fmax(top * 0.35, std::fmin(top * (0.7 + 0.3 * Unit()), distance - standoff));
        x = p.x + ax / distance * step;
        y = p.y + ay / distance * step;
        const double angle =
            std::acos(std::fmax(-1.0, std::fmin(1.0, (ax * std::cos(heading) + ay * std::sin(heading)) / distance)));
        facing = distance < 550.0 && angle < 40.0 * kPi / 180.0;
      }
    }
    if (toTheEnd_ && ship->CountsOnlyDesignComponents()) {
      // An escape pod makes for the nearest edge of the map, where it escapes.
      const bool sideways = std::fabs(p.x) >= std::fabs(p.y);
      x = p.x + (sideways ? (p.x < 0.0f ? -top : top) : 0.0);
      y = p.y + (sideways ? 0.0 : (p.y < 0.0f ? -top : top));
    } else if (std::fabs(x) > 850.0 || std::fabs(y) > 850.0) {
      // Ships near the edge turn back towards the middle.
      x = p.x * 0.6;
      y = p.y * 0.6;
    }
    ship->SetCurvePoint(float(x), float(y), 0.0f, 2, true);
    if (enemy != nullptr) ship->SetTargetId(enemy->GetId());
    if (toTheEnd_ && !armed && enemy != nullptr && !ship->IsSelfDestructSet() && !ship->CountsOnlyDesignComponents()) {
      const Math::Vector3 e = enemy->GetPosition();
      if (Math::LengthSquared(e.x - p.x, e.y - p.y, 0.0f) < 100.0 * 100.0) ship->ToggleSelfDestruct();
    }

    // Launches: with the enemy ahead, every free launcher takes the strongest missile left;
    // otherwise a stray shot now and then.
    if (facing && Unit() < 0.85) {
      for (int32_t slot : loaded) ship->AssignLauncher(1, slot);
    } else if (!loaded.empty() && Unit() < 0.1) {
      ship->AssignLauncher(1, loaded[size_t(Below(int32_t(loaded.size())))]);
    }
    if (Unit() < 0.05) ship->AssignLauncher(-1, 0);
    if (Unit() < 0.2) {
      const int32_t slot = Below(5);
      if (!ship->GetUpgradeItem(slot).IsEmpty()) ship->ToggleUpgrade(slot);
    }
  }
}

}  // namespace Sim
