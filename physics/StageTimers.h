#pragma once
// Per-stage timing of a step, read only when the caller asks for a performance report.
#include <cstdint>

namespace Physics {

enum StageSlot : int32_t {
  kStageVelocity = 0,
  kStagePosition = 1,
  kStageControllers = 2,
  kStageStackInner = 3,
  kStageSolver = 4,
  kStageBroadPhase = 5,
  kStagePairs = 6,
  kStageTerrain = 7,
  kStageTerrainInner = 8,
  kStageCount = 9,
};

struct PerformanceReport {
  float result = 0.0f;
  float cleared[9] = {};
  float runningSum = 0.0f;
  uint32_t unused[9] = {};
  uint32_t mode = 1;  // 1: result is this call's total; else a running average
  int32_t calls = 0;
};

class StageTimers {
 public:
  static StageTimers* Create();
  void Calibrate();
  void Reset();
  double Elapsed();
  void Stamp(int32_t slot) { slots[slot] += float(Elapsed()); }

  float slots[kStageCount] = {};
  int32_t shift = 0;
  int32_t overhead = 0;
};

}  // namespace Physics
