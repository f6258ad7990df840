#include "game/world/ObjectManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/Console.h"
#include "engine/core/Window.h"
#include "game/world/BasicObj.h"

namespace {

using Manager::BasicObj;
using Manager::ObjectManager;

// Counts OnRemove calls.
class Probe : public BasicObj {
 public:
  explicit Probe(ObjectManager* m, int* removed = nullptr) : BasicObj(0, m, 0, 1, 2, 0.0f), removed_(removed) {}
  void OnRemove(uint32_t reason) override {
    lastReason = reason;
    if (removed_) ++*removed_;
  }
  uint32_t lastReason = 0;

 private:
  int* removed_;
};

class ObjectManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager.SetRigidBodyCount(16);
    manager.SetAnimatedBodyCount(0);
    manager.SetGravity(0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(manager.Init());
    Game::WorldClock = 0.0;
  }
  std::vector<uint32_t> Ids() const {
    int32_t n = 0;
    BasicObj* const* list = manager.GetObjects(&n);
    std::vector<uint32_t> ids;
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_EQ(list[i]->GetIndex(), uint32_t(i));
      ids.push_back(list[i]->GetId());
    }
    return ids;
  }
  ObjectManager manager;
};

TEST_F(ObjectManagerTest, IdsRiseWithCreationAndTheListStaysSortedAndNumbered) {
  Probe* a = new Probe(&manager);
  Probe* b = new Probe(&manager);
  Probe* c = new Probe(&manager);
  EXPECT_EQ(Ids(), (std::vector<uint32_t>{1, 2, 3}));
  delete a;  // the later entries move down and are renumbered
  EXPECT_EQ(Ids(), (std::vector<uint32_t>{2, 3}));
  EXPECT_EQ(b->GetIndex(), 0u);

  c->RegisterWithId(1);  // a host's id moves the object to its sorted place
  EXPECT_EQ(Ids(), (std::vector<uint32_t>{1, 2}));
  Probe* d = new Probe(&manager);
  d->RegisterWithId(10);
  Probe* e = new Probe(&manager);
  e->RegisterWithId(5);
  EXPECT_EQ(Ids(), (std::vector<uint32_t>{1, 2, 5, 10}));
  EXPECT_EQ(manager.FindById(5), e);
  EXPECT_EQ(manager.FindById(10), d);
  EXPECT_EQ(manager.FindById(1), c);
  EXPECT_EQ(manager.FindById(7), nullptr);
  EXPECT_EQ(manager.FindById(11), nullptr);
}

TEST_F(ObjectManagerTest, StepRunsWholeStepsAndKeepsTheRest) {
  int steps = 0;
  static int* counter = nullptr;
  counter = &steps;
  manager.Step(0.04f, [] { ++*counter; }, nullptr);
  EXPECT_EQ(steps, 2);
  EXPECT_NEAR(manager.Accumulator(), 0.04f - 2.0f / 60.0f, 1e-6f);
  EXPECT_NEAR(Game::WorldClock, 2.0 / 60.0, 1e-6);
  manager.Step(0.001f, [] { ++*counter; }, nullptr);  // still short of a step
  EXPECT_EQ(steps, 2);

  // A stop test that refuses drops the remaining steps of the call with their time.
  steps = 0;
  manager.Step(0.1f, [] { ++*counter; }, [] { return false; });
  EXPECT_EQ(steps, 0);
  EXPECT_LT(manager.Accumulator(), 1.0f / 60.0f);
}

TEST_F(ObjectManagerTest, StepShowsTheStepLengthAsTheFrameTimeAndRestoresIt) {
  Window::frameSeconds = 0.25f;
  static float seen = 0.0f;
  manager.Step(0.02f, [] { seen = Window::frameSeconds; }, nullptr);
  EXPECT_FLOAT_EQ(seen, 1.0f / 60.0f);
  EXPECT_FLOAT_EQ(Window::frameSeconds, 0.25f);
}

TEST_F(ObjectManagerTest, RemovedObjectsLiveOneStepAndAreRemovedOnce) {
  static std::vector<uint32_t> deleted;
  deleted.clear();
  manager.SetObjectCallback([](BasicObj* o) { deleted.push_back(o->GetId()); });
  int removed = 0;
  Probe* a = new Probe(&manager, &removed);
  new Probe(&manager, &removed);
  manager.RemoveObject(a, 7);
  manager.RemoveObject(a, 8);  // already queued: nothing
  EXPECT_EQ(removed, 1);
  EXPECT_EQ(a->lastReason, 7u);
  EXPECT_EQ(manager.Count(), 2);  // still in the list, still simulated
  manager.Step(1.0f / 60.0f + 1e-5f, nullptr, nullptr);
  EXPECT_EQ(deleted, std::vector<uint32_t>{1});
  EXPECT_EQ(Ids(), std::vector<uint32_t>{2});
  EXPECT_EQ(manager.QueuedCount(), 0);
}

TEST_F(ObjectManagerTest, AnObjectQueuedInsideAStepGoesInTheNextStep) {
  static ObjectManager* m = nullptr;
  static Probe* victim = nullptr;
  static int callbacks = 0;
  m = &manager;
  callbacks = 0;
  manager.SetObjectCallback([](BasicObj*) { ++callbacks; });
  victim = nullptr;
  manager.Step(1.0f / 60.0f + 1e-5f, [] {
    if (victim == nullptr) {
      victim = new Probe(m);
      m->RemoveObject(victim, 0);
    }
  }, nullptr);
  EXPECT_EQ(callbacks, 0);  // its countdown was still 1
  EXPECT_EQ(manager.Count(), 1);
  manager.Step(1.0f / 60.0f, nullptr, nullptr);
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(manager.Count(), 0);
}

TEST_F(ObjectManagerTest, RemoveAllDeletesWithoutCallbacksAndIdsGoOnUntilReset) {
  static int callbacks = 0;
  callbacks = 0;
  manager.SetObjectCallback([](BasicObj*) { ++callbacks; });
  int removed = 0;
  for (int i = 0; i < 3; ++i) new Probe(&manager, &removed);
  manager.RemoveObject(manager.FindById(2), 0);
  Game::WorldClock = 5.0;
  manager.RemoveAll();
  EXPECT_EQ(manager.Count(), 0);
  EXPECT_EQ(manager.QueuedCount(), 0);
  EXPECT_EQ(callbacks, 0);
  EXPECT_EQ(removed, 1);  // only the RemoveObject call
  EXPECT_EQ(Game::WorldClock, 0.0);
  EXPECT_EQ((new Probe(&manager))->GetId(), 4u);
  manager.RemoveAll();
  manager.SetNextId(0);
  EXPECT_EQ((new Probe(&manager))->GetId(), 1u);
}

TEST_F(ObjectManagerTest, ShapeAndMassReachTheBody) {
  Probe* p = new Probe(&manager);
  p->SetBoxSize(1.0f, 2.0f, 3.0f);
  EXPECT_FLOAT_EQ(p->GetShapeSize().x, 0.5f);
  EXPECT_FLOAT_EQ(p->GetShapeSize().y, 1.0f);
  EXPECT_FLOAT_EQ(p->GetShapeSize().z, 1.5f);
  const Physics::Geometry* g = p->GetBody()->model.firstGeometry;
  ASSERT_NE(g, nullptr);
  EXPECT_FLOAT_EQ(g->shape[0], 1.0f);  // sides 2, 4, 6 as half sizes
  EXPECT_FLOAT_EQ(g->shape[1], 2.0f);
  EXPECT_FLOAT_EQ(g->shape[2], 3.0f);
  p->SetMass(5.0f);
  EXPECT_FLOAT_EQ(static_cast<Physics::RigidBody*>(p->GetBody())->mass, 5.0f);

  p->SetPosition(3.0f, 4.0f, 0.0f);
  p->SetVelocity(1.0f, 0.0f, 0.0f);
  Math::Matrix4 turned;
  turned.RotateZ(90.0f);
  p->SetRotation(turned);
  const Math::Matrix4 back = p->GetRotation();
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(back.m[i], turned.m[i], 1e-6f) << i;
  EXPECT_FLOAT_EQ(p->GetPosition().x, 3.0f);
  EXPECT_FLOAT_EQ(p->GetVelocity().x, 1.0f);
}

struct Contact {
  BasicObj* a;
  BasicObj* b;
  Math::Vector3 point, normal;
};
std::vector<Contact> contacts;

TEST_F(ObjectManagerTest, CollisionRelayNamesBothObjectsAndPointsTheNormalFromAToB) {
  contacts.clear();
  manager.SetCollisionCallback([](BasicObj* a, BasicObj* b, const Math::Vector3& p, const Math::Vector3& n) {
    contacts.push_back({a, b, p, n});
  });
  Probe* a = new Probe(&manager);
  Probe* b = new Probe(&manager);
  a->SetPosition(0.0f, 0.0f, 0.0f);
  b->SetPosition(10.0f, 0.0f, 0.0f);

  struct Case {
    float nx;
    float want;
  };
  for (const Case& c : {Case{1.0f, 1.0f}, Case{-1.0f, 1.0f}}) {
    Physics::CollisionInfo info;
    info.bodyA = a->GetBody();
    info.bodyB = b->GetBody();
    info.kindA = info.kindB = 1;
    info.worldPointA = {4.0f, 0.0f, 0.0f};
    info.worldPointB = {6.0f, 2.0f, 0.0f};
    info.normal = {c.nx, 0.0f, 0.0f};
    ObjectManager::CollisionGlue(&info);
    ASSERT_FALSE(contacts.empty());
    EXPECT_EQ(contacts.back().a, a);
    EXPECT_EQ(contacts.back().b, b);
    EXPECT_FLOAT_EQ(contacts.back().normal.x, c.want);
    EXPECT_FLOAT_EQ(contacts.back().point.x, 5.0f);
    EXPECT_FLOAT_EQ(contacts.back().point.y, 1.0f);
  }

  // A contact with something that is not a game object is not the game's.
  contacts.clear();
  Physics::CollisionInfo terrain;
  terrain.bodyA = a->GetBody();
  terrain.kindA = 1;
  terrain.kindB = 0;
  ObjectManager::CollisionGlue(&terrain);
  EXPECT_TRUE(contacts.empty());
  manager.SetCollisionCallback(nullptr);
}

TEST_F(ObjectManagerTest, TwoSpheresMeetingInTheWorldAreRelayedAsAAndB) {
  contacts.clear();
  manager.SetCollisionCallback([](BasicObj* a, BasicObj* b, const Math::Vector3& p, const Math::Vector3& n) {
    contacts.push_back({a, b, p, n});
  });
  manager.SetCollisionResponse(0, 0, 2);  // report, no bounce
  Probe* left = new Probe(&manager);
  Probe* right = new Probe(&manager);
  for (Probe* p : {left, right}) {
    p->SetSphereSize(5.0f);
    p->SetMass(1.0f);
    p->SetCollisionClass(0);
  }
  left->SetPosition(-20.0f, 0.0f, 0.0f);
  right->SetPosition(20.0f, 0.0f, 0.0f);
  left->SetVelocity(120.0f, 0.0f, 0.0f);
  right->SetVelocity(-120.0f, 0.0f, 0.0f);
  for (int i = 0; i < 12 && contacts.empty(); ++i) manager.Step(1.0f / 60.0f, nullptr, nullptr);
  ASSERT_FALSE(contacts.empty());
  const Contact& c = contacts.front();
  ASSERT_TRUE((c.a == left && c.b == right) || (c.a == right && c.b == left));
  // Whichever is A, the normal points from A towards B.
  const Math::Vector3 towardsB = Math::Vector3::Subtract(c.b->GetPosition(), c.a->GetPosition());
  EXPECT_GT(Math::Vector3::Dot(towardsB, c.normal), 0.0);
  EXPECT_NEAR(c.point.y, 0.0f, 1e-3f);
  EXPECT_LT(std::fabs(c.point.x), 10.0f);
  manager.SetCollisionCallback(nullptr);
}

TEST_F(ObjectManagerTest, ResponsesOutsideTheTableAreIgnored) {
  manager.SetCollisionResponse(0, 1, 2);
  manager.SetCollisionResponse(0, 1, 7);
  manager.SetCollisionResponse(1, 0, -1);
  EXPECT_EQ(manager.Simulator()->GetCollisionTable()->Get(1, 0), 2u);
}

}  // namespace

namespace {

TEST_F(ObjectManagerTest, PhysicsMessagesOfLevelOneReachTheConsole) {
  Console::Console* console = Console::CreateConsole();
  ASSERT_NE(console, nullptr);
  manager.Simulator()->Log(1, "Overlapped pair pool full\n");
  manager.Simulator()->Log(2, "Detail nobody asked for\n");
  EXPECT_STREQ(console->GetLine(0), "Overlapped pair pool full");
  Console::DestroyConsole();
}

}  // namespace

namespace {

// A wall: a box without mass of its own, as a barrier is.
class Wall : public BasicObj {
 public:
  explicit Wall(ObjectManager* m) : BasicObj(0, m, 1, 1, 2, 0.0f) {}
};

// Balls of three sizes driven slowly into a corner of two walls, as asteroids pile up in a
// corner of the field: their contacts come to rest, and the world's resting and stacking
// rules act on them.
void Corner(ObjectManager& m) {
  Wall* floor = new Wall(&m);
  floor->SetBoxSize(400.0f, 20.0f, 50.0f);
  floor->PlaceAt(Math::Vector3(0.0f, -10.0f, 0.0f));
  Wall* side = new Wall(&m);
  side->SetBoxSize(20.0f, 400.0f, 50.0f);
  side->PlaceAt(Math::Vector3(-10.0f, 0.0f, 0.0f));
  for (int i = 0; i < 10; ++i) {
    Probe* p = new Probe(&m);
    p->SetSphereSize(8.0f + float(i % 3) * 4.0f);
    p->SetMass(500.0f);
    p->PlaceAt(Math::Vector3(30.0f + float(i % 4) * 26.0f, 30.0f + float(i / 4) * 26.0f, 0.0f));
    p->SetVelocity(-5.0f - float(i % 3), -4.0f - float(i % 2), 0.0f);
    p->SetAngularMomentum(0.0f, 0.0f, float(i % 3) * 30.0f);
  }
}

// Every object's place, motion and spin, in list order.
std::vector<float> Motion(const ObjectManager& m) {
  int32_t n = 0;
  BasicObj* const* list = m.GetObjects(&n);
  std::vector<float> out;
  for (int32_t i = 0; i < n; ++i)
    for (const Math::Vector3& v : {list[i]->GetPosition(), list[i]->GetVelocity(), list[i]->GetAngularMomentum()})
      out.insert(out.end(), {v.x, v.y, v.z});
  return out;
}

void Configure(ObjectManager& m) {
  m.SetRigidBodyCount(16);
  m.SetAnimatedBodyCount(4);
  m.SetGravity(0.0f, 0.0f, 0.0f);
  ASSERT_TRUE(m.Init());
  m.SetMaterial(5, 1.0f, 0.7f);
  m.SetCollisionResponse(1, 2, 2);
}

// A match start empties the world (RemoveAll) on a machine that has played before, and on one
// that has not (a joiner, a replay): the next match must play the same on both. The physics
// world counts its steps, and which of its resting groups it regroups at a step follows that
// count (so do the slots of a body's last velocities); it also hands out its bodies' places
// from what came before. A world emptied after a scene of any length (five cover every phase
// of the regrouping) steps the next scene exactly as a new one does, and keeps the materials
// and collision responses it was given.
TEST(ObjectManagerWorld, AWorldEmptiedForAMatchStepsAsANewOneAndKeepsItsConfiguration) {
  for (int before = 1; before <= 5; ++before) {
    SCOPED_TRACE(before);
    ObjectManager played, fresh;
    Configure(played);
    Configure(fresh);
    Corner(played);
    for (int k = 0; k < before; ++k) played.Step(1.0f / 60.0f, nullptr, nullptr);
    played.RemoveAll();
    fresh.RemoveAll();
    EXPECT_EQ(played.Simulator()->Frame(), fresh.Simulator()->Frame());
    float friction = 0.0f, restitution = 0.0f;
    ASSERT_TRUE(played.Simulator()->GetMaterial(5, &friction, &restitution, nullptr));
    EXPECT_EQ(friction, 0.7f);
    EXPECT_EQ(restitution, 1.0f);
    EXPECT_EQ(played.Simulator()->GetCollisionTable()->Get(2, 1), 2u);
    Corner(played);
    Corner(fresh);
    for (int k = 0; k < 300; ++k) {
      played.Step(1.0f / 60.0f, nullptr, nullptr);
      fresh.Step(1.0f / 60.0f, nullptr, nullptr);
    }
    EXPECT_EQ(Motion(played), Motion(fresh));
  }
}

}  // namespace
