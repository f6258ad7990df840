// The view's parts beside the world and the HUD anchors, in a solo match in the running game:
// what a frame draws never moves the game's generator; the view opens through the dissolve
// with its blackboards awake; the player list names each player with its level;
// F1 shows the computer players' planner weights.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/core/Random.h"
#include "engine/services/gui/Font.h"
#include "game/ai/AI.h"
#include "game/main/Game.h"
#include "game/screens/Backdrop.h"
#include "game/world/Asteroids.h"
#include "game/world/CaptureThePod.h"
#include "game/world/Events.h"
#include "game/world/Ship.h"
#include "support/BackBuffer.h"
#include "support/SoloMatch.h"

namespace {

// Text and arrow probes over a read back buffer; y counts from the top.
int Bright(const Shot& shot, int x0, int y0, int x1, int y1) {
  return shot.Count(x0, y0, x1, y1, [](const uint8_t* p) { return p[0] > 170 && p[1] > 170 && p[2] > 170; });
}
// Text of any colour, its smoothed edges included.
int Lit(const Shot& shot, int x0, int y0, int x1, int y1) {
  return shot.Count(x0, y0, x1, y1, [](const uint8_t* p) { return std::max({p[0], p[1], p[2]}) > 80; });
}

template <typename T>
T* FirstOf(const std::function<bool(T*)>& want = [](T*) { return true; }) {
  int32_t count = 0;
  Manager::BasicObj* const* objects = Manager::TheObjectManager.GetObjects(&count);
  for (int32_t i = 0; i < count; ++i) {
    T* t = dynamic_cast<T*>(objects[i]);
    if (t != nullptr && want(t)) return t;
  }
  return nullptr;
}

bool Awake(const char* name) {
  int awake = 0;
  for (Kernel::Thread* t = Kernel::RunningHead(); t != nullptr; t = t->GetNext())
    if (std::strcmp(t->GetName(), name) == 0 && !t->IsSleeping()) ++awake;
  return awake == 2;
}

class ViewExtras : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(match_.ok()); }
  void TearDown() override { Match::Settings.sandbox = 0; }
  RenderGameThread* view() { return match_.view(); }
  // Past the start countdown, with the planning clock held (no turn starts meanwhile).
  void Planning() {
    match_.FramesToPlanningLimit();
    Match::Settings.sandbox = 1;
    view()->planningLeft = view()->planningLimit;
    match_.Frame(16);
  }
  // An empty stretch of the field under the top-left corner (the map's random asteroid fields
  // may lie anywhere: their rocks are taken away).
  void LookAway() {
    {
      Kernel::MutexLock hold(Manager::ObjActionLock());
      int32_t count = 0;
      Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
      const std::vector<Manager::BasicObj*> all(list, list + count);
      for (Manager::BasicObj* o : all)
        if (dynamic_cast<Asteroids::Asteroid*>(o) != nullptr) Manager::TheObjectManager.RemoveObject(o, 0);
    }
    match_.Frame(16);
    view()->view.zoom = 1.0f;
    view()->view.pan = Camera::PanCentredOn(Math::Vector3(-700.0f, 850.0f, 0.0f));
  }
  void Press(int x, int y) {
    Platform::PushMouseButton(0, true, x, y);
    match_.Frame();
    Platform::PushMouseButton(0, false, x, y);
    match_.Frame();
  }
  SoloMatch match_{"Crossroads.mis", 7};
};

TEST_F(ViewExtras, DrawingFramesLeavesTheGameGeneratorWhereItWas) {
  Planning();
  // A spawn gate in view, an invincible ship throwing sparks, the engine particles and the
  // streak: everything random the view shows, at both zooms, while the view opens again
  // through its dissolve.
  Mission::CTP::Spawn* gate = FirstOf<Mission::CTP::Spawn>();
  ASSERT_NE(gate, nullptr) << "the capture-the-pod mission has spawns";
  Ship* ship = FirstOf<Ship>([](Ship* s) { return !s->IsDead(); });
  ASSERT_NE(ship, nullptr);
  ship->GiveInvincibility(3);
  ship->PlaceAt(Math::Vector3::Add(gate->GetPosition(), Math::Vector3(60.0f, 0.0f, 0.0f)));
  view()->view.pan = Camera::PanCentredOn(gate->GetPosition());
  view()->Sleep(-1);
  view()->Wake();

  Math::Reseed(4242);
  const uint32_t next = Math::RandomUInt32();
  Math::Reseed(4242);
  const Math::Vector3 before = gate->GatePoint(0);
  for (float zoom : {1.0f, 0.5f}) {
    view()->view.zoom = zoom;
    for (int i = 0; i < 60; ++i) match_.Frame(16);
  }
  EXPECT_EQ(Math::numRandSinceLast, 0);
  EXPECT_EQ(Math::RandomUInt32(), next);
  // The frames did draw their random parts: the gate's sparkles fell and the dissolve ran.
  EXPECT_NE(gate->GatePoint(0).y, before.y);
  EXPECT_GT(Backdrop::RevealedCells(), 0);
}

TEST_F(ViewExtras, TheViewOpensThroughTheDissolveWithBothBlackboardsAwake) {
  // The match start woke the view: the boards run beside it, and the dissolve from the
  // screen before completes in its fifth of a second.
  match_.Frame(16);
  EXPECT_TRUE(Awake("BlackboardThread"));
  EXPECT_GT(Backdrop::DissolveTimer(), 0.0f);
  for (int i = 0; i < 15; ++i) match_.Frame(16);
  EXPECT_LE(Backdrop::DissolveTimer(), 0.0f);
  EXPECT_GT(Backdrop::RevealedCells(), 4000);
  // Asleep with the view, awake again when it wakes.
  view()->Sleep(-1);
  match_.Frame(16);
  for (Kernel::Thread* t = Kernel::RunningHead(); t != nullptr; t = t->GetNext()) {
    if (std::strcmp(t->GetName(), "BlackboardThread") == 0) {
      EXPECT_TRUE(t->IsSleeping());
    }
  }
  view()->Wake();
  match_.Frame(16);
  EXPECT_TRUE(Awake("BlackboardThread"));
  EXPECT_GT(Backdrop::DissolveTimer(), 0.0f);
}

// The player list the pointer opens at the top-left corner: one row a player, "%s (Lvl. %i)"
// with the player's name and level, and nothing more; no list stands at the top of the field,
// where the turn's event text runs. Each row's text ends where the font ends the expected one.
TEST_F(ViewExtras, ThePlayerListNamesEachPlayerWithItsLevel) {
  Planning();
  LookAway();
  Events::ClearAll();
  struct Row {
    const char* name;
    uint32_t experience;
    const char* text;
  };
  struct Case {
    const char* what;
    std::vector<Row> rows;
  };
  const std::vector<Case> cases = {
      {"one player", {{"Player", 0, "Player (Lvl. 1)"}}},
      {"several",
       {{"Player", 250, "Player (Lvl. 3)"},
        {"Rival1", 1100, "Rival1 (Lvl. 12)"},
        {"Ann", 99, "Ann (Lvl. 1)"},
        {"Zed", 100, "Zed (Lvl. 2)"},
        {"Mara the Bold", 9950, "Mara the Bold (Lvl. 100)"}}},
  };
  ASSERT_NE(Game::normalFont, nullptr);
  const int h = int(Game::normalFont->TextHeight(1.0f));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int n = int(c.rows.size());
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::PlayerCount = int8_t(n);
      for (int p = 0; p < n; ++p) {
        std::snprintf(Match::Player(p).name, sizeof Match::Player(p).name, "%s", c.rows[p].name);
        Match::Player(p).experience = c.rows[p].experience;
      }
    }
    Platform::WarpMouse(400, 300);
    match_.Frame(16);
    {
      // White text, where a standing list would run into the event text; the stars of the
      // field are single dots.
      const Shot shot;
      EXPECT_LE(Bright(shot, 470, 40, 640, 40 + 6 * h), 10) << "nothing stands right of the event text's start";
    }
    // The pointer at the corner, then its button held: what the list adds to the field.
    Platform::PushMouseMotion(20, 20);
    match_.Frame(16);
    const Shot off;
    Platform::PushMouseButton(0, true, 20, 20);
    match_.Frame(16);
    const Shot on;
    auto added = [&](int x0, int y0, int x1, int y1) {
      int k = 0;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
          const uint8_t* a = on.At(x, y);
          const uint8_t* b = off.At(x, y);
          k += std::min({a[0], a[1], a[2]}) > 170 && std::min({b[0], b[1], b[2]}) <= 170 ? 1 : 0;
        }
      return k;
    };
    for (int p = 0; p < n; ++p) {
      const int top = 40 + p * h, bottom = top + h;
      // The list stands on a ground of its own, its text 6 pixels in.
      const int end = 6 + int(std::lround(Game::normalFont->TextWidthOfLine(1.0f, c.rows[p].text)));
      EXPECT_GT(added(end - 8, top, end, bottom), 0) << c.rows[p].text << ": the text reaches its end";
      EXPECT_EQ(added(end + 1, top, end + 120, bottom), 0) << c.rows[p].text << ": and nothing follows it";
    }
    EXPECT_EQ(added(0, 40 + n * h + 2, 200, 40 + (n + 2) * h), 0) << "one row a player";
    Platform::PushMouseButton(0, false, 20, 20);
    match_.Frame(16);
  }
  Kernel::MutexLock players(Match::PlayerDataLock());
  Match::PlayerCount = 1;
}

TEST_F(ViewExtras, F1ShowsThePlannerWeightsLineByLine) {
  Planning();
  view()->view.pan = Camera::PanCentredOn(Math::Vector3(700.0f, -850.0f, 0.0f));
  const float saved[2] = {AI::Tuning[3], AI::Tuning[4]};
  AI::Tuning[3] = -1234567.88f;
  AI::Tuning[4] = 0.0f;
  match_.Frame(16);
  const Shot off;
  Platform::PushKeyEvent(0x3B, true);
  match_.Frame(16);
  const Shot on;
  Platform::PushKeyEvent(0x3B, false);
  match_.Frame(16);
  AI::Tuning[3] = saved[0];
  AI::Tuning[4] = saved[1];
  // Weight i stands on line i from y = 30; the long value reaches far further right than a
  // short one.
  const int line3 = 30 + 3 * 16, line4 = 30 + 4 * 16;
  EXPECT_GT(Lit(on, 40, line3, 90, line3 + 16) - Lit(off, 40, line3, 90, line3 + 16), 30);
  EXPECT_LE(Lit(on, 40, line4, 90, line4 + 16) - Lit(off, 40, line4, 90, line4 + 16), 2);
  EXPECT_GT(Lit(on, 0, line4, 40, line4 + 16) - Lit(off, 0, line4, 40, line4 + 16), 20) << "\"0.00\"";
}

}  // namespace
