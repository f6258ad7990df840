/*
 * Keeps the installed engine pointer without ever deleting it, and has NoParticles discard one
 * random draw per spawn so the generator stays in step.
 */
#include "game/world/ParticleEngine.h"

#include "game/world/GameRandom.h"

namespace GameFx {

namespace {
ParticleEngine* engine = nullptr;
}

int32_t NoParticles::Spawn(const Math::Vector3&, const Math::Vector3&, int32_t) {
  Rand(0.0f, 1.0f);
  return -1;
}

void SetEngine(ParticleEngine* e) { engine = e; }
ParticleEngine* Engine() { return engine; }

}  // namespace GameFx
