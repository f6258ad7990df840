#pragma once
// The engine's particle table and the game's effect rings as the world reaches them: an
// interface implemented above the world and installed at start-up with the programs' other
// links (World::EmptySlots counts this slot).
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

// The installation; null until a program installs one.
void SetEngine(ParticleEngine* engine);
ParticleEngine* Engine();

}  // namespace GameFx
