#include "game/world/Removal.h"

#include "game/world/BasicObj.h"
#include "game/world/Fx.h"
#include "game/world/Missile.h"
#include "game/world/ObjectManager.h"
#include "game/world/Wave.h"

namespace Game {

namespace {
constexpr int kMaxListeners = 16;
ForgetFn listeners[kMaxListeners] = {};
int listenerCount = 0;
}  // namespace

bool AddRemovalListener(ForgetFn forget) {
  if (forget == nullptr || listenerCount >= kMaxListeners) return false;
  listeners[listenerCount++] = forget;
  return true;
}

void OnObjectRemoved(Manager::BasicObj* object) {
  if (object == nullptr) return;
  Kernel::MutexLock hold(Manager::ObjActionLock());
  if (Missile* m = dynamic_cast<Missile*>(object)) m->SetSpent();
  Waves::ForgetObject(object);
  GameFx::RemoveEffectsFor(object);
  for (int i = 0; i < listenerCount; ++i) listeners[i](object);
}

}  // namespace Game
