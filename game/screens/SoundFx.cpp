/*
 * Keeps the loaded samples in a fixed table, so callers hold a small number instead of a pointer.
 * Load hands out the lowest empty entry, Free empties it for the next Load to reuse, and Play
 * looks the sample up again. Each function fetches the engine when called; without one, nothing is
 * loaded or played.
 */
#include "game/screens/SoundFx.h"

#include "engine/core/Window.h"
#include "engine/services/audio/Audio.h"

namespace SoundFx {
namespace {

Audio::Sample* handles[kSlots] = {};

}  // namespace

void Init() {
  auto* engine = new Audio::Audio(32, 44100);  // the kernel's sound task owns it
  engine->SetDistanceFactor(800.0f);
}

int32_t panelSounds[4] = {};
int32_t lastPlayed = 0;

int32_t Load(const char* name, float minDistance, uint8_t positional) {
  if (name == nullptr || name[0] == '\0') return 0;
  for (int32_t slot = 1; slot < kSlots; ++slot) {
    if (handles[slot] != nullptr) continue;
    // Without an engine the entry stays null, so the line below returns 0 and the slot remains
    // free.
    if (Audio::Audio* engine = Audio::Audio::Get()) handles[slot] = engine->LoadSample(name, minDistance, positional);
    // A file that cannot be loaded is silence (slot 0), never a slot that plays nothing.
    return handles[slot] != nullptr ? slot : 0;
  }
  return 0;
}

void Free(int32_t slot) {
  if (slot < 1 || slot >= kSlots) return;
  if (Audio::Audio* engine = Audio::Audio::Get()) engine->FreeSample(handles[slot]);
  handles[slot] = nullptr;
}

void Play(int32_t slot, int32_t volume, uint8_t loop, const Math::Vector3* position) {
  lastPlayed = slot;
  Audio::Audio* engine = Audio::Audio::Get();
  if (slot < 1 || slot >= kSlots || engine == nullptr) return;
  if (position == nullptr) {
    engine->Play(handles[slot], volume, loop, nullptr, nullptr);
    return;
  }
  // The listener sits at the origin, so the position is its own offset. Both sides are squared:
  // the limit of 160000 means a distance of 400.
  if (Math::LengthSquared(position->x, position->y, position->z) >= double(kAudibleDistanceSquared)) return;
  Math::Vector3 at = *position;
  engine->Play(handles[slot], volume, loop, &at, nullptr);
}

void UpdateListener() {
  Audio::Audio* engine = Audio::Audio::Get();
  if (engine == nullptr) return;
  Math::Vector3 position(0.0f, 0.0f, 0.0f), forward(0.0f, 0.0f, -1.0f), up(0.0f, 1.0f, 0.0f);
  engine->SetListener(Window::frameSeconds, &position, &forward, &up);
}

void SetVolume(int32_t volume) {
  if (Audio::Audio* engine = Audio::Audio::Get()) engine->SetMasterVolume(volume);
}

}  // namespace SoundFx
