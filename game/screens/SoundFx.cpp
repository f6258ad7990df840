#include "game/screens/SoundFx.h"

namespace SoundFx {

namespace {
std::unique_ptr<Engine> engine;
uint32_t handles[kSlots] = {};
}  // namespace

void Init(std::unique_ptr<Engine> e) {
  engine = std::move(e);
  if (engine != nullptr) engine->SetDistanceFactor(800.0f);
}

void Shutdown() {
  for (int32_t s = 1; s < kSlots; ++s) Free(s);
  engine.reset();
}

int32_t Load(const char* name, float minDistance, uint8_t positional) {
  if (name == nullptr || name[0] == '\0') return 0;
  for (int32_t s = 1; s < kSlots; ++s) {
    if (handles[s] != 0) continue;
    handles[s] = engine != nullptr ? engine->LoadSample(name, minDistance, 1e9f, positional != 0) : 0;
    return handles[s] != 0 ? s : 0;
  }
  return 0;
}

void Free(int32_t slot) {
  if (slot < 1 || slot >= kSlots || handles[slot] == 0) return;
  if (engine != nullptr) engine->FreeSample(handles[slot]);
  handles[slot] = 0;
}

void Play(int32_t slot, int32_t volume, uint8_t loop, const Math::Vector3* position) {
  if (slot < 1 || slot >= kSlots || handles[slot] == 0 || engine == nullptr) return;
  if (position != nullptr && !(Math::LengthSquared(position->x, position->y, position->z) < kAudibleSquared)) return;
  engine->Play(handles[slot], volume, loop != 0, position);
}

void UpdateListener(float seconds) {
  if (engine != nullptr)
    engine->UpdateListener(seconds, Math::Vector3(0.0f, 0.0f, 0.0f), Math::Vector3(0.0f, 0.0f, -1.0f),
                           Math::Vector3(0.0f, 1.0f, 0.0f));
}

void SetVolume(int32_t volume) {
  if (engine != nullptr) engine->SetVolume(volume);
}

uint32_t HandleOf(int32_t slot) { return slot >= 1 && slot < kSlots ? handles[slot] : 0; }

}  // namespace SoundFx
