/*
 * Holds streaks, ship-side flares and flashes in rings, draws them, and links them to the turn.
 * InstallWorldEffects hands GameFx the WorldEffects object, whose overrides pass calls on to
 * Particles, GameParticles or Effects. Each add writes at its ring's index and steps it on, so
 * nothing is allocated. Draw reads all three rings and then ages flares and flashes by frame time;
 * streaks age apart, through AgeStreaks. LoadArt has to run before Draw so that the two texture
 * ids are set.
 */
#include "game/screens/GameParticles.h"

#include <cmath>

#include "engine/core/Window.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gfx/Particles.h"
#include "game/world/BasicObj.h"
#include "game/world/Fx.h"
#include "game/world/KeyedTexture.h"

namespace {

GameParticles::Streak streaks[GameParticles::kStreaks];
int32_t streakIndex = 0;
Effects::ObjectEffect effects[Effects::kEffects];
int32_t effectIndex = 0;
Effects::Flash flashes[Effects::kFlashes];
int32_t flashIndex = 0;
uint32_t deflectorTexture = 0;
uint32_t warpTexture = 0;

// Rows are blue, cyan, white and red; an effect's colour field picks one.
constexpr float kEffectColours[4][3] = {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 0}};

// Measures p after the shift, so the view's centre is the origin. The radius shrinks as the view
// is magnified: 550 at zoom 1, 275 at zoom 2.
bool InView(const Math::Vector3& p, const Math::Vector3& shift, float zoom) {
  const Math::Vector3 s = Math::Vector3::Add(p, shift);
  const double limit = 550.0 / double(zoom);
  return Math::LengthSquared(s.x, s.y, s.z) < limit * limit;
}

}  // namespace

namespace GameParticles {

// Clearing the flags is enough, since drawing and ageing skip dead slots. The effect and flash
// indexes keep their place, as a ring can start anywhere.
void ResetAll() {
  for (Effects::ObjectEffect& e : effects) e.alive = 0;
  for (Effects::Flash& f : flashes) f.alive = 0;
  for (Streak& s : streaks) s.alive = 0;
  streakIndex = 0;
}

// Takes the slot at the index whether or not it is alive: with 3000 slots, the 3001st streak
// replaces the first.
void Add(float tx, float ty, float tz, float hx, float hy, float hz, float r, float g, float b) {
  Streak& s = streaks[streakIndex];
  s.tail = Math::Vector3(tx, ty, tz);
  s.head = Math::Vector3(hx, hy, hz);
  s.red = r;
  s.green = g;
  s.blue = b;
  s.life = kStreakLife;
  s.alive = 1;
  streakIndex = (streakIndex + 1) % kStreaks;
}

void Age(float seconds) {
  for (Streak& s : streaks) {
    if (s.alive == 0) continue;
    s.life -= seconds;
    if (s.life <= 0.0f) s.alive = 0;
  }
}

int32_t CountLive() {
  int32_t n = 0;
  for (const Streak& s : streaks) n += s.alive;
  return n;
}

// Out-of-range indexes are clamped: -1 reads slot 0 and 3000 reads slot 2999.
const Streak& At(int32_t i) { return streaks[i < 0 ? 0 : (i >= kStreaks ? kStreaks - 1 : i)]; }
int32_t WriteIndex() { return streakIndex; }

void Draw(const Math::Vector3& shift, float zoom, float frameSeconds) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (gfx != nullptr) {
    gfx->Colour3(1.0f, 1.0f, 1.0f);
    gfx->SetBlendMode(6, 1);
    gfx->SetDepthMode(0, false);
    // One index walks both rings, which relies on kEffects and kFlashes being equal. Changing one
    // alone would read past the flashes or leave some undrawn.
    for (int32_t i = 0; i < Effects::kEffects; ++i) {
      Effects::ObjectEffect& e = effects[i];
      if (e.alive != 0) {
        // Done before the view test, so an effect out of view still has a current place if its
        // owner goes away.
        if (e.owner != nullptr) {
          e.position = e.owner->GetPosition();
          e.rotation = e.owner->GetRotation();
        }
        if (InView(e.position, shift, zoom)) {
          const float* c = kEffectColours[e.colour & 3];
          gfx->PushMatrix();
          gfx->TranslateBy(Math::Vector3::Add(e.position, shift));
          gfx->MultMatrix(e.rotation);
          gfx->Colour4(c[0], c[1], c[2], e.strength);
          // Applied inside the object's own rotation, so the flare keeps to its side as the object
          // turns; side 3 gives 270.
          gfx->RotateZ(float(e.side * 90));
          gfx->DrawTexturedQuad(0.0f, 0.0f, 16.0f, 16.0f, deflectorTexture);
          gfx->PopMatrix();
        }
      }
      const Effects::Flash& f = flashes[i];
      if (f.alive != 0 && InView(f.position, shift, zoom)) {
        // Brightness sets both opacity and size: at 0.1 s it is 0.5, so the quad is drawn at 32
        // instead of 64.
        const float a = Effects::FlashBrightness(f.age);
        gfx->PushMatrix();
        gfx->TranslateBy(Math::Vector3::Add(f.position, shift));
        gfx->Colour4(1.0f, 1.0f, 1.0f, a);
        gfx->DrawTexturedQuad(0.0f, 0.0f, 64.0f * a, 64.0f * a, warpTexture);
        gfx->PopMatrix();
      }
    }
    gfx->SetDepthMode(2, true);
    gfx->SetBlendMode(6, 7);
    // Every live streak in view as two triangles of one draw, in ring order.
    static float xyz[kStreaks * 6 * 3];
    // Sized for a full ring, 18000 vertices, so the loop needs no bounds check. Static keeps over
    // half a megabyte off the stack.
    static float rgba[kStreaks * 6 * 4];
    static uint32_t indices[kStreaks * 6];
    int32_t vertices = 0;
    for (const Streak& s : streaks) {
      if (s.alive == 0 || !InView(s.tail, shift, zoom)) continue;
      // Crossing with the z axis gives a sideways direction in the x-y plane. A streak from
      // (0,0,0) to (10,0,0) yields (0,-1,0), and 1.8 to either side makes it 3.6 wide.
      const Math::Vector3 across = Math::Vector3::Normalized(
          Math::Vector3::Cross(Math::Vector3::Subtract(s.head, s.tail), Math::Vector3(0.0f, 0.0f, 1.0f)));
      const Math::Vector3 w = Math::Vector3::Scale(across, 1.8f);
      const float a = s.life / kStreakLife;
      // The triangles share the diagonal from tail - w to head + w. They wind in opposite
      // directions, so back-face culling would drop one.
      const Math::Vector3 corners[6] = {Math::Vector3::Subtract(s.tail, w), Math::Vector3::Subtract(s.head, w),
                                        Math::Vector3::Add(s.head, w),      Math::Vector3::Subtract(s.tail, w),
                                        Math::Vector3::Add(s.tail, w),      Math::Vector3::Add(s.head, w)};
      for (const Math::Vector3& c : corners) {
        // The shift is added here because no matrix is pushed for the streaks.
        xyz[vertices * 3 + 0] = c.x + shift.x;
        xyz[vertices * 3 + 1] = c.y + shift.y;
        xyz[vertices * 3 + 2] = c.z + shift.z;
        rgba[vertices * 4 + 0] = s.red;
        rgba[vertices * 4 + 1] = s.green;
        rgba[vertices * 4 + 2] = s.blue;
        // Cubing makes the fade quick at first: with 0.9 s left, a is 0.5 and the alpha 0.125.
        rgba[vertices * 4 + 3] = a * a * a;
        indices[vertices] = uint32_t(vertices);
        ++vertices;
      }
    }
    if (vertices > 0) {
      gfx->SetTexturing(false);
      gfx->SetVertexArray(xyz);
      gfx->SetColourArray(rgba, 4);
      gfx->SetIndexArray(indices);
      gfx->DrawIndexed(1, vertices);
      gfx->ClearIndexArray();
      gfx->DisableColourArray();
      gfx->DisableVertexArray();
      gfx->Colour3(1.0f, 1.0f, 1.0f);
    }
  }
  // Outside the null test, so flares and flashes age even without a graphics engine.
  Effects::Age(frameSeconds);
}

}  // namespace GameParticles

namespace Effects {

void LoadArt() {
  deflectorTexture = Gfx::LoadKeyedTexture("Explosions\\ShieldDeflector.bmp", nullptr, nullptr);
  warpTexture = Gfx::LoadKeyedTexture("Ships\\ShipWarp.bmp", nullptr, nullptr);
  GameParticles::ResetAll();
}

// Stores the pointer without owning it, and Draw follows it each frame, so RemoveForObject must
// run before the object is destroyed. Masking keeps side and row within 0 to 3: a side of 5
// becomes 1.
void AddObjectEffect(const Manager::BasicObj* object, int32_t side, int32_t colourRow) {
  ObjectEffect& e = effects[effectIndex];
  e.alive = 1;
  e.strength = 1.0f;
  e.owner = object;
  if (object != nullptr) {
    e.position = object->GetPosition();
    e.rotation = object->GetRotation();
  }
  e.side = side & 3;
  e.colour = colourRow & 3;
  effectIndex = (effectIndex + 1) % kEffects;
}

// The flare is not ended: without an owner it stays at the last place copied and fades out there.
void RemoveForObject(const Manager::BasicObj* object) {
  for (ObjectEffect& e : effects)
    if (e.owner == object) e.owner = nullptr;
}

void AddFlash(float x, float y, float z) {
  Flash& f = flashes[flashIndex];
  f.alive = 1;
  f.position = Math::Vector3(x, y, z);
  f.age = 0.0f;
  flashIndex = (flashIndex + 1) % kFlashes;
}

void Age(float seconds) {
  for (ObjectEffect& e : effects) {
    if (e.alive == 0) continue;
    // Strength starts at 1 and doubles as the alpha, so a flare fades evenly over one second.
    e.strength -= seconds;
    if (e.strength < 0.0f) e.alive = 0;
  }
  for (Flash& f : flashes)
    if (f.alive != 0) f.age += seconds;
}

const ObjectEffect& EffectAt(int32_t i) { return effects[i < 0 ? 0 : (i >= kEffects ? kEffects - 1 : i)]; }
const Flash& FlashAt(int32_t i) { return flashes[i < 0 ? 0 : (i >= kFlashes ? kFlashes - 1 : i)]; }

float FlashBrightness(float age) { return age <= 0.2f ? age / 0.2f : 1.0f - (age - 0.2f) / 0.2f; }

}  // namespace Effects

namespace {

// The turn's particles and effects: the engine's particle table (its one counted draw per
// spawn keeps the turn's random sequence whatever is on screen) and the rings above.
class WorldEffects : public GameFx::ParticleEngine {
 public:
  int32_t NewKind() override { return Particles::NewKind(); }
  void DefineKind(int32_t kind, uint32_t texture, float lifetime, float speed, float spread, const GameFx::Colour& start,
                  const GameFx::Colour& end, float last) override {
    // The particle table takes each colour as four floats in red, green, blue, alpha order.
    const float a[4] = {start.r, start.g, start.b, start.a}, b[4] = {end.r, end.g, end.b, end.a};
    Particles::DefineKind(kind, texture, lifetime, speed, spread, a, b, last);
  }
  void AddKindUse(int32_t kind) override { Particles::AddKindUse(kind); }
  void ReleaseKindUse(int32_t kind) override { Particles::ReleaseKindUse(kind); }
  int32_t Spawn(const Math::Vector3& p, const Math::Vector3& v, int32_t kind) override {
    return Particles::Spawn(p.x, p.y, p.z, v.x, v.y, v.z, kind);
  }
  int32_t NewEmitter(uint32_t texture, float scale, const Math::Vector3& p, const Math::Vector3& d, float rateA,
                     float rateB, float k1, float k2, float k3, const GameFx::Colour& start,
                     const GameFx::Colour& end) override {
    const float a[4] = {start.r, start.g, start.b, start.a}, b[4] = {end.r, end.g, end.b, end.a};
    return Particles::NewEmitter(texture, scale, p.x, p.y, p.z, d.x, d.y, d.z, rateA, rateB, k1, k2, k3, a, b);
  }
  void SetEmitter(int32_t index, const Math::Vector3& p, const Math::Vector3& d, const Math::Vector3& third) override {
    Particles::SetEmitter(index, p.x, p.y, p.z, d.x, d.y, d.z, third.x, third.y, third.z);
  }
  void DeleteEmitter(int32_t index) override { Particles::DeleteEmitter(index); }
  void ClearParticles() override { Particles::ClearAll(); }
  void SetTrail(int32_t index, const Math::Vector3& p, const Math::Vector3& v) override { Particles::SetTrail(index, p, v); }
  void AddObjectEffect(Manager::BasicObj* object, int32_t side, int32_t colourRow) override {
    Effects::AddObjectEffect(object, side, colourRow);
  }
  void RemoveEffectsFor(Manager::BasicObj* object) override { Effects::RemoveForObject(object); }
  void AddStreak(const Math::Vector3& t, const Math::Vector3& h, float r, float g, float b) override {
    GameParticles::Add(t.x, t.y, t.z, h.x, h.y, h.z, r, g, b);
  }
  void AgeStreaks() override { GameParticles::Age(Window::frameSeconds); }
  void AddFlash(const Math::Vector3& p) override { Effects::AddFlash(p.x, p.y, p.z); }
};

// Lives as long as the program, so the pointer given to GameFx stays valid.
WorldEffects worldEffects;

}  // namespace

void Effects::InstallWorldEffects() { GameFx::SetEngine(&worldEffects); }
