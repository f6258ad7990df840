/*
 * Keeps the table of hooks through which the game world calls subsystems above it, and the few
 * wrappers that make such a call without a check at the call site. Every function pointer starts
 * null, which means the service is absent. The wrappers test their pointer first and then do
 * nothing, or return 0 or false. A hook without a wrapper must be tested by its caller, since
 * calling a null pointer is undefined.
 */
#include "game/world/Services.h"

namespace WorldServices {

int32_t (*loadSound)(const char*, float, uint8_t) = nullptr;
void (*freeSound)(int32_t) = nullptr;
void (*playSound)(int32_t, int32_t, const Math::Vector3*) = nullptr;
bool (*networkActive)() = nullptr;
void (*raiseOnDamage)(Ship*, float*) = nullptr;
void (*showChatLine)(int32_t, const char*, float, float, float) = nullptr;
void (*announcePilotsLost)(int32_t) = nullptr;
void (*awardMoney)(int32_t, int32_t) = nullptr;
void (*reportExperience)(int32_t, int32_t) = nullptr;
// A plain value, not a hook, so it can be written with nothing installed.
float KillTimer = 0.0f;
void (*stepEffects)() = nullptr;
void (*prepareComputerTurn)() = nullptr;
void (*planComputerSquad)(int32_t, int32_t) = nullptr;
void (*planComputerLaunches)(int32_t, int32_t) = nullptr;
void (*learnFromLocalShip)(Ship*) = nullptr;
void (*sendComputerMove)(int32_t) = nullptr;
void (*computerMatchStarted)() = nullptr;
void (*computerMatchEnded)() = nullptr;
void (*freeComputerPlayers)() = nullptr;
bool (*keyDown)(int32_t) = nullptr;
void (*finishTurn)() = nullptr;
void (*turnStarting)() = nullptr;
void (*turnSimulated)() = nullptr;
void (*endMatch)() = nullptr;
void (*everyTurn)(int32_t) = nullptr;
void (*addObjectToGroup)(const char*, Manager::BasicObj*) = nullptr;
void (*raiseOnHit)(Manager::BasicObj*, Manager::BasicObj*, const Math::Vector3&, const Math::Vector3&) = nullptr;
void (*raiseTrigger)(const char*, Manager::BasicObj*, const Math::Vector3&, const Math::Vector3&) = nullptr;
void (*raiseOnSpawn)(Manager::BasicObj*) = nullptr;
void (*raiseOnDestroy)(Manager::BasicObj*) = nullptr;

// With no loader installed the result is 0, the same as for a file that cannot be loaded, so
// callers need one test for both.
int32_t LoadSound(const char* name, float distance, uint8_t positional) {
  return loadSound != nullptr ? loadSound(name, distance, positional) : 0;
}
void FreeSound(int32_t slot) {
  if (freeSound != nullptr) freeSound(slot);
}
void PlaySound(int32_t slot, int32_t volume, const Math::Vector3* position) {
  if (playSound != nullptr) playSound(slot, volume, position);
}

void ShowChatLine(int32_t sender, const char* text, float r, float g, float b) {
  if (showChatLine != nullptr) showChatLine(sender, text, r, g, b);
}

// A null or empty group name stops here and never reaches the installed hook.
void AddObjectToGroup(const char* group, Manager::BasicObj* object) {
  if (addObjectToGroup != nullptr && group != nullptr && group[0] != '\0') addObjectToGroup(group, object);
}

bool NetworkActive() { return networkActive != nullptr && networkActive(); }

}  // namespace WorldServices
