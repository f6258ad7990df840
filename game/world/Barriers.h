#pragma once
// Wall segments: the four borders round the map and the mission's barriers. A barrier may move
// and spin, and blocks ships, fading ships and missiles selectively, sparing one team.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/Vector3.h"
#include "game/world/BasicObj.h"
#include "game/world/MissionFile.h"
#include "game/world/PlayerTable.h"

namespace Barriers {

// A barrier's record is live: the barrier moves its ends in it, and its spin and velocity are
// read from it every step (the script changes the spin there).
using Record = MissionFile::BarrierRecord;

// The match's records: the four borders and a working copy of the loaded map's barriers, so
// that a moved barrier never changes the map a later match starts from.
extern std::array<Record, 4> BorderRecords;
extern std::vector<Record> MatchRecords;

class Barrier : public Manager::BasicObj {
 public:
  static constexpr Class kClass = Class::kBarrier;
  // border: the record is BorderRecords[index]; otherwise MatchRecords[index].
  Barrier(bool border, int32_t index);
  ~Barrier() override;

  // One step of motion: spin about the pivot, then move by the velocity.
  void Step();
  // A contact reported by the collision rules; the normal points from the barrier to the object.
  void OnContact(Manager::BasicObj* object, const Math::Vector3& point, const Math::Vector3& normal);

  Record& GetRecord() const;
  Math::Vector3 GetEnd1() const { return end1_; }
  Math::Vector3 GetEnd2() const { return end2_; }
  Math::Vector3 GetPivot() const { return pivot_; }
  float GetStepAngle() const { return stepAngle_; }
  bool IsBorder() const { return border_; }
  int32_t GetRecordIndex() const { return index_; }

 private:
  bool border_;
  int32_t index_;
  float stepAngle_ = 0.0f;
  Math::Vector3 pivot_;
  Math::Vector3 end1_, end2_;
};

// The five wall textures (start-up); missing art leaves a texture 0 and the usual message.
void LoadTextures();
// The borders (closing in when the match ends "Boxed In") and one barrier per map record.
void CreateAll() VQ_REQUIRES(Match::PlayerDataLock());
// Whether a point will lie on a barrier `timeAhead` turns from now (spin only; the velocity is
// not extrapolated).
bool IntersectsPath(const Math::Vector3& point, uint32_t ignored, float timeAhead);
// Every barrier object of the world, in list order.
std::vector<Barrier*> All();

// The game view and the map preview.
void Draw(const Barrier& barrier);
void DrawPreview(const Record& record);

// Texture handles, by layer: normal, ship, missile, phased, team.
extern uint32_t Textures[5];

}  // namespace Barriers
