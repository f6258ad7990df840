#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "engine/core/Bmp.h"

#include "game/world/Fx.h"
#include "game/world/Ship.h"
#include "support/SoloMatch.h"

namespace {

Ship* FirstOwnShip() {
  int32_t count = 0;
  Manager::BasicObj* const* objects = Manager::TheObjectManager.GetObjects(&count);
  for (int32_t i = 0; i < count; ++i) {
    Ship* s = dynamic_cast<Ship*>(objects[i]);
    if (s != nullptr && s->GetTeam() == Match::LocalTeam && s->GetTeamSlot() == Match::LocalTeamSlot) return s;
  }
  return nullptr;
}

// The running game's start-up and a solo match on an authored mission: the match start wakes
// the view with its four-second countdown, centred on the player's squad.
TEST(SoloMatch, StartsOnABuiltMissionAndWakesTheView) {
  SoloMatch match("Crossfire.mis");
  ASSERT_TRUE(match.ok());
  RenderGameThread* view = match.view();
  EXPECT_NEAR(view->planningLeft - view->planningLimit, 4.0f, 0.01f);
  Ship* own = FirstOwnShip();
  ASSERT_NE(own, nullptr);
  match.Frame();
  float x = 0, y = 0;
  Camera::WorldToScreen(view->view, own->GetPosition(), &x, &y);
  EXPECT_GT(x, 0.0f);
  EXPECT_LT(x, 800.0f);
  EXPECT_GT(y, 0.0f);
  EXPECT_LT(y, 600.0f);
}

// A look at the battlefield after the countdown, kept beside the test's build.
TEST(SoloMatch, ScreenshotAfterTheCountdown) {
  SoloMatch match("Crossfire.mis");
  ASSERT_TRUE(match.ok());
  for (int i = 0; i < 300; ++i) match.Frame(20);
  int w = 0, h = 0;
  const uint8_t* rgb = Window::CaptureWindow(&w, &h);
  ASSERT_NE(rgb, nullptr);
  Core::WriteBmp((std::filesystem::path(VQ_SOURCE_DIR) / "build" / "SoloMatch.bmp").c_str(), rgb, w, h);
}

}  // namespace
