// What the battlefield shows of a turn, read back from the screen of a solo match: fired wave
// weapons, and the exhaust trail of a moving ship (none for a cloaked one).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "engine/services/gfx/Particles.h"
#include "game/screens/GameParticles.h"
#include "game/world/ItemTables.h"
#include "game/world/Ship.h"
#include "game/world/Wave.h"
#include "support/BackBuffer.h"
#include "support/Ships.h"
#include "support/SoloMatch.h"
#include "BattleItems.h"

namespace {

using namespace BattleItems;

class BattleEffects : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(match_.ok());
    ship_ = FirstOwnShip();
    ASSERT_NE(ship_, nullptr);
    // Past the countdown, so that nothing but the battlefield changes between two frames.
    match_.FramesToPlanningLimit();
  }
  RenderGameThread* view() { return match_.view(); }
  // The test's ship for this case: the first of the player's that is left (a removed ship is
  // deleted at the end of its step, so it is looked up afresh).
  Ship* Pick() {
    ship_ = FirstOwnShip();
    return ship_;
  }
  // Runs the turn's steps until `steps` of them have run, the camera on the ship.
  void PlaySteps(int32_t steps) {
    const uint32_t id = ship_->GetId();
    for (int i = 0; i < 400 && Game::StepsThisTurn < steps && !Game::TheGameThread->IsSleeping(); ++i) {
      if (Manager::TheObjectManager.FindById(id) == nullptr) ship_ = nullptr;
      if (ship_ != nullptr) view()->view.pan = Camera::PanCentredOn(ship_->GetPosition());
      match_.Frame(20);
    }
  }
  // A frame in which no time passes: the same picture again, but for what the test changed.
  void StillFrame() {
    if (ship_ != nullptr) view()->view.pan = Camera::PanCentredOn(ship_->GetPosition());
    match_.Frame(0);
  }
  static void ClearEffects() {
    for (int32_t i = 0; i < Particles::kMaxParticles; ++i) Particles::Kill(i);
    GameParticles::ResetAll();
  }
  // Pixels of the box that differ between two shots, and the change of each channel summed.
  struct Difference {
    int pixels = 0;
    long red = 0, green = 0, blue = 0;
  };
  static Difference Compare(const Shot& with, const Shot& without, int x0, int y0, int x1, int y1) {
    Difference d;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const uint8_t *a = with.At(x, y), *b = without.At(x, y);
        const int dr = int(a[0]) - b[0], dg = int(a[1]) - b[1], db = int(a[2]) - b[2];
        if (std::abs(dr) + std::abs(dg) + std::abs(db) < 24) continue;
        ++d.pixels;
        d.red += dr, d.green += dg, d.blue += db;
      }
    return d;
  }

  SoloMatch match_{""};
  Ship* ship_ = nullptr;
};

// A fired Ion Pulse shows as a blue ring round its shooter and a Beam Lance as a cyan-white
// strip ahead of it: what differs once the waves are gone is the waves, in their colours.
TEST_F(BattleEffects, FiredWavesAppearOnTheBattlefield) {
  struct Case {
    const char* weapon;
    int32_t steps;
  };
  for (const Case& c : {Case{"Ion Pulse", 20}, Case{"Beam Lance", 3}}) {
    SCOPED_TRACE(c.weapon);
    ASSERT_TRUE(Game::TheGameThread->IsSleeping());
    ASSERT_NE(Pick(), nullptr);
    const int32_t base = MissileBase(c.weapon);
    ASSERT_GE(base, 0);
    for (int i = 0; i < 10; ++i) ship_->SetLauncher(i, Ship::kEmpty);
    ship_->SetMissileSlot(0, Items::ItemCode(int8_t(base)), false);
    ship_->SetLauncher(0, 0);
    Game::TheGameThread->Wake();
    ASSERT_GT(Waves::Count(), 0) << "the turn start fired it";
    PlaySteps(c.steps);
    ASSERT_NE(ship_, nullptr) << "the ship flew on";
    StillFrame();
    const Shot with;
    Waves::ClearAll();
    StillFrame();
    const Shot without;
    const Difference d = Compare(with, without, 0, 0, 800, 440);
    EXPECT_GT(d.pixels, 150);
    EXPECT_GT(d.blue, d.red) << "blue light";
    EXPECT_GT(d.green, d.red);
    // The rest of the turn plays out.
    PlaySteps(1000);
  }
}

// A moving ship leaves an exhaust trail behind it; a cloaked one leaves none, neither
// particles nor trail segments.
TEST_F(BattleEffects, AMovingShipShowsItsTrailAndACloakedOneDoesNot) {
  struct Case {
    const char* what;
    int16_t cloak;
  };
  for (const Case& c : {Case{"seen", 0}, Case{"cloaked", 3}}) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Game::TheGameThread->IsSleeping());
    ASSERT_NE(Pick(), nullptr);
    for (int i = 0; i < 10; ++i) ship_->SetLauncher(i, Ship::kEmpty);
    // The squad flies together: all of it cloaks, so that no neighbour's trail shows either.
    if (c.cloak != 0) {
      int32_t count = 0;
      Manager::BasicObj* const* objects = Manager::TheObjectManager.GetObjects(&count);
      for (int32_t i = 0; i < count; ++i)
        if (Ship* s = dynamic_cast<Ship*>(objects[i]); s != nullptr && s->GetTeam() == Match::LocalTeam) s->GiveCloak(c.cloak);
    }
    Game::TheGameThread->Wake();
    // Only what this turn leaves.
    ClearEffects();
    PlaySteps(40);
    ASSERT_NE(ship_, nullptr) << "the ship flew on";
    // Particles of the ship's own exhaust, near it.
    const Math::Vector3 p = ship_->GetPosition();
    const int32_t kind = Particles::EmitterKind(ship_->GetEngineEmitter());
    ASSERT_GE(kind, 0);
    int32_t near = 0;
    for (int32_t i = 0; i < Particles::kMaxParticles; ++i) {
      const Particles::Particle* q = Particles::GetParticle(i);
      if (q == nullptr || q->alive == 0 || q->kind != kind) continue;
      const float dx = q->position.x - p.x, dy = q->position.y - p.y;
      near += dx * dx + dy * dy < 80.0f * 80.0f ? 1 : 0;
    }
    StillFrame();
    const Shot with;
    ClearEffects();
    StillFrame();
    const Shot without;
    // The ship sits in the middle of the view; its trail within 80 of it.
    const Difference d = Compare(with, without, 320, 220, 480, 380);
    if (c.cloak == 0) {
      EXPECT_GT(near, 10);
      EXPECT_GT(d.pixels, 20);
    } else {
      EXPECT_EQ(near, 0);
      EXPECT_EQ(d.pixels, 0);
    }
    PlaySteps(1000);
  }
}

}  // namespace
