/*
 * Drives GUI buttons with simulated mouse events and checks both what they return and what they
 * draw. The tests push events, advance a frame so that the input takes them in, and call DoButton
 * between Begin and End; Run then compares a screen pixel with the skin's image files to tell
 * which state was drawn. Clicks depend on earlier frames, so press and release go into separate
 * frames. Further tests cover reuse of skin entries and the magenta colour key.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/services/gui/Button.h"
#include "engine/services/gfx/Texture.h"
#include "engine/services/gui/Skin.h"
#include "engine/core/Bmp.h"
#include "support/GuiFrames.h"
#include "support/TempDir.h"

namespace {

const std::string kButtons = std::string(VQ_GAME_DIR) + "/Buttons/";

class Buttons : public ::testing::Test {
 protected:
  // The skin must land in entry 0, so the table has to be empty when a test starts; the reuse test
  // builds on that numbering.
  void SetUp() override {
    ASSERT_TRUE(frames.ok());
    skin = GUI::AddButtonSkin(100, 32, "Buttons\\100WideNorm.bmp", "Buttons\\100WideHover.bmp",
                              "Buttons\\100WideNo.bmp", "Buttons\\100WidePress.bmp");
    ASSERT_EQ(skin, 0);
  }
  // One frame: the button at (200, 100), covering 150..250 x 84..116; whether it clicked,
  // and which state image its centre shows.
  bool Run(bool enabled, std::string* shown) {
    frames.Frame();
    frames.Begin();
    const bool clicked = GUI::DoButton(200, 100, 0, skin, nullptr, enabled, false);
    frames.End();
    // Screen point (200, 110) lies 50 right of and 26 below the button's corner at (150, 84), so
    // it is compared with image pixel (50, 26). If no state matches, shown stays empty and the
    // caller's comparison fails.
    const auto pixel = GlContext::PixelAt(200, 110);
    shown->clear();
    for (const char* state : {"Norm", "Hover", "No", "Press"}) {
      if (SameColour(pixel, BmpPixel(kButtons + "100Wide" + state + ".bmp", 50, 26))) *shown = state;
    }
    return clicked;
  }
  GuiFrames frames;
  int32_t skin = -1;
};

// The 100-wide image sits in a texture 128 wide, so u stops at 100 / 128 = 0.78125; its height of
// 32 is already a power of two and v reaches 1. A skin has four state images, 0 to 3, so asking
// for number 4 gives null.
TEST_F(Buttons, TheSkinTakesItsSizeFromTheImageAndAFreedEntryIsReused) {
  const GUI::ButtonSkin* s = GUI::GetButtonSkin(skin);
  ASSERT_NE(s, nullptr);
  EXPECT_FLOAT_EQ(s->halfWidth, 50.0f);
  EXPECT_FLOAT_EQ(s->u, 100.0f / 128.0f);
  EXPECT_FLOAT_EQ(s->v, 1.0f);
  EXPECT_EQ(GUI::GetButtonSkinTexture(skin, 4), nullptr);
  const int32_t second = GUI::AddButtonSkin(16, 16, "Buttons\\TargetNorm.bmp", nullptr, nullptr, nullptr);
  GUI::RemoveButtonSkin(skin);
  EXPECT_EQ(GUI::GetButtonSkin(skin), nullptr);
  // A missing image does not stop the skin from being made, and it takes the freed entry 0 instead
  // of a new one after entry 1.
  EXPECT_EQ(GUI::AddButtonSkin(16, 16, "missing.bmp", nullptr, nullptr, nullptr), skin);
  EXPECT_FLOAT_EQ(GUI::GetButtonSkin(skin)->u, 1.0f) << "no image: the button's own size";
  EXPECT_EQ(second, 1);
}

// Mouse sequences against what the button shows and reports, frame by frame.
TEST_F(Buttons, StatesAndClicksFollowTheMouse) {
  struct Step {
    int x, y;
    int button;  // 1 press, -1 release, 0 none
    bool enabled;
    const char* shows;
    bool clicks;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  // A click needs both press and release on the button. Dragging in from outside shows "Press" but
  // reports nothing, and the frame of a valid release still shows "Press", with "Hover" returning
  // a frame later. The corners (250, 116) and (150, 84) check that both ends of the area are
  // inclusive.
  const Case cases[] = {
      {"away and over", {{10, 10, 0, true, "Norm", false}, {200, 100, 0, true, "Hover", false}}},
      {"the edge counts as over", {{250, 116, 0, true, "Hover", false}, {150, 84, 0, true, "Hover", false}}},
      {"press and release inside",
       {{200, 100, 0, true, "Hover", false}, {200, 100, 1, true, "Press", false}, {200, 100, -1, true, "Press", true},
        {200, 100, 0, true, "Hover", false}}},
      {"pressed outside, released inside",
       {{10, 10, 1, true, "Norm", false}, {200, 100, 0, true, "Press", false}, {200, 100, -1, true, "Press", false}}},
      {"pressed inside, released outside",
       {{200, 100, 1, true, "Press", false}, {10, 10, 0, true, "Norm", false}, {10, 10, -1, true, "Norm", false}}},
      {"disabled", {{200, 100, 1, false, "No", false}, {200, 100, -1, false, "No", false}}},
  };
  for (const Case& c : cases) {
    for (const Step& s : c.steps) {
      // The motion goes first so that the mouse is already in place when the button event arrives.
      Platform::PushMouseMotion(s.x, s.y);
      if (s.button != 0) Platform::PushMouseButton(0, s.button > 0, s.x, s.y);
      std::string shown;
      EXPECT_EQ(Run(s.enabled, &shown), s.clicks) << c.what << " at " << s.x << "," << s.y;
      EXPECT_EQ(shown, s.shows) << c.what << " at " << s.x << "," << s.y;
    }
    // Every case ends with the mouse button up; one more enabled frame with the mouse away lets
    // the next case start without a hover.
    Platform::PushMouseMotion(10, 10);
    std::string ignored;
    Run(true, &ignored);
  }
}

// A click is consumed: a second button under the mouse in the same frame sees no release.
TEST_F(Buttons, AClickIsSeenByOneButtonOnly) {
  Platform::PushMouseButton(0, true, 200, 100);
  frames.Frame();
  frames.Begin();
  // This call lets the button see the press; without it the release below would count as one that
  // began elsewhere and give no click.
  GUI::DoButton(200, 100, 0, skin, nullptr, true, false);
  frames.End();
  Platform::PushMouseButton(0, false, 200, 100);
  frames.Frame();
  frames.Begin();
  EXPECT_TRUE(GUI::DoButton(200, 100, 0, skin, nullptr, true, false));
  EXPECT_FALSE(GUI::DoButton(200, 100, 0, skin, nullptr, true, false));
  frames.End();
  // The release is gone from the input itself, not just hidden from the second button.
  EXPECT_EQ(frames.input().MouseButtonWasDown(0), 0);
}

// A button over a shape needs no press latch: a release over it after a press anywhere.
TEST_F(Buttons, AButtonOverAShapeClicksOnARelease) {
  GUI::gRect rect(Math::Vector3(150, 84, 0), Math::Vector3(250, 116, 0));
  Platform::PushMouseButton(0, true, 10, 10);
  // No button runs in the frame of the press, so nothing can remember it, and the click below has
  // to come from the release alone.
  frames.Frame();
  Platform::PushMouseButton(0, false, 200, 100);
  frames.Frame();
  frames.Begin();
  EXPECT_TRUE(GUI::DoButtonAtPoint(rect, skin, nullptr, true, false));
  frames.End();
}

// Only exact magenta is the key: a colour one step away is an ordinary opaque colour.
TEST_F(Buttons, OnlyExactMagentaIsTransparent) {
  TempDir dir;
  const uint8_t rgb[4 * 3] = {255, 0, 255, 254, 0, 255, 255, 255, 255, 0, 0, 0};
  ASSERT_TRUE(Core::WriteBmp(dir.File("keys.bmp").c_str(), rgb, 4, 1));
  uint32_t texture = 0;
  {
    // The image is looked up by a relative name, so the working directory is changed for this
    // block only.
    InDirectory in(dir.path());
    int32_t w = 0, h = 0;
    texture = GUI::LoadImageTexture("keys.bmp", &w, &h);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 1);
  }
  ASSERT_NE(texture, 0u);
  frames.Begin();
  // Blue underneath makes transparency visible: a keyed texel lets it through. The colour goes
  // back to white before the textured quad so that the texels are not tinted.
  frames.gfx().Colour3(0.0f, 0.0f, 1.0f);
  frames.gfx().DrawQuad(100, 100, 60, 30);
  frames.gfx().Colour3(1.0f, 1.0f, 1.0f);
  frames.gfx().DrawTexturedQuad(100, 100, 40, 10, texture);  // 20 pixels per texel
  frames.End();
  struct Pixel {
    int x;
    std::array<uint8_t, 3> rgb;
  };
  // The quad's half width of 40 spans x 60 to 140, so these points are the middles of the four
  // texels, away from their neighbours' colours. The first shows the blue behind it; the second,
  // with red 254 in place of 255, is drawn as it is.
  const Pixel pixels[] = {{70, {0, 0, 255}}, {90, {254, 0, 255}}, {110, {255, 255, 255}}, {130, {0, 0, 0}}};
  for (const Pixel& p : pixels) EXPECT_TRUE(SameColour(GlContext::PixelAt(p.x, 100), p.rgb)) << p.x;
  Gfx::DeleteTexture(texture);
}

}  // namespace
