#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Mutex.h"
#include "engine/core/TrigTables.h"
#include "game/match/Session.h"
#include "game/world/PlayerTable.h"
#include "game/screens/PointerOrders.h"
#include "game/world/Curves.h"
#include "game/world/GameThread.h"
#include "game/world/ItemTables.h"
#include "game/world/Ship.h"
#include "support/Ships.h"
#include "support/SoloMatch.h"

namespace {

// The quadratic written out, independent of the game's curve code.
Math::Vector3 Quadratic(const Math::Vector3& a, const Math::Vector3& b, const Math::Vector3& c, float t) {
  const float u = 1.0f - t;
  return Math::Vector3(u * u * a.x + 2 * t * u * b.x + t * t * c.x, u * u * a.y + 2 * t * u * b.y + t * t * c.y,
                       u * u * a.z + 2 * t * u * b.z + t * t * c.z);
}

class PointerOrdersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(match_.ok());
    match_.view()->planningLeft = 1000.0f;  // no hand-over while the test plans
    match_.Frame();
    ship_ = FirstOwnShip();
    ASSERT_NE(ship_, nullptr);
  }
  void ScreenOf(const Math::Vector3& p, int* x, int* y) const {
    float sx = 0, sy = 0;
    Camera::WorldToScreen(match_.view()->view, p, &sx, &sy);
    *x = int(std::lround(sx));
    *y = int(std::lround(sy));
  }
  // The pointer brought to a point and pressed there, as a player's hand does: the HUD's
  // hover follows the pointer a pass late, and before the first move the pointer is wherever
  // the window last saw the real one.
  void PressAt(int x, int y) {
    Platform::PushMouseMotion(x, y);
    match_.Frame();
    Platform::PushMouseButton(0, true, x, y);
  }
  // Press on the ship's destination marker, move the pointer in steps to the screen point,
  // release there.
  void Drag(int toX, int toY, int steps = 20) {
    int x = 0, y = 0;
    ScreenOf(ship_->GetCurvePoint(2), &x, &y);
    PressAt(x, y);
    match_.Frame();
    for (int i = 1; i <= steps; ++i) {
      Platform::PushMouseMotion(x + (toX - x) * i / steps, y + (toY - y) * i / steps);
      match_.Frame();
    }
    Platform::PushMouseButton(0, false, toX, toY);
    match_.Frame();
  }

  SoloMatch match_{"Crossfire.mis"};
  Ship* ship_ = nullptr;
};

// Dragged far straight ahead, the destination follows to the envelope's far edge and stays
// there: reachable, with a path length within a few units of the fastest speed.
TEST_F(PointerOrdersTest, ADestinationDraggedPastTheEnvelopeStaysOnItsEdge) {
  const Math::Vector3 p = ship_->GetPosition();
  const Math::Vector3 v = ship_->GetVelocity();
  const float speed = std::sqrt(v.x * v.x + v.y * v.y);
  ASSERT_GT(speed, 0.001f);
  const Math::Vector3 far(p.x + v.x / speed * 400.0f, p.y + v.y / speed * 400.0f, 0.0f);
  int x = 0, y = 0;
  ScreenOf(far, &x, &y);
  Drag(x, y, 60);
  const Math::Vector3 d = ship_->GetCurvePoint(2);
  EXPECT_TRUE(PointerOrders::Reachable(*ship_, d));
  const float length = Geometry::CurveLength(ship_->GetCurvePoint(0), ship_->GetCurvePoint(1), d);
  EXPECT_NEAR(length, PointerOrders::FastestSpeed(*ship_), 3.0f);
  EXPECT_EQ(match_.view()->draggedId, 0u);  // dropped on release
  EXPECT_EQ(match_.view()->view.selectedId, ship_->GetId());
  // Past the turn rate, sideways and behind: still inside.
  ScreenOf(Math::Vector3(p.x - v.x / speed * 200.0f + v.y, p.y - v.y / speed * 200.0f - v.x, 0.0f), &x, &y);
  Drag(x, y, 60);
  const Math::Vector3 e = ship_->GetCurvePoint(2);
  EXPECT_TRUE(PointerOrders::Reachable(*ship_, e));
  const Math::Vector3 to(e.x - p.x, e.y - p.y, 0.0f);
  const float cosine = (to.x * v.x + to.y * v.y) / (speed * std::sqrt(to.x * to.x + to.y * to.y));
  EXPECT_GE(cosine, PointerOrders::CosOfDegrees(ship_->GetTurnRate()) - 1e-4f);
}

// The planned path's points are the quadratic of its three curve points, and a press on
// one of them starts a drag of that ship's destination.
TEST_F(PointerOrdersTest, PathPointsLieOnTheQuadraticAndAPressOnThePathDrags) {
  Math::Vector3 points[PointerOrders::kPathPoints];
  PointerOrders::PathPoints(*ship_, points);
  const Math::Vector3 a = ship_->GetCurvePoint(0), b = ship_->GetCurvePoint(1), c = ship_->GetCurvePoint(2);
  for (int i = 0; i < PointerOrders::kPathPoints; ++i) {
    const Math::Vector3 q = Quadratic(a, b, c, float(i) / 19.0f);
    EXPECT_NEAR(points[i].x, q.x, 1e-3f) << i;
    EXPECT_NEAR(points[i].y, q.y, 1e-3f) << i;
  }
  EXPECT_NEAR(points[19].x, c.x, 1e-3f);
  int x = 0, y = 0;
  ScreenOf(points[7], &x, &y);
  PressAt(x, y);
  match_.Frame();
  EXPECT_EQ(match_.view()->draggedId, ship_->GetId());
  Platform::PushMouseButton(0, false, x, y);
  match_.Frame();
  EXPECT_EQ(match_.view()->draggedId, 0u);
}

// Orders are the local player's own: a press on an enemy's destination drags nothing, and
// its destination stays.
TEST_F(PointerOrdersTest, AnEnemyDestinationCannotBeDragged) {
  Ship* enemy = FirstEnemyShip();
  if (enemy == nullptr) GTEST_SKIP() << "the mission has no enemy";
  const Math::Vector3 before = enemy->GetCurvePoint(2);
  match_.view()->view.pan = Camera::PanCentredOn(before);
  match_.Frame();
  int x = 0, y = 0;
  ScreenOf(before, &x, &y);
  PressAt(x, y);
  match_.Frame();
  Platform::PushMouseMotion(x + 30, y + 30);
  match_.Frame();
  Platform::PushMouseButton(0, false, x + 30, y + 30);
  match_.Frame();
  EXPECT_NE(match_.view()->draggedId, enemy->GetId());
  EXPECT_FLOAT_EQ(enemy->GetCurvePoint(2).x, before.x);
  EXPECT_FLOAT_EQ(enemy->GetCurvePoint(2).y, before.y);
}

// A press is a click until the pointer, with the button held, leaves the spot it went down
// on: a click on a ship's centre (where its own path starts), on its marker or on its path
// selects that ship and leaves every curve point of its plan as it was, however long the
// button is held and however the hand jitters within a few pixels. Once the pointer leaves the
// spot (by more than kClickSlop pixels on either axis), the press drags the destination as
// before.
TEST_F(PointerOrdersTest, APressIsAClickUntilThePointerLeavesItsSpot) {
  const Math::Vector3 start = ship_->GetPosition();
  match_.view()->view.pan = Camera::PanCentredOn(start);
  match_.Frame();
  Math::Vector3 path[PointerOrders::kPathPoints];
  PointerOrders::PathPoints(*ship_, path);
  const struct {
    const char* where;
    Math::Vector3 point;
  } presses[] = {{"the ship's centre", start}, {"its marker", ship_->GetCurvePoint(2)}, {"its path", path[7]}};
  const Math::Vector3 before[3] = {ship_->GetCurvePoint(0), ship_->GetCurvePoint(1), ship_->GetCurvePoint(2)};
  for (const auto& press : presses) {
    SCOPED_TRACE(press.where);
    match_.view()->view.selectedId = 0;
    int x = 0, y = 0;
    ScreenOf(press.point, &x, &y);
    PressAt(x, y);
    match_.Frame();
    for (const auto& jitter : {std::pair{1, 0}, std::pair{2, -1}, std::pair{-2, 2}, std::pair{0, 1}}) {
      Platform::PushMouseMotion(x + jitter.first, y + jitter.second);
      match_.Frame();
    }
    Platform::PushMouseButton(0, false, x, y + 1);
    match_.Frame();
    EXPECT_EQ(match_.view()->view.selectedId, ship_->GetId());
    EXPECT_EQ(match_.view()->draggedId, 0u);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(ship_->GetCurvePoint(k).x, before[k].x) << "curve point " << k;
      EXPECT_EQ(ship_->GetCurvePoint(k).y, before[k].y) << "curve point " << k;
    }
  }
  // Pressed on the marker and moved on past the few pixels: the destination follows.
  int x = 0, y = 0;
  ScreenOf(ship_->GetCurvePoint(2), &x, &y);
  PressAt(x, y);
  match_.Frame();
  Platform::PushMouseMotion(x + 12, y);
  match_.Frame();
  match_.Frame();
  Platform::PushMouseButton(0, false, x + 12, y);
  match_.Frame();
  EXPECT_GT(std::hypot(ship_->GetCurvePoint(2).x - before[2].x, ship_->GetCurvePoint(2).y - before[2].y), 4.0f);
  // At the edge of the spot, pressed on the marker: a move of as many pixels as the click
  // allows on either axis, or on both, stays a click; one more pixel on either axis drags.
  constexpr int kSlop = int(PointerOrders::kClickSlop);
  static_assert(kSlop == PointerOrders::kClickSlop);
  const struct {
    int dx, dy;
    bool drags;
  } edges[] = {
      {kSlop, 0, false},    {0, -kSlop, false},   {-kSlop, kSlop, false},
      {kSlop + 1, 0, true}, {0, kSlop + 1, true}, {-(kSlop + 1), -kSlop, true},
  };
  for (const auto& edge : edges) {
    SCOPED_TRACE(std::to_string(edge.dx) + "," + std::to_string(edge.dy));
    const Math::Vector3 was = ship_->GetCurvePoint(2);
    ScreenOf(was, &x, &y);
    PressAt(x, y);
    match_.Frame();
    Platform::PushMouseMotion(x + edge.dx, y + edge.dy);
    match_.Frame();
    match_.Frame();
    Platform::PushMouseButton(0, false, x + edge.dx, y + edge.dy);
    match_.Frame();
    EXPECT_EQ(match_.view()->view.selectedId, ship_->GetId());
    const Math::Vector3 now = ship_->GetCurvePoint(2);
    EXPECT_EQ(now.x != was.x || now.y != was.y, edge.drags) << now.x << "," << now.y;
  }
}

// A player drags the destination of an own ship that turns 90 degrees or more onto the ship's
// own centre (pressed there, moved off and back), arms the first armory cell's missiles with a
// right click and hands the plan over. Such a destination was once taken (measured as a loop
// out and back through the old path's middle point), the rebuilt path had no length, and the
// ship turned to no direction at all: drawn as nothing, it never moved again. Now the plan the
// ship flies has a length, and it flies it.
TEST_F(PointerOrdersTest, AnAgileShipDraggedOntoItsCentreAndArmedFliesOnInSight) {
  int32_t thruster = -1;
  const Items::Tables& tables = Items::Current();
  for (int32_t i = 0; i < tables.componentCount && thruster < 0; ++i)
    if (std::string(tables.componentBase[i].name) == "Thruster Pod") thruster = i;
  ASSERT_GE(thruster, 0);
  for (int k = 0; k < 4 && ship_->GetTurnRate() < 90; ++k)
    for (int i = 0; i < 10 && ship_->GetTurnRate() < 90; ++i)
      if (ship_->GetComponentSpec(k, i) == nullptr) ship_->SetComponent(k, i, Items::ItemCode(int8_t(thruster)));
  ASSERT_GE(ship_->GetTurnRate(), 90);
  ASSERT_FALSE(ship_->GetMissileSlot(0).IsEmpty());
  const Math::Vector3 start = ship_->GetPosition();
  match_.view()->view.pan = Camera::PanCentredOn(start);
  match_.Frame();

  int x = 0, y = 0;
  ScreenOf(start, &x, &y);
  PressAt(x, y);
  match_.Frame();
  Platform::PushMouseMotion(x + 10, y);
  match_.Frame();
  Platform::PushMouseMotion(x, y);
  match_.Frame();
  match_.Frame();
  Platform::PushMouseButton(0, false, x, y);
  match_.Frame();
  ASSERT_EQ(match_.view()->view.selectedId, ship_->GetId());
  EXPECT_GE(Geometry::CurveLength(ship_->GetCurvePoint(0), ship_->GetCurvePoint(1), ship_->GetCurvePoint(2)), 5.0f);

  // The first armory cell, right-clicked.
  Platform::PushMouseMotion(116, 519);
  match_.Frame();
  Platform::PushMouseButton(1, true, 116, 519);
  match_.Frame();
  Platform::PushMouseButton(1, false, 116, 519);
  match_.Frame();
  EXPECT_TRUE(ship_->HasLauncherEntry(0));

  const int32_t turn = Match::TurnCounter;
  match_.view()->planningLeft = 0.0f;
  for (int i = 0; i < 400 && Match::TurnCounter == turn; ++i) match_.Frame(20);
  ASSERT_EQ(Match::TurnCounter, turn + 1);
  for (int i = 0; i < 400 && !Game::TheGameThread->IsSleeping(); ++i) match_.Frame(20);
  ASSERT_TRUE(Game::TheGameThread->IsSleeping());
  ASSERT_FALSE(ship_->IsDead());
  const Math::Matrix4 r = ship_->GetRotation();
  EXPECT_NEAR(std::hypot(r.At(0, 1), r.At(1, 1)), 1.0f, 1e-4f) << "the ship has no heading";
  EXPECT_NEAR(std::hypot(r.At(0, 0), r.At(1, 0)), 1.0f, 1e-4f);
  // The shortest path bends off to the side: its end lies a little nearer than its length.
  const Math::Vector3 end = ship_->GetPosition();
  EXPECT_GE(std::hypot(end.x - start.x, end.y - start.y), 3.0f);
}

// A ship brought to a standstill (a collision or a wall can stop it dead) has no heading to
// turn from: a destination dragged to any side of it is taken, within one turn's reach.
// Judged against its zero velocity, none ever was, and the ship sat where it stopped for the
// rest of the match. A turn leaves a stopped ship a speed of 1 along its facing, not 0:
// judged by its turn rate from that, it could only be sent on the way it faced, into whatever
// had stopped it.
TEST_F(PointerOrdersTest, AShipAtAStandstillSetsOffWhicheverWayItIsDragged) {
  const Math::Vector3 p = ship_->GetPosition();
  match_.view()->view.pan = Camera::PanCentredOn(p);
  const struct {
    const char* what;
    float speed;  // along the ship's facing
  } rests[] = {{"stopped dead", 0.0f}, {"as a turn leaves a stopped ship", Ship::kStopSpeed}};
  const struct {
    float dx, dy;
  } sides[] = {{30, 0}, {0, -30}, {-30, 0}, {0, 30}};
  for (const auto& rest : rests) {
    for (const auto& side : sides) {
      SCOPED_TRACE(testing::Message() << rest.what << ", dragged by " << side.dx << ", " << side.dy);
      // Facing +x: the side, behind and the other side lie far outside any turn rate.
      ship_->SetVelocity(rest.speed, 0.0f, 0.0f);
      ship_->SetCurvePoint(p.x + rest.speed, p.y, p.z, 2, true);
      EXPECT_TRUE(ship_->AtRest());
      match_.Frame();
      int x = 0, y = 0;
      ScreenOf(Math::Vector3(p.x + side.dx, p.y + side.dy, 0.0f), &x, &y);
      Drag(x, y);
      const Math::Vector3 d = ship_->GetCurvePoint(2);
      EXPECT_NEAR(d.x, p.x + side.dx, 2.0f);
      EXPECT_NEAR(d.y, p.y + side.dy, 2.0f);
      EXPECT_TRUE(PointerOrders::Reachable(*ship_, d));
    }
  }
  // Any faster than a stop leaves it, a ship is under way, and its turn rate holds again.
  ship_->SetVelocity(Ship::kStopSpeed * 1.5f, 0.0f, 0.0f);
  EXPECT_FALSE(ship_->AtRest());
  if (PointerOrders::CosOfDegrees(ship_->GetTurnRate()) > -0.99f) {
    EXPECT_FALSE(PointerOrders::Reachable(*ship_, Math::Vector3(p.x - 30.0f, p.y, p.z))) << "behind it";
  }
}

// How near to w a reachable point lies, found by trying every point of a fine grid round the
// ship: no nearer than the true nearest, and the grid may miss a narrow reach's nearest part.
std::vector<double> NearestOnAGrid(const Ship& ship, const std::vector<Math::Vector3>& points) {
  const Math::Vector3 p = ship.GetPosition();
  const float reach = 2.0f * PointerOrders::FastestSpeed(ship) + 5.0f;
  const float step = std::max(0.1f, reach / 300.0f);
  std::vector<double> nearest(points.size(), 1e30);
  for (float gy = -reach; gy <= reach; gy += step) {
    for (float gx = -reach; gx <= reach; gx += step) {
      const Math::Vector3 g(p.x + gx, p.y + gy, 0.0f);
      if (!PointerOrders::Reachable(ship, g)) continue;
      for (size_t i = 0; i < points.size(); ++i)
        nearest[i] = std::min(nearest[i], double(std::hypot(g.x - points[i].x, g.y - points[i].y)));
    }
  }
  return nearest;
}

// A press on an own ship answers however damaged it is, however it moves. Its engines intact,
// damaged or all destroyed; at rest as a stop leaves it (dead, or bounced off what stopped it),
// slow, or under way: while the button
// is held it is the dragged ship (its reach shows), a drag to a point it can reach puts the
// destination there, and a drag past its reach (behind it, or off to its side) leaves the
// destination at the reachable point nearest the pointer, never where it was. One that can
// take no course (out of control, or going faster than its damaged drive can slow to) is
// left alone, and the chat log says why. The drag once searched in unit steps from the
// pointer: it stepped over a damaged ship's narrow reach, or ran out of steps short of it, and
// the destination stayed on the ship without a word.
TEST_F(PointerOrdersTest, APressOnADamagedShipAlwaysAnswers) {
  const Math::Vector3 p = ship_->GetPosition();
  std::vector<std::pair<int32_t, int32_t>> engines;
  for (int32_t side = 0; side < 4; ++side)
    for (int32_t slot = 0; slot < 10; ++slot)
      if (const Items::ComponentSpec* c = ship_->GetComponentSpec(side, slot); c != nullptr && c->accelerationChange > 0.0f)
        engines.push_back({side, slot});
  ASSERT_GE(engines.size(), 2u) << "the ship's drive is more than one engine";
  const std::string name = ship_->GetName();
  enum Drive { kIntact, kDamaged, kDestroyed };
  enum Motion { kRest, kBounced, kSlow, kUnderWay, kTooFast, kAdrift };
  const struct {
    Drive drive;
    Motion motion;
    const char* said;  // null: it takes a course
  } cases[] = {
      {kIntact, kRest, nullptr},
      {kIntact, kBounced, nullptr},
      {kIntact, kSlow, nullptr},
      {kIntact, kUnderWay, nullptr},
      {kDamaged, kRest, nullptr},
      {kDamaged, kSlow, nullptr},
      {kDamaged, kUnderWay, nullptr},
      {kDestroyed, kRest, nullptr},
      {kDestroyed, kBounced, nullptr},
      {kDestroyed, kSlow, nullptr},
      {kDestroyed, kUnderWay, nullptr},
      {kIntact, kAdrift, " is out of control this turn: it drifts from a collision."},
      {kDestroyed, kTooFast, " cannot move: its drive is damaged."},
  };
  const char* const drives[] = {"intact", "damaged", "destroyed"};
  const char* const motions[] = {"at rest", "bounced to rest", "slow", "under way", "too fast for it", "adrift"};
  const std::vector<Items::ItemCode> fitted = [&] {
    std::vector<Items::ItemCode> items;
    for (const auto& [side, slot] : engines) items.push_back(ship_->GetComponentItem(side, slot));
    return items;
  }();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "drive " << drives[c.drive] << ", " << motions[c.motion]);
    for (size_t i = 0; i < engines.size(); ++i) {
      const bool lost = c.drive == kDestroyed || (c.drive == kDamaged && i == 0);
      ship_->SetComponent(engines[i].first, engines[i].second,
                          lost ? Items::ItemCode(Items::kDestroyedComponent) : fitted[i]);
    }
    // Facing +x, at the speed of the row.
    const float top = ship_->GetTopSpeed();
    const float speed = c.motion == kRest || c.motion == kAdrift ? Ship::kStopSpeed
                        : c.motion == kSlow || c.motion == kBounced ? 3.0f
                        : c.motion == kUnderWay                  ? 0.6f * top
                                                                 : top + 2.0f * ship_->GetAcceleration();
    ship_->SetPosition(p.x, p.y, p.z);
    ship_->SetVelocity(speed, 0.0f, 0.0f);
    ship_->SetSpeedValue(speed);
    ship_->SetCurvePoint(p.x + speed, p.y, p.z, 2, true);
    ship_->SetDriftTurns(c.motion == kAdrift ? 1 : 0);
    // What the last turn's end left it: the speed of its stop, when it ended the turn adrift.
    ship_->SetStopSpeed(c.motion == kBounced ? speed : Ship::kStopSpeed);
    EXPECT_EQ(ship_->AtRest(), c.motion == kRest || c.motion == kBounced || c.motion == kAdrift);
    match_.view()->view.pan = Camera::PanCentredOn(p);
    match_.Frame();
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::ChatLines[0].text[0] = 0;
    }
    const auto chat = [] {
      Kernel::MutexLock players(Match::PlayerDataLock());
      return std::string(Match::ChatLines[0].text);
    };
    if (c.said != nullptr) {
      const Math::Vector3 before = ship_->GetCurvePoint(2);
      int x = 0, y = 0;
      ScreenOf(Math::Vector3(p.x - 40.0f, p.y, 0.0f), &x, &y);
      Drag(x, y);
      EXPECT_EQ(chat(), name + c.said);
      EXPECT_EQ(ship_->GetCurvePoint(2).x, before.x);
      EXPECT_EQ(ship_->GetCurvePoint(2).y, before.y);
      EXPECT_EQ(match_.view()->view.selectedId, ship_->GetId()) << "selected all the same";
      continue;
    }
    ASSERT_EQ(PointerOrders::WhyNoCourse(*ship_), nullptr);
    // Inside: a whole pixel's point that it reaches with a margin, as far behind it as may be
    // (ahead of it when it turns no further than that).
    std::pair<int, int> inside{0, 0};
    float best = -2.0f;
    const int reach = int(std::ceil(2.0f * PointerOrders::FastestSpeed(*ship_))) + 1;
    for (int dy = -reach; dy <= reach; ++dy) {
      for (int dx = -reach; dx <= reach; ++dx) {
        const auto reaches = [&](float ox, float oy) {
          return PointerOrders::Reachable(*ship_, Math::Vector3(p.x + float(dx) + ox, p.y + float(dy) + oy, 0.0f));
        };
        if (!reaches(0, 0) || !reaches(0.25f, 0) || !reaches(-0.25f, 0) || !reaches(0, 0.25f) || !reaches(0, -0.25f)) continue;
        const float behind = -float(dx) / std::hypot(float(dx), float(dy));
        if (behind > best) best = behind, inside = {dx, dy};
      }
    }
    ASSERT_GT(best, -2.0f) << "some point within reach";
    const struct {
      const char* what;
      int dx, dy;
    } drags[] = {{"inside", inside.first, inside.second}, {"behind, past its reach", -80, 6}, {"beside it, past its reach", 20, -63}};
    std::vector<Math::Vector3> pointers;
    for (const auto& drag : drags) {
      int x = 0, y = 0;
      ScreenOf(p, &x, &y);
      pointers.push_back(PointerOrders::ScreenToWorld(match_.view()->view, float(x + drag.dx), float(y + drag.dy)));
    }
    const std::vector<double> grid = NearestOnAGrid(*ship_, pointers);
    for (size_t k = 0; k < std::size(drags); ++k) {
      SCOPED_TRACE(drags[k].what);
      ship_->SetCurvePoint(p.x + speed, p.y, p.z, 2, true);
      int x = 0, y = 0;
      ScreenOf(ship_->GetCurvePoint(2), &x, &y);
      PressAt(x, y);
      match_.Frame();
      EXPECT_EQ(match_.view()->draggedId, ship_->GetId()) << "its reach shows while the button is held";
      // Off the press's spot first, so that a point beside it is a drag and not a click.
      y -= 12;
      Platform::PushMouseMotion(x, y);
      match_.Frame();
      int atX = 0, atY = 0;
      ScreenOf(p, &atX, &atY);
      const int toX = atX + drags[k].dx, toY = atY + drags[k].dy;
      for (int i = 1; i <= 10; ++i) {
        Platform::PushMouseMotion(x + (toX - x) * i / 10, y + (toY - y) * i / 10);
        match_.Frame();
      }
      EXPECT_EQ(match_.view()->draggedId, ship_->GetId());
      Platform::PushMouseButton(0, false, toX, toY);
      match_.Frame();
      const Math::Vector3 d = ship_->GetCurvePoint(2), w = pointers[k];
      EXPECT_TRUE(PointerOrders::Reachable(*ship_, d)) << d.x - p.x << "," << d.y - p.y;
      const double off = std::hypot(d.x - w.x, d.y - w.y);
      if (k == 0) {
        EXPECT_LT(off, 1e-3) << "where it was dropped";
      } else {
        EXPECT_GT(std::hypot(d.x - (p.x + speed), d.y - p.y), 0.5) << "the destination moved";
        EXPECT_LE(off, grid[k] + 0.05) << "no reachable point of the grid lies nearer";
      }
      EXPECT_EQ(chat(), "") << "a ship that takes a course says nothing";
    }
  }
  ship_->SetDriftTurns(0);
  ship_->SetStopSpeed(Ship::kStopSpeed);
}

// A press on an own ship that can take no course says why in the chat log: one out of control
// (drifting from a collision) this turn, one that cannot move at all. A ship that can be given
// a course says nothing.
TEST_F(PointerOrdersTest, APressOnAShipThatCanTakeNoCourseSaysWhy) {
  const Math::Vector3 p = ship_->GetPosition();
  match_.view()->view.pan = Camera::PanCentredOn(p);
  const std::string name = ship_->GetName();
  const struct {
    const char* what;
    std::function<void()> make, undo;
    const char* said;  // null: nothing
  } cases[] = {
      {"able", [] {}, [] {}, nullptr},
      {"out of control", [this] { ship_->SetDriftTurns(1); }, [this] { ship_->SetDriftTurns(0); },
       " is out of control this turn: it drifts from a collision."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::ChatLines[0].text[0] = 0;
    }
    int x = 0, y = 0;
    ScreenOf(p, &x, &y);
    PressAt(x, y);
    match_.Frame();
    Platform::PushMouseButton(0, false, x, y);
    match_.Frame();
    std::string line;
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      line = Match::ChatLines[0].text;
    }
    if (c.said == nullptr) EXPECT_EQ(line, "");
    else EXPECT_EQ(line, name + c.said);
    EXPECT_EQ(match_.view()->view.selectedId, ship_->GetId()) << "selected all the same";
    c.undo();
  }
}

// The turn rate comes from components and may lie outside one circle.
TEST(PointerOrdersMath, TheTurnRateIsWrappedBeforeTheTables) {
  Math::BuildTrigTables();
  EXPECT_FLOAT_EQ(PointerOrders::CosOfDegrees(400), Math::CosTable[40]);
  EXPECT_FLOAT_EQ(PointerOrders::CosOfDegrees(-30), Math::CosTable[330]);
  EXPECT_FLOAT_EQ(PointerOrders::CosOfDegrees(720), Math::CosTable[0]);
  EXPECT_FLOAT_EQ(PointerOrders::SinOfDegrees(400), Math::SinTable[40]);
  EXPECT_FLOAT_EQ(PointerOrders::SinOfDegrees(-30), Math::SinTable[330]);
  EXPECT_FLOAT_EQ(PointerOrders::SinOfDegrees(-1080), Math::SinTable[0]);
}

// A turn planned by dragging plays out as planned: after ADVANCE the ship ends the turn at
// the destination it was given on the screen.
TEST_F(PointerOrdersTest, ATurnPlannedOnTheScreenPlaysOutAsPlanned) {
  const Math::Vector3 p = ship_->GetPosition();
  const Math::Vector3 v = ship_->GetVelocity();
  int x = 0, y = 0;
  // A little to the side of straight ahead.
  ScreenOf(Math::Vector3(p.x + v.x + v.y * 0.2f, p.y + v.y - v.x * 0.2f, 0.0f), &x, &y);
  Drag(x, y, 10);
  const Math::Vector3 planned = ship_->GetCurvePoint(2);
  ASSERT_TRUE(PointerOrders::Reachable(*ship_, planned));
  const int32_t turn = Match::TurnCounter;
  match_.view()->planningLeft = 0.0f;  // the planning time runs out: the plan is handed over
  for (int i = 0; i < 400 && Match::TurnCounter == turn; ++i) match_.Frame(20);
  ASSERT_EQ(Match::TurnCounter, turn + 1);
  for (int i = 0; i < 400 && !Game::TheGameThread->IsSleeping(); ++i) match_.Frame(20);
  ASSERT_TRUE(Game::TheGameThread->IsSleeping());
  const Math::Vector3 at = ship_->GetPosition();
  EXPECT_NEAR(at.x, planned.x, 2.0f);
  EXPECT_NEAR(at.y, planned.y, 2.0f);
}

}  // namespace
