#pragma once
// The ship info panel: one ship (or, in the wait room, one design) in detail around its
// picture: its components in two rings on four sides, the gauge of components fitted during
// the match, the cloaking turns left, the 4 x 10 armory, the ten launchers and the five
// upgrades, with the tooltip of whatever the pointer rests on. On the local player's own
// ship during planning a click on a launcher unloads its missile or cancels its order, and a
// click on an upgrade switches it. What an enemy fitted or changed stays hidden.
#include <cstdint>

#include "engine/core/Vector3.h"

namespace Items {
struct ShipDesign;
}
class Ship;

namespace ShipInfo {

// Draws the panel for `design` with the picture's centre at (centre.x, centre.y), every
// frame; `ship` is null without a ship object, `enemy` non-zero when the ship is not of the
// local player's team.
void Display(const Items::ShipDesign& design, Math::Vector3 centre, Ship* ship, uint8_t enemy);

// The screen rectangle the panel takes round its centre: its rings reach 49 pixels up, down
// and left, its armory 135 to the right (clicks there belong to it).
constexpr float kReachLeft = 49.0f, kReachRight = 135.0f, kReachUp = 49.0f, kReachDown = 49.0f;
bool Covers(const Math::Vector3& centre, float x, float y);

}  // namespace ShipInfo
