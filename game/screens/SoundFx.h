#pragma once
// The game's table of sound effects over the audio engine: small integer slots, 0 meaning
// no sound. Positioned sounds are placed relative to the listener at the origin and dropped
// when too far to hear. Main thread only.
#include <cstdint>
#include <memory>

#include "engine/core/Vector3.h"

namespace SoundFx {

// What the table needs of the audio engine. A handle of 0 is no sample.
class Engine {
 public:
  virtual ~Engine() = default;
  virtual uint32_t LoadSample(const char* name, float minDistance, float maxDistance, bool positional) = 0;
  virtual void FreeSample(uint32_t handle) = 0;
  virtual void Play(uint32_t handle, int32_t volume, bool loop, const Math::Vector3* position) = 0;
  virtual void UpdateListener(float seconds, const Math::Vector3& position, const Math::Vector3& forward,
                              const Math::Vector3& up) = 0;
  virtual void SetVolume(int32_t volume) = 0;
  virtual void SetDistanceFactor(float factor) = 0;
};

constexpr int32_t kSlots = 1000;
constexpr float kAudibleSquared = 160000.0f;

// Takes the engine (32 channels at 44100 Hz are the engine's business) and sets its
// distance factor.
void Init(std::unique_ptr<Engine> engine);
void Shutdown();
// The first free slot 1-999 for the file; 0 for no name, no room, or a file the engine
// cannot load (so a failed load is silence, never a live slot).
int32_t Load(const char* name, float minDistance, uint8_t positional);
void Free(int32_t slot);
void Play(int32_t slot, int32_t volume, uint8_t loop, const Math::Vector3* position);
void UpdateListener(float seconds);
void SetVolume(int32_t volume);
uint32_t HandleOf(int32_t slot);

}  // namespace SoundFx
