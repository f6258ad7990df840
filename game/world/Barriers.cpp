/*
 * Builds walls from records, moves them, and decides what a touch does to a missile or ship.
 * CreateAll fills the records first and then makes one object per record, since the constructor
 * already reads its record. From then on the record is the shared state: Step writes the moved
 * ends back into it, and contacts, the path test and drawing read their settings from it. An
 * object finds its record by index, so the records must keep their order while barriers exist.
 */
#include "game/world/Barriers.h"

#include <cmath>
#include <string>

#include "engine/core/Console.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gfx/Texture.h"
#include "game/world/PlayerTable.h"
#include "game/world/Curves.h"
#include "game/world/Fx.h"
#include "game/world/MissionLoad.h"
#include "game/world/Missile.h"
#include "game/world/ObjectManager.h"
#include "game/world/ScriptGroup.h"
#include "game/world/Ship.h"

namespace Barriers {

using Math::Vector3;

std::array<Record, 4> BorderRecords;
std::vector<Record> MatchRecords;
uint32_t Textures[5] = {};

namespace {

constexpr float kPi = 3.14159265f;

Vector3 Midpoint(const Vector3& a, const Vector3& b) {
  return Vector3((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f);
}

float LengthOf(const Vector3& v) { return Math::Length(v.x, v.y, v.z); }

// p turned about the pivot by `degrees` around Z.
Vector3 TurnAbout(const Vector3& p, const Vector3& pivot, float degrees) {
  return Vector3::Add(GameFx::TurnedZ(Vector3::Subtract(p, pivot), degrees), pivot);
}

// The direction from end 1 to end 2; a wall of no length stands along y, so that its
// rotation stays a rotation.
Vector3 Along(const Vector3& e1, const Vector3& e2) {
  const Vector3 d = Vector3::Normalized(Vector3::Subtract(e2, e1));
  return d.x == 0.0f && d.y == 0.0f && d.z == 0.0f ? Vector3(0.0f, 1.0f, 0.0f) : d;
}

// A border stops ships, fading ships and missiles alike. Team -1 lies outside the 0 to 7 that
// DrawWall tints, so a border gets no team layer.
Record Border(const Vector3& from, const Vector3& to) {
  Record r;
  r.from = from;
  r.to = to;
  r.hitsShips = 1;
  r.hitsMissiles = 1;
  r.hitsPhased = 1;
  r.team = -1;
  return r;
}

}  // namespace

Barrier::Barrier(bool border, int32_t index)
    : Manager::BasicObj(kBarrier, &Manager::TheObjectManager, 0, 1, 2, 1.0f), border_(border), index_(index) {
  SetClass(kClass);
  const Record& r = GetRecord();
  // 2.
  end1_ = r.from;
  end2_ = r.to;
  const Vector3 along = Vector3::Subtract(end2_, end1_);
  // Half of this goes to SetBoxSize, which takes half extents: a border 2064 long becomes a box 32
  // wide and 2064 long, with its long side on the local y axis.
  const float length = LengthOf(along);
  // 3.
  SetBoxSize(16.0f, length * 0.5f, 16.0f);
  // The great mass keeps hits from noticeably shifting the wall; its motion comes from Step.
  SetMass(1000000.0f);
  SetCollisionClass(6);
  // 4.
  const Vector3 d = Along(end1_, end2_);
  // The pivot set further down is this midpoint shifted sideways by spinOffset: for a wall along
  // +y, an offset of 50 puts it 50 towards +x. Step never moves the pivot, even when the wall has
  // a velocity.
  const Vector3 mid = Midpoint(end1_, end2_);
  PlaceAt(mid);
  SetRotation(Geometry::LookAt(Vector3::Negate(d)));
  SetVelocity(0.0f, 0.0f, 0.0f);
  // 5.
  pivot_ = Vector3::Add(mid, Vector3::Scale(Vector3::Normalized(Vector3::Cross(d, Vector3(0.0f, 0.0f, 1.0f))), r.spinOffset));
  // 6.
  const std::string group = MissionFile::IdText(r.id);
  World::JoinScriptGroup(group.c_str(), this);
}

Barrier::~Barrier() = default;

// Returns a live reference, so a write changes the barrier itself; for map barriers it holds only
// until MatchRecords is refilled. A bad map index yields one shared dummy record instead of
// reading past the end.
Record& Barrier::GetRecord() const {
  static Record none;
  if (border_) return BorderRecords[size_t(index_) & 3];
  if (index_ < 0 || size_t(index_) >= MatchRecords.size()) return none;
  return MatchRecords[size_t(index_)];
}

void Barrier::Step() {
  Record& r = GetRecord();
  // The midpoint is taken next, before the ends move, because the velocity given to the physics is
  // the midpoint's shift divided by dt. A step of zero length skips that division.
  const float dt = Manager::TheObjectManager.StepLength();
  // 1.
  const Vector3 before = Midpoint(end1_, end2_);
  // 2.
  stepAngle_ = dt * r.spinning;
  // The record already holds the ends as the last step left them, so only this step's angle is
  // applied: 90 degrees per turn and dt 0.05 give 4.5 degrees.
  end1_ = TurnAbout(r.from, pivot_, stepAngle_);
  end2_ = TurnAbout(r.to, pivot_, stepAngle_);
  // 3.
  end1_ = Vector3::Add(end1_, Vector3::Scale(r.velocity, dt));
  end2_ = Vector3::Add(end2_, Vector3::Scale(r.velocity, dt));
  r.from = end1_;
  r.to = end2_;
  // 4.
  const Vector3 mid = Midpoint(end1_, end2_);
  PlaceAt(mid);
  SetRotation(Geometry::LookAt(Vector3::Negate(Along(end1_, end2_))));
  // 5.
  if (dt > 0.0f) ApplyVelocity(Vector3::Scale(Vector3::Subtract(mid, before), 1.0f / dt));
  // 6. The physics sees the spin as angular momentum.
  const float h = LengthOf(Vector3::Subtract(end2_, end1_)) * 0.5f;
  // The spin is in degrees and is converted to radians here: 90 becomes about 1.571.
  SetAngularMomentum(0.0f, 0.0f, GetMass() * (r.spinning * kPi / 180.0f) * h * h);
}

// Missiles are handled first and without a team check; an object that is neither missile nor ship
// is ignored.
void Barrier::OnContact(Manager::BasicObj* object, const Vector3& point, const Vector3& normal) {
  const Record& r = GetRecord();
  if (Missile* m = dynamic_cast<Missile*>(object)) {
    if (r.hitsMissiles == 0) return;
    // A wall without bounce swallows the missile.
    if (r.bounce == 0.0f) {
      Manager::TheObjectManager.RemoveObject(m, 0);
      return;
    }
    // The same bounce is scaled differently by target: 5 gives a missile an impulse of 0.5 and a
    // ship one of 500.
    const Vector3 i = Vector3::Scale(normal, r.bounce / 10.0f);
    m->ApplyImpulse(i.x, i.y, i.z, point.x, point.y, point.z);
    Vector3 v = m->GetVelocity();
    // Dropping z keeps the missile in the plane before the deflected velocity becomes its launch
    // velocity.
    v.z = 0.0f;
    m->TakePushedVelocity();
    m->SetLaunchVelocity(v);
    // An impulse away from the centre also sets a body turning, so that turn is cancelled.
    m->SetAngularMomentum(0.0f, 0.0f, 0.0f);
    return;
  }
  Ship* ship = dynamic_cast<Ship*>(object);
  if (ship == nullptr || ship->GetTeam() == r.team) return;
  const bool fading = ship->GetFadeTurns() != 0;
  // A fading ship is judged by hitsPhased alone and any other ship by hitsShips alone.
  const bool blocked = fading ? r.hitsPhased != 0 : r.hitsShips != 0;
  if (!blocked) {
    if (ship->GetDriftTurns() != 0) ship->RequestDriftRestore();
    return;
  }
  // Every blocked ship gets this, even from a wall with neither bounce nor damage.
  ship->SetDriftTurns(1);
  if (r.bounce != 0.0f) {
    const Vector3 i = Vector3::Scale(normal, r.bounce * 100.0f);
    ship->ApplyImpulse(i.x, i.y, i.z, point.x, point.y, point.z);
  }
  if (r.damage != 0) {
    // The side of the ship the normal points at, in the ship's own frame.
    const Vector3 n = Math::Matrix4::InverseRotate(normal, ship->GetRotation());
    int32_t side;
    // The larger component picks the side: 0 is +y, 1 is -x, 2 is -y and 3 is +x. A normal of
    // (0.6, -0.8) gives 2; equal sizes go to the y sides.
    if (std::fabs(n.y) < std::fabs(n.x)) side = n.x > 0.0f ? 3 : 1;
    else side = n.y > 0.0f ? 0 : 2;
    ship->TakeDamage(r.damage, side, 0);
  }
}

void LoadTextures() {
  static const char* const kNames[5] = {"Barriers\\BorderNorm.bmp", "Barriers\\BorderShip.bmp",
                                        "Barriers\\BorderMissile.bmp", "Barriers\\BorderPhased.bmp",
                                        "Barriers\\BorderTeam.bmp"};
  for (int i = 0; i < 5; ++i) {
    Textures[i] = Gfx::LoadTexture(kNames[i], nullptr, nullptr, 27, false);
    // The settings below act on the bound texture, so a missing one is passed over.
    if (Textures[i] == 0) continue;
    Gfx::BindTexture(Textures[i]);
    Gfx::SetMagFilter(1);
    Gfx::SetMinFilter(1);
    Gfx::SetWrapS(true);
    // DrawWall's second texture coordinate runs far past 1, up to 2064 / 32 = 64.5 on a border, so
    // the image has to repeat.
    Gfx::SetWrapT(true);
  }
}

void CreateAll() {
  // 1. A margin of 32 round the map's corners.
  constexpr float e = 1032.0f;
  // The border records are built afresh for each match, which clears the speed, damage and moved
  // ends of the previous one.
  BorderRecords[0] = Border(Vector3(-e, -e, 0.0f), Vector3(e, -e, 0.0f));
  BorderRecords[1] = Border(Vector3(-e, e, 0.0f), Vector3(e, e, 0.0f));
  BorderRecords[2] = Border(Vector3(-e, -e, 0.0f), Vector3(-e, e, 0.0f));
  BorderRecords[3] = Border(Vector3(e, -e, 0.0f), Vector3(e, e, 0.0f));
  // 2. "Boxed In": the borders close in.
  if (Match::SettingsNow().endType == 2) {
    // Each border heads for the centre: 1032 / 40 means it would get there after 25.8 turns.
    BorderRecords[0].velocity = Vector3(0.0f, 40.0f, 0.0f);
    BorderRecords[1].velocity = Vector3(0.0f, -40.0f, 0.0f);
    BorderRecords[2].velocity = Vector3(40.0f, 0.0f, 0.0f);
    BorderRecords[3].velocity = Vector3(-40.0f, 0.0f, 0.0f);
    for (Record& r : BorderRecords) r.damage = 1;
  }
  // 3.
  MatchRecords = Mission::Barriers;
  for (int32_t i = 0; i < 4; ++i) {
    Barrier* b = new Barrier(true, i);
    if (b->GetBody() == nullptr) {
      // The constructor has already listed the object with the manager; deleting it takes it off
      // that list again.
      delete b;
      Console::Printf("Barriers: the physics world has no body left for a border");
    }
  }
  for (size_t i = 0; i < MatchRecords.size(); ++i) {
    Barrier* b = new Barrier(false, int32_t(i));
    if (b->GetBody() == nullptr) {
      delete b;
      Console::Printf("Barriers: the physics world has no body left for barrier %d", int(i));
    }
  }
}

std::vector<Barrier*> All() {
  std::vector<Barrier*> out;
  int32_t count = 0;
  Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
  for (int32_t i = 0; i < count; ++i)
    if (Barrier* b = dynamic_cast<Barrier*>(list[i])) out.push_back(b);
  return out;
}

// Every barrier counts, whatever it blocks and whichever team it spares.
bool IntersectsPath(const Vector3& p, uint32_t, float timeAhead) {
  for (Barrier* b : All()) {
    const Record& r = b->GetRecord();
    Vector3 e1 = r.from, e2 = r.to;
    if (r.spinning != 0.0f) {
      // The last step's angle is added to the predicted turn: 2 turns at 10 degrees with a step
      // angle of 0.5 give 20.5 degrees.
      const float angle = timeAhead * r.spinning + b->GetStepAngle();
      e1 = TurnAbout(e1, b->GetPivot(), angle);
      e2 = TurnAbout(e2, b->GetPivot(), angle);
    }
    const Vector3 along = Vector3::Subtract(e2, e1);
    const float length = LengthOf(along);
    // Avoids dividing by zero below.
    if (!(length > 0.0f)) continue;
    const Vector3 u = Vector3::Scale(along, 1.0f / length);
    const Vector3 w = Vector3::Subtract(p, e1);
    const float s = w.x * u.x + w.y * u.y + w.z * u.z;
    const Vector3 off = Vector3::Subtract(w, Vector3::Scale(u, s));
    // The limit is the wall's half width of 16 plus 2, with 1 of slack at each end. For a wall
    // from (0, 0) to (100, 0), the point (50, 17) hits, while (102, 0) misses because s exceeds
    // 101.
    if (LengthOf(off) < 18.0f && s > -1.0f && s < length + 1.0f) return true;
  }
  return false;
}

namespace {

void DrawWall(const Vector3& e1, const Vector3& e2, const Record& r) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (gfx == nullptr) return;
  const Vector3 along = Vector3::Subtract(e2, e1);
  const float length = LengthOf(along);
  // Stands before PushMatrix, so that no return leaves the matrix stack unbalanced.
  if (!(length > 0.0f)) return;
  const Vector3 mid = Midpoint(e1, e2);
  gfx->PushMatrix();
  gfx->Translate(mid.x, mid.y, mid.z);
  gfx->MultMatrix(Geometry::LookAt(Vector3::Negate(Vector3::Scale(along, 1.0f / length))));
  gfx->Colour3(1.0f, 1.0f, 1.0f);
  // The texture repeats every 32 units along the wall.
  const float repeats = length / 32.0f;
  // All layers share the same quad, so their order of drawing matters: the plain wall first, then
  // one layer for each thing it blocks.
  auto layer = [&](uint32_t texture) {
    gfx->DrawTexturedQuadUV(0.0f, 0.0f, 16.0f, length * 0.5f, texture, 0.0f, 0.0f, 1.0f, repeats);
  };
  layer(Textures[0]);
  if (r.hitsShips != 0) layer(Textures[1]);
  if (r.hitsMissiles != 0) layer(Textures[2]);
  if (r.hitsPhased != 0) layer(Textures[3]);
  if (r.team >= 0 && r.team < 8) {
    const GameFx::Colour c = GameFx::TeamColour(r.team);
    gfx->Colour3(c.r, c.g, c.b);
    layer(Textures[4]);
    // Without this reset, the team's tint would carry over into whatever is drawn next.
    gfx->Colour3(1.0f, 1.0f, 1.0f);
  }
  gfx->PopMatrix();
}

}  // namespace

void Draw(const Barrier& b) { DrawWall(b.GetEnd1(), b.GetEnd2(), b.GetRecord()); }

// Needs only a record, so a map can be shown without creating objects or bodies.
void DrawPreview(const Record& r) { DrawWall(r.from, r.to, r); }

}  // namespace Barriers
