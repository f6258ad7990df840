#include "physics/BroadPhase.h"

#include "physics/Body.h"
#include "physics/Simulator.h"

namespace Physics {

void BroadPhase::Init(Simulator* sim, uint32_t axisMask) {
  sim_ = sim;
  axisMask_ = axisMask;
  const SizeInfo& sizes = sim->Sizes();
  auto nonNegative = [](int32_t n) { return n > 0 ? n : 0; };
  const int32_t bodies = nonNegative(sizes[SizeInfo::kRigidBodies]) + nonNegative(sizes[SizeInfo::kAnimatedBodies]) +
                         nonNegative(sizes[SizeInfo::kRigidParticles]);
  pending_.Init(sim->Allocator(), bodies, 0);
  members_.Init(sim->Allocator(), bodies);
  pairs_.Init(sim->Allocator(), sizes[SizeInfo::kOverlappedPairs]);
}

bool BroadPhase::AddBody(Body* body, Body* hint) {
  if (body->broadPhaseRecord) return true;
  // A full pending list drops the addition; the body stays outside until added again.
  if (!pending_.Push(Pending{body, hint})) return true;
  BroadPhaseMember* m = members_.Take();
  if (!m) return true;
  m->body = body;
  body->broadPhaseRecord = m;
  body->broadPhaseState = kWaiting;
  return true;
}

void BroadPhase::RemoveBody(Body* body) {
  if (!body->broadPhaseRecord) return;
  if (body->broadPhaseState == kWaiting) body->broadPhaseState = kRemovedWhileWaiting;
  members_.GiveBack(body->broadPhaseRecord);
  body->broadPhaseRecord = nullptr;
  for (OverlapPair* p = pairs_.First(); p;) {
    OverlapPair* next = pairs_.Next(p);
    if (p->a == body || p->b == body) pairs_.GiveBack(p);
    p = next;
  }
}

// Waiting bodies join here with their world boxes. The axis sweep that turns overlapping
// members into pairs is still to come; until then no pair is made.
void BroadPhase::Update() {
  for (int32_t i = 0; i < pending_.Count(); ++i) {
    Body* b = pending_[i].body;
    if (b->broadPhaseState == kRemovedWhileWaiting || !b->IsLive()) continue;
    b->broadPhaseState = kInBroadPhase;
    if (RigidBody* r = b->AsRigid()) r->UpdateWorldBox();
    else static_cast<AnimatedBody*>(b)->UpdateWorldBounds();
  }
  pending_.Clear();
}

void BroadPhase::Teardown() {
  pending_.Release();
  members_.Release();
  pairs_.Release();
}

}  // namespace Physics
