/*
 * Runs particle effects out of three fixed tables and draws the result as batches of quads. An
 * emitter owns one kind; Update turns the emitter's rate into spawns, and each new particle copies
 * its life and velocity from the kind, while Draw reads colour, size and texture from the kind
 * every frame. Emitters and live particles each hold a use of their kind, and a kind's slot
 * becomes free when its use count falls to 0. Table slots are reused, so an index means something
 * only while its owner lives.
 */
#include "engine/services/gfx/Particles.h"

#include <memory>

#include "engine/core/Matrix4.h"
#include "engine/core/Window.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gfx/Texture.h"

namespace Particles {

RandomFn randomDraw = nullptr;

namespace {

// A particle starts at a random point between position and position + spawnOffset, so the offset
// smears the source into a line. drift is added to the finished velocity and is not scaled by the
// kind's speed. spread is the full opening: 30 tilts a particle at most 15 to either side of
// direction.
struct Emitter {
  Math::Vector3 position;
  Math::Vector3 direction;
  Math::Vector3 drift;
  Math::Vector3 spawnOffset;
  float spread = 0.0f;
  float rate = 0.0f;
  int32_t kind = -1;
};

Kind kinds[kMaxKinds];
// One past the highest slot handed out since the last ClearAll. It grows but does not shrink when
// kinds are released; free slots below it are found by their use count.
int32_t kindCount = 0;
Particle particles[kMaxParticles];
// End of the range the loops visit. Dead slots can lie below it, so every loop has to test alive.
int32_t particleCount = 0;
// Made on first use and never destroyed: objects that own emitters (ships, missiles) may
// still be deleted while the program's statics go at exit.
std::unique_ptr<Emitter>* Emitters() {
  static std::unique_ptr<Emitter>* const table = new std::unique_ptr<Emitter>[kMaxEmitters];
  return table;
}
uint32_t clears = 0;
int32_t emitterCount = 0;

float Rand(float lo, float hi) { return randomDraw != nullptr ? randomDraw(lo, hi) : lo; }

// The check is against the table size, not kindCount, so a slot not yet handed out also gives a
// valid pointer.
Kind* KindAt(int32_t kind) { return kind >= 0 && kind < kMaxKinds ? &kinds[kind] : nullptr; }

Emitter* EmitterAt(int32_t emitter) {
  return emitter >= 0 && emitter < kMaxEmitters ? Emitters()[emitter].get() : nullptr;
}

// Takes three draws here (offset, roll, tilt) and a fourth inside Spawn. Adding, dropping or
// reordering one shifts every later value of the shared random stream.
void SpawnFromEmitter(const Emitter& e) {
  // 1.
  const Math::Vector3 offset = Math::Vector3::Scale(e.spawnOffset, Rand(0.0f, 1.0f));
  // 2.
  Math::Matrix4 m;
  // The random roll about the direction picks which way the particle leans, and the tilt on the
  // next line picks how far; together they fill a cone around the direction.
  m.Rotate(e.direction.x, e.direction.y, e.direction.z, Rand(-180.0f, 180.0f));
  m.PreRotateX(0.5f * Rand(-e.spread, e.spread));
  // 3.
  const Math::Vector3 direction = Math::Matrix4::InverseRotate(e.direction, m);
  // 4.
  const Math::Vector3 at = Math::Vector3::Add(e.position, offset);
  const int32_t index = Spawn(at.x, at.y, at.z, direction.x, direction.y, direction.z, e.kind);
  // Drift can be added only now, because Spawn multiplies the direction it is given by the speed.
  // A failed spawn has no particle to adjust.
  if (index >= 0) particles[index].velocity = Math::Vector3::Add(particles[index].velocity, e.drift);
}

}  // namespace

// The returned slot still has use count 0, so a second call before anyone takes a use returns the
// same slot. NewEmitter therefore claims its kind before it returns.
int32_t NewKind() {
  int32_t slot = -1;
  for (int32_t i = kindCount - 1; i >= 0; --i) {
    if (kinds[i].useCount == 0) {
      slot = i;
      break;
    }
  }
  if (slot < 0 && kindCount >= kMaxKinds) {
    // Every kind is in use: kind 0 serves again, so an effect still shows.
    kinds[0].useCount = 0;
    return 0;
  }
  if (slot < 0) slot = kindCount++;
  Kind& k = kinds[slot];
  k.useCount = 0;
  // Speed, speed spread and colours keep the values of the slot's last owner until DefineKind
  // overwrites them.
  k.lifetime = 0.0f;
  k.texture = 0;
  k.scale = 1.0f;
  return slot;
}

// Leaves the use count alone, so a kind can be redefined while in use. Its living particles change
// colour, size and texture at the next Draw but keep the velocity and remaining life they got at
// spawn. Both colour arrays must hold four floats.
void DefineKind(int32_t kind, uint32_t texture, float lifetime, float speed, float speedSpread, const float start[4],
                const float end[4], float scale) {
  Kind* k = KindAt(kind);
  if (k == nullptr) return;
  k->texture = texture;
  k->lifetime = lifetime;
  k->speed = speed;
  k->speedSpread = speedSpread;
  for (int i = 0; i < 4; ++i) {
    k->start[i] = start[i];
    k->end[i] = end[i];
  }
  k->scale = scale;
}

void AddKindUse(int32_t kind) {
  if (Kind* k = KindAt(kind)) ++k->useCount;
}

void ReleaseKindUse(int32_t kind) {
  // Kind 0 handed out again forgot its earlier uses: their releases stop at 0.
  Kind* k = KindAt(kind);
  if (k != nullptr && k->useCount > 0) --k->useCount;
}

float GetKindParamA(int32_t kind) { return KindAt(kind) != nullptr ? kinds[kind].lifetime : 0.0f; }
float GetKindParamB(int32_t kind) { return KindAt(kind) != nullptr ? kinds[kind].speed : 0.0f; }
const Kind* GetKind(int32_t kind) { return KindAt(kind); }

int32_t Spawn(float x, float y, float z, float dx, float dy, float dz, int32_t kind) {
  // 1.
  int32_t slot = -1;
  // Searching from the top reuses the highest dead slot first; the table grows only when no dead
  // slot lies below particleCount.
  for (int32_t i = particleCount - 1; i >= 0; --i) {
    if (particles[i].alive == 0) {
      slot = i;
      break;
    }
  }
  if (slot < 0 && particleCount < kMaxParticles) slot = particleCount++;
  Kind* k = KindAt(kind);
  if (slot < 0 || k == nullptr) {
    // The draw a spawn makes is made all the same, so the random stream does not depend on
    // how full the table is.
    Rand(0.0f, 1.0f);
    // Takes back the growth made for an invalid kind: with particleCount 7 the new slot is 7 and
    // the count 8, and this returns it to 7. If the slot was instead a dead one at the end,
    // dropping it loses nothing.
    if (slot >= 0 && slot == particleCount - 1) --particleCount;
    return -1;
  }
  // 2.
  Particle& p = particles[slot];
  // Holds the kind for as long as the particle lives, so NewKind does not pass it on as free; Kill
  // gives the use back.
  ++k->useCount;
  p.kind = kind;
  p.life = k->lifetime;
  p.position = Math::Vector3(x, y, z);
  // The spread is a full width around the speed: speed 20 with spread 10 gives 15 to 25. The
  // direction is not normalised, so its length scales the result too.
  const float factor = k->speed + 0.5f * Rand(-k->speedSpread, k->speedSpread);
  p.velocity = Math::Vector3(dx * factor, dy * factor, dz * factor);
  // 3.
  p.alive = 1;
  return slot;
}

// A dead slot returns early, which keeps its kind's use from being released twice. The count drops
// by one slot at most: if 3 is already dead and 4 dies last, the count goes from 5 to 4 and slot 3
// stays in range as a dead entry.
void Kill(int32_t index) {
  if (index < 0 || index >= kMaxParticles || particles[index].alive == 0) return;
  ReleaseKindUse(particles[index].kind);
  particles[index].alive = 0;
  if (index == particleCount - 1) --particleCount;
}

int32_t CountLive() {
  int32_t n = 0;
  for (int32_t i = 0; i < particleCount; ++i) n += particles[i].alive != 0 ? 1 : 0;
  return n;
}

// Also returns dead slots, with their old contents; the caller has to look at alive.
const Particle* GetParticle(int32_t index) {
  return index >= 0 && index < kMaxParticles ? &particles[index] : nullptr;
}

int32_t NewEmitter(uint32_t texture, float scale, float px, float py, float pz, float dx, float dy, float dz,
                   float spread, float rate, float lifetime, float speed, float speedSpread, const float start[4],
                   const float end[4]) {
  int32_t slot = -1;
  for (int32_t i = emitterCount - 1; i >= 0; --i) {
    if (Emitters()[i] == nullptr) {
      slot = i;
      break;
    }
  }
  if (slot < 0 && emitterCount < kMaxEmitters) slot = emitterCount;
  if (slot < 0) return -1;
  const int32_t kind = NewKind();
  if (KindAt(kind) == nullptr) return -1;
  // The count is raised only once a kind has been obtained, so a failed call leaves the emitter
  // range as it was.
  if (slot == emitterCount) ++emitterCount;
  auto e = std::make_unique<Emitter>();
  e->position = Math::Vector3(px, py, pz);
  e->direction = Math::Vector3(dx, dy, dz);
  e->spread = spread;
  e->rate = rate;
  e->kind = kind;
  DefineKind(kind, texture, lifetime, speed, speedSpread, start, end, scale);
  // This one use belongs to the emitter itself and is returned by DeleteEmitter. It keeps the kind
  // reserved even while no particle of it is alive.
  kinds[kind].useCount = 1;
  Emitters()[slot] = std::move(e);
  return slot;
}

void SetEmitter(int32_t emitter, float px, float py, float pz, float dx, float dy, float dz, float driftX,
                float driftY, float driftZ) {
  Emitter* e = EmitterAt(emitter);
  if (e == nullptr) return;
  e->position = Math::Vector3(px, py, pz);
  e->direction = Math::Vector3(dx, dy, dz);
  e->drift = Math::Vector3(driftX, driftY, driftZ);
}

void SetEmitterSpawnOffset(int32_t emitter, float x, float y, float z) {
  if (Emitter* e = EmitterAt(emitter)) e->spawnOffset = Math::Vector3(x, y, z);
}

void SetEmitterSpeed(int32_t emitter, float speed) {
  // Spawn reads the speed once per particle, so a change reaches later spawns and leaves those in
  // flight alone.
  if (Emitter* e = EmitterAt(emitter)) kinds[e->kind].speed = speed;
}

void SetEmitterSpread(int32_t emitter, float spread, float speedSpread) {
  Emitter* e = EmitterAt(emitter);
  if (e == nullptr) return;
  e->spread = spread;
  kinds[e->kind].speedSpread = speedSpread;
}

// Draw reads these colours from the kind each frame, so particles already in flight change with
// them.
void SetEmitterColours(int32_t emitter, const float start[4], const float end[4]) {
  Emitter* e = EmitterAt(emitter);
  if (e == nullptr) return;
  for (int i = 0; i < 4; ++i) {
    kinds[e->kind].start[i] = start[i];
    kinds[e->kind].end[i] = end[i];
  }
}

void SetEmitterRate(int32_t emitter, float rate) {
  if (Emitter* e = EmitterAt(emitter)) e->rate = rate;
}

void SetEmitterKind(int32_t emitter, float speed, float speedSpread) {
  Emitter* e = EmitterAt(emitter);
  if (e == nullptr) return;
  kinds[e->kind].speed = speed;
  kinds[e->kind].speedSpread = speedSpread;
}

void SetTrail(int32_t emitter, const Math::Vector3& position, const Math::Vector3& velocity) {
  Emitter* e = EmitterAt(emitter);
  if (e == nullptr) return;
  // At speed 200 the rate is 300 a second and the particle speed 20 x (1 - 0.5) = 10; at 400 the
  // particle speed reaches 0, leaving the spread of 5 either way and the drift.
  const float s = Math::Length(velocity.x, velocity.y, velocity.z);
  e->rate = 1.5f * s;
  kinds[e->kind].speed = 20.0f * (1.0f - s / 400.0f);
  kinds[e->kind].speedSpread = 10.0f;
  // At rest the rate above is already 0, so emission stops. Leaving here avoids dividing by zero
  // and keeps the last position, direction and drift.
  if (!(s > 0.0f)) return;
  const Math::Vector3 back = Math::Vector3::Scale(velocity, -1.0f / s);
  e->position = Math::Vector3::Add(position, Math::Vector3::Scale(back, 12.0f));
  e->direction = back;
  e->drift = velocity;
}

// Particles already spawned live on with uses of their own, so the kind's slot becomes free only
// after the last of them dies.
void DeleteEmitter(int32_t emitter) {
  Emitter* e = EmitterAt(emitter);
  if (e == nullptr) return;
  ReleaseKindUse(e->kind);
  Emitters()[emitter].reset();
  if (emitter == emitterCount - 1) --emitterCount;
}

int32_t EmitterKind(int32_t emitter) {
  const Emitter* e = EmitterAt(emitter);
  return e != nullptr ? e->kind : -1;
}

uint32_t Clears() { return clears; }

void ClearAll() {
  ++clears;
  for (int32_t i = 0; i < kMaxEmitters; ++i) Emitters()[i].reset();
  for (int32_t i = 0; i < kMaxParticles; ++i) Kill(i);
  // The emitters above were dropped without releasing their kinds, so the counts are wiped here;
  // otherwise those slots would stay taken.
  for (Kind& k : kinds) k.useCount = 0;
  kindCount = particleCount = emitterCount = 0;
}

void Update() {
  const float dt = Window::frameSeconds;
  // 1.
  for (int32_t i = 0; i < emitterCount; ++i) {
    const Emitter* e = Emitters()[i].get();
    if (e == nullptr || e->rate <= 0.0f) continue;
    // With rate 100 and a 0.025 s frame n is 2.5: the loop spawns two and leaves 0.5, which is the
    // chance of a third. The average matches the rate with no remainder stored between frames.
    float n = e->rate * dt;
    while (n > 1.0f) {
      SpawnFromEmitter(*e);
      n -= 1.0f;
    }
    if (Rand(0.0f, 1.0f) < n) SpawnFromEmitter(*e);
  }
  // 2.
  for (int32_t i = 0; i < particleCount; ++i) {
    Particle& p = particles[i];
    if (p.alive == 0) continue;
    // Life is tested before it is reduced, so a particle that runs out in this step is still there
    // for the next Draw and dies in the following Update. Kill shortens the range only when i is
    // its last slot, so no live particle is skipped.
    if (p.life <= 0.0f) {
      Kill(i);
      continue;
    }
    p.life -= dt;
    p.position = Math::Vector3::Add(p.position, Math::Vector3::Scale(p.velocity, dt));
  }
}

void Draw(Math::Vector3 right, Math::Vector3 up, Math::Vector3 camera, float maxDistance) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (gfx == nullptr) return;
  // 1.
  const Math::Vector3 r = Math::Vector3::Scale(right, 0.5f), u = Math::Vector3::Scale(up, 0.5f);
  // Corners of a quad one unit wide, in the order lower left, upper left, upper right, lower
  // right. They are the same for every particle, which adds only its scale and position.
  const float corners[12] = {-r.x - u.x, -r.y - u.y, -r.z - u.z, -r.x + u.x, -r.y + u.y, -r.z + u.z,
                             r.x + u.x,  r.y + u.y,  r.z + u.z,  r.x - u.x,  r.y - u.y,  r.z - u.z};
  static constexpr float kTexCoords[8] = {0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f};
  // Each particle's two triangles, as the strip 1, 2, 0, 3 of its corners draws them.
  static constexpr uint32_t kTriangles[6] = {1, 2, 0, 2, 0, 3};
  gfx->Colour4(1.0f, 1.0f, 1.0f, 1.0f);
  gfx->SetPointSize(1.0f);
  gfx->SetPointSmooth(true);
  gfx->SetTexturing(true);
  // Source alpha with ONE adds light to what is there. Sums do not depend on order, so particles
  // need no sorting by depth.
  gfx->SetBlendMode(6, 1);
  // Solid scenery still hides particles, but without depth writes they do not hide one another.
  gfx->SetDepthMode(2, false);
  // 2. The particles in their order, gathered into one draw for each run of one texture:
  // every particle is the same quad in the same colour as one draw each would give.
  static float xyz[kMaxParticles * 4 * 3];
  // Static like xyz, since the four arrays are far too large for a comfortable stack frame. Each
  // has room for a full particle table, so a batch cannot outgrow them.
  static float st[kMaxParticles * 4 * 2];
  static float rgba[kMaxParticles * 4 * 4];
  static uint32_t indices[kMaxParticles * 6];
  int32_t batched = 0;
  uint32_t batchTexture = 0;
  auto flush = [&] {
    if (batched == 0) return;
    Gfx::BindTexture(batchTexture);
    gfx->SetVertexArray(xyz);
    gfx->SetTexCoordArray(st);
    gfx->SetColourArray(rgba, 4);
    gfx->SetIndexArray(indices);
    gfx->DrawIndexed(1, batched * 6);
    batched = 0;
  };
  const double limit = double(maxDistance) * double(maxDistance);
  for (int32_t i = 0; i < particleCount; ++i) {
    const Particle& p = particles[i];
    if (p.alive == 0) continue;
    const Math::Vector3 d = Math::Vector3::Subtract(p.position, camera);
    if (Math::LengthSquared(d.x, d.y, d.z) > limit) continue;
    const Kind& k = kinds[p.kind];
    // The flush has to come before batchTexture changes, because it binds that variable. Textures
    // in the order A A B A give three draws.
    if (batched > 0 && k.texture != batchTexture) flush();
    batchTexture = k.texture;
    // 1 at birth, falling towards 0: with 0.5 s left of 2 s, f is 0.25 and the colour is a quarter
    // start and three quarters end. A lifetime of 0 would divide by zero and takes the end colour.
    const float f = k.lifetime != 0.0f ? p.life / k.lifetime : 0.0f;
    float colour[4];
    for (int c = 0; c < 4; ++c) colour[c] = f * k.start[c] + (1.0f - f) * k.end[c];
    for (int v = 0; v < 4; ++v) {
      const int32_t at = batched * 4 + v;
      xyz[at * 3 + 0] = p.position.x + corners[v * 3 + 0] * k.scale;
      xyz[at * 3 + 1] = p.position.y + corners[v * 3 + 1] * k.scale;
      xyz[at * 3 + 2] = p.position.z + corners[v * 3 + 2] * k.scale;
      st[at * 2 + 0] = kTexCoords[v * 2 + 0];
      st[at * 2 + 1] = kTexCoords[v * 2 + 1];
      for (int c = 0; c < 4; ++c) rgba[at * 4 + c] = colour[c];
    }
    // Shifts the pattern to this quad's own corners: the second quad in a batch gets 5, 6, 4, 6,
    // 4, 7.
    for (int t = 0; t < 6; ++t) indices[batched * 6 + t] = uint32_t(batched * 4) + kTriangles[t];
    ++batched;
  }
  flush();
  // 3.
  gfx->SetDepthMode(2, true);
  gfx->SetBlendMode(6, 7);
  gfx->SetTexturing(false);
  gfx->ClearIndexArray();
  gfx->DisableColourArray();
  gfx->DisableTexCoordArray();
  gfx->DisableVertexArray();
  // OpenGL leaves the current colour undefined after a draw with a colour array, so white is set
  // again.
  gfx->Colour4(1.0f, 1.0f, 1.0f, 1.0f);
}

}  // namespace Particles
