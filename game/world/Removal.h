#pragma once
// The removal callback the game installs in the object manager: run just before a removed
// object is deleted, it clears every reference the world holds to it.
namespace Manager {
class BasicObj;
}

namespace Game {

void OnObjectRemoved(Manager::BasicObj* object);

// Holders of object references outside the world's objects (script groups, selections of
// the view) register here to forget an object before it is deleted. At most 16.
using ForgetFn = void (*)(Manager::BasicObj* object);
bool AddRemovalListener(ForgetFn forget);

}  // namespace Game
