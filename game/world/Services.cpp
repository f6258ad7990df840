#include "game/world/Services.h"

namespace WorldServices {

int32_t (*loadSound)(const char*, float, uint8_t) = nullptr;
void (*freeSound)(int32_t) = nullptr;
void (*playSound)(int32_t, int32_t, const Math::Vector3*) = nullptr;
bool (*networkActive)() = nullptr;
void (*takeDamage)(Ship*, int32_t, int32_t, int32_t) = nullptr;
void (*fireMissile)(Ship*, const Items::ItemCode&, int32_t) = nullptr;
void (*fireWave)(Ship*, const Items::ItemCode&) = nullptr;
void (*spawnAsteroids)() = nullptr;
void (*stepEffects)() = nullptr;
void (*prepareComputerTurn)() = nullptr;
void (*planComputerSquad)(int32_t, int32_t) = nullptr;
void (*planComputerLaunches)(int32_t, int32_t) = nullptr;
void (*learnFromLocalShip)(Ship*) = nullptr;
bool (*keyDown)(int32_t) = nullptr;
void (*finishTurn)() = nullptr;
void (*endMatch)() = nullptr;
void (*everyTurn)(int32_t) = nullptr;
void (*awardKill)(int32_t, int32_t) = nullptr;

int32_t LoadSound(const char* name, float distance, uint8_t positional) {
  return loadSound != nullptr ? loadSound(name, distance, positional) : 0;
}
void FreeSound(int32_t slot) {
  if (freeSound != nullptr) freeSound(slot);
}
void PlaySound(int32_t slot, int32_t volume, const Math::Vector3* position) {
  if (playSound != nullptr) playSound(slot, volume, position);
}

bool NetworkActive() { return networkActive != nullptr && networkActive(); }

}  // namespace WorldServices
