#pragma once
// The game's events as calls of script functions named after the event and after each group
// that holds the object concerned ("OnHitRED", "OnDestroyNEXUS", ...). While such a function
// runs, the objects concerned are the only members of the event's temporary groups, so the
// script can make them active and act on them.
#include <cstdint>

#include "engine/core/Vector3.h"

namespace Manager {
class BasicObj;
}

namespace Script {

// A collision of a with b, in the order the collision report gives them: each side's groups
// hear of it with "COLLIDER" holding that side and "COLLIDED" the other. The contact point and
// normal come with the report; the handlers take no arguments.
void RaiseOnHit(Manager::BasicObj* a, Manager::BasicObj* b, const Math::Vector3& point,
                const Math::Vector3& normal);
// Before a ship takes damage: the handlers may change the amount ("INJURED"). Damage done
// while this event is being raised raises no further one.
void RaiseOnDamage(Manager::BasicObj* object, float* amount);
// An object leaving the world, whatever the reason: it leaves every group first, then each of
// its former groups hears of it while it is the only member of "DESTROYD".
void RaiseOnDestroy(Manager::BasicObj* object);
// Nothing in the game raises it; kept for scripts that define "OnWarp" handlers.
void RaiseOnWarp(Manager::BasicObj* warped, Manager::BasicObj* warp);
// A ship created at match start or joining during a match, after it has joined its groups.
void RaiseOnSpawn(Manager::BasicObj* object);
// A trigger crossing: calls the named function, without arguments, with the object in "TRIG".
void RaiseTrigger(const char* functionName, Manager::BasicObj* object, const Math::Vector3& point,
                  const Math::Vector3& normal);

}  // namespace Script
