/*
 * Makes, moves, damages and draws the asteroids of a match. CreateFields fills the mission's
 * fields, then AddIncoming sends single asteroids in from the map edge; both start with
 * NewAsteroid and finish with Enter, which files the object's id under the next index. Update
 * walks those ids and removes what has left the map, while Damage and OnDeleted burst an asteroid
 * and empty its entry. The index tells field asteroids from incoming ones, so CreateFields has to
 * run before the first AddIncoming.
 */
#include "game/world/Asteroids.h"

#include <cmath>

#include "engine/core/Console.h"
#include "engine/services/gfx/GfxEngine.h"
#include "game/world/PlayerTable.h"
#include "game/world/Fx.h"
#include "game/world/GameRandom.h"
#include "game/world/KeyedTexture.h"
#include "game/world/MissionFile.h"
#include "game/world/MissionLoad.h"
#include "game/world/Missile.h"
#include "game/world/ObjectManager.h"
#include "game/world/ScriptGroup.h"
#include "game/world/WorldTables.h"

namespace Asteroids {

using Math::Vector3;

Look Looks[2] = {
    {"Asteroids\\Asteroid.bmp", 5, 48.0f, 0.125f, 0.875f, 0},
    {"Asteroids\\Asteroid2.bmp", 7, 31.0f, 0.25f, 0.75f, 0},
};

uint32_t List[kMaxAsteroids] = {};
// The next free index. It does not drop when an asteroid goes, and emptied entries stay 0 without
// being refilled, so the list's limit counts asteroids made in a match, not those alive.
int32_t Total = 0;
int32_t FieldCount = 0;
uint8_t StopFlag = 0;
float Damping = 0.94f;

namespace {

constexpr float kMin = -1000.0f;
constexpr float kMax = 1000.0f;

Math::Matrix4 TurnZ(float degrees) {
  Math::Matrix4 m;
  m.RotateZ(degrees);
  return m;
}

// A new asteroid in the next list entry, or null (with one console line) when the list is
// full or the physics world has no body left for it.
Asteroid* NewAsteroid() {
  if (Total >= kMaxAsteroids) {
    Console::Printf("Asteroids: the list of %d is full; no more asteroids this match", int(kMaxAsteroids));
    return nullptr;
  }
  Asteroid* a = new Asteroid();
  if (a->GetBody() == nullptr) {
    delete a;
    Console::Printf("Asteroids: the physics world has no body left; no more asteroids this match");
    return nullptr;
  }
  return a;
}

// Relies on NewAsteroid having checked that Total is below the limit. CreateField calls this last,
// so its spreading loop, which runs up to Total, does not compare the new asteroid with itself.
void Enter(Asteroid* a) {
  a->SetCollisionClass(0);
  a->SetListIndex(Total);
  List[Total] = a->GetId();
  ++Total;
}

void Burst(Asteroid* a) {
  // The blast is a missile of base 0 fired by the asteroid; it names the asteroid by id.
  new Missile(Items::ItemCode(0), a, 1, 1, uint32_t(-1), nullptr, 0);
  const Vector3 p = a->GetPosition();
  const int32_t kind = GameFx::NewKind();
  GameFx::DefineKind(kind, GameFx::SparkTexture, 0.8f, 80.0f, 40.0f, GameFx::Colour{0.7f, 0.6f, 0.4f, 1.0f},
                     GameFx::Colour{0.5f, 0.4f, 0.2f, 0.2f}, 10.0f);
  for (int32_t i = 0; i < 10; ++i) GameFx::Spawn(p, GameFx::TurnedZ(Vector3(0.0f, 1.0f, 0.0f), Rand(-180.0f, 180.0f)), kind);
}

}  // namespace

Asteroid::Asteroid() : Manager::BasicObj(kAsteroidOrUpgrade, &Manager::TheObjectManager, 0, 0, 2, 0.5f) { SetClass(kClass); }

Asteroid::~Asteroid() = default;

Asteroid* At(int32_t listIndex) {
  if (listIndex < 0 || listIndex >= Total || List[listIndex] == 0) return nullptr;
  return Manager::As<Asteroid>(Manager::TheObjectManager.FindById(List[listIndex]));
}

void LoadTextures() {
  for (Look& look : Looks) look.texture = Gfx::LoadKeyedTexture(look.image, nullptr, nullptr);
  // This alone hides the old ids, as At refuses any index from Total up.
  Total = 0;
  StopFlag = 0;
}

void CreateFields() {
  Total = 0;
  for (uint32_t& id : List) id = 0;
  for (int32_t f = 0; f < Mission::AsteroidFieldCount && f < Mission::kMaxAsteroidFields; ++f) {
    const Mission::AsteroidFieldRecord& field = Mission::AsteroidFields[f];
    const int32_t count = FieldAsteroidCount(field.radius);
    // The extra zeroed byte ends a group name that fills its whole field without a terminator.
    char group[sizeof field.groupName + 1] = {};
    for (size_t i = 0; i < sizeof field.groupName && field.groupName[i] != '\0'; ++i) group[i] = field.groupName[i];
    CreateField(field.centre, field.radius, count, group);
  }
  FieldCount = Total;
  StopFlag = 0;
}

// One asteroid for each full 100 by 100 square of the circle's area, plus one: radius 300 gives
// 28.27, so 29. A NaN radius fails the first test and gives 1; a huge one is capped before the
// conversion to an integer could overflow.
int32_t FieldAsteroidCount(float radius) {
  const double r = double(radius);
  const double area = r * r * 3.14159265358979323846 / 10000.0;
  if (!(area >= 0.0)) return 1;
  if (area >= double(kMaxAsteroids - 1)) return kMaxAsteroids;
  return int32_t(area) + 1;
}

void CreateField(const Vector3& centre, float radius, int32_t count, const char* groupName) {
  for (int32_t n = 0; n < count; ++n) {
    // 1-3.
    Asteroid* a = NewAsteroid();
    if (a == nullptr) return;
    // Has to be 0 or 1, because it indexes the two Looks directly.
    const int8_t look = int8_t(Game::RandInt(0, 2));
    a->SetLook(look);
    a->SetHitPoints(Looks[look].hitPoints);
    const float half = Looks[look].size * 0.5f;
    a->SetSphereSize(half);
    a->SetMass(500.0f);
    World::JoinScriptGroup(groupName, a);
    // 4.
    a->SetRotation(TurnZ(Rand(0.0f, 360.0f)));
    // 5. The distance is drawn before the angle.
    const float distance = Rand(0.0f, radius);
    const float angle = Rand(0.0f, 360.0f);
    // The distance itself is drawn, not its square, which crowds the centre: with an even draw,
    // half the asteroids fall within half the radius, a quarter of the area.
    Vector3 p = Vector3::Add(GameFx::TurnedZ(Vector3(0.0f, distance, 0.0f), angle), centre);
    // 6.
    if (p.x > kMax) p.x = kMax - Rand(2.0f, 50.0f);
    if (p.y > kMax) p.y = kMax - Rand(2.0f, 50.0f);
    if (p.x < kMin) p.x = kMin + Rand(2.0f, 50.0f);
    if (p.y < kMin) p.y = kMin + Rand(2.0f, 50.0f);
    // 7. Spread from the asteroids already made, the squads and (Capture the Pod) the bases.
    for (int32_t pass = 0; pass < 30; ++pass) {
      for (int32_t j = 0; j < Total; ++j) {
        const Asteroid* other = At(j);
        if (other == nullptr) continue;
        const Vector3 d = Vector3::Subtract(p, other->GetPosition());
        // Two large asteroids need 24 + 24 + 50 = 98 between centres; any closer and the new one
        // steps 50 away. A step can land near another neighbour, hence the repeated passes; after
        // the last one the position stands as it is.
        const float reach = half + Looks[other->GetLook() & 1].size * 0.5f + 50.0f;
        if (Math::Length(d.x, d.y, d.z) < reach) p = Vector3::Add(p, Vector3::Scale(Vector3::Normalized(d), 50.0f));
      }
      for (int32_t k = 0; k < Mission::SquadCount && k < Mission::kMaxSquads; ++k) {
        const Vector3 d = Vector3::Subtract(p, Mission::Squads[k].position);
        // Squared distances: 40000 keeps 200 units from a squad, and 90000 below keeps 300 from a
        // base.
        if (Math::LengthSquared(d.x, d.y, d.z) < 40000.0) p = Vector3::Add(p, Vector3::Scale(Vector3::Normalized(d), 90.0f));
      }
      if (Mission::GameType == MissionFile::kCaptureThePod) {
        for (int32_t b = 0; b < Mission::Pods.baseCount && b < MissionFile::kMaxBases; ++b) {
          const Vector3 d = Vector3::Subtract(p, Mission::Pods.points[size_t(b)][0]);
          if (Math::LengthSquared(d.x, d.y, d.z) < 90000.0) p = Vector3::Add(p, Vector3::Scale(Vector3::Normalized(d), 40.0f));
        }
      }
    }
    // 8. y is drawn before x.
    a->PlaceAt(p);
    const float vy = Rand(-1.0f, 1.0f);
    const float vx = Rand(-1.0f, 1.0f);
    a->SetVelocity(vx, vy, 0.0f);
    a->SetAngularMomentum(0.0f, 0.0f, Rand(-180.0f, 180.0f) * 250.0f);
    Enter(a);
  }
}

void AddIncoming() {
  const Match::GameSettings settings = Match::SettingsNow();
  if (settings.commander != 0) return;
  if (Total >= kMaxAsteroids || StopFlag != 0) return;
  if (settings.endType == 2) return;
  // With 6 squads, this end type gets no incoming asteroid before turn 44.
  if (settings.endType == 0 && Match::TurnCounter < Mission::SquadCount + 38) return;
  // 1.
  Asteroid* a = NewAsteroid();
  // A full list was ruled out above, so null here means that no body is left.
  if (a == nullptr) {
    // The body pool is spent: no further asteroid is asked for this match.
    StopFlag = 1;
    return;
  }
  const int8_t look = int8_t(Game::RandInt(0, 2));
  a->SetLook(look);
  a->SetHitPoints(Looks[look].hitPoints);
  // 2.
  const int32_t side = Game::RandInt(0, 4);
  Vector3 p, v;
  switch (side) {
    // Starts one unit inside the edge, since Update removes anything beyond it.
    case 0: p.x = Rand(kMin, kMax); p.y = kMin + 1.0f; break;
    case 1: p.y = Rand(kMin, kMax); p.x = kMin + 1.0f; break;
    case 2: p.x = Rand(kMin, kMax); p.y = kMax - 1.0f; break;
    default: p.y = Rand(kMin, kMax); p.x = kMax - 1.0f; break;
  }
  // 3.
  if (settings.endType == 1) {
    // The component across the starting edge always points into the map, at 10 to 30; the one
    // along the edge may go either way.
    switch (side) {
      case 0: v.y = Rand(10.0f, 30.0f); v.x = Rand(-25.0f, 25.0f); break;
      case 1: v.x = Rand(10.0f, 30.0f); v.y = Rand(-25.0f, 25.0f); break;
      case 2: v.y = -Rand(10.0f, 30.0f); v.x = Rand(-25.0f, 25.0f); break;
      default: v.x = -Rand(10.0f, 30.0f); v.y = Rand(-25.0f, 25.0f); break;
    }
  } else {
    v.x = Rand(-1000.0f, 1000.0f);
    v.y = Rand(-1000.0f, 1000.0f);
  }
  // 4.
  a->SetSphereSize(Looks[look].size * 0.5f);
  a->SetMass(500.0f);
  a->SetRotation(TurnZ(Rand(0.0f, 360.0f)));
  a->PlaceAt(p);
  a->ApplyVelocity(v);
  a->SetAngularMomentum(0.0f, 0.0f, Rand(-180.0f, 180.0f) * 500.0f);
  Enter(a);
}

void Update() {
  for (int32_t i = 0; i < Total; ++i) {
    Asteroid* a = At(i);
    if (a == nullptr) continue;
    Vector3 p = a->GetPosition();
    Vector3 v = a->GetVelocity();
    if (p.x < kMin || p.x > kMax || p.y < kMin || p.y > kMax) {
      Manager::TheObjectManager.RemoveObject(a, 0);
      // The entry is emptied at once, so later passes skip this index; the loop moves on without
      // touching the asteroid again.
      List[i] = 0;
      continue;
    }
    p.z = 0.0f;
    a->PlaceAt(p);
    // Applied on every call, so field asteroids drift to a halt: after 11 updates about half the
    // speed is left (0.94 to the 11th is 0.506). Incoming ones keep theirs, though the spin of
    // both is damped below.
    if (i < FieldCount) v = Vector3::Scale(v, Damping);
    a->ApplyVelocity(v);
    const Vector3 spin = a->GetAngularMomentum();
    a->SetAngularMomentum(0.0f, 0.0f, spin.z * Damping);
  }
}

void Damage(Asteroid* a, int32_t amount) {
  if (a == nullptr || amount <= 0) return;
  a->hitPoints_ = int16_t(a->hitPoints_ - amount);
  if (a->hitPoints_ > 0) return;
  // Every blow that finds it at 0 or below bursts it: a second in the same step bursts it
  // again, and so does its deletion afterwards.
  Burst(a);
  a->burst_ = 1;
  // Comes after Burst, which reads the asteroid's position and names it as the one firing. The
  // object is still read on the next line, so it must outlive this call.
  Manager::TheObjectManager.RemoveObject(a, 0);
  if (a->GetListIndex() >= 0 && a->GetListIndex() < kMaxAsteroids) List[a->GetListIndex()] = 0;
}

void OnDeleted(Asteroid* a) {
  // The deletion deals the last blow: an asteroid that left the map bursts now, and one
  // destroyed by damage bursts a second time.
  if (a == nullptr) return;
  // Enough to finish an undamaged asteroid of either look: 5 becomes -94 and 7 becomes -92.
  a->hitPoints_ = int16_t(a->hitPoints_ - 99);
  if (a->hitPoints_ > 0) return;
  Burst(a);
  a->burst_ = 1;
  if (a->GetListIndex() >= 0 && a->GetListIndex() < kMaxAsteroids) List[a->GetListIndex()] = 0;
}

void Draw(const Asteroid& a) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (gfx == nullptr) return;
  const Look& look = Looks[a.GetLook() & 1];
  const Vector3 p = a.GetPosition();
  gfx->PushMatrix();
  gfx->Translate(p.x, p.y, p.z);
  // Turning after the move spins the picture about the asteroid's own centre, not the map's.
  gfx->MultMatrix(a.GetRotation());
  // The half size matches the collision sphere set at creation. The texture limits show only the
  // middle of the image: 0.125 to 0.875 for the first look, 0.25 to 0.75 for the second.
  gfx->DrawTexturedQuadUV(0.0f, 0.0f, look.size * 0.5f, look.size * 0.5f, look.texture, look.texLo, look.texLo,
                          look.texHi, look.texHi);
  gfx->PopMatrix();
}

}  // namespace Asteroids
