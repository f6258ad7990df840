#pragma once
// The battlefield's own short-lived effects, in three fixed rings that overwrite their oldest
// entry: ship trail streaks, shield flares on a ship's side, and warp-in flashes. Fed by the
// turn, drawn by the battlefield view; none of it draws random numbers. Main thread only.
#include <cstdint>

#include "engine/core/Matrix4.h"
#include "engine/core/Vector3.h"

namespace Manager {
class BasicObj;
}

namespace GameParticles {

constexpr int32_t kStreaks = 3000;
constexpr float kStreakLife = 1.8f;

struct Streak {
  Math::Vector3 tail, head;
  float red = 0.0f, green = 0.0f, blue = 0.0f;
  float life = 0.0f;
  uint8_t alive = 0;
};

void ResetAll();
void Add(float tx, float ty, float tz, float hx, float hy, float hz, float r, float g, float b);
// Ages the live streaks by a simulation step.
void Age(float seconds);
int32_t CountLive();
const Streak& At(int32_t i);
int32_t WriteIndex();
// Draws the rings, shifted by the view's pan and offset, then ages the effects.
void Draw(const Math::Vector3& viewShift, float zoom, float frameSeconds);

}  // namespace GameParticles

namespace Effects {

constexpr int32_t kEffects = 64;
constexpr int32_t kFlashes = 64;

struct ObjectEffect {
  const Manager::BasicObj* owner = nullptr;
  Math::Vector3 position;
  Math::Matrix4 rotation;
  int32_t side = 0;
  int32_t colour = 0;
  float strength = 0.0f;
  uint8_t alive = 0;
};

struct Flash {
  Math::Vector3 position;
  float age = 0.0f;
  uint8_t alive = 0;
};

// Loads the shield-deflector picture and clears the rings.
void LoadArt();
void AddObjectEffect(const Manager::BasicObj* object, int32_t side, int32_t colourRow);
void RemoveForObject(const Manager::BasicObj* object);
void AddFlash(float x, float y, float z);
void Age(float seconds);
const ObjectEffect& EffectAt(int32_t i);
const Flash& FlashAt(int32_t i);
// Brightness of a flash of that age: up to 1 at 0.2 s, gone at 0.4 s.
float FlashBrightness(float age);
// Gives the turn the engine's particle table and these rings (GameFx).
void InstallWorldEffects();

}  // namespace Effects
