#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "physics/PhysicsTestWorld.h"
#include "tests/physics/BattleScene.h"

using namespace Physics;
using PhysicsTest::MakeWorld;
using PhysicsTest::PlacedBox;

namespace {

constexpr float kDt = 1.0f / 60.0f;

using PairSet = std::set<std::pair<int32_t, int32_t>>;

PairSet PairsOf(Simulator* sim) {
  PairSet pairs;
  BroadPhase& bp = sim->GetBroadPhase();
  for (OverlapPair* p = bp.FirstPair(); p; p = bp.NextPair(p)) {
    const auto key = std::minmax(p->a->id, p->b->id);
    EXPECT_TRUE(pairs.insert(key).second) << "pair listed twice: " << key.first << ", " << key.second;
  }
  return pairs;
}

// Every pair of boxes that overlap strictly on all three axes, found the slow way.
PairSet OraclePairs(const std::vector<Body*>& bodies) {
  PairSet pairs;
  for (size_t i = 0; i < bodies.size(); ++i)
    for (size_t j = i + 1; j < bodies.size(); ++j) {
      const Body* a = bodies[i];
      const Body* b = bodies[j];
      if (a->IsParticle() && b->IsParticle()) continue;
      bool overlap = true;
      for (int k = 0; k < 3; ++k) overlap &= a->worldMin[k] < b->worldMax[k] && a->worldMax[k] > b->worldMin[k];
      if (overlap) pairs.insert(std::minmax(a->id, b->id));
    }
  return pairs;
}

// The pairs one set has and the other lacks, for a readable failure.
std::string Difference(const PairSet& found, const PairSet& expected) {
  std::string text;
  for (const auto& [label, from, to] : {std::tuple{"extra", &found, &expected}, std::tuple{"missing", &expected, &found}})
    for (const auto& p : *from)
      if (!to->count(p)) text += std::string(" ") + label + " (" + std::to_string(p.first) + ", " + std::to_string(p.second) + ")";
  return text;
}

// A fixed value in [-1, 1) for body i and quantity k: speeds and sizes that differ from body to
// body, so that no two ends meet at exactly the same value (equal values never pass each other,
// and such a pair stays as it was).
float Jitter(int i, int k) {
  uint32_t x = uint32_t(i) * 2654435761u + uint32_t(k) * 40503u + 12345u;
  x ^= x >> 15;
  x *= 2246822519u;
  x ^= x >> 13;
  return float(x >> 8) * (2.0f / 16777216.0f) - 1.0f;
}

// Turns the bodies back at the walls of a box `limit` from the middle, so that they keep meeting.
void KeepInside(const std::vector<RigidBody*>& bodies, float limit) {
  for (RigidBody* r : bodies) {
    Vector4 v = r->GetVelocity();
    for (int k = 0; k < 3; ++k)
      if (std::fabs(r->GetPosition()[k]) > limit && r->GetPosition()[k] * v[k] > 0.0f) v[k] = -v[k];
    r->SetVelocity(v);
  }
}

template <class Make>
Body* Shaped(Make make, float size, bool sphere) {
  Body* b = make();
  Geometry* g = b->AddGeometry();
  if (sphere) g->SetSphere(size);
  else g->SetBoxSize(size, size * 0.6f, size * 1.4f);
  b->UpdateBoundingInfo();
  return b;
}

}  // namespace

TEST(BroadPhase, MatchesTheBruteForceOracleOnRandomMovingScenes) {
  SizeInfo sizes;
  sizes[SizeInfo::kRigidBodies] = 175;
  sizes[SizeInfo::kAnimatedBodies] = 10;
  sizes[SizeInfo::kRigidParticles] = 20;
  sizes[SizeInfo::kGeometries] = 210;
  sizes[SizeInfo::kOverlappedPairs] = 20000;
  for (uint32_t scene = 1; scene <= 2; ++scene) {
    SCOPED_TRACE(scene);
    auto sim = MakeWorld({}, sizes);
    uint32_t seed = scene * 7919u;
    auto next = [&seed]() {
      seed = seed * 1664525u + 1013904223u;
      return float(seed >> 8) * (1.0f / 16777216.0f);
    };
    std::vector<Body*> bodies;
    std::vector<RigidBody*> moving;
    for (int i = 0; i < 200; ++i) {
      const float size = 0.5f + 2.5f * next();
      Body* b;
      if (i < 170) b = Shaped([&] { return sim->CreateRigidBody(); }, size, i % 2);
      else if (i < 180) b = Shaped([&] { return sim->CreateAnimatedBody(); }, size, i % 2);
      else b = Shaped([&] { return sim->CreateRigidParticle(); }, size, i % 2);
      const Vector4 p{(next() - 0.5f) * 24.0f, (next() - 0.5f) * 24.0f, (next() - 0.5f) * 24.0f, 1.0f};
      if (RigidBody* r = b->AsRigid()) {
        r->SetPosition(p);
        r->SetVelocity({(next() - 0.5f) * 6.0f, (next() - 0.5f) * 6.0f, (next() - 0.5f) * 6.0f});
        r->SetAngularMomentum({next() - 0.5f, next() - 0.5f, next() - 0.5f});
        moving.push_back(r);
      } else {
        static_cast<AnimatedBody*>(b)->SetPosition(p);
      }
      bodies.push_back(b);
    }
    // Two-piece bodies break apart halfway; each piece joins next to its old body.
    std::vector<RigidBody*> twoPiece;
    for (int i = 0; i < 5; ++i) {
      RigidBody* r = static_cast<RigidBody*>(bodies[size_t(i)]);
      Geometry* extra = r->AddGeometry();
      extra->SetBoxSize(1, 1, 1);
      extra->frame.col[3] = {1.5f, 0, 0, 1};
      r->UpdateBoundingInfo();
      twoPiece.push_back(r);
    }
    // Report only, so that the bodies pass through each other and the scene stays busy.
    sim->GetCollisionTable()->Fill(2);

    for (int step = 1; step <= 500; ++step) {
      KeepInside(moving, 14.0f);
      if (step % 50 == 0) static_cast<AnimatedBody*>(bodies[170 + step / 50 % 10])->SetPosition({0, 0, 0, 1});
      if (step == 250)
        for (RigidBody* r : twoPiece) {
          RigidBody* piece = r->DetachGeometry(r->model.firstGeometry->nextGeometry);
          ASSERT_NE(piece, nullptr);
          piece->SetVelocity({1, 0, 0});
          bodies.push_back(piece);
          moving.push_back(piece);
        }
      sim->Advance(kDt, 1, nullptr);
      ASSERT_EQ(PairsOf(sim.get()), OraclePairs(bodies)) << "step " << step;
    }
  }
}

// A body whose place stops being a number (a rigid body of mass 0 once was one: its
// acceleration was 0 / 0) once put a NaN among the sorted ends, where no comparison holds. The
// ends round it fell out of order and pairs of other bodies were lost for good, even after it
// was freed: in a match, ships flew through the border and sat on wormholes that never took
// them. Such a body meets nothing, and every other pair is found as before, while it lives and
// after. A body made massless in flight stays a number and keeps its pairs.
TEST(BroadPhase, ABodyThatIsNoLongerANumberLosesNoOtherPair) {
  for (int how = 0; how < 2; ++how) {
    SCOPED_TRACE(how == 0 ? "mass 0" : "a place that is not a number");
    SizeInfo sizes;
    sizes[SizeInfo::kRigidBodies] = 64;
    sizes[SizeInfo::kGeometries] = 64;
    sizes[SizeInfo::kOverlappedPairs] = 4000;
    auto sim = MakeWorld({}, sizes);
    uint32_t seed = 4099u + uint32_t(how);
    auto next = [&seed]() {
      seed = seed * 1664525u + 1013904223u;
      return float(seed >> 8) * (1.0f / 16777216.0f);
    };
    std::vector<Body*> bodies;
    std::vector<RigidBody*> moving;
    for (int i = 0; i < 60; ++i) {
      RigidBody* r = static_cast<RigidBody*>(Shaped([&] { return sim->CreateRigidBody(); }, 0.5f + 2.0f * next(), i % 2));
      r->SetPosition({(next() - 0.5f) * 20.0f, (next() - 0.5f) * 20.0f, (next() - 0.5f) * 4.0f, 1.0f});
      r->SetVelocity({(next() - 0.5f) * 8.0f, (next() - 0.5f) * 8.0f, (next() - 0.5f) * 2.0f});
      bodies.push_back(r);
      moving.push_back(r);
    }
    sim->GetCollisionTable()->Fill(2);
    RigidBody* lost = moving[7];
    for (int step = 1; step <= 300; ++step) {
      KeepInside(moving, 10.0f);
      if (step == 20) {
        if (how == 0) lost->SetMass(0.0f);
        else lost->SetPosition({NAN, NAN, NAN, 1.0f});
      }
      if (step == 150) {
        sim->FreeBody(lost);
        bodies.erase(std::find(bodies.begin(), bodies.end(), lost));
        moving.erase(std::find(moving.begin(), moving.end(), lost));
      }
      sim->Advance(kDt, 1, nullptr);
      if (step > 20 && step < 150) {
        if (how == 0) ASSERT_TRUE(std::isfinite(lost->GetPosition().x)) << "a body without mass is a number";
        else ASSERT_FALSE(lost->GetPosition().x == lost->GetPosition().x) << "the body is a NaN";
      }
      const PairSet found = PairsOf(sim.get()), expected = OraclePairs(bodies);
      ASSERT_EQ(found, expected) << "step " << step << Difference(found, expected);
    }
  }
}

// Scenes laid out on purpose: each body's kind, place and velocity come from its index. The
// pairs must equal the brute-force check after every step.
TEST(BroadPhase, LaidOutScenesMatchTheBruteForceOracle) {
  struct Placement {
    int kind = 0;  // 0 rigid body, 1 animated body, 2 rigid particle
    Vector4 position{0, 0, 0, 1};
    Vector4 velocity;
    float size = 1.0f;
    // A box of these sizes where one is given, else a cube of `size`; a size 0 makes the box
    // flat, its two ends on that axis one value.
    Vector4 box{-1, -1, -1};
  };
  struct Scene {
    const char* name;
    int count;
    Placement (*place)(int i);
  };
  const Scene scenes[] = {
      // Boxes along x, most overlapping their neighbours, overtaking each other. (A box that
      // joins exactly touching another is kept out: it is not paired until the two part.)
      {"line", 60,
       [](int i) {
         Placement p;
         p.kind = i % 10 == 9 ? 2 : 0;
         p.position = {float(i) * (i % 3 == 0 ? 1.0f : 0.73f), 0, 0, 1};
         p.velocity = {3.0f * Jitter(i, 0), 0, 0};
         return p;
       }},
      // A square grid of touching cells, every fourth body animated; rows slide past each other.
      {"grid", 144,
       [](int i) {
         Placement p;
         p.kind = i % 4 == 3 ? 1 : (i % 11 == 0 ? 2 : 0);
         p.position = {float(i % 12) * 1.5f, float(i / 12) * 1.5f, 0, 1};
         p.velocity = {((i / 12) % 2 ? 2.0f : -2.0f) + 0.1f * Jitter(i, 0), 0.05f * Jitter(i, 1), 0};
         p.size = 1.6f;
         return p;
       }},
      // Everything in one place: every pair overlaps (particles with each other excepted),
      // then the crowd spreads out.
      {"all overlapping", 40,
       [](int i) {
         Placement p;
         p.kind = i % 8 == 7 ? 2 : (i % 8 == 6 ? 1 : 0);
         p.position = {Jitter(i, 0) * 0.2f, Jitter(i, 1) * 0.2f, Jitter(i, 2) * 0.2f, 1};
         p.velocity = {Jitter(i, 3) * 3.0f, Jitter(i, 4) * 3.0f, Jitter(i, 5) * 3.0f};
         p.size = 2.0f + Jitter(i, 6);
         return p;
       }},
      // A column: every box over every other on x and y, a hundred of them bursting apart along
      // z from a crowd, so that each end passes dozens of others a step until they thin out.
      {"column", 100,
       [](int i) {
         Placement p;
         p.kind = i % 10 == 9 ? 2 : (i % 10 == 8 ? 1 : 0);
         p.position = {0.3f * Jitter(i, 0), 0.3f * Jitter(i, 1), Jitter(i, 2), 1};
         p.velocity = {0, 0, 40.0f * Jitter(i, 3)};
         p.size = 1.0f + 0.5f * Jitter(i, 4);
         return p;
       }},
      // Two crowds that run through each other on all three axes.
      {"moving across", 80,
       [](int i) {
         Placement p;
         const float side = i % 2 ? 1.0f : -1.0f;
         p.kind = i % 9 == 8 ? 2 : 0;
         p.position = {side * 12.0f, float(i / 2 % 8) * 1.2f, float(i / 16) * 1.2f, 1};
         p.velocity = {-side * (12.0f + Jitter(i, 0)), side * Jitter(i, 1) * 3.0f, Jitter(i, 2) * 2.0f};
         return p;
       }},
      // Flat boxes: a third without depth, a third without width, on a few shared planes (ends
      // of equal value, which never pass each other), sliding in their planes while some cross
      // the planes and the cubes among them.
      {"flat", 90,
       [](int i) {
         Placement p;
         p.kind = i % 10 == 9 ? 2 : (i % 10 == 8 ? 1 : 0);
         // Off the planes, nothing starts exactly touching anything else.
         p.position = {float(i % 9) * 0.8f + 0.2f * Jitter(i, 0), float(i / 9) * 0.7f + 0.2f * Jitter(i, 1),
                       0.75f + Jitter(i, 2), 1};
         p.velocity = {1.5f * Jitter(i, 3), 1.5f * Jitter(i, 4), 0.0f};
         const bool across = i % 5 == 0;
         if (i % 3 == 0) {
           p.box = {2.0f, 1.5f, 0.0f};
           p.position.z = float(i / 3 % 4) * 0.5f;
           p.velocity.z = across ? 2.0f * Jitter(i, 5) : 0.0f;
         } else if (i % 3 == 1) {
           p.box = {0.0f, 1.5f, 2.0f};
           p.position.x = float(i / 3 % 3) * 2.0f;
           p.velocity.x = across ? 2.0f * Jitter(i, 5) : 0.0f;
         }
         return p;
       }},
  };
  SizeInfo sizes;
  sizes[SizeInfo::kRigidBodies] = 150;
  sizes[SizeInfo::kAnimatedBodies] = 40;
  sizes[SizeInfo::kRigidParticles] = 20;
  sizes[SizeInfo::kGeometries] = 210;
  sizes[SizeInfo::kOverlappedPairs] = 6000;
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    auto sim = MakeWorld({}, sizes);
    // Report only, so that bodies pass through each other.
    sim->GetCollisionTable()->Fill(2);
    std::vector<Body*> bodies;
    std::vector<std::pair<AnimatedBody*, Vector4>> animated;
    for (int i = 0; i < scene.count; ++i) {
      const Placement p = scene.place(i);
      Body* b;
      if (p.kind == 1) b = sim->CreateAnimatedBody();
      else if (p.kind == 2) b = sim->CreateRigidParticle();
      else b = sim->CreateRigidBody();
      ASSERT_NE(b, nullptr);
      if (p.box.x >= 0.0f) b->AddGeometry()->SetBoxSize(p.box.x, p.box.y, p.box.z);
      else b->AddGeometry()->SetBoxSize(p.size, p.size, p.size);
      b->UpdateBoundingInfo();
      if (RigidBody* r = b->AsRigid()) {
        r->SetPosition(p.position);
        r->SetVelocity(p.velocity);
      } else {
        static_cast<AnimatedBody*>(b)->SetPosition(p.position);
        animated.emplace_back(static_cast<AnimatedBody*>(b), p.velocity);
      }
      bodies.push_back(b);
    }
    for (int step = 1; step <= 120; ++step) {
      for (auto& [body, velocity] : animated) body->SetPosition(body->GetPosition() + velocity * kDt);
      sim->Advance(kDt, 1, nullptr);
      const PairSet found = PairsOf(sim.get()), expected = OraclePairs(bodies);
      ASSERT_TRUE(found == expected) << "step " << step << ":" << Difference(found, expected);
    }
  }
}

TEST(BroadPhase, TouchingBoxesParticlePairsAndClassesMakeNoPair) {
  auto sim = MakeWorld();
  auto box = [&](Body* b, float x) {
    b->AddGeometry()->SetBoxSize(1, 1, 1);
    b->UpdateBoundingInfo();
    if (RigidBody* r = b->AsRigid()) r->SetPosition({x, 0, 0, 1});
    else static_cast<AnimatedBody*>(b)->SetPosition({x, 0, 0, 1});
    return b;
  };
  // Exactly touching faces do not overlap.
  box(sim->CreateRigidBody(), 0.0f);
  box(sim->CreateRigidBody(), 1.0f);
  // Two particles never pair, however much they overlap.
  box(sim->CreateRigidParticle(), 10.0f);
  box(sim->CreateRigidParticle(), 10.2f);
  sim->Advance(kDt, 1, nullptr);
  EXPECT_EQ(sim->GetBroadPhase().PairCount(), 0);

  // A pair of classes whose response is 0 is not made when the boxes come to overlap.
  sim->GetCollisionTable()->Set(5, 6, 0);
  Body* a = box(sim->CreateRigidBody(), 20.0f);
  Body* b = box(sim->CreateRigidBody(), 22.0f);
  a->SetCollisionClass(5);
  b->SetCollisionClass(6);
  sim->Advance(kDt, 1, nullptr);
  static_cast<RigidBody*>(b)->SetVelocity({-60.0f, 0, 0});
  for (int i = 0; i < 2; ++i) sim->Advance(kDt, 1, nullptr);
  static_cast<RigidBody*>(b)->SetVelocity({});
  sim->Advance(kDt, 1, nullptr);
  EXPECT_LT(b->worldMin.x, a->worldMax.x);
  EXPECT_EQ(sim->GetBroadPhase().PairCount(), 0);

  // A body that starts inside another does get its pair, whatever the classes.
  Body* c = box(sim->CreateRigidBody(), 20.1f);
  c->SetCollisionClass(6);
  sim->Advance(kDt, 1, nullptr);
  EXPECT_EQ(sim->GetBroadPhase().PairCount(), 2);

  // A body added and removed before the next update never enters.
  Body* d = box(sim->CreateRigidBody(), 20.0f);
  d->SetActive(false, nullptr);
  sim->Advance(kDt, 1, nullptr);
  EXPECT_EQ(d->minEndpoint[0], nullptr);
  EXPECT_EQ(sim->GetBroadPhase().PairCount(), 2);
  // Put back, it pairs with what it overlaps.
  d->SetActive(true, nullptr);
  sim->Advance(kDt, 1, nullptr);
  EXPECT_EQ(sim->GetBroadPhase().PairCount(), 5);
  sim->FreeBody(a);
  EXPECT_EQ(sim->GetBroadPhase().PairCount(), 3);
}

// Bodies that are no longer numbers are a fault of whatever moved them; the world parks each
// out of the pair search and says so once, naming the first, however many there are and for
// however long. Another world says it again.
TEST(BroadPhase, BodiesParkedForNotBeingNumbersAreSaidOnce) {
  for (int world = 0; world < 2; ++world) {
    auto sim = MakeWorld();
    PhysicsTest::LogLines().clear();
    sim->SetLogCallback(PhysicsTest::CaptureLog);
    sim->SetLogLevel(1);
    sim->GetCollisionTable()->Fill(2);
    RigidBody* kept = PhysicsTest::AddShapedBody(sim.get(), [](Geometry* g) { g->SetSphere(2); });
    RigidBody* beside = PhysicsTest::AddShapedBody(sim.get(), [](Geometry* g) { g->SetSphere(2); });
    beside->SetPosition({1, 0, 0, 1});
    std::vector<RigidBody*> lost;
    for (int i = 0; i < 3; ++i) {
      lost.push_back(PhysicsTest::AddShapedBody(sim.get(), [](Geometry* g) { g->SetSphere(2); }));
      lost.back()->SetPosition({i == 1 ? INFINITY : 0.5f, i == 2 ? NAN : 0.0f, i == 0 ? NAN : 0.0f, 1});
    }
    for (int i = 0; i < 5; ++i) sim->Advance(kDt, 1, nullptr);
    EXPECT_GE(sim->ParkedBoxes(), 3 * 5);
    const std::vector<std::string>& lines = PhysicsTest::LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Body " + std::to_string(lost[0]->id) +
                            " is no longer a number: it is parked out of the pair search, and any more such are only "
                            "counted.\n");
    EXPECT_EQ(sim->GetBroadPhase().PairCount(), 1) << "the two that are numbers still meet";
    EXPECT_TRUE(std::isfinite(kept->GetPosition().x));
  }
}

TEST(BroadPhase, AFullPairPoolIsReportedOnceAndTheWorldGoesOn) {
  SizeInfo sizes;
  sizes[SizeInfo::kOverlappedPairs] = 3;
  auto sim = MakeWorld({}, sizes);
  PhysicsTest::LogLines().clear();
  sim->SetLogCallback(PhysicsTest::CaptureLog);
  sim->SetLogLevel(1);
  std::vector<RigidBody*> bodies;
  for (int i = 0; i < 6; ++i) {
    RigidBody* b = PhysicsTest::AddShapedBody(sim.get(), [](Geometry* g) { g->SetSphere(2); });
    b->SetPosition({float(i) * 0.1f, 0, 0, 1});
    bodies.push_back(b);
  }
  for (int i = 0; i < 5; ++i) sim->Advance(kDt, 1, nullptr);
  EXPECT_EQ(sim->GetBroadPhase().PairCount(), 3);
  EXPECT_EQ(sim->GetBroadPhase().RefusedPairs(), 15 - 3);
  EXPECT_EQ(std::count(PhysicsTest::LogLines().begin(), PhysicsTest::LogLines().end(),
                       "Overlap Pair buffer full. Increase buffer size.\n"),
            1);
  EXPECT_EQ(sim->Frame(), 5);
}

namespace {

// What the freeing callback below saw.
struct FreeingCallback {
  Simulator* sim = nullptr;
  std::set<const Body*> freed;
  int reportsOfFreed = 0;
  int limit = 0;
  static FreeingCallback* current;
  static void Report(CollisionInfo* info) {
    FreeingCallback& self = *current;
    self.reportsOfFreed += int(self.freed.count(info->bodyA) + self.freed.count(info->bodyB));
    if (int(self.freed.size()) < self.limit && info->kindB == 1) {
      self.freed.insert(info->bodyB);
      self.sim->FreeBody(info->bodyB);
    }
  }
};
FreeingCallback* FreeingCallback::current = nullptr;

}  // namespace

// The owner's collision callback may free a body while the simulator walks the pair list (a
// missile that dies on impact): the walk goes past the pairs that ended with it, never hands
// over a freed body, and the list stays the brute-force one.
TEST(BroadPhase, ACallbackThatFreesBodiesMidWalkLeavesTheListWhole) {
  PhysicsTest::BattleScene scene(400, 50.0f, 20);
  FreeingCallback callback;
  callback.sim = scene.sim;
  callback.limit = 150;
  FreeingCallback::current = &callback;
  scene.sim->SetCollisionCallback(&FreeingCallback::Report);
  for (int step = 1; step <= 120; ++step) {
    std::vector<Physics::RigidBody*> live;
    for (Physics::RigidBody* b : scene.bodies)
      if (!callback.freed.count(b)) live.push_back(b);
    scene.bodies = live;
    scene.Step();
    std::vector<Body*> bodies;
    for (Physics::RigidBody* b : scene.bodies)
      if (!callback.freed.count(b)) bodies.push_back(b);
    ASSERT_EQ(PairsOf(scene.sim), OraclePairs(bodies)) << "step " << step;
  }
  EXPECT_EQ(int(callback.freed.size()), callback.limit);
  EXPECT_EQ(callback.reportsOfFreed, 0);
  FreeingCallback::current = nullptr;
}

namespace {

bool Overlap(const Body* a, const Body* b) {
  if (a->IsParticle() && b->IsParticle()) return false;
  bool overlap = true;
  for (int k = 0; k < 3; ++k) overlap &= a->worldMin[k] < b->worldMax[k] && a->worldMax[k] > b->worldMin[k];
  return overlap;
}

// Which of two bodies is listed first in their pair: a rigid body before anything, a particle
// before an animated body.
std::pair<int32_t, int32_t> Ordered(const Body* fresh, const Body* member) {
  const bool freshFirst = (fresh->isRigid && !fresh->IsParticle()) || (fresh->IsParticle() && !member->isRigid);
  return freshFirst ? std::pair{fresh->id, member->id} : std::pair{member->id, fresh->id};
}

}  // namespace

// Thousands of bodies added at once to a world that is already full and still: each new body's
// pairs follow it in the order it was added, with the bodies already placed in the order they
// joined, and the pairs are the brute-force ones; then a third of the world leaves, the rest
// moves, and they stay so.
// Ends meet exactly on every axis (boxes of whole sizes on whole places), particles and still
// bodies are among the old and the new.
TEST(BroadPhase, AThousandsStrongBatchJoinsAFullWorldInOrder) {
  SizeInfo sizes;
  sizes[SizeInfo::kRigidBodies] = 3400;
  sizes[SizeInfo::kAnimatedBodies] = 200;
  sizes[SizeInfo::kRigidParticles] = 600;
  sizes[SizeInfo::kGeometries] = 4000;
  sizes[SizeInfo::kOverlappedPairs] = 100000;
  auto sim = MakeWorld({}, sizes);
  // Report only, so that nothing is pushed apart.
  sim->GetCollisionTable()->Fill(2);
  uint32_t seed = 4242u;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return float(seed >> 8) * (1.0f / 16777216.0f);
  };
  // Kind by index: every 25th animated, every 8th a particle; every third on whole places with
  // whole sizes.
  auto add = [&](int i) {
    const int kind = i % 25 == 24 ? 1 : (i % 8 == 7 ? 2 : 0);
    const bool whole = i % 3 == 0;
    Vector4 at{(next() - 0.5f) * 60.0f, (next() - 0.5f) * 60.0f, (next() - 0.5f) * 8.0f, 1};
    Vector4 size{0.5f + 2.5f * next(), 0.5f + 2.5f * next(), 0.5f + 2.5f * next()};
    if (whole) {
      at = {std::round(at.x), std::round(at.y), std::round(at.z), 1};
      size = {std::round(size.x) * 2.0f, std::round(size.y) * 2.0f, std::round(size.z) * 2.0f};
    }
    Body* b = PlacedBox(sim.get(), kind, size, at);
    EXPECT_NE(b, nullptr);
    return b;
  };
  std::vector<Body*> bodies;
  for (int i = 0; i < 1500; ++i) bodies.push_back(add(i));
  sim->Advance(kDt, 1, nullptr);
  ASSERT_EQ(PairsOf(sim.get()), OraclePairs(bodies));
  const int32_t before = sim->GetBroadPhase().PairCount();

  const size_t old = bodies.size();
  for (int i = 1500; i < 3900; ++i) bodies.push_back(add(i));
  sim->Advance(kDt, 1, nullptr);
  const PairSet found = PairsOf(sim.get()), expected = OraclePairs(bodies);
  ASSERT_TRUE(found == expected) << Difference(found, expected);
  // Nothing moved, so every new pair came from the batch, after the old ones.
  std::vector<std::pair<int32_t, int32_t>> order, expectedOrder;
  BroadPhase& bp = sim->GetBroadPhase();
  int32_t place = 0;
  for (OverlapPair* p = bp.FirstPair(); p; p = bp.NextPair(p))
    if (place++ >= before) order.emplace_back(p->a->id, p->b->id);
  for (size_t f = old; f < bodies.size(); ++f)
    for (size_t m = 0; m < f; ++m)
      if (Overlap(bodies[f], bodies[m])) expectedOrder.push_back(Ordered(bodies[f], bodies[m]));
  ASSERT_EQ(order.size(), expectedOrder.size());
  for (size_t i = 0; i < order.size(); ++i)
    ASSERT_EQ(order[i], expectedOrder[i]) << "pair " << i << " of the batch";

  // Then the boxes that met others exactly leave, one at a time (two boxes that join exactly
  // touching are not paired until they part, where the brute force pairs them as soon as they
  // overlap), and the rest move and turn.
  std::vector<Body*> moving;
  for (size_t i = 0; i < bodies.size(); ++i) {
    if (i % 3 == 0) sim->FreeBody(bodies[i]);
    else moving.push_back(bodies[i]);
  }
  bodies = moving;
  for (Body* b : bodies)
    if (RigidBody* r = b->AsRigid()) {
      r->SetVelocity({(next() - 0.5f) * 8.0f, (next() - 0.5f) * 8.0f, (next() - 0.5f) * 2.0f});
      r->SetAngularMomentum({next() - 0.5f, next() - 0.5f, next() - 0.5f});
    }
  for (int step = 1; step <= 10; ++step) {
    for (Body* b : bodies)
      if (!b->isRigid) {
        AnimatedBody* a = static_cast<AnimatedBody*>(b);
        a->SetPosition(a->GetPosition() + Vector4{0.3f, -0.2f, 0.05f});
      }
    sim->Advance(kDt, 1, nullptr);
    const PairSet now = PairsOf(sim.get()), brute = OraclePairs(bodies);
    ASSERT_TRUE(now == brute) << "step " << step << ":" << Difference(now, brute);
  }
}

// A world in the middle of its contacts (stacks on a floor, a crowd falling on them, bodies
// waiting to join and one that left while waiting) is torn down: every block it took comes back
// once. Before that, bodies leaving one at a time keep the pairs the brute-force ones.
TEST(BroadPhase, AWorldTornDownInTheMiddleOfItsContactsGivesBackEveryBlock) {
  PhysicsTest::TrackingAllocator allocator;
  {
    SizeInfo sizes;
    sizes[SizeInfo::kRigidBodies] = 600;
    sizes[SizeInfo::kAnimatedBodies] = 4;
    sizes[SizeInfo::kRigidParticles] = 80;
    sizes[SizeInfo::kGeometries] = 700;
    sizes[SizeInfo::kOverlappedPairs] = 20000;
    auto sim = MakeWorld({0, -9.81f, 0}, sizes, &allocator);
    sim->GetCollisionTable()->Fill(3);
    std::vector<Body*> bodies;
    bodies.push_back(PlacedBox(sim.get(), 1, {60, 2, 60}, {0, -1, 0, 1}));
    for (int i = 0; i < 560; ++i) {
      const int kind = i % 10 == 9 ? 2 : 0;
      const float x = float(i % 12) * 1.1f - 6.0f + 0.01f * Jitter(i, 0), z = float(i / 12 % 6) * 1.1f - 3.0f;
      Body* b = PlacedBox(sim.get(), kind, {1.0f + 0.1f * Jitter(i, 1), 1, 1}, {x, 0.5f + float(i / 72) * 1.05f, z, 1});
      ASSERT_NE(b, nullptr);
      bodies.push_back(b);
    }
    for (int step = 1; step <= 60; ++step) {
      if (step == 30) {
        std::vector<Body*> kept;
        for (size_t i = 0; i < bodies.size(); ++i) {
          if (i % 5 == 2) sim->FreeBody(bodies[i]);
          else kept.push_back(bodies[i]);
        }
        bodies = kept;
      }
      sim->Advance(kDt, 1, nullptr);
      ASSERT_EQ(PairsOf(sim.get()), OraclePairs(bodies)) << "step " << step;
    }
    ASSERT_GT(sim->GetBroadPhase().PairCount(), 100);
    // Waiting to join when the world ends, and one that left while waiting.
    for (int i = 0; i < 20; ++i) ASSERT_NE(PlacedBox(sim.get(), i % 2 ? 2 : 0, {1, 1, 1}, {0, 3, 0, 1}), nullptr);
    Body* gone = PlacedBox(sim.get(), 0, {1, 1, 1}, {0, 4, 0, 1});
    sim->FreeBody(gone);
  }
  EXPECT_TRUE(allocator.live.empty()) << allocator.live.size() << " blocks left";
}

// The memory a world takes grows with its bodies and its pairs: four times the bodies (and
// pairs) take about four times the bytes, not sixteen, once every body is placed.
TEST(BroadPhase, AWorldsMemoryGrowsWithItsBodiesNotTheirSquare) {
  auto bytes = [](int bodies) {
    PhysicsTest::TrackingAllocator allocator;
    SizeInfo sizes = PhysicsTest::BattleScene::MatchSizes(bodies, 8 * bodies);
    auto sim = MakeWorld({}, sizes, &allocator);
    for (int i = 0; i < bodies; ++i) {
      Body* b = PlacedBox(sim.get(), 0, {1, 1, 1}, {float(i % 100) * 1.5f, float(i / 100) * 1.5f, 0, 1});
      EXPECT_NE(b, nullptr);
    }
    sim->Advance(kDt, 1, nullptr);
    size_t total = 0;
    for (const auto& [block, size] : allocator.live) total += size;
    return double(total);
  };
  const double small = bytes(2000), large = bytes(8000);
  EXPECT_LT(large / small, 4.5) << small << " bytes for 2,000 bodies, " << large << " for 8,000";
}
