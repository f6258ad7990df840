#pragma once
#include <cstdint>

#include "engine/core/Vector3.h"

// The game's sound effects: a table of loaded samples addressed by small slots (0 = no
// sound), played flat or at a position relative to the listener, who sits at the origin.
namespace SoundFx {

constexpr int32_t kSlots = 1000;
// Positioned sounds this far from the listener or farther are dropped.
constexpr float kAudibleDistanceSquared = 160000.0f;

// Creates the sound engine (32 channels, 44100 Hz, distance factor 800).
void Init();
// The first free slot from 1 to 999; 0 for an empty name, a full table or a file that
// cannot be loaded (its slot stays free).
int32_t Load(const char* name, float minDistance, uint8_t positional);
void Free(int32_t slot);
void Play(int32_t slot, int32_t volume, uint8_t loop, const Math::Vector3* position);
// The slot the last Play asked for (0 none), whether or not a device played it: which sound
// a control chose, for tests.
extern int32_t lastPlayed;
// The ship panel's four sounds, loaded by start-up: self-destruct set and cleared, a missile
// armed and disarmed. 0 while not loaded.
enum PanelSound { kSdActivated = 0, kSdDeactivated, kArmMissile, kDisarmMissile };
extern int32_t panelSounds[4];
// Every frame of the in-game view: the listener at the origin looking along -z.
void UpdateListener();
void SetVolume(int32_t volume);

}  // namespace SoundFx
