/*
 * Turns game events into calls of script functions whose names join an event prefix and a group's
 * name. A raiser fills the event's temporary groups, has the handlers called, then clears those
 * groups again. Hits, damage, warps and spawns go through PerGroupCall, destruction through the
 * group table's own removal, and a trigger calls one function by its given name.
 */
#include "script/GameEvents.h"

#include <cstdio>
#include <initializer_list>

#include "script/CompiledScript.h"
#include "script/Groups.h"
#include "script/Runtime.h"

namespace Script {

namespace {

// Set while OnDamage handlers run: a handler that causes damage comes back into RaiseOnDamage,
// which then returns before it can refill or clear the outer event's "INJURED".
bool damageInProgress = false;

void CallNamed(const char* name, float* args, int count) {
  if (CompiledScript* holder = TheCompiledScript()) holder->CallByName(name, args, count);
}

// Calls format(group) for every group holding the object, in slot order, but the event's own
// temporary groups. Without a compiled script every such call does nothing, and the groups
// are not looked through.
void PerGroupCall(Manager::BasicObj* object, const char* format, std::initializer_list<const char*> skipped,
                  float* args, int count) {
  const CompiledScript* holder = TheCompiledScript();
  if (holder == nullptr || holder->IsEmpty()) return;
  Groups().ForEachGroupContaining(object, [&](Manager::BasicObj*, const GroupName& name) {
    // The temporary groups hold the object too, so without this a hit would also call
    // "OnHitCOLLIDER". The return ends only this group's callback; the next slot follows.
    for (const char* s : skipped)
      if (name == GroupName(s)) return;
    char text[9];
    name.ToText(text);
    char function[40];
    std::snprintf(function, sizeof function, format, text);
    CallNamed(function, args, count);
  });
}

// Clearing first drops what an earlier or nested event left; a null object leaves the group empty.
void Refill(const char* group, Manager::BasicObj* object) {
  Groups().ClearGroup(group);
  if (object != nullptr) Groups().AddMember(group, object);
}

}  // namespace

void RaiseOnHit(Manager::BasicObj* a, Manager::BasicObj* b, const Math::Vector3&, const Math::Vector3&) {
  Refill("COLLIDER", a);
  Refill("COLLIDED", b);
  PerGroupCall(a, "OnHit%s", {"COLLIDER", "COLLIDED"}, nullptr, 0);
  Refill("COLLIDER", b);
  Refill("COLLIDED", a);
  PerGroupCall(b, "OnHit%s", {"COLLIDER", "COLLIDED"}, nullptr, 0);
  Groups().ClearGroup("COLLIDER");
  Groups().ClearGroup("COLLIDED");
}

void RaiseOnDamage(Manager::BasicObj* object, float* amount) {
  if (damageInProgress || amount == nullptr) return;
  damageInProgress = true;
  Refill("INJURED", object);
  // The handlers get the same pointer in turn, so a later group's handler starts from the amount
  // an earlier one left.
  PerGroupCall(object, "OnDamage%s", {"INJURED"}, amount, 1);
  Groups().ClearGroup("INJURED");
  damageInProgress = false;
}

void RaiseOnDestroy(Manager::BasicObj* object) {
  Refill("DESTROYD", object);
  // PerGroupCall would return early without a script, but the object must leave its groups in any
  // case. "DESTROYD" is spared until the callbacks are done.
  Groups().RemoveFromAllAndNotify(object, [](Manager::BasicObj*, const GroupName& name) {
    char text[9];
    name.ToText(text);
    char function[40];
    std::snprintf(function, sizeof function, "OnDestroy%s", text);
    CallNamed(function, nullptr, 0);
  });
  Groups().ClearGroup("DESTROYD");
}

void RaiseOnWarp(Manager::BasicObj* warped, Manager::BasicObj* warp) {
  Refill("WARPED", warped);
  Refill("WARP", warp);
  PerGroupCall(warped, "OnWarp%s", {"WARP", "WARPED"}, nullptr, 0);
  PerGroupCall(warp, "OnWarp%s", {"WARP", "WARPED"}, nullptr, 0);
  Groups().ClearGroup("WARP");
  Groups().ClearGroup("WARPED");
}

void RaiseOnSpawn(Manager::BasicObj* object) {
  Refill("SPAWNED", object);
  PerGroupCall(object, "OnSpawn%s", {"SPAWNED"}, nullptr, 0);
  Groups().ClearGroup("SPAWNED");
}

void RaiseTrigger(const char* functionName, Manager::BasicObj* object, const Math::Vector3&,
                  const Math::Vector3&) {
  Refill("TRIG", object);
  if (functionName != nullptr) CallNamed(functionName, nullptr, 0);
  Groups().ClearGroup("TRIG");
}

}  // namespace Script
