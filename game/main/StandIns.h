#pragma once
// Stand-ins for what the game calls but that is not built yet: each keeps the name its owner
// will give it and does the least that lets the game run. The owning subsystem replaces each
// one; delete the stand-in when it lands.

namespace Items { struct ShipDesign; }
namespace ShipInfo {
// The ship info panel of the wait room's ship view: the design's picture and name until the
// panel lands.
void Display(const Items::ShipDesign& design, float x, float y);
}  // namespace ShipInfo
