#include <gtest/gtest.h>

#include <vector>

#include "engine/core/Kernel.h"
#include "engine/services/gui/Menu.h"
#include "support/GuiFrames.h"

namespace {

std::vector<intptr_t> chosen;
void Choose(intptr_t value) { chosen.push_back(value); }

class Menus : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(frames.ok());
    chosen.clear();
    GUI::Menu::Clear();
  }
  // Opens the menu at a point and runs the frame that starts it.
  void OpenAt(int x, int y) {
    Platform::PushMouseMotion(x, y);
    frames.Frame();
    GUI::Menu::Open();
    frames.Frame();
  }
  bool IsOpen() { return Kernel::FindThread("GUI::Menu") != nullptr; }
  void Release(int button, int x, int y) {
    Platform::PushMouseButton(button, true, x, y);
    frames.Frame();
    Platform::PushMouseButton(button, false, x, y);
    frames.Frame();
    frames.Frame();  // the menu is removed at the end of the pass that closed it
  }
  GuiFrames frames;
};

// Rows are one text height (16) each, from 2 pixels below the box's top.
TEST_F(Menus, AClickOnARowCallsItsEntryAndClosesTheMenu) {
  int object = 0;
  GUI::Menu::AddEntry("First", &Choose, 1);
  GUI::Menu::AddEntry("Second", &Choose, reinterpret_cast<intptr_t>(&object));
  GUI::Menu::AddEntry("Third", &Choose, 3);
  OpenAt(100, 100);
  ASSERT_TRUE(IsOpen());
  EXPECT_FALSE(frames.input().IsEnabled()) << "the rest of the program sees no input";
  Release(0, 150, 102 + 16 + 3);
  EXPECT_EQ(chosen, std::vector<intptr_t>{reinterpret_cast<intptr_t>(&object)});
  EXPECT_FALSE(IsOpen());
  EXPECT_TRUE(frames.input().IsEnabled());
}

// The bottom edge of a row belongs to the next one.
TEST_F(Menus, TheRowEdgeBelongsToTheNextEntry) {
  GUI::Menu::AddEntry("First", &Choose, 1);
  GUI::Menu::AddEntry("Second", &Choose, 2);
  OpenAt(100, 100);
  Release(0, 150, 102 + 16);
  EXPECT_EQ(chosen, std::vector<intptr_t>{2});
}

// Near the bottom-right corner the menu opens to the left and upwards, its entries still
// top-down in table order.
TEST_F(Menus, NearTheCornerItOpensLeftAndUp) {
  GUI::Menu::AddEntry("First", &Choose, 1);
  GUI::Menu::AddEntry("Second", &Choose, 2);
  OpenAt(790, 590);
  const int top = 590 - 2 * 16;
  Release(0, 700, top + 2 + 5);
  EXPECT_EQ(chosen, std::vector<intptr_t>{1});
}

TEST_F(Menus, ARightReleaseOrAnEmptyEntryClosesWithoutACall) {
  GUI::Menu::AddEntry("First", &Choose, 1);
  GUI::Menu::AddEntry("Nothing", nullptr, 0);
  OpenAt(100, 100);
  Release(1, 120, 105);
  EXPECT_FALSE(IsOpen());
  EXPECT_TRUE(chosen.empty());
  OpenAt(100, 100);
  Release(0, 120, 102 + 16 + 3);
  EXPECT_FALSE(IsOpen());
  EXPECT_TRUE(chosen.empty());
}

// Twenty entries fit; more are refused and long labels are cut, nothing written past.
TEST_F(Menus, TheTableRefusesATwentyFirstEntry) {
  for (int i = 0; i < 20; ++i) EXPECT_EQ(GUI::Menu::AddEntry("a label far longer than thirty-one characters", &Choose, i), i + 1);
  EXPECT_EQ(GUI::Menu::AddEntry("one too many", &Choose, 99), 20);
  EXPECT_EQ(GUI::Menu::Count(), 20);
}

}  // namespace
