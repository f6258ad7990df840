#include "tools/vqsim/MoveGenerator.h"

#include <cmath>

#include "game/world/ObjectManager.h"
#include "game/world/Ship.h"

namespace Sim {

void MoveGenerator::PlanTurn(int32_t team, int32_t teamSlot) {
  int32_t count = 0;
  Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
  for (int32_t i = 0; i < count; ++i) {
    Ship* ship = dynamic_cast<Ship*>(list[i]);
    if (ship == nullptr || ship->IsDead()) continue;
    if (team >= 0 && (ship->GetTeam() != team || ship->GetTeamSlot() != teamSlot)) continue;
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
    ship->SetCurvePoint(float(x), float(y), 0.0f, 2, true);

    if (Unit() < 0.35) {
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
