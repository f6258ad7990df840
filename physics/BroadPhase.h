#pragma once
// Keeps the set of bodies that take part in pair finding. Bodies join through a pending list
// that the next update drains, so a body added and removed within one step never enters.
#include <cstdint>

#include "physics/Pool.h"

namespace Physics {

class Body;
class Simulator;

struct AxisEndpoint {
  uint8_t kind = 0;  // 0 minimum, 1 maximum
  float value = 0.0f;
  Body* body = nullptr;
};

struct BroadPhaseMember {
  Body* body = nullptr;
};

struct OverlapPair {
  Body* a = nullptr;
  Body* b = nullptr;
};

class BroadPhase {
 public:
  void Init(Simulator* sim, uint32_t axisMask);
  // True; a body that is already a member is left alone.
  bool AddBody(Body* body, Body* hint);
  void RemoveBody(Body* body);
  void Update();
  void Teardown();

  // The pairs whose boxes overlap on every swept axis.
  OverlapPair* FirstPair() const { return pairs_.First(); }
  OverlapPair* NextPair(const OverlapPair* p) const { return pairs_.Next(p); }
  int32_t MemberCount() const { return members_.UsedCount(); }

 private:
  struct Pending {
    Body* body;
    Body* hint;
  };

  uint32_t axisMask_ = 0;
  Simulator* sim_ = nullptr;
  GrowArray<Pending> pending_;
  Pool<BroadPhaseMember> members_;
  Pool<OverlapPair> pairs_;
};

}  // namespace Physics
