#pragma once
// Wormholes: an object that touches one while moving toward its centre comes out of another
// wormhole of the same team, chosen at random, on the far side.
#include <cstdint>

#include "engine/core/Vector3.h"
#include "game/world/BasicObj.h"
#include "game/world/PlayerTable.h"

namespace Wormholes {

constexpr int32_t kMaxWormholes = 64;

class Wormhole : public Manager::BasicObj {
 public:
  static constexpr Class kClass = Class::kWormhole;
  Wormhole(const Math::Vector3& position, int32_t team);
  ~Wormhole() override;
  int32_t GetTeam() const { return team_; }

 private:
  int32_t team_;
};

// The list: 64 slots (null = free) and the number of slots in use.
extern Wormhole* List[kMaxWormholes];
extern int32_t Count;

// The texture and its coordinate scales (start-up).
void LoadTexture();
extern uint32_t Texture;
extern float ScaleU, ScaleV;

// One wormhole per map record, into slots 0..n-1.
void CreateAll() VQ_REQUIRES(Match::PlayerDataLock());
// The script's OpenWormhole: a new wormhole at (x, y, 0). A full list refuses it with a
// console line; null then.
Wormhole* Open(const char* groupName, float x, float y, int32_t team);
// Takes a wormhole off the list (the removal callback, and the wormhole's destructor): the last
// entry takes the slot. A wormhole not on the list changes nothing.
void Remove(Wormhole* wormhole);
// The warp rule, called on the entry wormhole for an object touching it.
void Warp(Wormhole* entry, Manager::BasicObj* object);
// The displacement the warp rule would give a point moving with v, or zero; the planners'.
Math::Vector3 PredictWarp(const Math::Vector3& position, const Math::Vector3& velocity);

void Draw(const Wormhole& wormhole);

}  // namespace Wormholes
