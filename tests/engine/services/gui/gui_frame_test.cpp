#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/services/gui/GuiSet.h"
#include "support/GuiFrames.h"

namespace {

// A set over the game's own art: button skin slot 0 is 100 x 32, image slot 0 128 x 128.
class GuiPass : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(frames.ok());
    ASSERT_EQ(set.AddButtonSkinFile(100, 32, "Buttons\\100WideNorm.bmp", "Buttons\\100WideHover.bmp",
                                    "Buttons\\100WidePress.bmp", "Buttons\\100WideNo.bmp"),
              0);
    ASSERT_EQ(set.AddImageFile("Misc\\MenuLogo.bmp"), 0);
    ASSERT_EQ(set.imageWidth[0], 128);
  }
  GUI::Page& NewPage(const char* name) { return *set.GetPage(set.AddPage(name)); }
  static void Name(char* field, const char* name) { std::snprintf(field, 32, "%s", name); }
  void Pass() {
    frames.Frame();
    frames.Begin();
    set.Run(false);
    frames.End();
  }
  void ClickAt(int x, int y) {
    Platform::PushMouseMotion(x, y);
    Platform::PushMouseButton(0, true, x, y);
    Pass();
    Platform::PushMouseButton(0, false, x, y);
    Pass();
  }
  GuiFrames frames;
  GUI::GuiSet set;
};

TEST_F(GuiPass, PagesAreSelectedAndElementsFoundByNameOnShownPagesOnly) {
  GUI::Page& a = NewPage("Main");
  GUI::Page& b = NewPage("Other");
  Name(a.labels.records[a.AddLabel(0, 0, 0, 10, 10, 0)].name, "TITLE");
  Name(b.labels.records[b.AddLabel(0, 0, 0, 10, 10, 0)].name, "ONLY_B");
  set.SelectPage("mAIN");
  EXPECT_EQ(a.shown, 1);
  EXPECT_EQ(b.shown, 0);
  EXPECT_NE(set.GetLabel("title"), nullptr);
  EXPECT_EQ(set.GetLabel("ONLY_B"), nullptr);
  EXPECT_EQ(set.FindPage("other"), 1);
  set.SelectPage("nothing");
  EXPECT_EQ(a.shown, 1) << "an unknown page changes nothing";
  // Kinds are searched buttons, images, labels, text boxes: a button's text is its tooltip.
  const int32_t button = a.AddButton(400, 300, 0, 0);
  Name(a.buttons.records[button].name, "TWIN");
  std::strcpy(a.buttons.records[button].tooltip, "the tooltip");
  std::strcpy(a.buttons.records[button].caption, "the caption");
  const int32_t box = a.AddTextBox(0, 0, 0, 50, 20, 0, 0);
  Name(a.textBoxes.records[box].name, "TWIN");
  EXPECT_STREQ(set.GetText("twin"), "the tooltip");
  EXPECT_STREQ(set.GetCaption("twin"), "the caption");
  // SetActive stops at an image of the name even when a text box of it follows.
  Name(a.images.records[a.AddImage(0, 0, 0, 0)].name, "PIC");
  const int32_t picBox = a.AddTextBox(0, 0, 0, 50, 20, 0, 0);
  Name(a.textBoxes.records[picBox].name, "PIC");
  set.SetActive("pic", 1);
  EXPECT_EQ(a.textBoxes.records[picBox].focused, 0);
  set.SetActive("TWIN", 0);
  EXPECT_EQ(a.buttons.records[button].enabled, 0);
  Math::Vector3 tl(-1, -1, -1), br(-1, -1, -1);
  set.GetElementRect("twin", &tl, &br);
  EXPECT_TRUE(Math::Vector3::Equals(tl, Math::Vector3(350, 284, 0)));
  EXPECT_TRUE(Math::Vector3::Equals(br, Math::Vector3(450, 316, 0)));
  set.GetElementRect("missing", &tl, &br);
  EXPECT_TRUE(Math::Vector3::Equals(tl, Math::Vector3(350, 284, 0))) << "nothing written";
}

// The click goes to one element: the highest depth, the later one among equals.
TEST_F(GuiPass, OneElementTakesTheClick) {
  GUI::Page& p = NewPage("Main");
  Name(p.images.records[p.AddImage(200, 200, 0, 0)].name, "BACK_IMAGE");
  Name(p.images.records[p.AddImage(210, 210, 0, 0)].name, "FRONT_IMAGE");
  const int32_t covered = p.AddButton(500, 300, 0, 0);
  Name(p.buttons.records[covered].name, "COVERED");
  p.buttons.records[covered].targetPage = 1;
  const int32_t cover = p.AddLabel(440, 280, 0, 560, 320, 0);
  Name(p.labels.records[cover].name, "COVER");
  p.labels.records[cover].depth = 200;
  set.SelectPage("Main");
  ClickAt(205, 205);
  EXPECT_TRUE(set.LastClickIs("front_image"));
  EXPECT_STREQ(set.hotName, "FRONT_IMAGE");
  EXPECT_EQ(p.images.records[1].clicked, 1);
  EXPECT_EQ(p.images.records[0].clicked, 0);
  ClickAt(500, 300);
  EXPECT_TRUE(set.LastClickIs("COVER"));
  EXPECT_EQ(p.buttons.records[covered].clicked, 0);
  EXPECT_EQ(p.buttons.records[covered].hidden, 0) << "no page action";
  Platform::PushMouseMotion(700, 50);
  Pass();
  EXPECT_FALSE(set.LastClickIs("COVER"));
  EXPECT_STREQ(set.hotName, "");
}

// The mouse exactly half a skin width from a button's centre: over it for the button
// itself, not hovered for the set.
TEST_F(GuiPass, TheHoverByteIsStrictlyInside) {
  GUI::Page& p = NewPage("Main");
  const int32_t b = p.AddButton(400, 300, 0, 0);
  Name(p.buttons.records[b].name, "EDGE");
  set.SelectPage("Main");
  Platform::PushMouseMotion(450, 300);
  Pass();
  EXPECT_EQ(p.buttons.records[b].hovered, 0);
  EXPECT_FALSE(set.IsFlagged("EDGE"));
  Platform::PushMouseMotion(449, 300);
  Pass();
  EXPECT_TRUE(set.IsFlagged("edge"));
}

// A button opens a page with its layer, sliding in over its slide time; that page's own
// close button slides it out, and the opener, hidden meanwhile, comes back.
TEST_F(GuiPass, ButtonsOpenAndClosePagesWithSlides) {
  GUI::Page& main = NewPage("Main");
  GUI::Page& dialog = NewPage("Dialog");
  const int32_t opener = main.AddButton(100, 100, 0, 0);
  Name(main.buttons.records[opener].name, "OPEN");
  main.buttons.records[opener].targetPage = 2;  // slot 1
  main.buttons.records[opener].targetLayer = 2;
  main.buttons.records[opener].hideWhileOpen = 1;
  dialog.slideTime = 0.32f;
  dialog.slideOffset = Math::Vector3(0, -600, 0);
  const int32_t closer = dialog.AddButton(400, 300, 0, 0);
  Name(dialog.buttons.records[closer].name, "CLOSE");
  dialog.buttons.records[closer].closesOwnPage = 1;
  set.SelectPage("Main");
  ClickAt(100, 100);
  EXPECT_TRUE(set.LastClickIs("OPEN"));
  EXPECT_EQ(dialog.shown, 2);
  EXPECT_FLOAT_EQ(dialog.slideLeft, 0.32f);
  EXPECT_EQ(main.buttons.records[opener].hidden, 1);
  for (int i = 0; i < 10; ++i) Pass();
  EXPECT_NEAR(dialog.slideLeft, 0.32f - 10 * 0.016f, 1e-4f);
  for (int i = 0; i < 15; ++i) Pass();
  EXPECT_LE(dialog.slideLeft, 0.0f);
  ClickAt(400, 300);
  EXPECT_TRUE(set.LastClickIs("close"));
  EXPECT_EQ(dialog.closing, 1);
  for (int i = 0; i < 19; ++i) Pass();  // 0.304 of its 0.32 s
  EXPECT_EQ(dialog.shown, 2) << "still sliding out";
  Pass();
  Pass();
  EXPECT_EQ(dialog.shown, 0);
  EXPECT_EQ(main.buttons.records[opener].hidden, 0);
}

// A page of layer 2 wins any click over a page of layer 1, whatever the depths.
TEST_F(GuiPass, AHigherLayerWinsTheClick) {
  GUI::Page& low = NewPage("Low");
  GUI::Page& high = NewPage("High");
  const int32_t deep = low.AddLabel(300, 200, 0, 500, 400, 0);
  Name(low.labels.records[deep].name, "LOW");
  low.labels.records[deep].depth = 255;
  const int32_t shallow = high.AddLabel(300, 200, 0, 500, 400, 0);
  Name(high.labels.records[shallow].name, "HIGH");
  high.labels.records[shallow].depth = 0;
  set.SelectPage("High");
  high.shown = 2;
  low.shown = 1;
  ClickAt(400, 300);
  EXPECT_TRUE(set.LastClickIs("HIGH"));
}

// The opener of a page may go away with its page before the slide ends: nothing dangles.
TEST_F(GuiPass, AnOpenerThatIsGoneIsNotTouched) {
  GUI::Page& main = NewPage("Main");
  NewPage("Dialog");
  const int32_t opener = main.AddButton(100, 100, 0, 0);
  main.buttons.records[opener].targetPage = 2;
  main.buttons.records[opener].targetLayer = 2;
  main.buttons.records[opener].hideWhileOpen = 1;
  Name(main.buttons.records[opener].name, "OPEN");
  set.SelectPage("Main");
  ClickAt(100, 100);
  set.GetPage(1)->closing = 1;
  set.DeletePage(0);
  Pass();
  EXPECT_EQ(set.GetPage(1)->shown, 0);
}

}  // namespace
