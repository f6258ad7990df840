// Joints: a point joint keeps one anchor of each body together, a hinge two, a slider keeps
// A's anchors on an axis line of B. Enabled joints group their bodies into constraint sets.
#include "physics/Constraint.h"

#include <new>

#include "physics/Body.h"
#include "physics/Simulator.h"

namespace Physics {

namespace {

// The link is a node inside the constraint itself, so joining a body's list allocates nothing, but
// the constraint must stay at its address while linked.
void AppendLink(Body* b, ConstraintLink* l) {
  l->next = nullptr;
  l->prev = b->constraintTail;
  if (b->constraintTail) b->constraintTail->next = l;
  else b->constraintHead = l;
  b->constraintTail = l;
  ++b->constraintCount;
}

void AppendConstraint(ConstraintSet* set, Constraint* c) {
  c->next = nullptr;
  c->prev = set->lastConstraint;
  if (set->lastConstraint) set->lastConstraint->next = c;
  else set->firstConstraint = c;
  set->lastConstraint = c;
}

// The list pointers live in the body, so it can be in one set at a time. Appending also repoints
// constraintSet, which is what moves a body over when two sets merge.
void AppendBody(ConstraintSet* set, Body* b) {
  b->setNext = nullptr;
  b->setPrev = set->lastBody;
  if (set->lastBody) set->lastBody->setNext = b;
  else set->firstBody = b;
  set->lastBody = b;
  b->constraintSet = set;
  ++set->bodyCount;
}

// A body's rotation and position, whatever its kind.
void Placement(const Body* b, Matrix3* r, Vector4* p) {
  if (b->isRigid) {
    const RigidBody* rb = static_cast<const RigidBody*>(b);
    *r = rb->state.rotation;
    *p = rb->state.position;
  } else {
    const AnimatedBody* ab = static_cast<const AnimatedBody*>(b);
    *r = ab->rotation;
    *p = ab->position;
  }
  // A rigid body's stored w is not part of its place; clearing it keeps it out of the sums made
  // with this position.
  p->w = 0.0f;
}

// Applies the inverse of the body's placement: the transposed rotation undoes the turn once the
// position is subtracted. For an unrotated body at x = 5, a world frame at x = 7 becomes x = 2.
Matrix4 IntoBody(const Body* b, const Matrix4& world) {
  Matrix3 r;
  Vector4 p;
  Placement(b, &r, &p);
  Matrix4 m;
  for (int c = 0; c < 3; ++c) m.col[c] = TransposeTimes(r, world.col[c]);
  const Vector4 wp{world.col[3].x, world.col[3].y, world.col[3].z};
  m.col[3] = TransposeTimes(r, wp - p);
  m.col[3].w = 1.0f;
  return m;
}

}  // namespace

Constraint* Simulator::CreateConstraint(Body* a, Body* b) {
  if (!a || !b) return nullptr;
  Constraint* c = constraints_.Take(false);
  if (!c) {
    Log(1, "Run out of Constraints. Increase 'constraintsCount'.\n");
    return nullptr;
  }
  // Constructing in place gives the pooled slot its default values before the owner pointers and
  // links are filled in.
  new (c) Constraint();
  c->limit.owner = c;
  c->twist.owner = c;
  c->twist.active = 1;
  c->simulator = this;
  c->bodyA = a;
  c->bodyB = b;
  c->linkA.owner = c->linkB.owner = c;
  AppendLink(a, &c->linkA);
  AppendLink(b, &c->linkB);
  return c;
}

// An unknown type changes nothing, so type and anchorCount stay in step; anchorCount bounds the
// loops in UpdateAnchors.
void Constraint::SetType(int32_t t) {
  if (t == kPointJoint) anchorCount = 1;
  else if (t == kHinge || t == kSlider) anchorCount = 2;
  else return;
  type = t;
}

void Constraint::SetFrameFromMatrix(const Matrix4& world) {
  if (bodyA) frameA = IntoBody(bodyA, world);
  if (bodyB) frameB = IntoBody(bodyB, world);
}

// Enable runs this only the first time, so type, frames and hingeLength must be set before then.
// The two anchors sit half of hingeLength either way along the frame's y axis: with length 2 and a
// unit axis, at +1 and -1 from its origin.
void Constraint::ComputeAnchors() {
  const float s = hingeLength * 0.5f;
  const Vector4 pa{frameA.col[3].x, frameA.col[3].y, frameA.col[3].z};
  const Vector4 pb{frameB.col[3].x, frameB.col[3].y, frameB.col[3].z};
  const Vector4 ya = Vector4{frameA.col[1].x, frameA.col[1].y, frameA.col[1].z} * s;
  const Vector4 yb = Vector4{frameB.col[1].x, frameB.col[1].y, frameB.col[1].z} * s;
  if (type == kPointJoint) {
    anchorsA[0].local = pa;
    anchorsB[0].local = pb;
    return;
  }
  anchorsA[0].local = pa + ya;
  anchorsA[1].local = pa - ya;
  if (type == kHinge) {
    anchorsB[0].local = pb + yb;
    anchorsB[1].local = pb - yb;
  }
}

// Puts the joint and its bodies into one set, merging sets where needed. CollisionTested compares
// the resulting constraintSet pointers to skip pairs within a set unless both bodies are marked
// constrained.
void Constraint::AttachToSet() {
  ConstraintSet* sa = bodyA->constraintSet;
  ConstraintSet* sb = bodyB ? bodyB->constraintSet : nullptr;
  ConstraintSet* result = nullptr;
  auto fresh = [this]() {
    ConstraintSet* set = simulator->TakeConstraintSet();
    if (!set) simulator->Log(1, "Run out of Constraint Sets. Increase 'constraintSetsCount'.\n");
    return set;
  };
  if (!bodyB) {
    result = sa ? sa : fresh();
    // Leaving before any append keeps the lists unchanged when no set is available.
    if (!result) return;
    if (!sa) AppendBody(result, bodyA);
    AppendConstraint(result, this);
  } else if (sb && !sa) {
    result = sb;
    AppendBody(sb, bodyA);
    AppendConstraint(sb, this);
  } else if (sa && sa == sb) {
    result = sa;
    AppendConstraint(sa, this);
  } else if (sa && sb) {
    // Both bodies already belong to different sets, so B's set is emptied into A's: sets of 2 and
    // 3 bodies leave A's with 5.
    result = sa;
    AppendConstraint(sa, this);
    while (Constraint* c = sb->firstConstraint) {
      // The head must advance first, because appending clears the node's next pointer.
      sb->firstConstraint = c->next;
      AppendConstraint(sa, c);
    }
    while (Body* b = sb->firstBody) {
      sb->firstBody = b->setNext;
      AppendBody(sa, b);
    }
    // The set goes back only once its constraints and bodies have moved, so no moved body still
    // points at it.
    simulator->GiveBackConstraintSet(sb);
  } else if (sa) {
    result = sa;
    AppendBody(sa, bodyB);
    AppendConstraint(sa, this);
  } else {
    result = fresh();
    if (!result) return;
    AppendBody(result, bodyA);
    AppendBody(result, bodyB);
    AppendConstraint(result, this);
  }
  result->flags |= 1u;
}

void Constraint::Enable(bool flag) {
  if (!bodyA || (enabled != 0) == flag) return;
  if (!prepared) {
    prepared = 1;
    ComputeAnchors();
    AttachToSet();
    enabled = 1;
  } else {
    // Later switches flip only the flag; the anchors and set membership from the first enabling
    // remain.
    enabled = flag ? 1 : 0;
  }
  if (RigidBody* a = bodyA->AsRigid(); a && a->restState == kResting) a->Wake();
  if (RigidBody* b = bodyB ? bodyB->AsRigid() : nullptr; b && b->restState == kResting) b->Wake();
}

void Constraint::UpdateAnchors() {
  Matrix3 r;
  Vector4 p;
  Placement(bodyA, &r, &p);
  for (int i = 0; i < anchorCount; ++i) anchorsA[i].world = r * anchorsA[i].local + p;
  // A slider gets no local anchors for B in ComputeAnchors, so B's world anchors are left
  // untouched here.
  if (type == kSlider) return;
  if (!bodyB) {
    // With no second body, the local anchors already count as world positions.
    for (int i = 0; i < anchorCount; ++i) anchorsB[i].world = anchorsB[i].local;
    return;
  }
  Placement(bodyB, &r, &p);
  for (int i = 0; i < anchorCount; ++i) anchorsB[i].world = r * anchorsB[i].local + p;
}

void Constraint::UpdateWorldFrames() {
  auto toWorld = [](const Body* b, const Matrix4& local) {
    Matrix3 r;
    Vector4 p;
    Placement(b, &r, &p);
    Matrix4 m;
    for (int c = 0; c < 3; ++c) m.col[c] = r * local.col[c];
    // The reverse of IntoBody: rotate the local origin, then add the body's position.
    m.col[3] = r * Vector4{local.col[3].x, local.col[3].y, local.col[3].z} + p;
    m.col[3].w = 1.0f;
    return m;
  };
  worldFrameA = toWorld(bodyA, frameA);
  worldFrameB = bodyB && bodyB->isRigid ? toWorld(bodyB, frameB) : frameB;
}

void Constraint::RunControllers() {
  for (Controller* c = controllers; c; c = c->next) {
    // The callback runs when the countdown is zero, then waits out the period: a period of 3 means
    // three calls that only count down, then a run on the fourth. A period of 0 runs it on each
    // call.
    if (c->countdown != 0) {
      --c->countdown;
    } else {
      if (c->constraintCallback) c->constraintCallback->Run(c);
      c->countdown = c->period;
    }
    if (RigidBody* a = bodyA ? bodyA->AsRigid() : nullptr) {
      // Added on each call, not just when the callback ran, so the controller's last force and
      // torque keep acting between runs. Values the callback has just set count at once.
      a->extraForce += c->force;
      a->extraTorque += c->torque;
    }
    if (RigidBody* b = bodyB ? bodyB->AsRigid() : nullptr) {
      b->extraForce += c->forceB;
      b->extraTorque += c->torqueB;
    }
  }
}

}  // namespace Physics
