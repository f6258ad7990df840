#include <gtest/gtest.h>

#include <string>

#include "engine/services/gui/Tooltip.h"
#include "support/GuiFrames.h"

namespace {

class Tooltips : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(frames.ok());
    GUI::CreateTooltipDrawer();
    frames.Frame();
  }
  GUI::TooltipDrawer& drawer() { return *GUI::TooltipDrawer::Get(); }
  // One frame of hovering: the tooltip is asked for, then the frame runs (the drawer too).
  void Hover(const char* title, const char* text) {
    GUI::ShowTooltip(title, nullptr, text);
    frames.Frame();
  }
  GuiFrames frames;
};

TEST_F(Tooltips, ShowsAfterAFifthOfASecondOfTheSameHover) {
  Platform::PushMouseMotion(200, 300);
  frames.Frame();
  for (int i = 0; i < 9; ++i) Hover("Armour", "Absorbs damage");  // 0.144 s
  EXPECT_GT(drawer().Delay(), 0.0f);
  for (int i = 0; i < 6; ++i) Hover("Armour", "Absorbs damage");
  EXPECT_LE(drawer().Delay(), 0.0f);
  EXPECT_FLOAT_EQ(drawer().AnchorX(), 200.0f);
  // Another tooltip restarts the delay at the new place; one that agrees in its first 30
  // characters is the same tooltip.
  Platform::PushMouseMotion(300, 300);
  frames.Frame();
  Hover("Armour", "Absorbs damage, and more than thirty characters of it");
  EXPECT_FLOAT_EQ(drawer().Delay(), 0.2f);
  EXPECT_FLOAT_EQ(drawer().AnchorX(), 300.0f);
  Hover("Armour", "Absorbs damage, and more than thirty characters differ");
  EXPECT_LT(drawer().Delay(), 0.2f);
  // A held mouse button keeps it hidden and restarts the delay.
  Platform::PushMouseButton(0, true, 300, 300);
  frames.Frame();
  Hover("Armour", "Absorbs damage, and more than thirty characters of it");
  EXPECT_FLOAT_EQ(drawer().Delay(), 0.2f);
  EXPECT_FALSE(drawer().Queued());
  Platform::PushMouseButton(0, false, 300, 300);
  frames.Frame();
}

// The box opens to the right and upwards, and turns where the screen ends.
TEST_F(Tooltips, TheBoxStaysOnTheScreen) {
  struct Case {
    int x, y;
    bool right, up;
  };
  const Case cases[] = {{200, 300, true, true}, {790, 10, false, false}, {10, 5, true, false}, {790, 500, false, true}};
  for (const Case& c : cases) {
    Platform::PushMouseMotion(c.x, c.y);
    for (int i = 0; i < 8; ++i) frames.Frame();  // a gap of more than 0.1 s: the next hover is new
    for (int i = 0; i < 20; ++i) Hover("Title", "Some text");
    float dx = 0, dy = 0;
    drawer().LastBox(&dx, &dy);
    EXPECT_EQ(dx > 0, c.right) << c.x << "," << c.y;
    EXPECT_EQ(dy < 0, c.up) << c.x << "," << c.y;
  }
}

// Tooltip texts longer than the record are cut to it, never past it.
TEST_F(Tooltips, ALongTextIsCutToTheRecord) {
  const std::string text(2000, 't');
  GUI::Tooltip* t = GUI::MakeTooltip(text.c_str(), nullptr, text.c_str());
  EXPECT_EQ(std::string(t->title).size(), 255u);
  EXPECT_EQ(std::string(t->text).size(), 515u);
}

}  // namespace
