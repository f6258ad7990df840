#include <gtest/gtest.h>

#include "engine/core/Window.h"
#include "engine/services/gfx/Particles.h"

namespace {

// A generator the test controls: every draw answers the same point of its range, and is
// counted.
struct Draws {
  static inline int count = 0;
  static inline double at = 0.5;
  static float Draw(float lo, float hi) {
    ++count;
    return float(lo + at * (double(hi) - lo));
  }
};

class ParticleSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    Particles::ClearAll();
    Particles::randomDraw = &Draws::Draw;
    Draws::count = 0;
    Draws::at = 0.5;
  }
  void TearDown() override {
    Particles::ClearAll();
    Particles::randomDraw = nullptr;
    Window::frameSeconds = 0.0f;
  }
  static int32_t Kind(float lifetime, float speed) {
    const int32_t kind = Particles::NewKind();
    const float white[4] = {1, 1, 1, 1}, clear[4] = {0, 0, 0, 0};
    Particles::DefineKind(kind, 0, lifetime, speed, 0.0f, white, clear, 1.0f);
    return kind;
  }
  static int32_t Emitter(float rate) {
    const float white[4] = {1, 1, 1, 1};
    return Particles::NewEmitter(0, 1.0f, 0, 0, 0, 0, 1, 0, 30.0f, rate, 1.0f, 2.0f, 0.5f, white, white);
  }
};

// Rate 30 over a frame of 0.1 s: two in the loop, and the third because a draw in [0, 1)
// is always below the remaining 1.
TEST_F(ParticleSystem, AnEmitterSpawnsItsRateOverTheFrame) {
  Emitter(30.0f);
  Window::frameSeconds = 0.1f;
  Draws::at = 0.999;
  Particles::Update();
  EXPECT_EQ(Particles::CountLive(), 3);
  // Each spawn draws offset, turn, cone and speed; the emit test one more.
  EXPECT_EQ(Draws::count, 3 * 4 + 1);
}

TEST_F(ParticleSystem, ParticlesMoveAgeAndDieTheUpdateAfterTheirLifeRunsOut) {
  const int32_t kind = Kind(0.2f, 10.0f);
  const int32_t p = Particles::Spawn(0, 0, 0, 1, 0, 0, kind);
  ASSERT_GE(p, 0);
  EXPECT_FLOAT_EQ(Particles::GetParticle(p)->velocity.x, 10.0f);
  EXPECT_EQ(Particles::GetKind(kind)->useCount, 1);
  Window::frameSeconds = 0.1f;
  Particles::Update();
  EXPECT_FLOAT_EQ(Particles::GetParticle(p)->position.x, 1.0f);
  Particles::Update();  // life reaches 0 here
  EXPECT_EQ(Particles::CountLive(), 1);
  Particles::Update();
  EXPECT_EQ(Particles::CountLive(), 0);
  EXPECT_EQ(Particles::GetKind(kind)->useCount, 0);
}

TEST_F(ParticleSystem, AFreeKindIsHandedOutUntilSomethingUsesIt) {
  const int32_t first = Particles::NewKind();
  EXPECT_EQ(Particles::NewKind(), first);
  Particles::AddKindUse(first);
  EXPECT_NE(Particles::NewKind(), first);
}

// With every kind in use kind 0 serves again, its use count restarting at 0: an effect made
// then still shows (in kind 0's slot), and the releases of kind 0's earlier users never take
// its count below 0, so it is not freed while its new user holds it.
TEST_F(ParticleSystem, AFullKindTableHandsOutKindZeroAgain) {
  const int32_t old = Kind(5.0f, 1.0f);
  ASSERT_EQ(old, 0);
  const int32_t particle = Particles::Spawn(0, 0, 0, 1, 0, 0, old);
  for (int i = 1; i < Particles::kMaxKinds; ++i) Particles::AddKindUse(Particles::NewKind());
  const int32_t kind = Particles::NewKind();
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(Particles::GetKind(0)->useCount, 0);
  const float colour[4] = {1, 0, 0, 1};
  Particles::DefineKind(kind, 7, 9.0f, 9.0f, 0.0f, colour, colour, 1.0f);
  Particles::AddKindUse(kind);
  EXPECT_GE(Particles::Spawn(0, 0, 0, 1, 0, 0, kind), 0);
  EXPECT_EQ(Particles::GetKind(0)->useCount, 2);
  // The earlier particle dies, and a stray release follows: 2 -> 1 -> 0, never below.
  Particles::Kill(particle);
  Particles::ReleaseKindUse(0);
  Particles::ReleaseKindUse(0);
  EXPECT_EQ(Particles::GetKind(0)->useCount, 0);
  Particles::AddKindUse(0);
  EXPECT_EQ(Particles::GetKind(0)->useCount, 1);
  const int32_t emitter = Emitter(10.0f);
  ASSERT_GE(emitter, 0);
  EXPECT_EQ(Particles::EmitterKind(emitter), 0) << "an emitter made now shares kind 0";
}

// A trail follows what leaves it: 1.5 particles a second per unit of speed, particles that
// leave slower the faster it goes, from 12 units behind it, backwards, drifting with it.
TEST_F(ParticleSystem, ATrailFollowsTheSpeedAndHeadingOfWhatLeavesIt) {
  const int32_t trail = Emitter(0.0f);
  ASSERT_GE(trail, 0);
  Particles::SetTrail(trail, Math::Vector3(100, 50, 0), Math::Vector3(0, -200, 0));
  const Particles::Kind* kind = Particles::GetKind(Particles::EmitterKind(trail));
  EXPECT_FLOAT_EQ(kind->speed, 10.0f);
  EXPECT_FLOAT_EQ(kind->speedSpread, 10.0f);
  Window::frameSeconds = 0.1f;
  Draws::at = 0.0;
  Particles::Update();
  EXPECT_NEAR(Particles::CountLive(), 30, 1) << "rate 300 over 0.1 s";
  const Particles::Particle* p = Particles::GetParticle(0);
  EXPECT_NEAR(p->position.x, 100.0f, 0.5f);
  EXPECT_NEAR(p->position.y, 62.0f + 0.1f * p->velocity.y, 0.01f) << "12 behind, then one step";
  // Backwards at speed 10 - 5 (the spread's lowest draw), plus the ship's own drift.
  EXPECT_GT(p->velocity.y, -200.0f);
  EXPECT_LT(p->velocity.y, -190.0f);
  // Something at rest leaves no trail.
  Particles::SetTrail(trail, Math::Vector3(0, 0, 0), Math::Vector3(0, 0, 0));
  for (int32_t i = 0; i < Particles::kMaxParticles; ++i) Particles::Kill(i);
  Particles::Update();
  EXPECT_EQ(Particles::CountLive(), 0);
}

// The random stream is the turn's: a spawn draws the same numbers whether or not the table
// has room.
TEST_F(ParticleSystem, AFullParticleTableDrawsTheSameNumbers) {
  const int32_t kind = Kind(100.0f, 1.0f);
  Particles::AddKindUse(kind);
  Draws::count = 0;
  EXPECT_GE(Particles::Spawn(0, 0, 0, 1, 0, 0, kind), 0);
  EXPECT_EQ(Draws::count, 1);
  for (int i = 1; i < Particles::kMaxParticles; ++i) Particles::Spawn(0, 0, 0, 1, 0, 0, kind);
  EXPECT_EQ(Particles::CountLive(), Particles::kMaxParticles);
  Draws::count = 0;
  EXPECT_EQ(Particles::Spawn(0, 0, 0, 1, 0, 0, kind), -1);
  EXPECT_EQ(Draws::count, 1);
  Emitter(30.0f);
  Window::frameSeconds = 0.1f;
  Draws::count = 0;
  Particles::Update();
  EXPECT_EQ(Draws::count, 3 * 4 + 1);
}

TEST_F(ParticleSystem, EmitterOperationsIgnoreFreeAndNegativeSlotsAndSlotsAreReused) {
  const int32_t a = Emitter(1.0f);
  const int32_t b = Emitter(1.0f);
  ASSERT_EQ(b, a + 1);
  const int32_t kindOfA = Particles::EmitterKind(a);
  Particles::DeleteEmitter(a);
  EXPECT_EQ(Particles::GetKind(kindOfA)->useCount, 0);
  for (int32_t bad : {-1, a, Particles::kMaxEmitters, 100}) {
    Particles::SetEmitterSpeed(bad, 5.0f);
    Particles::SetEmitterSpawnOffset(bad, 1, 1, 1);
    Particles::DeleteEmitter(bad);
    EXPECT_EQ(Particles::EmitterKind(bad), -1);
  }
  EXPECT_EQ(Emitter(1.0f), a);
  Particles::SetEmitterSpeed(b, 5.0f);
  EXPECT_FLOAT_EQ(Particles::GetKindParamB(Particles::EmitterKind(b)), 5.0f);
}

}  // namespace
