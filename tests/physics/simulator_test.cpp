/*
 * Tests a physics simulator from the outside: materials, the collision table, gravity, callbacks,
 * pool limits, body ids, freeing bodies, and where memory comes from. Tests that need a world
 * build their own, so pool sizes and settings do not carry over between them. The captured log
 * lines are shared, however, so they are cleared before messages are counted. A message arrives
 * only after a log callback is set and the log level is raised, so tests that expect text do both
 * first.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>

#include "physics/PhysicsTestWorld.h"

using namespace Physics;
using PhysicsTest::CaptureLog;
using PhysicsTest::LogLines;
using PhysicsTest::MakeWorld;
using PhysicsTest::TrackingAllocator;

TEST(Simulator, MaterialsAreCheckedByIndexAndSetClearsTheThirdValue) {
  auto sim = MakeWorld();
  float f, r, t;
  // 255 is the last valid index, and a slot nobody has set reads 0.5, 0.4 and 1.0.
  ASSERT_TRUE(sim->GetMaterial(255, &f, &r, &t));
  EXPECT_EQ(f, 0.5f);
  EXPECT_EQ(r, 0.4f);
  EXPECT_EQ(t, 1.0f);

  // 256 is the first index past the end, so it catches an off-by-one bound; -1 catches a check
  // that tests only the upper limit.
  for (int bad : {256, -1, 1000}) {
    EXPECT_FALSE(sim->SetMaterial(bad, 9.0f, 9.0f)) << bad;
    EXPECT_FALSE(sim->GetMaterial(bad, &f, &r, &t)) << bad;
  }
  ASSERT_TRUE(sim->SetMaterial(0, 0.7f, 1.0f));
  ASSERT_TRUE(sim->GetMaterial(0, &f, &r, &t));
  EXPECT_EQ(f, 0.7f);
  EXPECT_EQ(r, 1.0f);
  EXPECT_EQ(t, 0.0f);
  ASSERT_TRUE(sim->GetMaterial(1, &f, &r, &t));  // neighbours untouched
  EXPECT_EQ(f, 0.5f);
}

TEST(Simulator, CollisionTableIsSymmetricWithATerrainRow) {
  auto sim = MakeWorld();
  CollisionTable* table = sim->GetCollisionTable();
  EXPECT_EQ(table->Get(0, 0), 1u);
  // Class -1 stands for terrain and 63 is the highest ordinary class, so this reads the far corner
  // of the table.
  EXPECT_EQ(table->Get(63, -1), 1u);

  // One Set must show up in both argument orders, while the neighbouring pair (3, 4) keeps its
  // default of 1.
  table->Set(3, 5, 0);
  EXPECT_EQ(table->Get(3, 5), 0u);
  EXPECT_EQ(table->Get(5, 3), 0u);
  EXPECT_EQ(table->Get(3, 4), 1u);

  table->Set(-1, 5, 2);
  EXPECT_EQ(table->Get(5, -1), 2u);
  EXPECT_EQ(table->Get(-1, 5), 2u);
  EXPECT_EQ(table->Get(5, 5), 1u);
  table->Set(6, -1, 3);
  EXPECT_EQ(table->Get(-1, 6), 3u);

  // Terrain against terrain has no entry: the Set is ignored and the Get gives 0.
  table->Set(-1, -1, 3);
  EXPECT_EQ(table->Get(-1, -1), 0u);

  // Classes past the table are refused rather than written outside it.
  table->Set(64, 0, 3);
  table->Set(0, -2, 3);
  // An out-of-range read gives 0, which differs from the default of 1. The two reads after it show
  // that neither refused write landed on a valid entry.
  EXPECT_EQ(table->Get(64, 0), 0u);
  EXPECT_EQ(table->Get(0, 0), 1u);
  EXPECT_EQ(table->Get(0, -1), 1u);
}

TEST(Simulator, GravityGivesDirectionAndMagnitude) {
  struct Case {
    Vector4 g;
    Vector4 direction;
    float magnitude;
  } cases[] = {
      {{0, 0, 0}, {0, 0, 0}, 0.0f},
      {{0, -10, 0}, {0, -1, 0}, 10.0f},
      {{3, 0, 4}, {0.6f, 0, 0.8f}, 5.0f},
  };
  // For {3, 0, 4} the magnitude is sqrt(9 + 16) = 5 and the direction is 3/5 = 0.6 and 4/5 = 0.8.
  // Zero gravity must give a zero direction, not the NaN that dividing by a zero length would
  // produce.
  for (const Case& c : cases) {
    auto sim = MakeWorld(c.g);
    EXPECT_FLOAT_EQ(sim->GravityMagnitude(), c.magnitude);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(sim->GravityDirection()[i], c.direction[i]);
  }
  // Null for all three arguments still gives a working world, with no gravity and the default
  // sizes. It is created directly here, so it must be destroyed by hand.
  Simulator* noGravity = Simulator::Create(nullptr, nullptr, nullptr);
  ASSERT_NE(noGravity, nullptr);
  EXPECT_EQ(noGravity->GravityMagnitude(), 0.0f);
  EXPECT_EQ(noGravity->Sizes()[SizeInfo::kGeometries], 50);
  Simulator::Destroy(noGravity);
  Simulator::Destroy(nullptr);
}

TEST(Simulator, CollisionCallbackReturnsThePreviousOne) {
  auto sim = MakeWorld();
  auto first = [](CollisionInfo*) {};
  auto second = [](CollisionInfo*) {};
  EXPECT_EQ(sim->SetCollisionCallback(first), nullptr);
  // The cast turns the captureless lambda into a plain function pointer, so two pointers are
  // compared.
  EXPECT_EQ(sim->SetCollisionCallback(second), static_cast<CollisionCallback>(first));
}

TEST(Simulator, EmptyPoolsGiveNullAndTheirMessage) {
  struct Case {
    const char* name;
    int sizeIndex;
    const char* message;
  } cases[] = {
      {"rigid", SizeInfo::kRigidBodies, "Run out of RigidBodies. Increase 'rigidBodiesCount'.\n"},
      {"particle", SizeInfo::kRigidParticles, "Run out of RigidBodies. Increase 'rigidParticleCount'.\n"},
      {"geometry", SizeInfo::kGeometries, "Run out of Geometries. Increase 'geometriesCount'.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SizeInfo sizes;
    // Only the pool under test shrinks to 2; the others keep their default sizes, so the message
    // can only come from this one.
    sizes[c.sizeIndex] = 2;
    auto sim = MakeWorld({}, sizes);
    sim->SetLogCallback(CaptureLog);
    sim->SetLogLevel(1);
    LogLines().clear();

    // Geometries are taken through a body, so the geometry case needs this carrier.
    RigidBody* carrier = sim->CreateRigidBody();
    auto take = [&]() -> void* {
      if (c.sizeIndex == SizeInfo::kRigidBodies) return sim->CreateRigidBody();
      if (c.sizeIndex == SizeInfo::kRigidParticles) return sim->CreateRigidParticle();
      return carrier->AddGeometry();
    };
    // The rigid case already used one slot for the carrier.
    const int room = c.sizeIndex == SizeInfo::kRigidBodies ? 1 : 2;
    for (int i = 0; i < room; ++i) ASSERT_NE(take(), nullptr);
    EXPECT_TRUE(LogLines().empty());
    EXPECT_EQ(take(), nullptr);
    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_EQ(LogLines()[0], c.message);
  }
}

TEST(Simulator, MessagesWaitForACallbackAndALogLevel) {
  SizeInfo sizes;
  sizes[SizeInfo::kRigidBodies] = 0;
  sizes[SizeInfo::kAnimatedBodies] = 0;
  auto sim = MakeWorld({}, sizes);
  LogLines().clear();
  // The same failing call is repeated as each condition is met: no callback, then a callback at
  // level 0, then level 1, where it finally logs.
  EXPECT_EQ(sim->CreateRigidBody(), nullptr);  // no callback
  sim->SetLogCallback(CaptureLog);
  EXPECT_EQ(sim->CreateRigidBody(), nullptr);  // level 0
  EXPECT_TRUE(LogLines().empty());
  sim->SetLogLevel(1);
  EXPECT_EQ(sim->CreateAnimatedBody(), nullptr);  // an empty animated pool says nothing
  EXPECT_TRUE(LogLines().empty());
  EXPECT_EQ(sim->CreateRigidBody(), nullptr);
  EXPECT_EQ(LogLines().size(), 1u);
}

TEST(Simulator, BodyIdsFollowThePools) {
  SizeInfo sizes;
  sizes[SizeInfo::kRigidBodies] = 3;
  sizes[SizeInfo::kAnimatedBodies] = 2;
  sizes[SizeInfo::kRigidParticles] = 2;
  auto sim = MakeWorld({}, sizes);
  // Ids run through the pools in order by capacity, not by use: rigid bodies own 0 to 2, animated
  // bodies start at 3 and particles at 3 + 2 = 5. Id 2 stays reserved although no third rigid body
  // is created.
  EXPECT_EQ(sim->CreateRigidBody()->id, 0);
  EXPECT_EQ(sim->CreateRigidBody()->id, 1);
  EXPECT_EQ(sim->CreateAnimatedBody()->id, 3);
  EXPECT_EQ(sim->CreateAnimatedBody()->id, 4);
  RigidBody* p = sim->CreateRigidParticle();
  EXPECT_EQ(p->id, 5);
  EXPECT_EQ(p->isParticle, 1u);
  EXPECT_EQ(sim->ActiveRigidBodies().count, 2);
  EXPECT_EQ(sim->ActiveAnimatedBodies().count, 2);
  EXPECT_EQ(sim->ActiveParticles().count, 1);
}

TEST(Simulator, FreeingRefusesWhatIsNotALiveSlotOfItsPool) {
  auto sim = MakeWorld();
  auto other = MakeWorld();
  sim->SetLogCallback(CaptureLog);
  sim->SetLogLevel(1);

  RigidBody* foreignRigid = other->CreateRigidBody();
  RigidBody* foreignParticle = other->CreateRigidParticle();
  AnimatedBody* foreignAnimated = other->CreateAnimatedBody();
  struct Case {
    Body* body;
    const char* message;
  } cases[] = {
      {foreignRigid, "Trying to Free invalid RigidBody.\n"},
      {foreignParticle, "Trying to Free invalid RigidParticle.\n"},
      {foreignAnimated, "Trying to Free invalid AnimatedBody.\n"},
  };
  // The message follows the body's kind, not its C++ type: the particle is also a RigidBody
  // pointer but is reported as a RigidParticle.
  for (const Case& c : cases) {
    LogLines().clear();
    sim->FreeBody(c.body);
    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_EQ(LogLines()[0], c.message);
  }
  EXPECT_EQ(other->ActiveRigidBodies().count, 1);  // the owner's world is untouched

  // A freed slot is no longer live: the second free is refused and changes nothing.
  RigidBody* b = sim->CreateRigidBody();
  b->AddGeometry();
  // Counted after the body and its geometry are taken, so one free must raise both figures by
  // exactly one.
  const int freeBodies = sim->FreeRigidBodies();
  const int freeGeometries = sim->FreeGeometries();
  sim->FreeBody(b);
  EXPECT_EQ(sim->FreeRigidBodies(), freeBodies + 1);
  EXPECT_EQ(sim->FreeGeometries(), freeGeometries + 1);
  EXPECT_EQ(sim->ActiveRigidBodies().count, 0);
  LogLines().clear();
  sim->FreeBody(b);
  ASSERT_EQ(LogLines().size(), 1u);
  EXPECT_EQ(LogLines()[0], "Trying to Free invalid RigidBody.\n");
  EXPECT_EQ(sim->FreeRigidBodies(), freeBodies + 1);
}

TEST(Simulator, AllMemoryComesFromTheAllocatorAndGoesBack) {
  // Declared outside the block so that it outlives the world and can be inspected after the world
  // is destroyed.
  TrackingAllocator alloc;
  {
    SizeInfo sizes;
    auto sim = MakeWorld({0, -10, 0}, sizes, &alloc);
    EXPECT_GT(alloc.calls, 10);
    for (int i = 0; i < 20; ++i) {
      RigidBody* b = sim->CreateRigidBody();
      b->AddGeometry()->SetSphere(1.0f);
      b->UpdateBoundingInfo();
    }
    sim->CreateAnimatedBody()->AddGeometry();
    sim->Advance(1.0f / 60.0f, 1, nullptr);
  }
  EXPECT_TRUE(alloc.live.empty()) << alloc.live.size() << " blocks left";

  neAllocatorDefault counting;
  {
    auto sim = MakeWorld({}, SizeInfo{}, &counting);
  }
  // Read after the world is gone, so the figure does not drop back to zero when memory is
  // returned.
  EXPECT_GT(counting.BytesAllocated(), 0u);
}

// Small blocks come from the heap, blocks of a megabyte and more from their own 2 MB pages; both
// hold what is written to them, and a large block's pages are given back when it is freed.
TEST(Simulator, DefaultAllocatorPlacesLargeBlocksOnTheirOwnPagesAndGivesThemBack) {
  constexpr uintptr_t kPage = uintptr_t(2) << 20;
  neAllocatorDefault allocator;
  // The sizes straddle the threshold: 1048575 bytes is the largest small block, 1048576 the
  // smallest large one, and 5 MB needs more than one 2 MB page.
  for (size_t size : {size_t(1), size_t(100), (size_t(1) << 20) - 1, size_t(1) << 20, size_t(5) << 20}) {
    SCOPED_TRACE(size);
    auto* p = static_cast<unsigned char*>(allocator.Alloc(size, 0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    std::memset(p, 0xA5, size);
    EXPECT_EQ(p[0], 0xA5);
    EXPECT_EQ(p[size - 1], 0xA5);
    const bool large = size >= (size_t(1) << 20);
    // A large block starts a cache line past a page boundary.
    unsigned char* page = p - 64;
    if (large) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(page) % kPage, 0u);
    }
    allocator.Free(p);
    // An unmapped range is refused by msync.
    if (large) {
      // Only the address is used here, never the memory behind it. msync needs a page-aligned
      // start, which the 2 MB alignment checked above provides. Small blocks are skipped because a
      // heap may keep freed memory mapped.
      EXPECT_TRUE(msync(page, 4096, MS_ASYNC) == -1 && errno == ENOMEM);
    }
  }
  allocator.Free(nullptr);
}

TEST(Simulator, FailedPoolAllocationLeavesEmptyPools) {
  TrackingAllocator alloc;
  // Set before the world is built, so the pool allocations fail during construction, yet a
  // simulator must still come back.
  alloc.failAll = true;
  auto sim = MakeWorld({}, SizeInfo{}, &alloc);
  ASSERT_NE(sim, nullptr);
  sim->SetLogCallback(CaptureLog);
  sim->SetLogLevel(1);
  LogLines().clear();
  EXPECT_EQ(sim->CreateRigidBody(), nullptr);
  EXPECT_EQ(sim->CreateAnimatedBody(), nullptr);
  // Two creations failed but only one line is expected, since the animated pool runs out silently.
  ASSERT_EQ(LogLines().size(), 1u);
  EXPECT_EQ(LogLines()[0], "Run out of RigidBodies. Increase 'rigidBodiesCount'.\n");
  // Stepping a world with no pools must still work and count the frame.
  EXPECT_EQ(sim->Advance(1.0f / 60.0f, 1, nullptr), 1);
}
