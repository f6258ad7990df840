#pragma once
// What the turn sees of sounds and particles. The engine's particle table and the game's
// effect rings live above the world; they are reached through the engine interface below,
// which the main module installs. Without one (tools, tests) every spawn still makes its one
// counted draw, so the turn's random sequence never depends on what is drawn on screen.
#include <cstdint>

#include "engine/core/Vector3.h"

namespace Manager {
class BasicObj;
}

namespace GameFx {

struct Colour {
  float r, g, b, a;
};

// The engine's particle table and the game's effect rings.
class ParticleEngine {
 public:
  virtual ~ParticleEngine() = default;
  virtual int32_t NewKind() = 0;
  virtual void DefineKind(int32_t kind, uint32_t texture, float lifetime, float speed, float spread,
                          const Colour& start, const Colour& end, float last) = 0;
  virtual void AddKindUse(int32_t kind) = 0;
  virtual void ReleaseKindUse(int32_t kind) = 0;
  // Must make exactly one counted draw of the game's generator, whether or not it has room.
  virtual int32_t Spawn(const Math::Vector3& position, const Math::Vector3& velocity, int32_t kind) = 0;
  virtual int32_t NewEmitter(uint32_t texture, float scale, const Math::Vector3& position,
                             const Math::Vector3& direction, float rateA, float rateB, float k1, float k2,
                             float k3, const Colour& start, const Colour& end) = 0;
  virtual void SetEmitter(int32_t index, const Math::Vector3& position, const Math::Vector3& direction,
                          const Math::Vector3& third) = 0;
  virtual void DeleteEmitter(int32_t index) = 0;
  // Every particle, emitter and kind goes: a match starts on an empty table.
  virtual void ClearParticles() = 0;
  // An engine trail behind something moving at `velocity` (rate and particle speed follow
  // its speed; the menu backdrop's ships leave the same trail).
  virtual void SetTrail(int32_t index, const Math::Vector3& position, const Math::Vector3& velocity) = 0;
  // The battlefield view's rings (never draw random numbers).
  virtual void AddObjectEffect(Manager::BasicObj* object, int32_t side, int32_t colourRow) = 0;
  virtual void RemoveEffectsFor(Manager::BasicObj* object) = 0;
  virtual void AddStreak(const Math::Vector3& tail, const Math::Vector3& head, float r, float g, float b) = 0;
  virtual void AgeStreaks() = 0;
  virtual void AddFlash(const Math::Vector3& position) = 0;
};

// A program that draws nothing (tools): no table, no rings; each spawn makes its one draw.
class NoParticles final : public ParticleEngine {
 public:
  int32_t NewKind() override { return 0; }
  void DefineKind(int32_t, uint32_t, float, float, float, const Colour&, const Colour&, float) override {}
  void AddKindUse(int32_t) override {}
  void ReleaseKindUse(int32_t) override {}
  int32_t Spawn(const Math::Vector3& position, const Math::Vector3& velocity, int32_t kind) override;
  int32_t NewEmitter(uint32_t, float, const Math::Vector3&, const Math::Vector3&, float, float, float, float, float,
                     const Colour&, const Colour&) override {
    return -1;
  }
  void SetEmitter(int32_t, const Math::Vector3&, const Math::Vector3&, const Math::Vector3&) override {}
  void DeleteEmitter(int32_t) override {}
  void ClearParticles() override {}
  void SetTrail(int32_t, const Math::Vector3&, const Math::Vector3&) override {}
  void AddObjectEffect(Manager::BasicObj*, int32_t, int32_t) override {}
  void RemoveEffectsFor(Manager::BasicObj*) override {}
  void AddStreak(const Math::Vector3&, const Math::Vector3&, float, float, float) override {}
  void AgeStreaks() override {}
  void AddFlash(const Math::Vector3&) override {}
};

// The installation, with the programs' other links (World::EmptySlots counts this slot).
void SetEngine(ParticleEngine* engine);
ParticleEngine* Engine();

// Textures loaded at start-up: the spark "Misc\\Part.bmp", the exhaust and the warp mote.
extern uint32_t SparkTexture;
extern uint32_t ExhaustTexture;
extern uint32_t WarpMoteTexture;

// The motes that gather where reinforcements will appear: a kind the battlefield view defines
// at match start with this life and speed (so they start this far out, less 30). -1 without
// a view: the turn still makes their draws.
constexpr float kArrivalLifetime = 0.4f;
constexpr float kArrivalSpeed = 200.0f;
extern int32_t ArrivalKind;

int32_t NewKind();
void DefineKind(int32_t kind, uint32_t texture, float lifetime, float speed, float spread, const Colour& start,
                const Colour& end, float last);
void AddKindUse(int32_t kind);
void ReleaseKindUse(int32_t kind);
void Spawn(const Math::Vector3& position, const Math::Vector3& velocity, int32_t kind);
int32_t NewEmitter(uint32_t texture, float scale, const Math::Vector3& position, const Math::Vector3& direction,
                   float rateA, float rateB, float k1, float k2, float k3, const Colour& start, const Colour& end);
void SetEmitter(int32_t index, const Math::Vector3& position, const Math::Vector3& direction,
                const Math::Vector3& third);
void DeleteEmitter(int32_t index);
void ClearParticles();
void SetTrail(int32_t index, const Math::Vector3& position, const Math::Vector3& velocity);
void AddObjectEffect(Manager::BasicObj* object, int32_t side, int32_t colourRow);
void RemoveEffectsFor(Manager::BasicObj* object);
void AddStreak(const Math::Vector3& tail, const Math::Vector3& head, float r, float g, float b);
void AgeStreaks();
void AddFlash(const Math::Vector3& position);

// A new spark kind (the yellow-to-orange bursts of hits) with the given speed values.
int32_t SparkKind(float lifetime, float speed, float spread);
// n sparks at a point, each along `base` turned about Z by Rand(lo, hi) degrees.
void SparkBurst(const Math::Vector3& at, const Math::Vector3& base, int32_t n, float lo, float hi, float speed,
                float spread);
Math::Vector3 TurnedZ(const Math::Vector3& v, float degrees);

// The battlefield view's offset; positioned sounds are placed at world + offset +
// (-400, -300, 0), relative to the listener.
extern Math::Vector3 ViewOffset;
Math::Vector3 ListenerPoint(const Math::Vector3& world);
// Plays a slot positioned at a world point (the sound table drops it when out of hearing).
void PlayAt(int32_t slot, int32_t volume, const Math::Vector3& world);
// Plays a slot only when the point lies within 550 of the middle of the view.
void PlayNear(int32_t slot, int32_t volume, const Math::Vector3& world);

// The team colours, 0-7, and white for any other index.
Colour TeamColour(int32_t team);
const char* TeamName(int32_t team);

}  // namespace GameFx
