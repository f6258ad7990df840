#include "game/screens/LaunchPreviews.h"

#include <cmath>

#include "game/world/Curves.h"
#include "game/world/ItemTables.h"
#include "game/world/Items.h"
#include "game/world/Ship.h"

namespace LaunchPreviews {

using Math::Vector3;

namespace {

constexpr float kDegrees = 0.017453293f;
// Armory slots a launcher entry may name; 40..44 are upgrade launchers, which fire no missile.
constexpr int32_t kArmorySlots = 40;

float Magnitude(const Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

float WithSignOf(float size, float sign) { return sign < 0.0f ? -std::fabs(size) : std::fabs(size); }

// A missile record that does something when a shot bursts into it.
bool RealMissile(const Items::MissileSpec& m) { return m.kind != 0 || m.byte32 > 0 || m.range > 0; }

void MissilePreview(const Items::MissileSpec& m, int32_t ownBase, float t, float shipSpeed, Preview& p) {
  // The record's roles here: byte 23 is how it is launched (0 all round, else aimed; 2 also
  // leaves the ship's own speed out), byte 32 its fuse, word 13 its spread, word 17 its
  // sweep and the launch kind the record it bursts into.
  const uint8_t launchMode = m.byte23;
  const float fuse = float(m.byte32);
  const float spread = float(m.word13);
  float d = 0.0f, effective = 0.0f;
  if (m.kind == 1) {
    d = effective = float(m.range);
  } else if (m.kind == 2) {
    d = effective = m.speed;
  } else {
    d = launchMode == 2 ? m.speed : m.speed + shipSpeed;
    effective = d;
    float time = 1.0f - t;
    if (fuse > 0.0f && fuse * 0.1f < time) time = fuse * 0.1f;
    d *= time;
  }
  // A missile slower than the shot's effective speed reaches its range later along the line.
  float range = float(m.range);
  if (range > 0.0f && std::fabs(m.speed) > std::fabs(effective)) range = std::fabs(range / m.speed * effective);

  const Items::Tables& tables = Items::Current();
  const int32_t childBase = m.launchKind;
  if (childBase != ownBase && childBase < Items::kBaseRecords && RealMissile(tables.missileBase[childBase])) {
    const Items::MissileSpec& child = tables.missileBase[childBase];
    if (std::fabs(d) > range && range > 0.0f) d = WithSignOf(range, d);
    if (m.range > 0 || fuse > 0.0f) {
      const float fused = fuse * effective * 0.1f;
      float e = range;
      if (range == 0.0f) e = fused;
      else if (fuse > 0.0f && std::fabs(fused) < range) e = fused;
      e = WithSignOf(e, d);
      float w = spread > 0.0f ? std::fabs(std::tan(spread / 2.0f * kDegrees) * e) : 0.0f;
      // A spread of 180 degrees puts the cone's edge at infinity: no width to show.
      if (!std::isfinite(w)) w = 0.0f;
      float a = float(child.range);
      const float childFused = std::fabs(float(child.byte32) * child.speed * 0.1f);
      if (child.byte32 > 0 && childFused < a) a = childFused;
      p.burst = true;
      p.burstAt = e;
      p.burstRadius = a + w;
    }
  }
  const float sweep = float(m.duration) * 0.1f * float(m.word17) * 4.0f * 360.0f / 127.0f;
  const bool fullCircle = (m.kind == 1 && sweep + spread >= 360.0f) || (m.kind == 2 && sweep >= 360.0f);
  p.kind = Preview::kMissile;
  p.reach = d;
  p.ring = launchMode == 0 || fullCircle;
  p.spread = spread;
  p.missileKind = m.kind;
  p.picture = m.image;
}

}  // namespace

float LaunchStart(float turnTimeLeft, float tickCountdown) { return 1.0f - turnTimeLeft + tickCountdown; }

void LaunchPoint(const Ship& ship, float t, Vector3* point, Vector3* heading, float* speed) {
  if (ship.GetDriftTurns() != 0) {
    // Drifting: the velocity decays as 0.04^t and the ship keeps facing where it faced.
    const Vector3 v = ship.GetVelocity();
    const float decay = std::pow(0.04f, t);
    const float along = (decay - 1.0f) / std::log(0.04f);
    const Vector3 p = ship.GetPosition();
    *point = Vector3(p.x + v.x * along, p.y + v.y * along, p.z + v.z * along);
    const Math::Matrix4 r = ship.GetRotation();
    *heading = Vector3(-r.At(0, 1), -r.At(1, 1), -r.At(2, 1));
    const float size = Magnitude(v) * decay;
    *speed = Vector3::Dot(v, *heading) <= 0.0 ? -size : size;
    return;
  }
  const Vector3 p0 = ship.GetCurvePoint(0), p1 = ship.GetCurvePoint(1), p2 = ship.GetCurvePoint(2);
  *point = Geometry::QuadraticBezier(p0, p1, p2, t);
  *heading = Vector3::Normalized(Vector3::Subtract(Geometry::QuadraticBezier(p0, p1, p2, t + 0.001f), *point));
  *speed = Geometry::CurveLength(p0, p1, p2);
}

float SelfDestructRadius(const Ship& ship) {
  const uint8_t index = ship.GetDesign().selfDestructWeapon;
  if (index >= Items::kBaseRecords) return 30.0f;
  const Items::MissileSpec& blast = Items::Current().missileBase[index];
  return blast.power > 0 ? float(blast.range) : 30.0f;
}

void Compute(const Ship& ship, float start, Preview out[kLaunchers]) {
  const Items::Tables& tables = Items::Current();
  const Vector3 p0 = ship.GetCurvePoint(0), p1 = ship.GetCurvePoint(1), p2 = ship.GetCurvePoint(2);
  for (int32_t i = 0; i < kLaunchers; ++i) {
    Preview& p = out[i];
    p = Preview();
    p.t = float(i) / 10.0f + start;
    const int32_t entry = ship.GetLauncher(i);
    if (entry == Ship::kSelfDestruct) {
      // Where the blast goes off: on the plan, whatever a drift would do.
      p.kind = Preview::kSelfDestruct;
      p.point = Geometry::QuadraticBezier(p0, p1, p2, p.t);
      p.radius = SelfDestructRadius(ship);
      continue;
    }
    if (entry < 0 || entry >= kArmorySlots) continue;
    const Items::ItemCode item = ship.GetMissileSlot(entry);
    // A code naming a record past the loaded ones is no missile.
    if (item.IsEmpty() || item.Base() >= tables.missileCount) continue;
    float shipSpeed = 0.0f;
    LaunchPoint(ship, p.t, &p.point, &p.heading, &shipSpeed);
    Items::MissileSpec spec;
    Items::ComposeMissile(spec, item);
    MissilePreview(spec, item.Base(), p.t, shipSpeed, p);
  }
}

}  // namespace LaunchPreviews
