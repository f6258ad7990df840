#pragma once
// How a game object joins a mission script's group when it is made: squads, asteroid fields,
// barriers, triggers, wormholes and pod spawns each file themselves under their names. Kept
// apart from the script's natives, which reach back into all of those objects.
#include "script/Groups.h"

namespace Manager {
class BasicObj;
}

namespace World {

// The object joins the script's group of that name; an empty name is no group.
inline void JoinScriptGroup(const char* group, Manager::BasicObj* object) {
  if (group != nullptr && group[0] != '\0') Script::AddObjectToGroup(group, object);
}

}  // namespace World
