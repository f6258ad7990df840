#pragma once
// The item belts of the battlefield view: the local player's components, missiles and
// upgrades on three belts, picked up with the left button and dropped on the ship display
// round "SHIPDISPLAY" (components on its four sides, missiles into the armory grid,
// upgrades into the upgrade strip). A drop fits the item at once, takes it off the list and
// tells the other machines, the lobby server and the replay. Run by the ship panel once a
// frame, on the main thread, inside the frame's "GamePhase" lock.
#include <cstdint>

namespace ShipDisplay {

// The picture the belts draw with besides the items' own and the screens' item emblems (0
// where it is missing): the side highlight.
struct Art {
  uint32_t sideHighlight = 0;
};
void SetArt(const Art& art);

void Run();

// The list index of the item carried by the pointer, -1 for none.
int32_t PickedItem();
// The list index of the belt item under the pointer in the last frame, -1 for none: a press
// there picks the item up and is not a press on the battlefield.
int32_t HoveredItem();

}  // namespace ShipDisplay
