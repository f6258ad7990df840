// The time-step driver: each step runs the stages in one fixed order.
#include <cmath>

#include "physics/Simulator.h"

namespace Physics {

namespace {

template <class F>
void ForEachRigid(BodyList& list, F f) {
  list.ForEach([&f](Body* b) { f(static_cast<RigidBody*>(b)); });
}

// With thousands of bodies the passes wait on memory: each names the fields it reads (the
// ranges from one field to another), and they are fetched a few bodies ahead.
template <class F, class G>
void ForEachRigid(BodyList& list, F f, G fields) {
  list.ForEach([&f](Body* b) { f(static_cast<RigidBody*>(b)); },
               [&fields](const Body* b) { fields(static_cast<const RigidBody*>(b)); });
}

template <class A, class B>
inline void FetchRange(const A* from, const B* to) {
  const char* p = reinterpret_cast<const char*>(from);
  const char* end = reinterpret_cast<const char*>(to + 1) - 1;
  for (; p < end; p += 64) __builtin_prefetch(p);
  __builtin_prefetch(end);
}

}  // namespace

int32_t Simulator::Advance(float time, int32_t steps, PerformanceReport* report) {
  if (steps > 0) {
    dt_ = time / float(int64_t(steps));
    // A step of no length (or a backward one) has no rate to divide by.
    inverseDt_ = dt_ > 0.0f ? 1.0f / dt_ : 0.0f;
  }
  report_ = report;
  const bool timed = report && timers_;
  if (report) {
    report->result = 0.0f;
    for (float& f : report->cleared) f = 0.0f;
    if (timers_) timers_->Reset();
  }

  for (int32_t i = 0; i < steps; ++i) Step(dt_, timed);

  for (Body* b = activeAnimated_.head; b; b = b->listNext) static_cast<AnimatedBody*>(b)->moved = 0;

  if (report) {
    float total = 0.0f;
    if (timers_)
      for (int slot = kStageCount - 1; slot >= 0; --slot) total += timers_->slots[slot];
    if (report->mode == 1) {
      report->result = total;
    } else if (total < 100.0f) {  // a NaN total fails this too
      ++report->calls;
      report->runningSum += total;
      report->result = report->runningSum / float(report->calls);
    }
  }
  report_ = nullptr;
  return ++frame_;
}

void Simulator::Step(float dt, bool timed) {
  auto stamp = [&](int32_t slot) {
    if (timed) timers_->Stamp(slot);
  };
  auto clearSensors = [](Body* b) {
    for (Sensor* s = b->sensors; s; s = s->next) s->ClearHit();
  };
  for (Body* b = activeAnimated_.head; b; b = b->listNext) clearSensors(b);
  // One pass over each list: a sensor's hit and the body's box are apart, so clearing the one
  // and refreshing the other body by body ends as the two passes would.
  auto clearAndBox = [&clearSensors](RigidBody* r) {
    clearSensors(r);
    r->UpdateWorldBox();
  };
  auto boxFields = [](const RigidBody* r) {
    FetchRange(&r->id, &r->model.geometryCount);
    FetchRange(&r->state.rotation, &r->state.position);
  };
  ForEachRigid(activeParticles_, clearAndBox, boxFields);
  ForEachRigid(activeRigid_, clearAndBox, boxFields);
  for (Body* b = activeAnimated_.head; b; b = b->listNext) {
    AnimatedBody* a = static_cast<AnimatedBody*>(b);
    if (a->moved) a->UpdateWorldBounds();
  }

  broadPhase_.Update();
  stamp(kStageBroadPhase);

  // Contacts, impulses and integration all work with rates over dt; a step of no length
  // keeps the boxes and membership current and moves nothing.
  if (!(dt > 0.0f)) return;

  CollideOverlappedPairs();
  stamp(kStagePairs);
  CollideTerrain();
  stamp(kStageTerrain);

  auto clearAccumulators = [](RigidBody* r) { r->torqueAccumulator = r->forceAccumulator = Vector4{}; };
  auto accumulatorFields = [](const RigidBody* r) { FetchRange(&r->torqueAccumulator, &r->forceAccumulator); };
  ForEachRigid(activeRigid_, clearAccumulators, accumulatorFields);
  ForEachRigid(activeParticles_, clearAccumulators, accumulatorFields);
  ApplyConstraintDamping();

  confirmedResting_ = 0;
  auto velocity = [dt](RigidBody* r) { r->UpdateVelocity(dt); };
  auto velocityFields = [](const RigidBody* r) { FetchRange(&r->restState, &r->momentumChangeCount); };
  ForEachRigid(activeRigid_, velocity, velocityFields);
  ForEachRigid(activeParticles_, velocity, velocityFields);
  stamp(kStageVelocity);

  for (StackTree* t = stackTrees_.First(); t; t = stackTrees_.Next(t)) t->queued = 0;
  SolveConstraints();
  PrepareStacks();
  SolveRestingContacts();
  stamp(kStageSolver);

  auto move = [dt](RigidBody* r) {
    r->unsolved = 1;
    if (r->restState == kResting) return;
    if (!r->constraintSet) r->UpdateRestState();
    if (r->restState != kResting) r->UpdatePosition(dt);
  };
  auto moveFields = [](const RigidBody* r) {
    FetchRange(&r->id, &r->controllers);
    FetchRange(&r->mass, &r->driftLimit);
    FetchRange(&r->velocityHistory[0], &r->angularVelocityHistory[RigidBody::kHistory - 1]);
  };
  ForEachRigid(activeRigid_, move, moveFields);
  ForEachRigid(activeParticles_, move, moveFields);
  stamp(kStagePosition);

  for (ConstraintSet* set = constraintSets_.First(); set; set = constraintSets_.Next(set))
    for (Constraint* c = set->firstConstraint; c; c = c->next)
      if (c->enabled) c->RunControllers();
  stamp(kStageControllers);
}

}  // namespace Physics
