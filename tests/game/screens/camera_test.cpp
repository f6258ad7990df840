#include "game/screens/Camera.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/screens/BattleView.h"

namespace {

TEST(CameraTest, ZoomTogglesBetweenTheTwoLevels) {
  EXPECT_EQ(Camera::ToggledZoom(1.0f), 0.5f);
  EXPECT_EQ(Camera::ToggledZoom(0.5f), 1.0f);
  EXPECT_EQ(Camera::ToggledZoom(0.75f), 1.0f);
}

TEST(CameraTest, ArrowKeysPanAndOppositeKeysCancel) {
  Camera::View v;
  Camera::ApplyArrowKeys(v, true, false, false, false, 0.5f);
  EXPECT_FLOAT_EQ(v.pan.x, 170.0f);
  Camera::ApplyArrowKeys(v, true, true, true, true, 0.5f);
  EXPECT_FLOAT_EQ(v.pan.x, 170.0f);
  EXPECT_FLOAT_EQ(v.pan.y, 0.0f);
  Camera::ApplyArrowKeys(v, false, false, false, true, 1.0f);
  EXPECT_FLOAT_EQ(v.pan.y, -340.0f);
}

TEST(CameraTest, ClampKeepsTheCentreWithin200UnitsOfTheMap) {
  struct Case {
    float zoom, wantX, wantY;  // centre asked far away in both directions
  };
  const Case cases[] = {{1.0f, 800.0f, 900.0f}, {0.5f, 400.0f, 600.0f}};
  for (const Case& c : cases) {
    for (float sign : {1.0f, -1.0f}) {
      Camera::View v;
      v.zoom = c.zoom;
      v.pan = Camera::PanCentredOn(Math::Vector3(sign * 5000.0f, sign * 5000.0f, 0));
      Camera::ClampToBounds(v);
      const float cx = -(v.pan.x + Camera::kOffsetX), cy = -(v.pan.y + Camera::kOffsetY);
      EXPECT_FLOAT_EQ(cx, sign * c.wantX) << c.zoom;
      EXPECT_FLOAT_EQ(cy, sign * c.wantY) << c.zoom;
    }
  }
}

TEST(CameraTest, WorldPointsLandOnTheScreenAtBothZooms) {
  Camera::View v;
  v.pan = Camera::PanCentredOn(Math::Vector3(100, -50, 0));
  float x = 0, y = 0;
  Camera::WorldToScreen(v, Math::Vector3(100, -50, 0), &x, &y);
  EXPECT_FLOAT_EQ(x, 400.0f);
  EXPECT_FLOAT_EQ(y, 300.0f);
  Camera::WorldToScreen(v, Math::Vector3(140, -30, 0), &x, &y);
  EXPECT_FLOAT_EQ(x, 440.0f);
  EXPECT_FLOAT_EQ(y, 320.0f);
  v.zoom = 0.5f;
  Camera::WorldToScreen(v, Math::Vector3(140, -30, 0), &x, &y);
  EXPECT_FLOAT_EQ(x, 420.0f);
  EXPECT_FLOAT_EQ(y, 310.0f);
}

// The view's outline on the minimap (the square 652..792 x 452..592) keeps inside the square:
// a side past its edge is not drawn, the others are cut where they leave it.
TEST(CameraTest, TheMinimapOutlineIsCutToTheSquare) {
  const Camera::MinimapRect square{652, 452, 792, 592};
  struct Case {
    const char* what;
    Camera::MinimapRect view;
    std::vector<std::vector<float>> lines;  // x0, y0, x1, y1 each
  } cases[] = {
      {"inside", {700, 500, 756, 542}, {{700, 500, 700, 542}, {700, 542, 756, 542}, {756, 542, 756, 500}, {756, 500, 700, 500}}},
      {"past the top-left corner", {638, 438, 694, 480}, {{652, 480, 694, 480}, {694, 480, 694, 452}}},
      {"past the top-right corner", {750, 438, 806, 480}, {{750, 452, 750, 480}, {750, 480, 792, 480}}},
      {"past the bottom-left corner", {638, 564, 694, 606}, {{694, 592, 694, 564}, {694, 564, 652, 564}}},
      {"past the bottom-right corner", {750, 564, 806, 606}, {{750, 564, 750, 592}, {792, 564, 750, 564}}},
      {"wider than the square", {600, 500, 850, 540}, {{652, 540, 792, 540}, {792, 500, 652, 500}}},
      {"on its edge", {652, 452, 700, 500}, {{652, 452, 652, 500}, {652, 500, 700, 500}, {700, 500, 700, 452}, {700, 452, 652, 452}}},
      {"beside it", {800, 500, 850, 540}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Math::Vector3 lines[8];
    const int32_t n = Camera::ClippedOutline(square, c.view, lines);
    ASSERT_EQ(n, int32_t(c.lines.size()));
    for (int32_t i = 0; i < n; ++i) {
      const Math::Vector3 a = lines[2 * i], b = lines[2 * i + 1];
      EXPECT_EQ((std::vector<float>{a.x, a.y, b.x, b.y}), c.lines[size_t(i)]) << "line " << i;
      for (const Math::Vector3& p : {a, b}) {
        EXPECT_TRUE(p.x >= square.x0 && p.x <= square.x1 && p.y >= square.y0 && p.y <= square.y1);
      }
    }
  }
}

TEST(CameraTest, TabWalksOwnShipsByIdAndWraps) {
  const uint32_t own[] = {3, 7, 12};
  struct Case {
    uint32_t current, want;
  };
  // 5 is not an own ship (an enemy or a removed ship): the walk starts from the beginning.
  const Case cases[] = {{0, 3}, {3, 7}, {7, 12}, {12, 3}, {5, 3}, {99, 3}};
  for (const Case& c : cases) EXPECT_EQ(Camera::NextOwnShip(own, 3, c.current), c.want) << c.current;
  EXPECT_EQ(Camera::NextOwnShip(own, 0, 3), 0u);
}

TEST(CameraTest, RevealListStopsAtItsCapacity) {
  Camera::RevealList list;
  for (int i = 0; i < Camera::kRevealCapacity; ++i) EXPECT_TRUE(list.Add(Math::Vector3(0, 0, 0), 10.0f));
  EXPECT_FALSE(list.Add(Math::Vector3(500, 500, 0), 10.0f));
  EXPECT_EQ(list.count, Camera::kRevealCapacity);
  EXPECT_TRUE(list.Reveals(Math::Vector3(6, 7, 0)));
  EXPECT_FALSE(list.Reveals(Math::Vector3(6, 8, 0))) << "at the range, not below it";
  EXPECT_FALSE(list.Reveals(Math::Vector3(8, 8, 0)));
  // A scanner of range 0 reveals nothing, not even at its own place.
  Camera::RevealList blind;
  blind.Add(Math::Vector3(50, 50, 0), 0.0f);
  EXPECT_FALSE(blind.Reveals(Math::Vector3(50, 50, 0)));
  EXPECT_FALSE(list.Reveals(Math::Vector3(500, 500, 0)));
}

TEST(CameraTest, PlanningLimitFollowsShipsOrTheArrivingSquad) {
  EXPECT_EQ(Camera::PlanningLimit(0, false, 0), 0.0f);
  EXPECT_EQ(Camera::PlanningLimit(3, false, 0), 60.0f);
  EXPECT_EQ(Camera::PlanningLimit(0, true, 4), 70.0f);
}

TEST(CameraTest, TheAimingArcIsWedgesOfUpTo75DegreesOverEachOther) {
  struct Case {
    int32_t targeting, aim;
    std::vector<float> want;
  };
  const Case cases[] = {
      {0, 30, {}},             // the loop starts from the targeting value
      {60, 30, {90}},          // one wedge widened by the hovered missile
      {100, 30, {105}},        // the remainder, -5, ends the loop
      {150, 0, {75, 75}},      // two wedges over each other, not one of 150
      {360, -360, {}},         // a missile that cannot be aimed hides the arc
      {40, -10, {30, 10}},     // a narrowed first wedge leaves the rest as a second
  };
  for (const Case& c : cases) {
    float wedges[8];
    const int32_t n = Camera::ArcWedges(c.targeting, c.aim, wedges, 8);
    EXPECT_EQ(std::vector<float>(wedges, wedges + n), c.want) << c.targeting << " + " << c.aim;
  }
}

TEST(BattleViewTextTest, CountdownAndBanner) {
  struct Case {
    float excess;
    int32_t turn;
    const char* want;
  };
  const Case cases[] = {{3.5f, 1, "3"}, {2.1f, 1, "2"}, {1.9f, 1, "1"}, {1.0f, 1, ""},
                        {0.5f, 1, "Fight!"}, {0.5f, 2, ""}, {-0.2f, 1, ""}, {3.5f, 4, "3"}};
  char buffer[16];
  for (const Case& c : cases)
    EXPECT_STREQ(RenderGameThread::CountdownText(c.excess, c.turn, buffer, sizeof buffer), c.want) << c.excess;
  EXPECT_STREQ(RenderGameThread::BannerText(1), "Red Wins");
  EXPECT_STREQ(RenderGameThread::BannerText(8), "Draw");
  EXPECT_STREQ(RenderGameThread::BannerText(-1), "");
  EXPECT_STREQ(RenderGameThread::BannerText(9), "");
}

// The notice of whom a turn waits for lights up fully as the wait begins and again at each
// repeat period, fading out over a second and a half.
TEST(BattleViewTextTest, TheWaitingNoticeLightsUpAtEachRepeat) {
  const struct {
    double waited, repeat;
    float glow;
  } cases[] = {{0.0, 20.0, 1.0f},  {0.75, 20.0, 0.5f}, {1.5, 20.0, 0.0f}, {10.0, 20.0, 0.0f},
               {20.0, 20.0, 1.0f}, {40.75, 20.0, 0.5f}, {4.0, 3.0, 1.0f - 1.0f / 1.5f}, {-1.0, 20.0, 0.0f}};
  for (const auto& c : cases)
    EXPECT_NEAR(RenderGameThread::NoticeGlow(c.waited, c.repeat), c.glow, 1e-5) << c.waited << " of " << c.repeat;
}

}  // namespace
