#pragma once
// Area weapons: an expanding ring (full or an arc) or a straight beam. Not physics bodies:
// each lives in the wave list, is stepped once per physics step and drawn every frame.
// Objects are named by id, so a removed shooter or target leaves nothing dangling.
#include <cstdint>

#include "engine/core/Matrix4.h"
#include "game/world/Items.h"
#include "game/world/Missile.h"

namespace Manager {
class BasicObj;
}
namespace Asteroids {
class Asteroid;
}

class Wave {
 public:
  static constexpr int32_t kMaxHits = 500;
  static constexpr int32_t kAgedHits = 50;
  // Half the width of the band a wave hits in, to either side of a ring's radius or of a
  // beam's line; the object's own reach widens it further.
  static constexpr float kHitBand = 10.0f;
  // A ship's reach into that band is its half size less this.
  static constexpr float kShipInset = 3.0f;
  struct Hit {
    uint32_t objectId;
    float timer;
  };

  // The firing constructor (a ship, a missile or a spawn as shooter, or none). Null when the
  // wave list is full: the wave does not fire.
  static Wave* Fire(const Items::ItemCode& item, Manager::BasicObj* shooter, uint32_t shooterId, uint32_t origin);
  // A follow-up wave at its parent's position. Null when the list is full.
  static Wave* Chain(const Items::ItemCode& item, const Wave& parent, uint32_t shooterId, uint32_t origin);
  ~Wave();
  Wave(const Wave&) = delete;
  Wave& operator=(const Wave&) = delete;

  const Items::MissileSpec& GetSpec() const { return spec_; }
  Items::ItemCode GetItem() const { return item_; }
  // True when the wave is finished.
  bool Advance(float dt);
  // True for a new hit. A full hit list counts the object as already hit.
  bool RegisterHit(Manager::BasicObj* object, bool countable);
  void AddImmune(const Manager::BasicObj* object);

  Math::Vector3 GetPosition() const { return position_; }
  // Its drift per unit of time (a ring that follows its shooter moves with it instead).
  Math::Vector3 GetVelocity() const { return velocity_; }
  void SetPosition(float x, float y, float z) { position_ = Math::Vector3(x, y, z); }
  const Math::Matrix4& GetOrientation() const { return orientation_; }
  float GetRadius() const { return radius_; }
  float GetLinger() const { return linger_; }
  uint32_t GetShooterId() const { return shooterId_; }
  uint32_t GetShooterRef() const { return shooterRef_; }
  uint32_t GetTargetRef() const { return targetRef_; }
  uint32_t GetOrigin() const { return origin_; }
  uint32_t GetSerial() const { return serial_; }
  int32_t GetHitCount() const { return hitCount_; }
  const Hit& GetHit(int32_t i) const { return hits_[i < 0 ? 0 : (i >= kMaxHits ? kMaxHits - 1 : i)]; }
  uint8_t IsScored() const { return scored_; }
  void SetScored() { scored_ = 1; }
  void ClearOrigin() {
    origin_ = kNoOrigin;
    scored_ = 1;
  }
  void Forget(uint32_t id);

  // Steps the hits of this wave against the world's objects.
  void TestObjects();
  // How far a ring has faded, 0 (fresh) to 1: by its growth, or by its lingering once it is
  // full when it lingers.
  float Fade() const;
  // A beam's width factor: 1, narrowing over its last tenth of a unit of time.
  float BeamWidth() const { return linger_ < 0.1f ? linger_ / 0.1f : 1.0f; }

 private:
  Wave(const Items::ItemCode& item);
  void StartParticles();
  void FollowUp(const Manager::BasicObj* struck);
  void HitMissile(Missile* m);
  void HitAsteroid(Asteroids::Asteroid* rock);
  void HitShip(class Ship* s);
  // The exact test of one object, and its hit.
  void TestObject(Manager::BasicObj* o, bool missilesCount, float beamWidth, bool bounded, double low, double high);

  Math::Vector3 position_;
  Math::Vector3 velocity_;
  Math::Matrix4 orientation_;
  Items::ItemCode item_;
  float radius_ = 0.0f;
  float linger_ = 1.0e30f;
  uint32_t shooterId_ = 0;
  uint32_t shooterRef_ = 0;
  uint32_t targetRef_ = 0;
  int16_t aim_ = 0;
  uint32_t origin_ = kNoOrigin;
  uint32_t serial_ = 0;
  Hit hits_[kMaxHits];
  int32_t hitCount_ = 0;
  uint8_t scored_ = 0;
  int32_t particleKind_ = -1;
  Items::MissileSpec spec_;
};

namespace Waves {

constexpr int32_t kMaxWaves = 100;

// False when the list is full.
bool Add(Wave* wave);
void StepAll();
int32_t Count();
Wave* At(int32_t i);
void ClearAll();
void Forget();
void ForgetObject(const Manager::BasicObj* object);
void SetShotScored(uint32_t origin);
// Draws every wave near the view (the battlefield view, once a frame, after it releases the
// object lock): rings as bands of 30-degree segments, beams as strips with a glow at the
// root in the shooter's team colour. Changes nothing of the turn.
void DrawAll(float zoom);

}  // namespace Waves
