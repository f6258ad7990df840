#pragma once
// What the turn sees of sounds and particles. The engine's particle table and the game's
// effect rings live above the world; they are reached through the installed particle engine
// (ParticleEngine.h). Without one (tools, tests) every spawn still makes its one counted
// draw, so the turn's random sequence never depends on what is drawn on screen.
#include <cstdint>

#include "engine/core/Vector3.h"
#include "game/world/ParticleEngine.h"

namespace Manager {
class BasicObj;
}

namespace GameFx {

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
