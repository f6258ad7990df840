#pragma once
#include <cstdint>

#include "engine/core/Vector3.h"

// The engine's particle system: fixed tables of particle kinds (look and life), live
// particles and emitters (sources that spawn particles of their own kind at a rate).
// Particles are camera-facing quads blended additively, coloured from a start to an end
// colour over their life. Main thread only.
//
// Every random value is drawn from the game's generator through RandomDraw, so a particle
// system that runs beside the turn advances the same draw counter on every machine. Each
// spawn attempt draws the same numbers whether or not a slot was free, so the stream does
// not depend on how many particles are alive.
namespace Particles {

constexpr int32_t kMaxKinds = 1000;
constexpr int32_t kMaxParticles = 5000;
constexpr int32_t kMaxEmitters = 400;

// lo + (hi - lo) x a draw in [0, 1), counted; start-up installs the game's Rand. Without one
// every draw answers lo.
using RandomFn = float (*)(float lo, float hi);
extern RandomFn randomDraw;

struct Kind {
  float lifetime = 0.0f;
  float speed = 0.0f;
  float speedSpread = 0.0f;
  float start[4] = {};
  float end[4] = {};
  uint32_t texture = 0;
  float scale = 1.0f;
  int32_t useCount = 0;  // live particles and emitters of the kind; 0 = free
};

struct Particle {
  Math::Vector3 position;
  Math::Vector3 velocity;
  float life = 0.0f;
  uint8_t alive = 0;
  int32_t kind = -1;
};

// A free kind slot (it stays free until something uses it). With every kind in use kind 0
// is handed out again with its use count set to 0: its old users keep drawing with its new
// look, and their releases stop at 0.
int32_t NewKind();
void DefineKind(int32_t kind, uint32_t texture, float lifetime, float speed, float speedSpread, const float start[4],
                const float end[4], float scale);
void AddKindUse(int32_t kind);
void ReleaseKindUse(int32_t kind);
float GetKindParamA(int32_t kind);  // the lifetime
float GetKindParamB(int32_t kind);  // the speed
const Kind* GetKind(int32_t kind);  // null out of range

// -1 when the table is full or the kind is out of range.
int32_t Spawn(float x, float y, float z, float dx, float dy, float dz, int32_t kind);
void Kill(int32_t index);
int32_t CountLive();
const Particle* GetParticle(int32_t index);  // null out of range

// -1 when all 400 emitters exist or no kind is free.
int32_t NewEmitter(uint32_t texture, float scale, float px, float py, float pz, float dx, float dy, float dz,
                   float spread, float rate, float lifetime, float speed, float speedSpread, const float start[4],
                   const float end[4]);
void SetEmitter(int32_t emitter, float px, float py, float pz, float dx, float dy, float dz, float driftX,
                float driftY, float driftZ);
void SetEmitterSpawnOffset(int32_t emitter, float x, float y, float z);
void SetEmitterSpeed(int32_t emitter, float speed);
void SetEmitterSpread(int32_t emitter, float spread, float speedSpread);
void SetEmitterColours(int32_t emitter, const float start[4], const float end[4]);
// Particles per second; 0 or less emits nothing.
void SetEmitterRate(int32_t emitter, float rate);
// The speed and speed spread of the emitter's kind.
void SetEmitterKind(int32_t emitter, float speed, float speedSpread);
// An engine trail behind something moving at `velocity`: the faster it goes, the denser the
// trail and the slower its particles leave; they start 12 units behind it, backwards, and
// drift with it. Something at rest keeps the trail where it was.
void SetTrail(int32_t emitter, const Math::Vector3& position, const Math::Vector3& velocity);
void DeleteEmitter(int32_t emitter);
// The emitter's kind, -1 for a free or invalid emitter.
int32_t EmitterKind(int32_t emitter);
void ClearAll();
// How many times ClearAll ran: an emitter index kept from before a clear names nothing.
uint32_t Clears();

// One step of the frame time: emitters spawn, then particles age and move.
void Update();
// right and up span the camera's view plane; particles farther than maxDistance from the
// camera are skipped.
void Draw(Math::Vector3 right, Math::Vector3 up, Math::Vector3 camera, float maxDistance);

}  // namespace Particles
