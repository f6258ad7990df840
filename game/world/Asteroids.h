#pragma once
// Asteroids: rocks scattered over the map's fields at match start, and (Last Man Standing)
// sent in from the edges later. They burst when their hit points run out. Every machine makes
// the same asteroids from the same draws; they are never replicated.
#include <cstdint>

#include "engine/core/Vector3.h"
#include "game/world/BasicObj.h"
#include "game/world/PlayerTable.h"

namespace Asteroids {

constexpr int32_t kMaxAsteroids = 1024;

struct Look {
  const char* image;
  int16_t hitPoints;
  float size;
  float texLo, texHi;
  uint32_t texture;
};
extern Look Looks[2];

class Asteroid : public Manager::BasicObj {
 public:
  static constexpr Class kClass = Class::kAsteroid;
  Asteroid();
  ~Asteroid() override;

  int32_t GetListIndex() const { return listIndex_; }
  void SetListIndex(int32_t i) { listIndex_ = i; }
  int16_t GetHitPoints() const { return hitPoints_; }
  void SetHitPoints(int16_t hp) { hitPoints_ = hp; }
  int8_t GetLook() const { return look_; }
  void SetLook(int8_t look) { look_ = look; }
  bool HasBurst() const { return burst_ != 0; }

 private:
  friend void Damage(Asteroid* asteroid, int32_t amount);
  friend void OnDeleted(Asteroid* asteroid);
  int32_t listIndex_ = -1;
  int16_t hitPoints_ = 0;
  int8_t look_ = 0;
  // Set once the asteroid has burst (blast and particles).
  uint8_t burst_ = 0;
};

// The registry: ids of the asteroids by list index (0 = gone), the entries used, the number
// of field asteroids and the stop flag of incoming asteroids.
extern uint32_t List[kMaxAsteroids];
extern int32_t Total;
extern int32_t FieldCount;
extern uint8_t StopFlag;
extern float Damping;

void LoadTextures();
// Fills every asteroid field of the world tables (match start, after the world was emptied).
void CreateFields() VQ_REQUIRES(Match::PlayerDataLock());
// How many asteroids a field of this radius holds: one per 10,000 square units and one more,
// never more than the asteroid table.
int32_t FieldAsteroidCount(float radius);
void CreateField(const Math::Vector3& centre, float radius, int32_t count, const char* groupName) VQ_REQUIRES(Match::PlayerDataLock());
// One asteroid from an edge, when the end-of-match rule calls for it.
void AddIncoming() VQ_REQUIRES(Match::PlayerDataLock());
// Each step: removes the asteroids that left the map, keeps the rest in the plane and damps
// the field asteroids.
void Update();
// Takes hit points; at 0 or below the asteroid bursts and is removed.
void Damage(Asteroid* asteroid, int32_t amount);
// The removal callback's share: 99 points as the manager deletes the asteroid, so that it
// bursts then (again, when damage destroyed it).
void OnDeleted(Asteroid* asteroid);
Asteroid* At(int32_t listIndex);

void Draw(const Asteroid& asteroid);

}  // namespace Asteroids
