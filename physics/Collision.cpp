// The two collision stages of a step: body pairs from the broad phase, then bodies against the
// terrain. Each contact is answered as the collision table says: a physical response, a report
// to the game, both or neither.
#include <cmath>
#include <initializer_list>

#include "physics/NarrowPhase.h"
#include "physics/SensorTest.h"
#include "physics/Simulator.h"
#include "physics/Tangents.h"

namespace Physics {

namespace {

Matrix4 FrameOf(const Body* b) {
  Matrix4 m;
  const Matrix3* r;
  const Vector4* p;
  if (b->isRigid) {
    const RigidBody* rb = static_cast<const RigidBody*>(b);
    r = &rb->state.rotation;
    p = &rb->state.position;
  } else {
    const AnimatedBody* ab = static_cast<const AnimatedBody*>(b);
    r = &ab->rotation;
    p = &ab->position;
  }
  for (int c = 0; c < 3; ++c) m.col[c] = r->col[c];
  m.col[3] = Lanes::StorePlace(Lanes::Load(*p));
  return m;
}

bool Resting(const Body* b) { return b->isRigid && static_cast<const RigidBody*>(b)->restState == kResting; }
bool Held(const Body* b) { return b->isRigid && static_cast<const RigidBody*>(b)->restState == kHeld; }
bool Massless(const Body* b) { return b->isRigid && static_cast<const RigidBody*>(b)->IsMassless(); }
bool PushedLastStep(const Body* b) { return b->isRigid && static_cast<const RigidBody*>(b)->pushedLastStep; }

bool UsableNormal(const Vector4& n) {
  if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z)) return false;
  return !(std::fabs(n.x) < 1e-6f && std::fabs(n.y) < 1e-6f && std::fabs(n.z) < 1e-6f);
}

Vector4 PointVelocity(const Body* b, const Vector4& leverArm) {
  if (!b || !b->isRigid) return Vector4{};
  const RigidBody* r = static_cast<const RigidBody*>(b);
  return r->velocity + Cross(r->angularVelocity, leverArm);
}

}  // namespace

void Simulator::SetTerrainMesh(const TriangleTable* table, const Vector4* vertices) {
  terrainTable_ = table && vertices ? table : nullptr;
  terrainVertices_ = terrainTable_ ? vertices : nullptr;
  if (!broadPhase_.Terrain().Build(terrainTable_, terrainVertices_)) {
    Log(1, "Out of memory for the terrain's triangles.\n");
    terrainTable_ = nullptr;
    terrainVertices_ = nullptr;
  }
}

// Whether the pair's states call for a test at all.
bool Simulator::CollisionTested(Body* a, Body* b) const {
  if (!a->isRigid || !b->isRigid) {
    const Body* animated = a->isRigid ? b : a;
    const Body* rigid = a->isRigid ? a : b;
    return !(Resting(rigid) && !PushedLastStep(rigid) && !static_cast<const AnimatedBody*>(animated)->moved);
  }
  if (a->constraintSet && a->constraintSet == b->constraintSet) {
    if (!(a->constrained && b->constrained)) return false;
    return !(Resting(a) && Resting(b));
  }
  return !(Resting(a) && Resting(b) && !PushedLastStep(a) && !PushedLastStep(b));
}

// The owner's pair test instead of the shapes; false (no contact) without a hook.
bool Simulator::RunCustomTest(Body* a, Body* b, Contact& c) {
  const bool bothRigid = a->isRigid && b->isRigid;
  CustomPairTest test = bothRigid ? customRigidRigid_ : customRigidAnimated_;
  if (!test) return false;
  Body* first = bothRigid || a->isRigid ? a : b;
  Body* second = first == a ? b : a;
  CustomContact record{};
  if (test(first, second, &record) == 0) return false;
  const bool firstIsA = first == a;
  Vector4 n = firstIsA ? record.normal : -record.normal;
  n.w = 0.0f;
  c = Contact{};
  c.normal = n;
  c.worldPointA = firstIsA ? record.pointFirst : record.pointSecond;
  c.worldPointB = firstIsA ? record.pointSecond : record.pointFirst;
  c.worldPointA.w = c.worldPointB.w = 0.0f;
  c.materialA = firstIsA ? record.materialFirst : record.materialSecond;
  c.materialB = firstIsA ? record.materialSecond : record.materialFirst;
  c.depth = record.depth;
  const Matrix4 frameA = FrameOf(a), frameB = FrameOf(b);
  const Vector4 pa{frameA.col[3].x, frameA.col[3].y, frameA.col[3].z};
  const Vector4 pb{frameB.col[3].x, frameB.col[3].y, frameB.col[3].z};
  c.leverArmA = c.worldPointA - pa;
  c.leverArmB = c.worldPointB - pb;
  const Matrix3 ra = frameA.Rotation(), rb = frameB.Rotation();
  c.bodyPointA = Transpose(ra) * c.leverArmA;
  c.bodyPointB = Transpose(rb) * c.leverArmB;
  ContactTangents(c.normal, &c.tangent1, &c.tangent2);
  c.valid = 1;
  return true;
}

void Simulator::ReportCollision(CollisionInfo& info, Body* a, Body* b, const Contact& c, bool terrain) {
  info.bodyA = a;
  info.kindA = a->isRigid ? 1 : 2;
  if (terrain) {
    // The terrain has no body; the record names the shape it was made of.
    info.bodyB = reinterpret_cast<Body*>(const_cast<TConvex*>(c.geometryB));
    info.kindB = 0;
    info.geometryB = nullptr;
  } else {
    info.bodyB = b;
    info.kindB = b->isRigid ? 1 : 2;
    info.geometryB = c.geometryB;
  }
  info.geometryA = c.geometryA;
  info.materialA = c.materialA;
  info.materialB = c.materialB;
  info.bodyPointA = c.bodyPointA;
  info.bodyPointB = c.bodyPointB;
  info.worldPointA = c.worldPointA;
  info.worldPointB = c.worldPointB;
  info.relativeVelocity = c.relativeVelocity;
  info.normal = c.normal;
  collisionCallback_(&info);
}

void Simulator::CollideOverlappedPairs() {
  Contact contact;
  // The walk is bound by memory, so it fetches ahead of the tests (see below).
  auto fetchBody = [](const Body* b) {
    // Addresses only: whether the body is rigid is not known before it arrives, and fetching
    // past an animated body's end is harmless.
    // A body's first line holds its flags, class, rest and first geometry; its rotation and
    // place fill another.
    const RigidBody* r = static_cast<const RigidBody*>(b);
    Prefetch(&b->id);
    Prefetch(&r->state.rotation);
  };
  auto fetchShapes = [](const Body* b) {
    if (const Geometry* g = b->model.firstGeometry) {
      __builtin_prefetch(g);
      __builtin_prefetch(&g->frame.col[3]);
    }
  };
  auto collide = [&](Body* a, Body* b) {
    if (!a->isRigid && !b->isRigid) return;
    const uint32_t response = collisionTable_.Get(a->collisionClass, b->collisionClass);
    if (response == 0) return;
    if (!CollisionTested(a, b)) return;
    // A body that asks for the owner's pair test meets nothing else; its contacts answer
    // physically but are not reported.
    const bool custom = a->customTest || b->customTest;
    if (custom) {
      if (!RunCustomTest(a, b, contact)) return;
    } else {
      const Matrix4 frameA = FrameOf(a), frameB = FrameOf(b);
      CollideModels(contact, a->model, frameA, b->model, frameB);
      if (a->isRigid && a->sensors) TestSensors(a->sensors, frameA, b->model, frameB, b);
      if (b->isRigid && b->sensors) TestSensors(b->sensors, frameB, a->model, frameA, a);
    }
    if (!contact.valid) return;

    // A report-only contact still tells the game how fast the two points met.
    contact.relativeVelocity = PointVelocity(a, contact.leverArmA) - PointVelocity(b, contact.leverArmB);
    // A body without mass has no momentum to give or take: its contacts are only reported.
    if ((response & 1) && UsableNormal(contact.normal) && !(a->isRigid && b->isRigid && Held(a) && Held(b)) &&
        !Massless(a) && !Massless(b)) {
      contact.bodyA = a;
      contact.bodyB = b;
      contact.kind = 1;
      RegisterContact(a, b, contact);
    }
    if ((response & 2) && collisionCallback_ && !custom) ReportCollision(pairInfo_, a, b, contact, false);
  };
  // The list is walked by places, which the pairs keep while the owner's callbacks end pairs
  // (an ended pair's place is empty). The bodies are read beside the list: those kBodies
  // places on are fetched, their shapes kShapes on.
  constexpr int32_t kBodies = 4, kShapes = 1;
  const BroadPhase& list = broadPhase_;
  auto fetchBodies = [&list, &fetchBody](int32_t place) {
    if (place < list.PairPlaces() && list.PairInPlace(place)) {
      fetchBody(list.BodyAInPlace(place));
      fetchBody(list.BodyBInPlace(place));
    }
  };
  for (int32_t k = 0; k < kBodies; ++k) fetchBodies(k);
  for (int32_t place = 0; place < list.PairPlaces(); ++place) {
    fetchBodies(place + kBodies);
    if (place + kShapes < list.PairPlaces() && list.PairInPlace(place + kShapes)) {
      fetchShapes(list.BodyAInPlace(place + kShapes));
      fetchShapes(list.BodyBInPlace(place + kShapes));
    }
    if (list.PairInPlace(place)) collide(list.BodyAInPlace(place), list.BodyBInPlace(place));
  }
}

void Simulator::CollideTerrain() {
  terrainGeometry_.SetFrame(Matrix4{});
  worldBody_.model.firstGeometry = &terrainGeometry_;
  worldBody_.model.geometryCount = 1;
  const Matrix4 identity;
  Contact contact;

  auto collide = [&](RigidBody* x) {
    if (x->restState == kResting && !x->pushedLastStep) return;
    terrainLeaves_.Clear();
    terrainCandidates_.Clear();
    if (terrainQuery_) {
      // The owner's triangles near the body stand in for the terrain's; the shape tests skip
      // every index the returned counts do not cover.
      const int32_t* indices = nullptr;
      const Triangle* triangles = nullptr;
      const Vector4* vertices = nullptr;
      int32_t indexCount = 0, triangleCount = 0, vertexCount = 0;
      terrainQuery_(x->worldMin, x->worldMax, &indices, &triangles, &vertices, &indexCount, &triangleCount,
                    &vertexCount, x);
      if (timers_ && report_) timers_->Stamp(kStageTerrainInner);
      if (!indices || !triangles || !vertices || indexCount <= 0 || triangleCount <= 0 || vertexCount <= 0) return;
      hookTable_.triangles = triangles;
      hookTable_.count = triangleCount;
      hookTable_.vertexCount = vertexCount;
      terrainList_.indices = indices;
      terrainList_.count = indexCount;
      terrainGeometry_.SetTriangleSet(&terrainList_, &hookTable_, vertices);
    } else {
      broadPhase_.Terrain().Query(x->worldMin, x->worldMax, &terrainLeaves_);
      if (terrainLeaves_.Count() == 0) return;
      for (int32_t l = 0; l < terrainLeaves_.Count(); ++l) {
        int32_t count = 0;
        const int32_t* tris = broadPhase_.Terrain().LeafTriangles(*terrainLeaves_[l], &count);
        for (int32_t i = 0; i < count; ++i) {
          bool seen = false;
          for (int32_t j = 0; j < terrainCandidates_.Count() && !seen; ++j) seen = terrainCandidates_[j] == tris[i];
          if (!seen && !terrainCandidates_.Push(tris[i])) break;
        }
      }
      if (timers_ && report_) timers_->Stamp(kStageTerrainInner);
      if (terrainCandidates_.Count() == 0) return;
      terrainList_.indices = &terrainCandidates_[0];
      terrainList_.count = terrainCandidates_.Count();
      terrainGeometry_.SetTriangleSet(&terrainList_, terrainTable_, terrainVertices_);
    }

    const Matrix4 frame = FrameOf(x);
    CollideModels(contact, x->model, frame, worldBody_.model, identity);
    if (x->sensors) TestSensors(x->sensors, frame, worldBody_.model, identity, nullptr);
    // The hook's lists are its own: nothing keeps pointing at them after the test.
    if (terrainQuery_) {
      terrainList_ = TriangleIndexList{};
      hookTable_ = TriangleTable{};
    }
    if (!contact.valid) return;
    contact.kind = 1;
    const uint32_t response = x->collisionClass == -1 ? 0 : collisionTable_.Get(-1, x->collisionClass);
    contact.relativeVelocity = PointVelocity(x, contact.leverArmA);
    if ((response & 1) && x->restState != kHeld && !x->IsMassless()) {
      contact.bodyA = x;
      contact.bodyB = &worldBody_;
      RegisterContact(x, &worldBody_, contact);
    }
    if ((response & 2) && collisionCallback_) ReportCollision(terrainInfo_, x, nullptr, contact, true);
  };
  if (terrainTable_ || terrainQuery_) {
    activeRigid_.ForEach([&collide](Body* b) { collide(static_cast<RigidBody*>(b)); });
    activeParticles_.ForEach([&collide](Body* b) { collide(static_cast<RigidBody*>(b)); });
  }

  auto rollOver = [](Body* b) {
    RigidBody* r = static_cast<RigidBody*>(b);
    r->pushedLastStep = r->pushedThisStep;
    r->pushedThisStep = 0;
  };
  activeRigid_.ForEach(rollOver);
  activeParticles_.ForEach(rollOver);
}

void Simulator::RegisterContact(Body* a, Body* b, Contact& c) {
  RigidBody* rA = a->AsRigid();
  RigidBody* rB = b->AsRigid();
  if (rA || rB) {
    const Body* rigid = rA ? a : b;
    // Joined bodies answer each other through the joint, not through contacts.
    if (rigid->SharesConstraint(rigid == a ? b : a) && !(a->collidesWhenJoined && b->collidesWhenJoined)) return;
  }
  if (rA && rB && rB->isParticle) {
    c.PrepareResponse(false, false);
    ApplyContactImpulse(a, b, c, 1, 1.0f);
    Vector4 p = rB->state.position - c.normal * c.depth;
    p.w = rB->state.position.w;
    rB->state.position = p;
    return;
  }
  c.relativeVelocity = PointVelocity(a, c.leverArmA) - PointVelocity(b, c.leverArmB);

  const float s = Dot(c.normal, gravityDirection_);
  // The upper body, measured along gravity, rests on the other; it is held by the stacking
  // logic rather than pushed out. A body hit from above by something that is not rigid is.
  RigidBody* upper = s >= 0.0f ? rB : rA;
  RigidBody* lower = s >= 0.0f ? rA : rB;
  if (upper) {
    c.PrepareResponse(false, false);
    ApplyContactImpulse(a, b, c, 1, 1.0f);
    SupportInput support;
    if (upper == rB) {
      support.other = a;
      support.point = c.bodyPointA;
      support.second = c.bodyPointB;
      support.normal = TransposeTimes(a->GetRotationPointer(), -c.normal);
      support.material = c.materialB;
      support.otherMaterial = c.materialA;
    } else {
      support.other = b;
      support.point = c.bodyPointB;
      support.second = c.bodyPointA;
      support.normal = TransposeTimes(b->GetRotationPointer(), c.normal);
      support.material = c.materialA;
      support.otherMaterial = c.materialB;
    }
    support.depth = c.depth;
    upper->AddStackContact(support);
  } else if (lower) {
    c.SeparateBodies();
    c.PrepareResponse(false, false);
    ApplyContactImpulse(a, b, c, 1, 1.0f);
  }
}

void Contact::SeparateBodies() {
  RigidBody* a = bodyA ? bodyA->AsRigid() : nullptr;
  RigidBody* b = bodyB ? bodyB->AsRigid() : nullptr;
  const Vector4 d = normal * depth;
  if (a && !b) {
    a->pushedThisStep = 1;
    const float w = a->state.position.w;
    a->state.position = a->state.position + d;
    a->state.position.w = w;
  } else if (b && !a) {
    b->pushedThisStep = 1;
    const float w = b->state.position.w;
    b->state.position = b->state.position - d;
    b->state.position.w = w;
  }
}

}  // namespace Physics
