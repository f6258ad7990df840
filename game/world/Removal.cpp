/*
 * Makes the world let go of an object about to be deleted. Under the object action lock, the
 * destroy event is raised first, then triggers, the object's own kind, waves and effects drop it,
 * and registered listeners run last, in order of registration.
 */
#include "game/world/Removal.h"

#include "game/world/Asteroids.h"
#include "game/world/BasicObj.h"
#include "game/world/Fx.h"
#include "game/world/Missile.h"
#include "game/world/ObjectManager.h"
#include "script/GameEvents.h"
#include "game/world/Triggers.h"
#include "game/world/Wave.h"
#include "game/world/Wormholes.h"

namespace Game {

namespace {
constexpr int kMaxListeners = 16;
ForgetFn listeners[kMaxListeners] = {};
int listenerCount = 0;
}  // namespace

// Duplicates are not filtered: a function added twice is called twice per removal. Null or a full
// table gives false.
bool AddRemovalListener(ForgetFn forget) {
  if (forget == nullptr || listenerCount >= kMaxListeners) return false;
  listeners[listenerCount++] = forget;
  return true;
}

void OnObjectRemoved(Manager::BasicObj* object) {
  if (object == nullptr) return;
  Kernel::MutexLock hold(Manager::ObjActionLock());
  Script::RaiseOnDestroy(object);
  Triggers::ForgetObject(object);
  if (Wormholes::Wormhole* w = dynamic_cast<Wormholes::Wormhole*>(object)) Wormholes::Remove(w);
  if (Asteroids::Asteroid* a = dynamic_cast<Asteroids::Asteroid*>(object)) Asteroids::OnDeleted(a);
  if (Missile* m = dynamic_cast<Missile*>(object)) m->SetSpent();
  Waves::ForgetObject(object);
  GameFx::RemoveEffectsFor(object);
  for (int i = 0; i < listenerCount; ++i) listeners[i](object);
}

}  // namespace Game
