#pragma once
// Services the game world calls in subsystems that sit above it (sound effects, the network
// state). The main module installs them at start-up; left empty, the world runs without
// them, as the headless tools do.
#include <cstdint>

#include "engine/core/Vector3.h"

namespace WorldServices {

// A sound-effect slot for the file (0 when it cannot be loaded).
extern int32_t (*loadSound)(const char* name, float distance, uint8_t positional);
extern void (*freeSound)(int32_t slot);
// Plays a slot at a volume 0-255, positioned when position is not null.
extern void (*playSound)(int32_t slot, int32_t volume, const Math::Vector3* position);

// True while this machine takes part in a networked game (missing art is then queued for
// download).
extern bool (*networkActive)();

int32_t LoadSound(const char* name, float distance, uint8_t positional);
void FreeSound(int32_t slot);
void PlaySound(int32_t slot, int32_t volume, const Math::Vector3* position);
bool NetworkActive();

}  // namespace WorldServices
