#include "game/screens/Backdrop.h"

#include <cmath>
#include <cstring>

#include "engine/core/Vector3.h"
#include "engine/core/Window.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gfx/Particles.h"
#include "engine/services/gfx/Texture.h"
#include "game/screens/OwnRandom.h"
#include "game/screens/ScreenArt.h"
#include "game/world/GameRandom.h"
#include "game/world/ItemTables.h"

namespace Backdrop {

namespace {

struct MovingShip {
  Math::Vector3 position;
  Math::Vector3 velocity;
  float turnRate = 0.0f;
  float acceleration = 0.0f;
  int32_t design = 0;
  int32_t emitter = -1;
};

MovingShip ships[kShips];
bool initialised = false;
// The particle table's clear count when the ships' emitters were made: a clear since (a match
// start) took the emitters with it.
uint32_t emittersMadeAt = 0;

float timer = 0.0f;
uint8_t revealed[kColumns][kRows] = {};
int32_t revealedCount = 0;
bool captured = false;
uint32_t captureTexture = 0;
bool everStarted = false;

// The dissolve runs as the battlefield view opens, too, where how many cells a frame reveals
// follows the frame rate: its draws come from a generator of its own, so that a screen's
// frames never move the game's.
Screens::OwnRandom dissolveRandom(0x9E3779B9u);

// A design that may be shown; -1 when the table offers none. Ends even when every design
// is hidden, which would otherwise draw forever.
int32_t PickDesign() {
  const Items::Tables& t = Items::Current();
  const int32_t count = t.designCount;
  if (count <= 0) return -1;
  bool any = false;
  for (int32_t i = 0; i < count && !any; ++i) any = t.designs[i].randomDesign == 0;
  if (!any) return -1;
  for (;;) {
    const int32_t d = Game::RandInt(0, count);
    if (d >= 0 && d < count && t.designs[d].randomDesign == 0) return d;
  }
}

void Spawn(MovingShip& s) {
  // 1.
  switch (Game::RandInt(0, 4)) {
    case 0:
      s.position = Math::Vector3(::Rand(0, 800), -32, 0);
      s.velocity = Math::Vector3(::Rand(-20, 20), ::Rand(10, 100), 0);
      break;
    case 1:
      s.position = Math::Vector3(::Rand(0, 800), 632, 0);
      s.velocity = Math::Vector3(::Rand(-20, 20), ::Rand(-10, -100), 0);
      break;
    case 2:
      s.position = Math::Vector3(-32, ::Rand(0, 600), 0);
      s.velocity = Math::Vector3(::Rand(10, 100), ::Rand(-20, 20), 0);
      break;
    default:
      s.position = Math::Vector3(832, ::Rand(0, 600), 0);
      s.velocity = Math::Vector3(::Rand(-10, -100), ::Rand(-20, 20), 0);
      break;
  }
  // 2.
  s.turnRate = ::Rand(-80, 80);
  s.acceleration = ::Rand(0, 40);
  // 3.
  s.design = PickDesign();
  // 4.
  if (s.emitter == -1) {
    const Math::Vector3 back = Math::Vector3::Normalized(Math::Vector3(-s.velocity.x, -s.velocity.y, 0));
    s.emitter = Particles::NewEmitter(Screens::art.particle, 8, s.position.x, s.position.y, s.position.z, back.x,
                                      back.y, back.z, 30, 50, 0.6f, 20, 10, kTrailStart, kTrailEnd);
  }
}

bool OffField(const MovingShip& s) {
  return s.position.x < -32 || s.position.x > 832 || s.position.y < -32 || s.position.y > 632;
}

}  // namespace

void Draw() {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  const float dt = Window::frameSeconds;
  // 1. Emitters cleared away under the ships start the backdrop afresh.
  if (initialised && Particles::Clears() != emittersMadeAt) initialised = false;
  if (!initialised) {
    initialised = true;
    Particles::ClearAll();
    emittersMadeAt = Particles::Clears();
    for (MovingShip& s : ships) {
      s.emitter = -1;
      Spawn(s);
      s.position = Math::Vector3(::Rand(0, 800), ::Rand(0, 600), 0);
    }
  }
  // 2.
  Particles::Update();
  Particles::Draw(Math::Vector3(1, 0, 0), Math::Vector3(0, 1, 0), Math::Vector3(400, 300, 0), 1e8f);
  // 3.
  const Items::Tables& t = Items::Current();
  for (MovingShip& s : ships) {
    if (OffField(s)) Spawn(s);
    s.position = Math::Vector3::Add(s.position, Math::Vector3::Scale(s.velocity, dt));
    const float turn = s.turnRate * dt * float(M_PI) / 180.0f;
    const float c = std::cos(turn), sn = std::sin(turn);
    s.velocity = Math::Vector3(s.velocity.x * c - s.velocity.y * sn, s.velocity.x * sn + s.velocity.y * c, 0);
    const float speed = Math::Length(s.velocity.x, s.velocity.y, s.velocity.z);
    if (speed <= 0.0f) continue;
    const Math::Vector3 direction = Math::Vector3::Scale(s.velocity, 1.0f / speed);
    s.velocity = Math::Vector3::Scale(s.velocity, (speed + s.acceleration * dt) / speed);
    if (gfx != nullptr && s.design >= 0 && s.design < t.designCount) {
      const Items::ShipDesign& d = t.designs[s.design];
      gfx->PushMatrix();
      gfx->Translate(s.position.x, s.position.y, 0);
      gfx->MultMatrix(Screens::LookAtMatrix(direction));
      gfx->Colour3(1, 1, 1);
      Screens::DrawShipTexture(d.picture, d.size, 0, 0);
      gfx->PopMatrix();
    }
    // The trail thickens with the ship's speed and leaves from its tail, backwards (the
    // battlefield's ships leave the same trail).
    if (s.emitter != -1) Particles::SetTrail(s.emitter, s.position, s.velocity);
  }
}

void InitDoorTransition() {
  timer = kDissolveSeconds;
  std::memset(revealed, 0, sizeof revealed);
  revealedCount = 0;
  captured = false;
  // Made at the first start; once freed, the next dissolve drawn makes it again.
  if (!everStarted && Gfx::GfxEngine::Get() != nullptr) captureTexture = Gfx::CreateEmptyTexture(1024, 1024, 0);
  everStarted = true;
}

void DrawDoorTransition() {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (gfx == nullptr) return;
  if (captureTexture == 0) captureTexture = Gfx::CreateEmptyTexture(1024, 1024, 0);
  // 1.
  if (!captured) {
    Gfx::CopyScreenToTexture(captureTexture);
    captured = true;
  }
  // 2.
  if (timer <= 0.0f) return;
  gfx->Begin2D(0, 0, 800, 600);
  gfx->SetDepthMode(0, false);
  gfx->Colour3(1, 1, 1);
  float progress = 1.0f - timer / kDissolveSeconds;
  if (progress > 1.0f) progress = 1.0f;
  const int32_t target = int32_t(float(kColumns * kRows) * progress);
  while (revealedCount < target) {
    int32_t r = dissolveRandom.Below(kColumns * kRows - revealedCount);
    bool done = false;
    for (int32_t c = 0; c < kColumns && !done; ++c)
      for (int32_t w = 0; w < kRows && !done; ++w) {
        if (revealed[c][w]) continue;
        if (r-- == 0) {
          revealed[c][w] = 1;
          done = true;
        }
      }
    ++revealedCount;
  }
  // The covered cells in one draw: one draw a cell costs a software renderer a second.
  static float cells[kColumns * kRows * 8];
  size_t covered = 0;
  for (int32_t c = 0; c < kColumns; ++c)
    for (int32_t w = 0; w < kRows; ++w) {
      if (revealed[c][w]) continue;
      const float x0 = 10.0f * float(c), y0 = 10.0f * float(w);
      const float x1 = x0 + 10.0f, y1 = y0 + 10.0f;
      const float cell[8] = {x0 + 5, y0 + 5, 5, 5, x0 / 1024.0f, 1.0f - (600.0f - y0) / 1024.0f, x1 / 1024.0f,
                             1.0f - (600.0f - y1) / 1024.0f};
      std::memcpy(cells + covered * 8, cell, sizeof cell);
      ++covered;
    }
  gfx->DrawTexturedQuadsUV(captureTexture, cells, covered);
  timer -= Window::frameSeconds;
  gfx->SetDepthMode(2, true);
  gfx->End2D();
}

void FreeEmitters() {
  const bool made = Particles::Clears() == emittersMadeAt;
  for (MovingShip& s : ships) {
    if (s.emitter != -1 && made) Particles::DeleteEmitter(s.emitter);
    s.emitter = -1;
  }
  initialised = false;
}

void FreeTextures() {
  if (captureTexture != 0) Gfx::DeleteTexture(captureTexture);
  captureTexture = 0;
  captured = false;
}

float DissolveTimer() { return timer; }
void EndDoorTransition() { timer = 0.0f; }
int32_t RevealedCells() { return revealedCount; }
ShipState Ship(int32_t i) {
  const MovingShip& s = ships[i];
  return ShipState{s.position.x, s.position.y, s.velocity.x, s.velocity.y, s.design, s.emitter};
}
void SetShip(int32_t i, const ShipState& v) {
  MovingShip& s = ships[i];
  s.position = Math::Vector3(v.x, v.y, 0);
  s.velocity = Math::Vector3(v.vx, v.vy, 0);
  s.design = v.design;
  s.emitter = v.emitter;
}
bool Initialised() { return initialised; }
uint32_t CaptureTexture() { return captureTexture; }

}  // namespace Backdrop
