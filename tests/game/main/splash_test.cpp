#include <gtest/gtest.h>

#include "engine/core/Kernel.h"
#include "engine/services/gui/GuiSet.h"
#include "engine/services/input/InputSystem.h"
#include "game/main/Game.h"
#include "game/main/SplashScreen.h"
#include "support/GuiFrames.h"

namespace {

// The splash over the game's built GUI file, with a main menu that sleeps until woken.
class Splash : public ::testing::Test {
 protected:
  struct Menu : Kernel::Thread {
    Menu() : Kernel::Thread("MenuScreenThread", 40, true) { Sleep(-1); }
    void Run() override {}
  };
  void SetUp() override {
    ASSERT_TRUE(frames.ok());
    GUI::theGuiSet = &set;
    ASSERT_TRUE(set.Load("GUIs\\VQDefault.gui"));
    menu = new Menu();
  }
  void TearDown() override { GUI::theGuiSet = nullptr; }
  bool SplashRuns() { return Kernel::FindThread("Splash Screen") != nullptr; }

  GuiFrames frames;
  GUI::GuiSet set;
  Menu* menu = nullptr;
};

// Ten seconds from its first frame: the time before it, however long a slow start-up took
// to show it, is not its own.
TEST_F(Splash, HandsOverTenSecondsAfterItsFirstFrame) {
  new SplashScreen();
  frames.Frame(30000);
  EXPECT_TRUE(SplashRuns()) << "shown once at least";
  for (int i = 0; i < 40; ++i) frames.Frame(250);  // exactly 10 s: not yet over
  EXPECT_TRUE(SplashRuns());
  EXPECT_TRUE(menu->IsSleeping());
  frames.Frame(250);
  EXPECT_FALSE(SplashRuns());
  EXPECT_FALSE(menu->IsSleeping());
}

TEST_F(Splash, HandsOverAtTheReleaseOfAClick) {
  new SplashScreen();
  frames.Frame();
  Platform::PushMouseButton(0, true, 400, 300);
  frames.Frame();
  EXPECT_TRUE(SplashRuns());
  Platform::PushMouseButton(0, false, 400, 300);
  frames.Frame();
  EXPECT_FALSE(SplashRuns());
  EXPECT_FALSE(menu->IsSleeping());
  EXPECT_EQ(frames.input().MouseButtonWasDown(0), 0) << "the next screen does not see the release";
}

// A button held since before the splash started ends it at its release.
TEST_F(Splash, AButtonHeldFromBeforeEndsItAtTheRelease) {
  Platform::PushMouseButton(0, true, 400, 300);
  frames.Frame();
  new SplashScreen();
  for (int i = 0; i < 5; ++i) frames.Frame();
  EXPECT_TRUE(SplashRuns());
  Platform::PushMouseButton(0, false, 400, 300);
  frames.Frame();
  EXPECT_FALSE(SplashRuns());
}

// The cursor is drawn at the true mouse position even while input is suspended, and it
// keeps a suspension alive until its owner lifts it or one pass outlasts half a second.
TEST_F(Splash, TheCursorDrawsWhileInputIsSuspendedAndKeepsTheSuspension) {
  auto* cursor = new ASDFSDFSDF();
  Platform::PushMouseMotion(300, 200);
  frames.Frame();
  ASSERT_NE(cursor->Texture(), 0u);
  Input::InputSystem& in = frames.input();
  in.Suspend(3);
  for (int i = 0; i < 60; ++i) frames.Frame(16);  // almost a second of short passes
  EXPECT_EQ(in.GetSuspendReason(), 3);
  EXPECT_FALSE(in.IsEnabled());
  frames.gfx().Begin2D(0, 0, 800, 600);  // the back buffer holds the last pass's frame
  frames.gfx().End2D();
  EXPECT_TRUE(Drawing::Lit(303, 205)) << "the pointer's tip, below and right of the mouse";
  EXPECT_FALSE(Drawing::Lit(296, 196));
  in.ResumeFor(3);
  EXPECT_TRUE(in.IsEnabled());
  in.Suspend(3);
  frames.Frame(600);
  EXPECT_TRUE(in.IsEnabled()) << "one pass of 600 ms outlasts the suspension";
}

}  // namespace
