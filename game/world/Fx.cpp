/*
 * Passes the turn's requests for particles, streaks and flashes to the installed particle engine,
 * and plays sounds placed relative to the view. Each particle call asks Engine() anew and does
 * nothing, or returns a neutral value, when there is none; Spawn alone still draws a random number
 * then. SparkBurst builds on these calls, taking one kind from SparkKind for all its sparks. The
 * sound helpers go through ListenerPoint, which reads the shared ViewOffset.
 */
#include "game/world/Fx.h"

#include <cmath>

#include "engine/core/Matrix4.h"

#include "game/world/GameRandom.h"
#include "game/world/Links.h"

namespace GameFx {

uint32_t SparkTexture = 0;
uint32_t ExhaustTexture = 0;
uint32_t WarpMoteTexture = 0;
int32_t ArrivalKind = -1;
Math::Vector3 ViewOffset;

// Without an engine the kind is 0, which does no harm, as DefineKind and Spawn then ignore it.
int32_t NewKind() {
  ParticleEngine* engine = Engine();
  return engine != nullptr ? engine->NewKind() : 0;
}

void DefineKind(int32_t kind, uint32_t texture, float lifetime, float speed, float spread, const Colour& start,
                const Colour& end, float last) {
  if (ParticleEngine* engine = Engine()) engine->DefineKind(kind, texture, lifetime, speed, spread, start, end, last);
}

void AddKindUse(int32_t kind) {
  if (ParticleEngine* engine = Engine()) engine->AddKindUse(kind);
}

void ReleaseKindUse(int32_t kind) {
  if (ParticleEngine* engine = Engine()) engine->ReleaseKindUse(kind);
}

void Spawn(const Math::Vector3& position, const Math::Vector3& velocity, int32_t kind) {
  if (ParticleEngine* engine = Engine()) {
    engine->Spawn(position, velocity, kind);
    return;
  }
  // The particle table's own draw, made without a table.
  Rand(0.0f, 1.0f);
}

// Returns -1 without an engine. SetEmitter, DeleteEmitter and SetTrail pass over negative indices,
// so a caller can hand the result back without testing it.
int32_t NewEmitter(uint32_t texture, float scale, const Math::Vector3& position, const Math::Vector3& direction,
                   float rateA, float rateB, float k1, float k2, float k3, const Colour& start, const Colour& end) {
  ParticleEngine* engine = Engine();
  if (engine == nullptr) return -1;
  return engine->NewEmitter(texture, scale, position, direction, rateA, rateB, k1, k2, k3, start, end);
}

void SetEmitter(int32_t index, const Math::Vector3& position, const Math::Vector3& direction,
                const Math::Vector3& third) {
  if (ParticleEngine* engine = Engine(); engine != nullptr && index >= 0) engine->SetEmitter(index, position, direction, third);
}

void DeleteEmitter(int32_t index) {
  if (ParticleEngine* engine = Engine(); engine != nullptr && index >= 0) engine->DeleteEmitter(index);
}

void ClearParticles() {
  if (ParticleEngine* engine = Engine()) engine->ClearParticles();
}

void SetTrail(int32_t index, const Math::Vector3& position, const Math::Vector3& velocity) {
  if (ParticleEngine* engine = Engine(); engine != nullptr && index >= 0) engine->SetTrail(index, position, velocity);
}

void AddObjectEffect(Manager::BasicObj* object, int32_t side, int32_t colourRow) {
  if (ParticleEngine* engine = Engine()) engine->AddObjectEffect(object, side, colourRow);
}

void RemoveEffectsFor(Manager::BasicObj* object) {
  if (ParticleEngine* engine = Engine()) engine->RemoveEffectsFor(object);
}

void AddStreak(const Math::Vector3& tail, const Math::Vector3& head, float r, float g, float b) {
  if (ParticleEngine* engine = Engine()) engine->AddStreak(tail, head, r, g, b);
}

void AgeStreaks() {
  if (ParticleEngine* engine = Engine()) engine->AgeStreaks();
}

void AddFlash(const Math::Vector3& position) {
  if (ParticleEngine* engine = Engine()) engine->AddFlash(position);
}

int32_t SparkKind(float lifetime, float speed, float spread) {
  const int32_t kind = NewKind();
  DefineKind(kind, SparkTexture, lifetime, speed, spread, Colour{1.0f, 1.0f, 0.0f, 1.0f},
             Colour{1.0f, 0.5f, 0.0f, 0.2f}, 10.0f);
  return kind;
}

Math::Vector3 TurnedZ(const Math::Vector3& v, float degrees) {
  Math::Matrix4 m;
  m.RotateZ(degrees);
  return Math::Matrix4::TransformPoint(m, v);
}

void SparkBurst(const Math::Vector3& at, const Math::Vector3& base, int32_t n, float lo, float hi, float speed,
                float spread) {
  // No sparks means no new kind and no random draws.
  if (n <= 0) return;
  const int32_t kind = SparkKind(0.8f, speed, spread);
  // The angle is drawn before Spawn makes its own draw; without an engine, three sparks call Rand
  // six times. Changing the order or the number of draws shifts the random results that follow.
  for (int32_t i = 0; i < n; ++i) Spawn(at, TurnedZ(base, Rand(lo, hi)), kind);
}

Math::Vector3 ListenerPoint(const Math::Vector3& world) {
  // With ViewOffset at zero, the world point (400, 300, 0) comes out as the origin.
  return Math::Vector3::Add(Math::Vector3::Add(world, ViewOffset), Math::Vector3(-400.0f, -300.0f, 0.0f));
}

void PlayAt(int32_t slot, int32_t volume, const Math::Vector3& world) {
  const Math::Vector3 p = ListenerPoint(world);
  World::ToScreens().PlaySound(slot, volume, &p);
}

void PlayNear(int32_t slot, int32_t volume, const Math::Vector3& world) {
  const Math::Vector3 p = ListenerPoint(world);
  // 302500 is 550 squared, which spares the root. The limit itself is out: with ViewOffset at
  // zero, a point at (940, 300, 0) is 540 away and plays, while one at (950, 300, 0) is silent.
  if (Math::LengthSquared(p.x, p.y, p.z) < 302500.0) World::ToScreens().PlaySound(slot, volume, &p);
}

Colour TeamColour(int32_t team) {
  static const Colour kColours[8] = {{0, 1, 0, 1},       {1, 0, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1},
                                     {1, 0, 1, 1},       {0, 1, 1, 1}, {1, 0.3765f, 0, 1},
                                     {0.3f, 0.3f, 0.3f, 1}};
  if (team < 0 || team > 7) return Colour{1, 1, 1, 1};
  return kColours[team];
}

const char* TeamName(int32_t team) {
  // One entry more than the colours: 8 gives "Draw" here but white from TeamColour.
  static const char* const kNames[9] = {"Green", "Red", "Blue", "Yellow", "Purple", "Turquoise", "Orange", "Gray", "Draw"};
  if (team < 0 || team > 8) return "";
  return kNames[team];
}

}  // namespace GameFx
