// The battlefield view of a solo match in the running game, judged by the pixels it draws:
// the HUD's anchors, a ship where the camera puts it at both zooms and hidden under the HUD's
// panels, a joiner's HUD before its record comes, the start countdown at set points of the
// frame clock, and the winner banner.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/services/gui/GuiSet.h"
#include "game/match/Session.h"
#include "game/world/Fx.h"
#include "game/world/GameThread.h"
#include "game/world/Ship.h"
#include "support/BackBuffer.h"
#include "support/Ships.h"
#include "support/SoloMatch.h"

namespace {

class ViewProbe : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(match_.ok()); }
  RenderGameThread* view() { return match_.view(); }
  float Excess() { return view()->planningLeft - view()->planningLimit; }
  // Frames of 100 ms until the countdown is over and the HUD shows.
  void PastTheCountdown() {
    for (int i = 0; i < 60 && Excess() > 0.0f; ++i) match_.Frame(100);
    match_.Frame(16);
  }
  // Points the camera at an empty stretch of the field, away from every ship.
  void LookAway() {
    view()->view.zoom = 1.0f;
    view()->view.pan = Camera::PanCentredOn(Math::Vector3(-700.0f, 850.0f, 0.0f));
  }
  SoloMatch match_{"Crossfire.mis", 7};
};

TEST_F(ViewProbe, TheHudSitsAtItsAnchors) {
  PastTheCountdown();
  Match::ShowChatLine(-1, "Reinforcements inbound", 1.0f, 1.0f, 0.0f);
  match_.Frame(16);
  const Shot shot;
  // The minimap: a 140 x 140 square at (652, 452) in 0.3 of the local team's colour.
  const GameFx::Colour c = GameFx::TeamColour(Match::LocalTeam);
  auto minimapGround = [c](const uint8_t* p) {
    return std::abs(int(p[0]) - int(0.3f * c.r * 255.0f)) <= 6 && std::abs(int(p[1]) - int(0.3f * c.g * 255.0f)) <= 6 &&
           std::abs(int(p[2]) - int(0.3f * c.b * 255.0f)) <= 6;
  };
  for (const auto& inside : {std::pair{654, 454}, std::pair{789, 454}, std::pair{654, 589}, std::pair{789, 589}}) {
    EXPECT_TRUE(minimapGround(shot.At(inside.first, inside.second))) << inside.first << "," << inside.second;
  }
  for (const auto& outside : {std::pair{648, 520}, std::pair{796, 520}, std::pair{720, 596}}) {
    EXPECT_FALSE(minimapGround(shot.At(outside.first, outside.second))) << outside.first << "," << outside.second;
  }
  // The chat line: yellow text inside the box (206, 500)-(638, 575), none left of it.
  auto yellow = [](const uint8_t* p) { return p[0] > 180 && p[1] > 180 && p[2] < 90; };
  EXPECT_GT(shot.Count(206, 500, 638, 576, yellow), 20);
  EXPECT_EQ(shot.Count(0, 500, 200, 576, yellow), 0);
  // The ship panel behind the portrait (57, 543) and the armory grid (112, 511): slate.
  for (const auto& anchor : {std::pair{57, 543}, std::pair{112, 511}}) {
    const uint8_t* p = shot.At(anchor.first, anchor.second);
    EXPECT_TRUE(p[2] > p[0] && p[0] > 15 && p[2] < 120) << anchor.first << "," << anchor.second << ": " << int(p[0])
                                                        << "," << int(p[1]) << "," << int(p[2]);
  }
}

TEST_F(ViewProbe, AShipShowsItsTeamColourWhereTheCameraPutsItAtBothZooms) {
  PastTheCountdown();
  Ship* enemy = ShipWhere([](const Ship* s) { return s->GetTeam() != Match::LocalTeam; });
  ASSERT_NE(enemy, nullptr);
  const int32_t team = enemy->GetTeam();
  for (float zoom : {1.0f, 0.5f}) {
    SCOPED_TRACE(zoom);
    view()->view.zoom = zoom;
    // The ship off the centre, so that the probe does not lean on the centre itself.
    const Math::Vector3 p = enemy->GetPosition();
    view()->view.pan = Camera::PanCentredOn(Math::Vector3(p.x - 90.0f, p.y - 60.0f, 0.0f));
    match_.Frame(16);
    // Where the camera (clamped to the map) puts it.
    float x = 0, y = 0;
    Camera::WorldToScreen(view()->view, p, &x, &y);
    const Shot shot;
    const int half = int(std::ceil(enemy->GetSize() * zoom / 2.0f)) + 1;
    EXPECT_GT(shot.Count(int(x) - half, int(y) - half, int(x) + half, int(y) + half, OfTeam(team)), 0);
    // Its mirror image across the centre holds nothing of it.
    const int mx = 800 - int(x), my = 600 - int(y);
    EXPECT_EQ(shot.Count(mx - half, my - half, mx + half, my + half, OfTeam(team)), 0);
  }
}

// The HUD's panels lie over the field: a ship under any of them shows nothing of itself
// inside it. (The ships' depth once punched them through the minimap, drawn after a step of
// the HUD had turned the depth test on again.)
TEST_F(ViewProbe, ShipsUnderThePanelsStayHidden) {
  PastTheCountdown();
  Ship* enemy = ShipWhere([](const Ship* s) { return s->GetTeam() != Match::LocalTeam; });
  ASSERT_NE(enemy, nullptr);
  auto ofEnemy = OfTeam(enemy->GetTeam());
  view()->view.zoom = 1.0f;
  view()->view.pan = Camera::PanCentredOn(Math::Vector3(0.0f, 0.0f, 0.0f));
  const int half = int(std::ceil(enemy->GetSize() / 2.0f)) + 1;
  // The page's panels, a skill button and ADVANCE; the ship is probed a few pixels inside
  // each, clear of rounded corners and edges drawn over the field.
  for (const char* panel : {"MINIMAP", "CHAT_PANEL", "SHIP_PANEL", "Pilot", "ADVANCE"}) {
    SCOPED_TRACE(panel);
    Math::Vector3 a, b;
    GUI::theGuiSet->GetElementRect(panel, &a, &b);
    ASSERT_GT(b.x - a.x, 8.0f);
    const int x = int((a.x + b.x) / 2.0f), y = int((a.y + b.y) / 2.0f);
    // The ship where the camera shows the panel's centre.
    enemy->SetPosition(float(x - 400), float(y - 300), 0.0f);
    match_.Frame(16);
    float sx = 0, sy = 0;
    Camera::WorldToScreen(view()->view, enemy->GetPosition(), &sx, &sy);
    ASSERT_NEAR(sx, float(x), 1.0f);
    ASSERT_NEAR(sy, float(y), 1.0f);
    const Shot shot;
    EXPECT_EQ(shot.Count(std::max(x - half, int(a.x) + 3), std::max(y - half, int(a.y) + 3),
                         std::min(x + half, int(b.x) - 3), std::min(y + half, int(b.y) - 3), ofEnemy),
              0);
  }
  // Off the panels the same ship shows.
  enemy->SetPosition(0.0f, 0.0f, 0.0f);
  match_.Frame(16);
  const Shot open;
  EXPECT_GT(open.Count(400 - half, 300 - half, 400 + half, 300 + half, ofEnemy), 0);
}

// A joiner catching up with a running match has no record of its own yet: its HUD shows no
// level, experience or money (it once showed the computer's, "Lvl: 41"), and the chat as ever.
TEST_F(ViewProbe, AJoinerCatchingUpShowsNoLevelOrMoney) {
  PastTheCountdown();
  LookAway();
  Match::ShowChatLine(-1, "Reinforcements inbound", 1.0f, 1.0f, 0.0f);
  // The level and the money at "PLAYERSTRING" and the bar at "EXPBAR", in the team's shade:
  // what they light of the corner, the field behind it staying as it is.
  auto coloured = [](const uint8_t* p) { return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 40; };
  auto corner = [&](const Shot& shot) { return shot.Count(0, 0, 260, 34, coloured); };
  match_.Frame(16);
  const int seated = corner(Shot());
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::LocalPlayer = -1;
  }
  match_.Frame(16);
  const Shot joining;
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::LocalPlayer = 0;
  }
  EXPECT_GT(seated, corner(joining) + 20);
  auto yellow = [](const uint8_t* p) { return p[0] > 180 && p[1] > 180 && p[2] < 90; };
  EXPECT_GT(joining.Count(206, 500, 638, 576, yellow), 20) << "the chat line";
  match_.Frame(16);
  EXPECT_EQ(corner(Shot()), seated);
}

TEST_F(ViewProbe, TheCountdownFollowsTheFrameClock) {
  // The mission's script made the match a sandbox, whose clock stops at the limit; the clock
  // past the countdown is followed here as in a match without a script.
  Match::Settings.sandbox = 0;
  LookAway();
  auto ofLocal = OfTeam(Match::LocalTeam);
  // Frames of 100 ms from the match start's four seconds above the limit; each frame draws
  // with the time left before it counts its own time down.
  struct Point {
    float excess;
    const char* shows;
  };
  const Point points[] = {{3.55f, "3"}, {2.55f, "2"}, {1.55f, "1"}, {0.55f, "Fight!"}, {-0.45f, ""}};
  auto lit = [](const uint8_t* p) { return std::max({p[0], p[1], p[2]}) > 60; };
  int fightLit = 0, emptyLit = 0;
  for (const Point& point : points) {
    SCOPED_TRACE(point.shows);
    for (int i = 0; i < 60 && Excess() > point.excess + 0.01f; ++i) match_.Frame(100);
    ASSERT_NEAR(Excess(), point.excess, 0.06f);
    match_.Frame(100);
    const Shot shot;
    const int digit = shot.Count(300, 200, 500, 400, ofLocal);
    const std::string shows = point.shows;
    if (shows.empty()) {
      EXPECT_LT(digit, 5);
      emptyLit = shot.Count(200, 220, 600, 380, lit);
    } else if (shows == "Fight!") {
      fightLit = shot.Count(200, 220, 600, 380, lit);
    } else {
      // About 70 pixels; some runs of the whole suite on one X server find 50 to 56 of them
      // (not yet explained), still far from the field's none.
      EXPECT_GT(digit, 40) << "a digit in the local team's colour at the centre";
    }
  }
  // "Fight!", half way from the team's colour to white, lights far more of the centre than
  // the field alone does once the countdown is over.
  EXPECT_GT(fightLit, emptyLit + 300);
}

TEST_F(ViewProbe, ADecidedMatchShowsItsWinner) {
  PastTheCountdown();
  LookAway();
  // What the turn engine leaves when a team has won: the banner in its colour.
  auto lightBlue = [](const uint8_t* p) { return p[2] > 140 && p[0] > 60 && p[0] + 50 < p[2] && p[1] + 50 < p[2]; };
  auto white = [](const uint8_t* p) { return p[0] > 150 && p[1] > 150 && p[2] > 150; };
  Game::WinnerTeam = -1;
  match_.Frame(16);
  const Shot none;
  Game::WinnerTeam = 2;
  match_.Frame(16);
  const Shot blue;
  Game::WinnerTeam = 8;
  match_.Frame(16);
  const Shot draw;
  Game::WinnerTeam = -1;
  EXPECT_GT(blue.Count(250, 260, 550, 340, lightBlue), 30) << "\"Blue Wins\" in light blue";
  EXPECT_EQ(none.Count(250, 260, 550, 340, lightBlue), 0);
  // "Draw" in white: the text adds white pixels to those the field had (its stars).
  EXPECT_GT(draw.Count(250, 260, 550, 340, white), none.Count(250, 260, 550, 340, white) + 30);
}

}  // namespace
