#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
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
#include "support/BackBuffer.h"
#include "support/Ships.h"
#include "support/SoloMatch.h"

namespace {

bool White(const uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }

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

// The ship of the fixture in the states a drag meets it in: a drive intact, damaged (an engine
// lost) or destroyed (every engine lost); at rest as a stop leaves it, held nose to a barrier as
// the turn's end leaves such a ship (the stop speed along its facing), bounced to rest, slow,
// fast, faster than its drive can slow, or adrift.
class ShipStates : public PointerOrdersTest {
 protected:
  enum Drive { kIntact, kDamaged, kDestroyed };
  enum Motion { kRest, kHeld, kBounced, kSlow, kFast, kTooFast, kAdrift };
  static constexpr const char* kDrives[] = {"intact", "damaged", "destroyed"};
  static constexpr const char* kMotions[] = {"at rest", "held against a barrier", "bounced to rest", "slow", "fast",
                                             "too fast for it", "adrift"};
  void SetUp() override {
    PointerOrdersTest::SetUp();
    home_ = ship_->GetPosition();
    for (int32_t side = 0; side < 4; ++side)
      for (int32_t slot = 0; slot < 10; ++slot)
        if (const Items::ComponentSpec* c = ship_->GetComponentSpec(side, slot); c != nullptr && c->accelerationChange > 0.0f) {
          engines_.push_back({side, slot});
          fitted_.push_back(ship_->GetComponentItem(side, slot));
        }
    ASSERT_GE(engines_.size(), 2u) << "the ship's drive is more than one engine";
    intactTurnRate_ = ship_->GetTurnRate();
  }
  void TearDown() override {
    Match::Settings.sandbox = 0;
    ship_->PlaceAt(home_);
    ship_->SetDriftTurns(0);
    ship_->SetStopSpeed(Ship::kStopSpeed);
  }
  // The ship put in the state, the view centred on it (zoomed out for a reach wider than a
  // hundred pixels); its position and facing.
  struct Placed {
    Math::Vector3 at, facing;
    float speed;
  };
  Placed Make(Drive drive, Motion motion) {
    for (size_t i = 0; i < engines_.size(); ++i) {
      const bool lost = drive == kDestroyed || (drive == kDamaged && i == 0);
      ship_->SetComponent(engines_[i].first, engines_[i].second, lost ? Items::ItemCode(Items::kDestroyedComponent) : fitted_[i]);
    }
    // Facing +x; held, nose to Crossfire's southern barrier (y -380).
    Placed s;
    s.at = motion == kHeld ? Math::Vector3(100.0f, -380.0f + 30.0f, 0.0f) : home_;
    s.facing = motion == kHeld ? Math::Vector3(0.0f, -1.0f, 0.0f) : Math::Vector3(1.0f, 0.0f, 0.0f);
    const float top = ship_->GetTopSpeed();
    s.speed = motion == kRest || motion == kHeld || motion == kAdrift ? Ship::kStopSpeed
              : motion == kBounced                                    ? 3.0f
              : motion == kSlow                                       ? 10.0f
              : motion == kFast                                       ? 0.8f * top
                                                                      : top + 2.0f * ship_->GetAcceleration();
    ship_->PlaceAt(s.at);
    ship_->SetVelocity(s.facing.x * s.speed, s.facing.y * s.speed, 0.0f);
    ship_->SetSpeedValue(s.speed);
    ship_->SetCurvePoint(s.at.x + s.facing.x * s.speed, s.at.y + s.facing.y * s.speed, 0.0f, 2, true);
    ship_->SetDriftTurns(motion == kAdrift ? 1 : 0);
    // What the last turn's end left it: the speed of its stop, when it ended the turn adrift.
    ship_->SetStopSpeed(motion == kBounced ? s.speed : Ship::kStopSpeed);
    match_.view()->view.zoom = PointerOrders::FastestSpeed(*ship_) + 30.0f > 100.0f ? 0.5f : 1.0f;
    match_.view()->view.pan = Camera::PanCentredOn(s.at);
    match_.Frame();
    return s;
  }
  static bool AtRest(Motion motion) { return motion == kRest || motion == kHeld || motion == kBounced || motion == kAdrift; }
  // Where the drags go, in battlefield units from the ship, and the line each says (empty:
  // none): eight ways past the reach (0 ahead, then by 45 degrees round), and just ahead,
  // short of the shortest way it goes.
  struct Probe {
    std::string what;
    Math::Vector3 offset;
    std::string said;
  };
  std::vector<Probe> PastTheReach(const Placed& s, Drive drive, Motion motion) const {
    const std::string name = ship_->GetName();
    const float slowest = PointerOrders::SlowestSpeed(*ship_), fastest = PointerOrders::FastestSpeed(*ship_);
    const bool damaged = drive != kIntact;
    // The engines lost took turning with them: the ship turns less than it did whole.
    const bool turnLost = ship_->GetTurnRate() < intactTurnRate_;
    const int turnRate =
        int(std::lround(std::acos(std::clamp(PointerOrders::CosOfDegrees(ship_->GetTurnRate()), -1.0f, 1.0f)) * 57.29578f));
    const auto line = [&](const char* format, float figure) {
      char text[128];
      std::snprintf(text, sizeof text, format, name.c_str(), int(figure));
      return std::string(text);
    };
    std::vector<Probe> probes;
    for (int k = 0; k < 8; ++k) {
      const float a = float(k) * 45.0f * 0.017453293f, r = fastest + 30.0f;
      const Math::Vector3 u(s.facing.x * std::cos(a) - s.facing.y * std::sin(a), s.facing.x * std::sin(a) + s.facing.y * std::cos(a), 0.0f);
      const int off = std::min(k, 8 - k) * 45;  // degrees off its heading
      if (!AtRest(motion) && std::abs(off - turnRate) <= 3) continue;  // on the turn rate's edge
      const std::string said = !AtRest(motion) && off > turnRate
                                   ? (turnLost ? line("%s cannot turn that far while under way: its drive is damaged, %d degrees at most.",
                                                      float(turnRate))
                                               : line("%s cannot turn that far while under way: %d degrees at most.", float(turnRate)))
                               : damaged ? line("%s cannot go that far: its drive is damaged, %d units at most.", std::floor(fastest))
                                         : line("%s cannot go that far: %d units at most this turn.", std::floor(fastest));
      probes.push_back({"past its reach, " + std::to_string(k * 45) + " degrees round from ahead", Math::Vector3(u.x * r, u.y * r, 0.0f), said});
    }
    const std::string short_ = !(slowest > PointerOrders::kShortestPath)
                                   ? line("%s cannot go so short a way: %d units at least.", std::ceil(slowest))
                               : damaged ? line("%s cannot slow that much: its drive is damaged, %d units at least.", std::ceil(slowest))
                                         : line("%s is moving too fast to stop that short: %d units at least.", std::ceil(slowest));
    probes.push_back({"just ahead, short of its shortest way", Math::Vector3(s.facing.x * 2.0f, s.facing.y * 2.0f, 0.0f), short_});
    return probes;
  }
  static std::string Chat(int line) {
    Kernel::MutexLock players(Match::PlayerDataLock());
    return std::string(Match::ChatLines[line].text);
  }
  static void ClearChat() {
    Kernel::MutexLock players(Match::PlayerDataLock());
    for (Match::ChatLine& line : Match::ChatLines) line.text[0] = 0;
  }
  // A press on the ship, off its spot and on to the screen point in steps, held there for half
  // a second.
  void PressAndHold(const Math::Vector3& at, int toX, int toY) {
    int x = 0, y = 0;
    ScreenOf(at, &x, &y);
    PressAt(x, y);
    match_.Frame();
    Platform::PushMouseMotion(x, y - 12);
    match_.Frame();
    for (int i = 1; i <= 4; ++i) {
      Platform::PushMouseMotion(x + (toX - x) * i / 4, y - 12 + (toY - y + 12) * i / 4);
      match_.Frame();
    }
    for (int i = 0; i < 5; ++i) match_.Frame(100);
  }
  void Release(int x, int y) {
    Platform::PushMouseButton(0, false, x, y);
    match_.Frame();
  }

  Math::Vector3 home_;
  int32_t intactTurnRate_ = 0;
  std::vector<std::pair<int32_t, int32_t>> engines_;
  std::vector<Items::ItemCode> fitted_;
};

// Where a drag past the reach leaves the destination and why: ships at rest, held against a
// barrier, slow and fast, their drive intact, damaged or destroyed, each dragged eight ways past
// its reach and onto a point just ahead of it. The destination is the reachable point nearest
// the pointer (none of a fine grid lies nearer), and the words say why it goes no further: the
// way it cannot turn while under way (and that its drive is damaged, where the engines lost
// turned it: not that it moves too fast, which a slow ship was once told), the farthest it goes
// (and that its drive is damaged), the shortest way it goes. A point it reaches says nothing.
TEST_F(ShipStates, TheNearestReachablePointAndWhyItStopsThere) {
  const struct {
    Drive drive;
    Motion motion;
  } cases[] = {{kIntact, kRest},  {kDamaged, kRest}, {kDestroyed, kRest}, {kIntact, kHeld},   {kDamaged, kHeld},
               {kIntact, kBounced}, {kIntact, kSlow}, {kDamaged, kSlow},   {kDestroyed, kSlow}, {kIntact, kFast},
               {kDamaged, kFast}};
  // Both ways a turn rate holds a ship under way come up: its own, and one its damage lowered.
  bool turnOwn = false, turnDamaged = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "drive " << kDrives[c.drive] << ", " << kMotions[c.motion]);
    const Placed s = Make(c.drive, c.motion);
    EXPECT_EQ(ship_->AtRest(), AtRest(c.motion));
    ASSERT_EQ(PointerOrders::WhyNoCourse(*ship_), nullptr);
    const std::vector<Probe> probes = PastTheReach(s, c.drive, c.motion);
    std::vector<Math::Vector3> pointers;
    for (const Probe& probe : probes) pointers.push_back(Math::Vector3(s.at.x + probe.offset.x, s.at.y + probe.offset.y, 0.0f));
    const std::vector<double> grid = NearestOnAGrid(*ship_, pointers);
    for (size_t k = 0; k < probes.size(); ++k) {
      SCOPED_TRACE(probes[k].what);
      Math::Vector3 d;
      ASSERT_TRUE(PointerOrders::NearestReachable(*ship_, pointers[k], &d));
      EXPECT_TRUE(PointerOrders::Reachable(*ship_, d));
      EXPECT_LE(std::hypot(d.x - pointers[k].x, d.y - pointers[k].y), grid[k] + 0.05) << "no reachable point of the grid lies nearer";
      const PointerOrders::ShortOf why = PointerOrders::WhyShortOf(*ship_, pointers[k]);
      EXPECT_EQ(ship_->GetName() + std::string(" ") + why.words + ".", probes[k].said);
      turnOwn |= probes[k].said.find("turn that far while under way: ") != std::string::npos &&
                 probes[k].said.find("damaged") == std::string::npos;
      turnDamaged |= probes[k].said.find("turn that far while under way: its drive is damaged, ") != std::string::npos;
      // Where it stops is reached: nothing more is said there.
      EXPECT_EQ(PointerOrders::WhyShortOf(*ship_, d).kind, PointerOrders::ShortOf::kReached);
    }
  }
  EXPECT_TRUE(turnOwn);
  EXPECT_TRUE(turnDamaged);
}

// A drag always shows where the ship can go and why it goes no further. A press on the ship and
// a drag to a point it reaches takes that point and says nothing. Past its reach: while the
// button is held the ship is dragged and its destination stands where the reach stops it, the
// reach is in sight (the outline's edges drawn over the picture, and a reach within the picture
// ringed just round the picture), and once the pointer has rested there the chat log says why,
// once for the drag, and not again in the turn once said of the ship. One that can take no
// course (out of control, or faster than its destroyed drive can slow) is left alone, and the
// press says why. The marker once stopped a few pixels from where it was, the reach hid under
// the picture, and nothing was said.
TEST_F(ShipStates, ADragPastTheReachShowsItAndSaysWhyOnce) {
  const struct {
    Drive drive;
    Motion motion;
    const char* said;  // at the press; null: it takes a course
  } cases[] = {
      {kDestroyed, kRest, nullptr},
      {kDamaged, kSlow, nullptr},
      {kIntact, kFast, nullptr},
      {kIntact, kHeld, nullptr},
      {kIntact, kAdrift, " is out of control this turn: it drifts from a collision."},
      {kDestroyed, kTooFast, " cannot move: its drive is damaged."},
  };
  // The lines said of the ship so far this turn: the same line is not said twice in it.
  std::set<std::string> saidThisTurn;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "drive " << kDrives[c.drive] << ", " << kMotions[c.motion]);
    const Placed s = Make(c.drive, c.motion);
    int atX = 0, atY = 0;
    ScreenOf(s.at, &atX, &atY);
    ClearChat();
    if (c.said != nullptr) {
      const Math::Vector3 before = ship_->GetCurvePoint(2);
      int toX = 0, toY = 0;
      ScreenOf(Math::Vector3(s.at.x - 40.0f, s.at.y, 0.0f), &toX, &toY);
      PressAndHold(s.at, toX, toY);
      Release(toX, toY);
      EXPECT_EQ(Chat(0), ship_->GetName() + std::string(c.said));
      EXPECT_EQ(Chat(1), "") << "said once";
      EXPECT_EQ(ship_->GetCurvePoint(2).x, before.x);
      EXPECT_EQ(ship_->GetCurvePoint(2).y, before.y);
      EXPECT_EQ(match_.view()->view.selectedId, ship_->GetId()) << "selected all the same";
      continue;
    }
    // A pixel's point within reach straight ahead (a reach narrower than a pixel has none),
    // then three ways past it: ahead, behind, and just ahead.
    Math::Vector3 corners[PointerOrders::kEnvelopeCorners];
    const std::vector<Probe> past = PastTheReach(s, c.drive, c.motion);
    std::vector<Probe> drags;
    for (float t = PointerOrders::FastestSpeed(*ship_); t > PointerOrders::SlowestSpeed(*ship_) && drags.empty(); t -= 0.5f) {
      int x = 0, y = 0;
      ScreenOf(Math::Vector3(s.at.x + s.facing.x * t, s.at.y + s.facing.y * t, 0.0f), &x, &y);
      const Math::Vector3 w = PointerOrders::ScreenToWorld(match_.view()->view, float(x), float(y));
      if (PointerOrders::Reachable(*ship_, w)) drags.push_back({"inside", Math::Vector3(w.x - s.at.x, w.y - s.at.y, 0.0f), ""});
    }
    drags.insert(drags.end(), {past.front(), past[past.size() / 2], past.back()});
    for (const Probe& drag : drags) {
      SCOPED_TRACE(drag.what);
      ship_->SetCurvePoint(s.at.x + s.facing.x * s.speed, s.at.y + s.facing.y * s.speed, 0.0f, 2, true);
      ClearChat();
      int toX = 0, toY = 0;
      ScreenOf(Math::Vector3(s.at.x + drag.offset.x, s.at.y + drag.offset.y, 0.0f), &toX, &toY);
      const Math::Vector3 w = PointerOrders::ScreenToWorld(match_.view()->view, float(toX), float(toY));
      PressAndHold(s.at, toX, toY);
      EXPECT_EQ(match_.view()->draggedId, ship_->GetId()) << "dragged while the button is held";
      const Math::Vector3 d = ship_->GetCurvePoint(2);
      Math::Vector3 nearest;
      ASSERT_TRUE(PointerOrders::NearestReachable(*ship_, w, &nearest));
      EXPECT_NEAR(d.x, nearest.x, 1e-3f);
      EXPECT_NEAR(d.y, nearest.y, 1e-3f);
      const std::string said = drag.said.empty() || !saidThisTurn.insert(drag.said).second ? "" : drag.said;
      EXPECT_EQ(Chat(0), PointerOrders::WhyShortOf(*ship_, w).kind == PointerOrders::ShortOf::kReached ? "" : said)
          << "while the button is held";
      // The reach in sight: the outline's edges, and a reach within the picture ringed too.
      PointerOrders::EnvelopeCorners(*ship_, corners);
      float farthest = 0.0f;
      for (const Math::Vector3& corner : corners) farthest = std::max(farthest, std::hypot(corner.x - s.at.x, corner.y - s.at.y));
      const Shot held;
      for (int e = 0; e < PointerOrders::kEnvelopeCorners; ++e) {
        const Math::Vector3& a = corners[e];
        const Math::Vector3& b = corners[(e + 1) % PointerOrders::kEnvelopeCorners];
        int ex = 0, ey = 0;
        ScreenOf(Math::Vector3((a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, 0.0f), &ex, &ey);
        EXPECT_TRUE(held.Near(float(ex), float(ey), 2, White)) << "edge " << e << " at " << ex << "," << ey;
      }
      const float zoom = match_.view()->view.zoom, ring = ship_->GetSize() / 2.0f * zoom + 5.0f;
      if (farthest * zoom < ring) {
        int lit = 0;
        for (int n = 0; n < 16; ++n) {
          const float a = float(n) * 22.5f * 0.017453293f;
          lit += held.Near(float(atX) + (ring - 1.5f) * std::cos(a), float(atY) + (ring - 1.5f) * std::sin(a), 1, White) ? 1 : 0;
        }
        EXPECT_GE(lit, 12) << "a reach " << farthest << " units from its centre, within the picture, ringed round it";
      }
      Release(toX, toY);
      EXPECT_EQ(Chat(0), said);
      EXPECT_EQ(Chat(1), "") << "said once for the drag";
      EXPECT_EQ(match_.view()->draggedId, 0u);
    }
  }
}

// Eight drags past the reach of a ship under way whose drive is damaged (an engine that turned
// it lost), in one turn: ahead, to either side and behind, then the same four again. The chat log
// gets one line for each reason, each naming the limit that holds the ship (the farthest its
// damaged drive takes it, the turn its lost engine leaves it), and no more: a match event said
// between the two rounds is still the newest line, in sight in the chat box. Eight such drags
// once wrote eight lines, the event went out of sight under them, and the turn was blamed on the
// ship's speed. The next turn's planning says a line again.
TEST_F(ShipStates, EightDragsInATurnSayEachReasonOnceAndLeaveTheMatchsEventsInSight) {
  // The HUD drawn (no start countdown over it), and no hand-over while the test plans.
  Match::Settings.sandbox = 1;
  match_.view()->planningLeft = match_.view()->planningLimit;
  Placed s = Make(kDamaged, kSlow);
  ASSERT_FALSE(ship_->AtRest());
  ASSERT_LT(ship_->GetTurnRate(), intactTurnRate_) << "the engine lost turned the ship";
  ASSERT_LT(ship_->GetTurnRate(), 80) << "a side lies past its turn rate";
  const std::string name = ship_->GetName();
  const int farthest = int(std::floor(std::min(s.speed + ship_->GetAcceleration(), ship_->GetTopSpeed())));
  const std::string far = name + " cannot go that far: its drive is damaged, " + std::to_string(farthest) + " units at most.";
  const std::string turn = name + " cannot turn that far while under way: its drive is damaged, " +
                           std::to_string(ship_->GetTurnRate()) + " degrees at most.";
  const auto dragTo = [&](float degrees) {
    SCOPED_TRACE(testing::Message() << "dragged " << degrees << " degrees round from ahead");
    const float a = degrees * 0.017453293f, r = PointerOrders::FastestSpeed(*ship_) + 30.0f;
    const Math::Vector3 u(s.facing.x * std::cos(a) - s.facing.y * std::sin(a), s.facing.x * std::sin(a) + s.facing.y * std::cos(a), 0.0f);
    int x = 0, y = 0;
    ScreenOf(Math::Vector3(s.at.x + u.x * r, s.at.y + u.y * r, 0.0f), &x, &y);
    PressAndHold(s.at, x, y);
    Release(x, y);
    EXPECT_EQ(match_.view()->draggedId, 0u);
  };
  const auto cyan = [](const uint8_t* p) { return p[0] < 140 && p[1] > 200 && p[2] > 200; };
  ClearChat();
  for (const float degrees : {0.0f, 90.0f, 180.0f, 270.0f}) dragTo(degrees);
  EXPECT_EQ(Chat(0), turn);
  EXPECT_EQ(Chat(1), far);
  EXPECT_EQ(Chat(2), "");
  match_.Frame(0);
  const Shot before;
  Match::ShowChatLine(-1, "Zed captured the Red Pod!", 0.3f, 1.0f, 1.0f);
  for (const float degrees : {0.0f, 90.0f, 180.0f, 270.0f}) dragTo(degrees);
  EXPECT_EQ(Chat(0), "Zed captured the Red Pod!");
  EXPECT_EQ(Chat(1), turn);
  EXPECT_EQ(Chat(2), far);
  EXPECT_EQ(Chat(3), "");
  match_.Frame(0);
  const Shot after;
  EXPECT_EQ(before.Count(206, 500, 639, 576, cyan), 0);
  EXPECT_GT(after.Count(206, 500, 639, 576, cyan), 20) << "the event in sight in the chat box";

  // The next turn's planning.
  const int32_t turnBefore = Match::TurnCounter;
  match_.view()->planningLeft = 0.0f;
  for (int i = 0; i < 400 && Match::TurnCounter == turnBefore; ++i) match_.Frame(20);
  ASSERT_EQ(Match::TurnCounter, turnBefore + 1);
  for (int i = 0; i < 400 && !Game::TheGameThread->IsSleeping(); ++i) match_.Frame(20);
  ASSERT_TRUE(Game::TheGameThread->IsSleeping());
  match_.view()->planningLeft = match_.view()->planningLimit;
  s = Make(kDamaged, kSlow);
  ClearChat();
  dragTo(0.0f);
  EXPECT_EQ(Chat(0), far);
}

// A drag past the reach let go at once, as a hand drags, where the field no longer follows the
// pointer: carried on over the HUD (the ship panels) and let go there, or let go on the field with
// the pointer moved on in the same frame (back onto the ship). The marker stands where the drag
// last took it, and the drop says why it stops there, as a drop that rests on the field does.
// Let go over the HUD such a drag once ended without a word, its reach drawn and its marker on
// the reach's edge; one moved on was judged where the pointer went, and said that the ship could
// not stop so short.
TEST_F(ShipStates, ADragLetGoAtOnceSaysWhyTheMarkerStoppedWhereItStands) {
  Match::Settings.sandbox = 1;
  match_.view()->planningLeft = match_.view()->planningLimit;
  const Placed s = Make(kIntact, kSlow);
  ASSERT_EQ(s.facing.x, 1.0f);
  int atX = 0, atY = 0;
  ScreenOf(s.at, &atX, &atY);
  const std::string name = ship_->GetName();
  const struct {
    const char* what;
    float degrees;  // round from ahead, past the reach
    bool overHud;   // carried on over the ship panels below the ship and let go there
    std::string said;
  } cases[] = {
      {"ahead, let go with the pointer back on the ship", 0.0f, false,
       name + " cannot go that far: " + std::to_string(int(std::floor(PointerOrders::FastestSpeed(*ship_)))) +
           " units at most this turn."},
      {"behind, let go over the ship panels", 180.0f, true,
       name + " cannot turn that far while under way: " + std::to_string(ship_->GetTurnRate()) + " degrees at most."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ship_->SetCurvePoint(s.at.x + s.facing.x * s.speed, s.at.y + s.facing.y * s.speed, 0.0f, 2, true);
    ClearChat();
    const float a = c.degrees * 0.017453293f, r = PointerOrders::FastestSpeed(*ship_) + 30.0f;
    int toX = 0, toY = 0;
    ScreenOf(Math::Vector3(s.at.x + std::cos(a) * r, s.at.y + std::sin(a) * r, 0.0f), &toX, &toY);
    PressAt(atX, atY);
    match_.Frame();
    for (int i = 1; i <= 4; ++i) {
      Platform::PushMouseMotion(atX + (toX - atX) * i / 4, atY + (toY - atY) * i / 4);
      match_.Frame();
    }
    if (c.overHud) {
      // Held a frame or two there (the HUD's hover follows the pointer a frame late), let go.
      Platform::PushMouseMotion(toX, 560);
      match_.Frame();
      match_.Frame();
      Platform::PushMouseButton(0, false, toX, 560);
    } else {
      Platform::PushMouseButton(0, false, toX, toY);
      Platform::PushMouseMotion(atX, atY);
    }
    EXPECT_EQ(Chat(0), "") << "nothing said while the pointer moves";
    match_.Frame();
    EXPECT_EQ(match_.view()->draggedId, 0u);
    EXPECT_TRUE(PointerOrders::Reachable(*ship_, ship_->GetCurvePoint(2)));
    EXPECT_EQ(Chat(0), c.said);
    EXPECT_EQ(Chat(1), "") << "said once";
  }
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
