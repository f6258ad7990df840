/*
 * Checks the key, mouse and typed-text queries against events queued by hand. Each test pushes
 * events into the platform layer, calls Frame() so that the input system takes them in, and then
 * reads the queries. Suspending and resuming differ: they change the answers at once, with no
 * frame between. The window size and the always-active environment variable are shared by the
 * whole process, so a test that changes one puts it back before it ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/core/Kernel.h"
#include "engine/core/Window.h"
#include "engine/services/input/InputSystem.h"
#include "platform/InputDevices.h"
#include "support/InputFrames.h"

namespace {

// The right Ctrl code is the left one with bit 0x80 set (0x1D + 0x80 = 0x9D). They are separate
// keys to the input system, so the text test tries both.
constexpr int kA = 0x1E, kSpace = 0x39, kLeftCtrl = 0x1D, kRightCtrl = 0x9D, kUp = 0xC8;

TEST(InputSystem, AHeldKeyIsPressedOnlyInItsFirstFrame) {
  InputFrames frames;
  ASSERT_TRUE(frames.ok());
  Input::InputSystem& in = frames.input();
  ASSERT_TRUE(Platform::PushKeyEvent(kUp, true));
  frames.Frame();
  EXPECT_TRUE(in.KeyDown(kUp));
  EXPECT_TRUE(in.KeyPressed(kUp));
  // KeyWasDown answers for the frame before, so a fresh press is down now and was not down then.
  // That pair is what sets KeyPressed apart from KeyDown.
  EXPECT_FALSE(in.KeyWasDown(kUp));
  for (int i = 0; i < 3; ++i) {
    frames.Frame();
    EXPECT_TRUE(in.KeyDown(kUp));
    EXPECT_TRUE(in.KeyWasDown(kUp));
    EXPECT_FALSE(in.KeyPressed(kUp));
  }
  Platform::PushKeyEvent(kUp, false);
  frames.Frame();
  EXPECT_FALSE(in.KeyDown(kUp));
  EXPECT_TRUE(in.KeyWasDown(kUp));
  frames.Frame();
  EXPECT_FALSE(in.KeyWasDown(kUp));
}

// A tap shorter than a frame still shows as down for one frame.
TEST(InputSystem, AKeyTappedBetweenTwoFramesIsSeenOnce) {
  InputFrames frames;
  ASSERT_TRUE(frames.ok());
  Platform::PushKeyEvent(kSpace, true);
  Platform::PushKeyEvent(kSpace, false);
  // Both events are taken in by this one frame. Looking only at the key's final state would lose
  // the tap.
  frames.Frame();
  EXPECT_TRUE(frames.input().KeyPressed(kSpace));
  frames.Frame();
  EXPECT_FALSE(frames.input().KeyDown(kSpace));
}

TEST(InputSystem, MouseButtonsAndPositionInTheLogicalFrame) {
  InputFrames frames;
  ASSERT_TRUE(frames.ok());
  Input::InputSystem& in = frames.input();
  Platform::PushMouseMotion(800, 300);
  frames.Frame();
  EXPECT_FLOAT_EQ(in.MouseX(), 800.0f);
  EXPECT_FLOAT_EQ(in.MouseNormX(), 0.55f);
  Platform::PushMouseMotion(400, 0);
  frames.Frame();
  // At y = 0 the value is positive, and 0.4125 is 0.55 x 600 / 800: the vertical range is the
  // horizontal one scaled by the frame's shape.
  EXPECT_FLOAT_EQ(in.MouseNormY(), 0.4125f);
  // A window twice as large still reports the 800 x 600 frame.
  Window::screenWidth = 1600;
  Window::screenHeight = 1200;
  // The button event carries its own position in window pixels: 1200 x 800 / 1600 = 600 and 300 x
  // 600 / 1200 = 150.
  Platform::PushMouseButton(1, true, 1200, 300);
  frames.Frame();
  // The size goes back before the queries are read, so the scaling must already have been done; at
  // 800 x 600 the same event would read 1200.
  Window::screenWidth = 800;
  Window::screenHeight = 600;
  EXPECT_FLOAT_EQ(in.MouseX(), 600.0f);
  EXPECT_FLOAT_EQ(in.MouseY(), 150.0f);
  EXPECT_TRUE(in.MouseButtonDown(1));
  EXPECT_FALSE(in.MouseButtonWasDown(1));
  EXPECT_FALSE(in.MouseButtonDown(0));
  Platform::PushMouseButton(1, false, 1200, 300);
  frames.Frame();
  EXPECT_FALSE(in.MouseButtonDown(1));
  EXPECT_TRUE(in.MouseButtonWasDown(1));
}

TEST(InputSystem, SuspensionSilencesEveryQueryForHalfASecondOrUntilItsOwnerResumes) {
  InputFrames frames;
  ASSERT_TRUE(frames.ok());
  Input::InputSystem& in = frames.input();
  Platform::PushKeyEvent(kA, true);
  Platform::PushMouseButton(0, true, 100, 100);
  frames.Frame();
  ASSERT_TRUE(in.KeyDown(kA));

  in.Suspend(0);
  EXPECT_TRUE(in.IsEnabled()) << "reason 0 suspends nothing";
  in.Suspend(3);
  EXPECT_FALSE(in.KeyDown(kA));
  EXPECT_FALSE(in.MouseButtonDown(0));
  EXPECT_FLOAT_EQ(in.MouseX(), -1.0f);
  EXPECT_FLOAT_EQ(in.MouseY(), -1.0f);
  EXPECT_EQ(in.GetSuspendReason(), 3);
  // Only the reason that suspended input can lift it early, so a resume for 2 leaves the
  // suspension for 3 in place.
  in.ResumeFor(2);
  EXPECT_FALSE(in.IsEnabled());
  in.ResumeFor(3);
  EXPECT_TRUE(in.IsEnabled());
  // No frame has run since the suspension, so the held key was masked, not forgotten.
  EXPECT_TRUE(in.KeyDown(kA));

  // The timer: 31 frames of 16 ms (0.496 s) stay suspended, the 32nd resumes.
  in.Suspend(7);
  for (int i = 0; i < 31; ++i) frames.Frame(16);
  EXPECT_FALSE(in.IsEnabled());
  frames.Frame(16);
  EXPECT_TRUE(in.IsEnabled());
  EXPECT_EQ(in.GetSuspendReason(), 0);
}

TEST(InputSystem, TypedTextIsSingleBytesAndNothingWhileCtrlIsHeldOrInputIsOff) {
  InputFrames frames;
  ASSERT_TRUE(frames.ok());
  Input::InputSystem& in = frames.input();
  // "H", e-acute (one byte in the first 256 code points), the euro sign (dropped), "x".
  Platform::PushTextEvent("H\xC3\xA9\xE2\x82\xAC" "x");
  // Text events that arrive before the same frame are joined in order.
  Platform::PushTextEvent("!");
  frames.Frame();
  EXPECT_EQ(std::string(in.GetTypedText()), "H\xE9x!");
  frames.Frame();
  EXPECT_EQ(std::string(in.GetTypedText()), "") << "typed text lasts one frame";

  for (int ctrl : {kLeftCtrl, kRightCtrl}) {
    Platform::PushKeyEvent(ctrl, true);
    Platform::PushTextEvent("c");
    frames.Frame();
    EXPECT_EQ(std::string(in.GetTypedText()), "");
    // Ctrl is released and a frame run, so that the second pass tests the right key alone.
    Platform::PushKeyEvent(ctrl, false);
    frames.Frame();
  }
  Platform::PushTextEvent("q");
  frames.Frame();
  // The text was collected before the suspension, which hides it without clearing it: the resume
  // below brings back the same "q".
  in.Suspend(120);
  EXPECT_EQ(std::string(in.GetTypedText()), "");
  in.ResumeFor(120);
  EXPECT_EQ(std::string(in.GetTypedText()), "q");
}

// Without the always-active override the window's focus rules: in the background every
// query answers nothing, and a key held when the focus went is seen released.
TEST(InputSystem, AWindowInTheBackgroundSeesNoInput) {
  InputFrames frames;
  ASSERT_TRUE(frames.ok());
  Input::InputSystem& in = frames.input();
  Platform::PushKeyEvent(kA, true);
  Platform::PushMouseMotion(200, 100);
  frames.Frame();
  ASSERT_TRUE(in.KeyDown(kA));
  unsetenv("VQ_INPUT_ALWAYS_ACTIVE");
  Platform::PushFocusEvent(false);
  frames.Frame();
  EXPECT_FALSE(in.KeyDown(kA));
  // Losing the focus looks like an ordinary release: for one frame the key is up but was down, and
  // the next frame clears that too.
  EXPECT_TRUE(in.KeyWasDown(kA));
  EXPECT_FLOAT_EQ(in.MouseX(), -1.0f);
  Platform::PushTextEvent("z");
  frames.Frame();
  EXPECT_FALSE(in.KeyWasDown(kA));
  EXPECT_EQ(std::string(in.GetTypedText()), "");
  // The override is restored for the tests that follow; no ASSERT stands between its removal and
  // this line, so a failed check cannot skip it.
  setenv("VQ_INPUT_ALWAYS_ACTIVE", "1", 1);
  Platform::PushFocusEvent(true);
  frames.Frame();
  EXPECT_TRUE(in.KeyDown(kA)) << "the key is still held when the window comes back";
  EXPECT_FLOAT_EQ(in.MouseX(), 200.0f);
}

// A task of the kernel, running after the input task in the same pass, sees the key.
TEST(InputSystem, AKeyPressReachesATaskInTheSamePass) {
  InputFrames frames;
  ASSERT_TRUE(frames.ok());
  struct Screen : Kernel::Thread {
    Screen() : Kernel::Thread("KeyScreen", 40, false) {}
    void Run() override { presses += Input::InputSystem::Get()->KeyPressed(kSpace) != 0 ? 1 : 0; }
    int presses = 0;
  };
  auto* screen = new Screen();
  frames.Frame();
  Platform::PushKeyEvent(kSpace, true);
  frames.Frame();
  // The key is still held in this second frame, and a count of 2 would mean that the press was
  // reported again.
  frames.Frame();
  EXPECT_EQ(screen->presses, 1);
}

}  // namespace
