// The planning overlays and launch previews of a solo match, judged by the pixels the view
// draws where the plan, the envelope and the launch times put them, and the preview figures
// for hand-made missile records.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "game/world/PlayerTable.h"
#include "game/screens/LaunchPreviews.h"
#include "game/screens/PointerOrders.h"
#include "game/world/Curves.h"
#include "game/world/ItemTables.h"
#include "game/world/Ship.h"
#include "support/BackBuffer.h"
#include "support/Ships.h"
#include "support/SoloMatch.h"

namespace {

using Math::Vector3;

bool White(const uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }
bool Grey(const uint8_t* p) { return std::min({p[0], p[1], p[2]}) > 90; }
bool Lit(const uint8_t* p) { return std::max({p[0], p[1], p[2]}) > 90; }
bool Red(const uint8_t* p) { return p[0] > 40 && p[1] * 2 < p[0] && p[2] * 2 < p[0]; }

Vector3 Lerp(const Vector3& a, const Vector3& b, float f) {
  return Vector3(a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, 0.0f);
}

class PlanningOverlays : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(match_.ok());
    match_.FramesToPlanningLimit();
    Match::Settings.sandbox = 1;  // the clock stops at the limit, and launch previews show
    view()->planningLeft = view()->planningLimit;
    // The game's own pointer picture is drawn where the pointer is: out of the way.
    Platform::PushMouseMotion(790, 590);
    match_.Frame();
    own_ = ShipWhere([](const Ship* s) { return s->GetTeam() == Match::LocalTeam && s->GetTeamSlot() == Match::LocalTeamSlot; });
    ASSERT_NE(own_, nullptr);
  }
  void TearDown() override { Match::Settings.sandbox = 0; }
  RenderGameThread* view() { return match_.view(); }
  void Look(const Vector3& at, float zoom) {
    view()->view.zoom = zoom;
    view()->view.pan = Camera::PanCentredOn(at);
    match_.Frame();
  }
  Vector3 Screen(const Vector3& p) {
    float x = 0, y = 0;
    Camera::WorldToScreen(view()->view, p, &x, &y);
    return Vector3(x, y, 0.0f);
  }
  // A long plan, straight ahead and then bent to the side (or, with ahead -1, behind the
  // ship), clear of its body, its marker and its squad's ships beside it in its middle.
  void BendPlan(Ship* ship, float ahead = 1.0f) {
    const Vector3 p = ship->GetPosition();
    const Vector3 u = Vector3::Normalized(ship->GetVelocity()), n(-u.y, u.x, 0.0f);
    ship->SetCurvePoint(p.x, p.y, 0.0f, 0, false);
    ship->SetCurvePoint(p.x + u.x * 200.0f * ahead, p.y + u.y * 200.0f * ahead, 0.0f, 1, false);
    ship->SetCurvePoint(p.x + (u.x * ahead + n.x) * 200.0f, p.y + (u.y * ahead + n.y) * 200.0f, 0.0f, 2, false);
  }
  Vector3 Midway(const Ship* ship) {
    return Geometry::QuadraticBezier(ship->GetCurvePoint(0), ship->GetCurvePoint(1), ship->GetCurvePoint(2), 0.5f);
  }

  SoloMatch match_{"Crossfire.mis", 7};
  Ship* own_ = nullptr;
};

// The own ship's plan is drawn in white through the very points the pointer is tested
// against, at both zooms; with the plan turned away, or the ship drifting, those places go
// dark.
TEST_F(PlanningOverlays, AnOwnPathRunsThroughItsCurvePointsAtBothZooms) {
  BendPlan(own_);
  for (float zoom : {1.0f, 0.5f}) {
    SCOPED_TRACE(zoom);
    Look(Midway(own_), zoom);
    Vector3 points[PointerOrders::kPathPoints];
    PointerOrders::PathPoints(*own_, points);
    const Shot drawn;
    for (int i = 4; i <= 15; ++i) {
      const Vector3 s = Screen(points[i]);
      EXPECT_TRUE(drawn.Near(s.x, s.y, 1, White)) << "path point " << i << " at " << s.x << "," << s.y;
    }
    // The field at those places with the ship and its plan far away: a star of the
    // background may shine white there.
    const Vector3 home = own_->GetPosition();
    own_->PlaceAt(Vector3(home.x + 4000.0f, home.y, home.z));
    BendPlan(own_);
    match_.Frame();
    const Shot bare;
    own_->PlaceAt(home);
    auto planGone = [&](const Shot& shot, int i) {
      const Vector3 s = Screen(points[i]);
      return !shot.Near(s.x, s.y, 1, White) || bare.Near(s.x, s.y, 1, White);
    };
    // The plan turned to lie behind the ship: the old places hold nothing white of it.
    BendPlan(own_, -1.0f);
    match_.Frame();
    const Shot moved;
    for (int i = 4; i <= 15; ++i) EXPECT_TRUE(planGone(moved, i)) << "path point " << i;
    // A ship thrown off its plan by a collision drifts: no plan is shown for it.
    BendPlan(own_);
    own_->SetDriftTurns(1);
    match_.Frame();
    const Shot drifting;
    for (int i = 4; i <= 15; ++i) EXPECT_TRUE(planGone(drifting, i)) << "path point " << i;
    own_->SetDriftTurns(0);
  }
}

// Another team's ship shows where its present motion takes it in a turn, in its colour,
// ending at the destination marker; its own plan, wherever it leads, is not shown.
TEST_F(PlanningOverlays, AnEnemyShowsItsMotionButNotItsPlan) {
  Ship* enemy = ShipWhere([](const Ship* s) { return s->GetTeam() != Match::LocalTeam && s->GetSeenCloak() == 0; });
  ASSERT_NE(enemy, nullptr);
  const Vector3 p = enemy->GetPosition();
  enemy->SetVelocity(0.0f, -150.0f, 0.0f);
  BendPlan(enemy);
  Look(Vector3(p.x + 40.0f, p.y - 40.0f, 0.0f), 1.0f);
  const Shot shot;
  const auto team = OfTeam(enemy->GetTeam());
  for (float f : {0.3f, 0.5f, 0.7f, 0.85f}) {
    const Vector3 s = Screen(Vector3(p.x, p.y - 150.0f * f, 0.0f));
    EXPECT_TRUE(shot.Near(s.x, s.y, 1, team)) << "motion at " << f;
  }
  const Vector3 end = Screen(Vector3(p.x, p.y - 150.0f, 0.0f));
  EXPECT_GT(shot.Count(int(end.x) - 8, int(end.y) - 8, int(end.x) + 9, int(end.y) + 9, team), 6) << "marker";
  Vector3 plan[PointerOrders::kPathPoints];
  PointerOrders::PathPoints(*enemy, plan);
  for (int i = 6; i <= 19; ++i) {
    const Vector3 s = Screen(plan[i]);
    EXPECT_FALSE(shot.Near(s.x, s.y, 2, Lit)) << "plan point " << i;
  }
}

// The envelope and the final heading show while a destination is held, and go with the drop.
TEST_F(PlanningOverlays, TheEnvelopeShowsOnlyWhileDragging) {
  Look(own_->GetPosition(), 1.0f);
  Vector3 corners[PointerOrders::kEnvelopeCorners];
  PointerOrders::EnvelopeCorners(*own_, corners);
  // The far edges, ahead of the ship and clear of its body.
  const Vector3 probes[] = {Lerp(corners[1], corners[2], 0.5f), Lerp(corners[2], corners[3], 0.5f)};
  const Vector3 marker = Screen(own_->GetCurvePoint(2));
  Platform::PushMouseMotion(int(std::lround(marker.x)), int(std::lround(marker.y)));
  match_.Frame();
  Platform::PushMouseButton(0, true, int(std::lround(marker.x)), int(std::lround(marker.y)));
  match_.Frame();
  match_.Frame();
  ASSERT_EQ(view()->draggedId, own_->GetId());
  PointerOrders::EnvelopeCorners(*own_, corners);
  const Shot held;
  for (const Vector3& w : probes) {
    const Vector3 s = Screen(w);
    EXPECT_TRUE(held.Near(s.x, s.y, 1, White)) << "envelope at " << s.x << "," << s.y;
  }
  // The heading's first dash, red, just past the destination.
  const Vector3 d = PointerOrders::FinalHeading(*own_), a = own_->GetCurvePoint(2);
  const Vector3 dash = Screen(Vector3(a.x + d.x * 14.0f, a.y + d.y * 14.0f, 0.0f));
  EXPECT_TRUE(held.Near(dash.x, dash.y, 1, Red)) << "heading";
  Platform::PushMouseButton(0, false, int(std::lround(marker.x)), int(std::lround(marker.y)));
  match_.Frame();
  Platform::PushMouseMotion(790, 590);
  match_.Frame();
  EXPECT_EQ(view()->draggedId, 0u);
  const Shot dropped;
  for (const Vector3& w : probes) {
    const Vector3 s = Screen(w);
    EXPECT_FALSE(dropped.Near(s.x, s.y, 1, White)) << "envelope at " << s.x << "," << s.y;
  }
  EXPECT_FALSE(dropped.Near(dash.x, dash.y, 1, Red)) << "heading";
}

// A loaded launcher's preview stands where the plan puts the ship at the launcher's time:
// moved to another launcher, the preview moves along the path.
TEST_F(PlanningOverlays, ALaunchPreviewStandsWhereItsLaunchTimePutsTheShip) {
  const Items::Tables& tables = Items::Current();
  int32_t slot = -1;
  for (int32_t n = 0; n < 40 && slot < 0; ++n) {
    const Items::ItemCode item = own_->GetMissileSlot(n);
    if (!item.IsEmpty() && tables.missileBase[item.Base()].kind == 0) slot = n;
  }
  ASSERT_GE(slot, 0) << "the ship carries no missile";
  for (int i = 0; i < 10; ++i) own_->SetLauncher(i, Ship::kEmpty);
  BendPlan(own_);
  view()->view.selectedId = own_->GetId();
  Look(Midway(own_), 1.0f);
  const Vector3 a = own_->GetCurvePoint(0), b = own_->GetCurvePoint(1), c = own_->GetCurvePoint(2);
  // Beside the path at time t, across it: the white ring round the launch point.
  auto ringAt = [&](const Shot& shot, float t) {
    const Vector3 p = Geometry::QuadraticBezier(a, b, c, t);
    const Vector3 d = Vector3::Normalized(Vector3::Subtract(Geometry::QuadraticBezier(a, b, c, t + 0.01f), p));
    int hits = 0;
    for (float side : {-8.5f, 8.5f}) {
      const Vector3 s = Screen(Vector3(p.x - d.y * side, p.y + d.x * side, 0.0f));
      hits += shot.Near(s.x, s.y, 1, Grey) ? 1 : 0;
    }
    return hits;
  };
  for (const auto& [launcher, other] : {std::pair{3, 6}, std::pair{6, 3}}) {
    SCOPED_TRACE(launcher);
    for (int i = 0; i < 10; ++i) own_->SetLauncher(i, Ship::kEmpty);
    own_->SetLauncher(launcher, int8_t(slot));
    match_.Frame();
    const Shot shot;
    EXPECT_EQ(ringAt(shot, float(launcher) / 10.0f), 2);
    EXPECT_EQ(ringAt(shot, float(other) / 10.0f), 0);
  }
  // Not the selected ship any more: no preview.
  view()->view.selectedId = 0;
  match_.Frame();
  EXPECT_EQ(ringAt(Shot(), 0.3f), 0);
  for (int i = 0; i < 10; ++i) own_->SetLauncher(i, Ship::kEmpty);
}

// A self-destruct order shows the blast's reach, in red, where the plan puts the ship at its
// launcher's time.
TEST_F(PlanningOverlays, TheSelfDestructSignShowsTheBlastAtItsLaunchTime) {
  // The first three launchers are taken: the order goes to the fourth, fired at t = 0.3.
  for (int i = 0; i < 10; ++i) own_->SetLauncher(i, i < 3 ? Ship::kReserved : Ship::kEmpty);
  BendPlan(own_);
  view()->view.selectedId = own_->GetId();
  const float radius = LaunchPreviews::SelfDestructRadius(*own_);
  const Items::MissileSpec& blast = Items::Current().missileBase[own_->GetDesign().selfDestructWeapon];
  EXPECT_EQ(radius, blast.power > 0 ? float(blast.range) : 30.0f);
  ASSERT_GT(radius, 40.0f);
  const Vector3 centre = Geometry::QuadraticBezier(own_->GetCurvePoint(0), own_->GetCurvePoint(1), own_->GetCurvePoint(2), 0.3f);
  Look(centre, 1.0f);
  // Red in the ring's bright outer band, counted round the circle.
  auto redRim = [&](const Shot& shot, const Vector3& at) {
    int n = 0;
    for (int k = 0; k < 36; ++k) {
      const float angle = float(k) * 10.0f * 0.017453293f;
      const Vector3 s = Screen(Vector3(at.x + std::cos(angle) * radius * 0.92f, at.y + std::sin(angle) * radius * 0.92f, 0));
      n += shot.Near(s.x, s.y, 1, Red) ? 1 : 0;
    }
    return n;
  };
  const int before = redRim(Shot(), centre);
  own_->ToggleSelfDestruct();
  ASSERT_EQ(own_->GetLauncher(3), Ship::kSelfDestruct);
  match_.Frame();
  EXPECT_GT(redRim(Shot(), centre), before + 24);
  own_->ToggleSelfDestruct();
  match_.Frame();
  EXPECT_LE(redRim(Shot(), centre), before + 2);
}

// The preview figures for hand-made missile records on a plan of known length: reach, rings
// and cones, the fuse, the burst, and the launcher entries that name no missile.
TEST_F(PlanningOverlays, PreviewFiguresFollowTheMissileRecord) {
  Items::Tables& tables = Items::Current();
  const int32_t base = tables.missileCount - 1;  // a loaded record, borrowed for the test
  ASSERT_GE(base, 2);
  const Items::MissileSpec saved = tables.missileBase[base], savedChild = tables.missileBase[base - 1];
  const Vector3 p = own_->GetPosition();
  own_->SetCurvePoint(p.x, p.y, 0.0f, 0, false);
  own_->SetCurvePoint(p.x, p.y - 50.0f, 0.0f, 1, false);
  own_->SetCurvePoint(p.x, p.y - 100.0f, 0.0f, 2, false);
  const float length = Geometry::CurveLength(own_->GetCurvePoint(0), own_->GetCurvePoint(1), own_->GetCurvePoint(2));
  ASSERT_NEAR(length, 100.0f, 0.01f);
  const Items::ItemCode savedSlot = own_->GetMissileSlot(0), savedSlot1 = own_->GetMissileSlot(1);
  struct Case {
    const char* what;
    int16_t kind;
    float speed;
    uint16_t range;
    uint8_t mode, fuse;
    int32_t spread, active;
    int16_t sweep;
    bool childReal;
    int launcher;
    float reach;
    bool ring;
    float burstAt, burstRadius;  // burstRadius < 0: no burst
  };
  const Case cases[] = {
      {"kind 0 adds the ship's speed over the turn left", 0, 200, 0, 1, 0, 0, 0, 0, false, 2, 300 * 0.8f, false, 0, -1},
      {"a fuse of 3 at t = 0.2 flies 0.3 of a turn", 0, 200, 0, 1, 3, 0, 0, 0, false, 2, 300 * 0.3f, false, 0, -1},
      {"launch mode 2 leaves the ship's speed out", 0, 200, 0, 2, 0, 0, 0, 0, false, 5, 200 * 0.5f, false, 0, -1},
      {"all round: a ring", 0, 200, 0, 0, 0, 0, 0, 0, false, 0, 300, true, 0, -1},
      {"kind 1 reaches its range", 1, 80, 150, 1, 0, 90, 0, 0, false, 0, 150, false, 0, -1},
      {"kind 1 sweeping a full circle is a ring", 1, 80, 150, 1, 0, 90, 10, 30, false, 0, 150, true, 0, -1},
      {"kind 2 reaches its speed", 2, 320, 0, 1, 0, 0, 0, 0, false, 0, 320, false, 0, -1},
      {"a real child clips the reach to the range and bursts there", 0, 200, 200, 1, 0, 0, 0, 0, true, 0, 200, false,
       200, 60},
      {"a missile faster than the wave scales its range; the spread widens the burst", 1, 400, 200, 1, 0, 90, 0, 0,
       true, 0, 100, false, 100, 160},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Items::MissileSpec m = saved;
    m.kind = c.kind, m.speed = c.speed, m.range = c.range, m.byte23 = c.mode, m.byte32 = c.fuse;
    m.word13 = c.spread, m.duration = c.active, m.word17 = c.sweep;
    m.launchKind = uint8_t(base - 1);
    Items::MissileSpec child = savedChild;
    child.kind = c.childReal ? 1 : 0, child.range = c.childReal ? 60 : 0, child.byte32 = 0;
    tables.missileBase[base] = m;
    tables.missileBase[base - 1] = child;
    own_->SetMissileSlot(0, Items::ItemCode(int8_t(base)), false);
    for (int i = 0; i < 10; ++i) own_->SetLauncher(i, Ship::kEmpty);
    own_->SetLauncher(c.launcher, 0);
    LaunchPreviews::Preview out[LaunchPreviews::kLaunchers];
    LaunchPreviews::Compute(*own_, 0.0f, out);
    const LaunchPreviews::Preview& got = out[c.launcher];
    ASSERT_EQ(got.kind, LaunchPreviews::Preview::kMissile);
    const float t = float(c.launcher) / 10.0f;
    EXPECT_NEAR(got.point.y, p.y - 100.0f * t, 0.01f);
    EXPECT_NEAR(got.heading.y, -1.0f, 1e-3f);
    EXPECT_NEAR(got.reach, c.reach, 0.01f);
    EXPECT_EQ(got.burst, c.burstRadius >= 0.0f);
    if (c.burstRadius >= 0.0f) {
      EXPECT_NEAR(got.burstAt, c.burstAt, 0.01f);
      EXPECT_NEAR(got.burstRadius, c.burstRadius, 0.01f);
    }
    EXPECT_EQ(got.ring, c.ring);
  }
  // Entries that name no armory missile, and a code past the loaded records, show nothing;
  // a self-destruct shows its sign.
  own_->SetMissileSlot(1, Items::ItemCode(int8_t(tables.missileCount)), false);
  const int8_t entries[10] = {Ship::kEmpty, Ship::kReserved, Ship::kDisabled, 40, 44, 1, Ship::kSelfDestruct, 0, -5, 39};
  for (int i = 0; i < 10; ++i) own_->SetLauncher(i, entries[i]);
  LaunchPreviews::Preview out[LaunchPreviews::kLaunchers];
  LaunchPreviews::Compute(*own_, 0.0f, out);
  const LaunchPreviews::Preview::Kind want[10] = {
      LaunchPreviews::Preview::kNothing, LaunchPreviews::Preview::kNothing, LaunchPreviews::Preview::kNothing,
      LaunchPreviews::Preview::kNothing, LaunchPreviews::Preview::kNothing, LaunchPreviews::Preview::kNothing,
      LaunchPreviews::Preview::kSelfDestruct, LaunchPreviews::Preview::kMissile, LaunchPreviews::Preview::kNothing,
      own_->GetMissileSlot(39).IsEmpty() ? LaunchPreviews::Preview::kNothing : LaunchPreviews::Preview::kMissile};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i].kind, want[i]) << "launcher " << i;
  EXPECT_NEAR(out[6].point.y, p.y - 60.0f, 0.01f);
  // Drifting after a collision: the shot leaves from the decaying drift, facing the ship's way.
  own_->SetVelocity(0.0f, -50.0f, 0.0f);
  own_->SetDriftTurns(1);
  LaunchPreviews::Compute(*own_, 0.0f, out);
  const float decay = std::pow(0.04f, 0.7f);
  EXPECT_NEAR(out[7].point.y, p.y - 50.0f * (decay - 1.0f) / std::log(0.04f), 0.01f);
  own_->SetDriftTurns(0);
  for (int i = 0; i < 10; ++i) own_->SetLauncher(i, Ship::kEmpty);
  own_->SetMissileSlot(0, savedSlot, false);
  own_->SetMissileSlot(1, savedSlot1, false);
  tables.missileBase[base] = saved;
  tables.missileBase[base - 1] = savedChild;
}

}  // namespace
