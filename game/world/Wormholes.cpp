#include "game/world/Wormholes.h"

#include <algorithm>
#include <cstring>

#include "engine/core/Console.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gfx/Texture.h"
#include "game/world/Fx.h"
#include "game/world/GameRandom.h"
#include "game/world/MissionFile.h"
#include "game/world/MissionLoad.h"
#include "game/world/ObjectManager.h"
#include "game/world/ScriptGroup.h"
#include "game/world/Ship.h"

namespace Wormholes {

using Math::Vector3;

Wormhole* List[kMaxWormholes] = {};
int32_t Count = 0;
uint32_t Texture = 0;
float ScaleU = 1.0f, ScaleV = 1.0f;

namespace {

// The second counter that the warp rule walks; it follows Count.
int32_t walked = 0;

// The exit for an object at p moving with v into `entry`, or null: the candidates are drawn
// from with the game's counted draw, so every machine picks the same one.
Wormhole* PickExit(const Wormhole* entry, const Vector3& p, const Vector3& v) {
  const Vector3 e = entry->GetPosition();
  const Vector3 off = Vector3::Subtract(p, e);
  if (off.x * v.x + off.y * v.y + off.z * v.z > -1.0e-6f) return nullptr;
  const int32_t limit = std::min(walked, kMaxWormholes);
  int32_t n = 0;
  for (int32_t i = 0; i < limit; ++i)
    if (List[i] != nullptr && List[i] != entry && List[i]->GetTeam() == entry->GetTeam()) ++n;
  int32_t k = Game::RandInt(0, n);
  for (int32_t i = 0; i < limit; ++i) {
    if (List[i] == nullptr || List[i] == entry || List[i]->GetTeam() != entry->GetTeam()) continue;
    if (--k < 0) return List[i];
  }
  return nullptr;
}

Wormhole* Make(const Vector3& p, int32_t team, const char* group) {
  Wormhole* w = new Wormhole(p, team);
  if (w->GetBody() == nullptr) {
    delete w;
    Console::Printf("Wormholes: the physics world has no body left for a wormhole");
    return nullptr;
  }
  World::JoinScriptGroup(group, w);
  return w;
}

}  // namespace

Wormhole::Wormhole(const Vector3& position, int32_t team)
    : Manager::BasicObj(kWormhole, &Manager::TheObjectManager, 0, 0, 2, 1.0f), team_(team) {
  SetClass(kClass);
  PlaceAt(position);
  SetSphereSize(16.0f);
  SetMass(1.0e15f);
  SetCollisionClass(5);
}

// The list lets go of a wormhole however it is deleted: the removal callback has taken it out
// already, but the world's clearing (a match start, the object manager's shutdown) deletes
// without it, and the list must not keep a freed wormhole for a later walk.
Wormhole::~Wormhole() { Remove(this); }

void LoadTexture() {
  uint32_t w = 0, h = 0;
  Texture = Gfx::LoadTexture("Anomalies\\Wormhole.bmp", &w, &h, 27, false);
  ScaleU = w > 0 ? std::min(1.0f, 64.0f / float(w)) : 1.0f;
  ScaleV = h > 0 ? std::min(1.0f, 64.0f / float(h)) : 1.0f;
}

void CreateAll() {
  for (Wormhole*& w : List) w = nullptr;
  const int32_t records = int32_t(Mission::Wormholes.size());
  if (records > kMaxWormholes)
    Console::Printf("Wormholes: the map holds %d wormholes; only the first %d are made", int(records), int(kMaxWormholes));
  Count = std::min(records, kMaxWormholes);
  walked = Count;
  for (int32_t i = 0; i < Count; ++i) {
    const MissionFile::WormholeRecord& r = Mission::Wormholes[size_t(i)];
    const std::string group = MissionFile::IdText(r.id);
    List[i] = Make(r.position, r.group, group.c_str());
  }
}

Wormhole* Open(const char* groupName, float x, float y, int32_t team) {
  if (Count >= kMaxWormholes) {
    Console::Printf("Wormholes: all %d wormholes are open; OpenWormhole refused", int(kMaxWormholes));
    return nullptr;
  }
  ++Count;
  walked = Count;
  Wormhole* made = nullptr;
  for (int32_t i = 0; i < Count; ++i) {
    if (List[i] != nullptr) continue;
    List[i] = Make(Vector3(x, y, 0.0f), team, groupName);
    if (made == nullptr) made = List[i];
  }
  return made;
}

void Remove(Wormhole* wormhole) {
  if (wormhole == nullptr || Count <= 0) return;
  for (int32_t i = 0; i < Count && i < kMaxWormholes; ++i) {
    if (List[i] != wormhole) continue;
    List[i] = List[Count - 1];
    List[Count - 1] = nullptr;
    --Count;
    walked = Count;
    return;
  }
}

void Warp(Wormhole* entry, Manager::BasicObj* object) {
  if (entry == nullptr || object == nullptr) return;
  const Vector3 p = object->GetPosition();
  const Wormhole* exit = PickExit(entry, p, object->GetVelocity());
  if (exit == nullptr) return;
  // The offset from the entry's centre is mirrored through the exit's centre.
  const Vector3 to = Vector3::Subtract(exit->GetPosition(), Vector3::Subtract(p, entry->GetPosition()));
  const Vector3 shift = Vector3::Subtract(to, p);
  Ship* ship = dynamic_cast<Ship*>(object);
  // An exit by the edge of the world's reach (a script may open one anywhere within it) would
  // put what comes out, or the path a ship's next move carries, past it: that object passes
  // the wormhole by.
  bool within = MissionFile::WithinReach(to);
  for (int32_t k = 0; ship != nullptr && k < 3; ++k)
    within = within && MissionFile::WithinReach(Vector3::Add(ship->GetCurvePoint(k), shift));
  if (!within) return;
  if (ship != nullptr) {
    for (int32_t k = 0; k < 3; ++k) {
      const Vector3 c = Vector3::Add(ship->GetCurvePoint(k), shift);
      ship->SetCurvePoint(c.x, c.y, c.z, k, false);
    }
  }
  object->PlaceAt(to);
}

Vector3 PredictWarp(const Vector3& p, const Vector3& v) {
  for (int32_t i = 0; i < std::min(walked, kMaxWormholes); ++i) {
    const Wormhole* entry = List[i];
    if (entry == nullptr) continue;
    // Only a wormhole the point lies on leads anywhere.
    const Vector3 e = entry->GetPosition();
    if (Math::LengthSquared(p.x - e.x, p.y - e.y, 0.0f) > 16.0 * 16.0) continue;
    const Wormhole* exit = PickExit(entry, p, v);
    if (exit == nullptr) return Vector3();
    const Vector3 to = Vector3::Subtract(exit->GetPosition(), Vector3::Subtract(p, e));
    return MissionFile::WithinReach(to) ? Vector3::Subtract(to, p) : Vector3();
  }
  return Vector3();
}

void Draw(const Wormhole& w) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (gfx == nullptr) return;
  const Vector3 p = w.GetPosition();
  const GameFx::Colour c = GameFx::TeamColour(w.GetTeam());
  gfx->PushMatrix();
  gfx->Translate(p.x, p.y, p.z);
  gfx->MultMatrix(w.GetRotation());
  gfx->Colour3(0.7f + 0.3f * c.r, 0.7f + 0.3f * c.g, 0.7f + 0.3f * c.b);
  gfx->SetBlendMode(6, 1);
  gfx->DrawTexturedQuadUV(0.0f, 0.0f, 16.0f, 16.0f, Texture, 0.0f, 0.0f, ScaleU, ScaleV);
  gfx->SetBlendMode(6, 7);
  gfx->PopMatrix();
}

}  // namespace Wormholes
