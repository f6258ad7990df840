#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/services/gui/Tree.h"
#include "support/GuiFrames.h"

namespace {

std::vector<std::string> Texts(const GUI::TreeItem* item) {
  std::vector<std::string> out;
  for (; item != nullptr; item = item->next) out.push_back(item->text);
  return out;
}

int clicks = 0, doubleClicks = 0;
void Clicked(GUI::TreeItem*, intptr_t) { ++clicks; }
void DoubleClicked(GUI::TreeItem*, intptr_t) { ++doubleClicks; }
void RemoveSelf(GUI::TreeItem* item, intptr_t) { GUI::Tree::RemoveItem(GUI::TreeItem::GetTree(item), item); }

class Trees : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(frames.ok());
    clicks = doubleClicks = 0;
    tree = GUI::CreateTree(100, 100, 0, 300, 200, 0, false);
  }
  void TearDown() override { GUI::DestroyTree(tree); }
  void Draw() {
    frames.Frame();
    frames.Begin();
    GUI::Tree::Draw(tree);
    frames.End();
  }
  void ClickAt(int x, int y) {
    Platform::PushMouseButton(0, true, x, y);
    Draw();
    Platform::PushMouseButton(0, false, x, y);
    Draw();
  }
  GuiFrames frames;
  GUI::Tree* tree = nullptr;
};

TEST_F(Trees, SortedListsAlphabeticallyUnsortedNewestFirst) {
  GUI::Tree* sorted = GUI::CreateTree(0, 0, 0, 100, 100, 0, true);
  for (const char* t : {"beta", "Alpha", "alpha"}) {
    GUI::Tree::AddItem(sorted, nullptr, t, nullptr, nullptr, nullptr, 0);
    GUI::Tree::AddItem(tree, nullptr, t, nullptr, nullptr, nullptr, 0);
  }
  EXPECT_EQ(Texts(sorted->root), (std::vector<std::string>{"alpha", "Alpha", "beta"}));
  EXPECT_EQ(Texts(tree->root), (std::vector<std::string>{"alpha", "Alpha", "beta"}));
  GUI::Tree::AddItem(tree, nullptr, "zeta", nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(Texts(tree->root).front(), "zeta");
  GUI::TreeItem* longOne = GUI::Tree::AddItem(tree, nullptr, std::string(80, 'x').c_str(), nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(std::string(longOne->text), std::string(31, 'x'));
  GUI::DestroyTree(sorted);
}

TEST_F(Trees, RemovalByTextAndTheFirstShownItemNeverDangles) {
  GUI::Tree::AddItem(tree, nullptr, "c", nullptr, nullptr, nullptr, 0);
  GUI::Tree::AddItem(tree, nullptr, "b", nullptr, nullptr, nullptr, 0);
  GUI::Tree::AddItem(tree, nullptr, "b", nullptr, nullptr, nullptr, 0);
  GUI::TreeItem* a = GUI::Tree::AddItem(tree, nullptr, "a", nullptr, nullptr, nullptr, 0);
  GUI::TreeItem* child = GUI::Tree::AddItem(tree, a, "child", nullptr, nullptr, nullptr, 0);
  GUI::Tree::RemoveItemsByText(tree, "b");
  EXPECT_EQ(Texts(tree->root), (std::vector<std::string>{"a", "b", "c"})) << "one of two adjacent matches";
  tree->top = child;  // scrolled into the subtree that goes
  GUI::Tree::RemoveItem(tree, a);
  EXPECT_EQ(Texts(tree->root), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(tree->top, tree->root);
  GUI::Tree::RemoveItem(tree, a);  // no longer in the tree: nothing happens
  Draw();
  GUI::Tree::Clear(tree);
  EXPECT_EQ(tree->root, nullptr);
  EXPECT_EQ(tree->top, nullptr);
}

// Rows are 16 pixels from the tree's top; clicking a parent expands it and shows its
// children 20 pixels in; the third click within 600 ms of the first is a double click too.
TEST_F(Trees, ClicksExpandAndDoubleClicksCount) {
  GUI::TreeItem* parent = GUI::Tree::AddItem(tree, nullptr, "Games", nullptr, &Clicked, &DoubleClicked, 7);
  GUI::Tree::AddItem(tree, parent, "one", nullptr, nullptr, nullptr, 0);
  GUI::Tree::AddItem(tree, parent, "two", nullptr, nullptr, nullptr, 0);
  ClickAt(150, 105);
  EXPECT_EQ(parent->expanded, 1);
  EXPECT_EQ(clicks, 1);
  ClickAt(150, 105);
  ClickAt(150, 105);
  EXPECT_EQ(clicks, 3);
  EXPECT_EQ(doubleClicks, 2);
  EXPECT_EQ(parent->expanded, 1);
  InputFrames::now += 1000;
  ClickAt(150, 105);
  EXPECT_EQ(doubleClicks, 2) << "a click after a pause starts a new interval";
  EXPECT_EQ(parent->expanded, 0);
}

// A callback that removes its own item ends the frame's drawing without touching it.
TEST_F(Trees, AnItemRemovedByItsOwnClickLeavesNothingBehind) {
  GUI::Tree::AddItem(tree, nullptr, "keep", nullptr, nullptr, nullptr, 0);
  GUI::Tree::AddItem(tree, nullptr, "gone", &RemoveSelf, &RemoveSelf, nullptr, 0);
  Platform::PushMouseMotion(150, 105);
  Draw();
  EXPECT_EQ(Texts(tree->root), (std::vector<std::string>{"keep"}));
  Draw();
}

// Resting in the bottom 20 pixels scrolls one item every 0.2 s until the items end more
// than 32 pixels above the bottom.
TEST_F(Trees, TheListScrollsWhileTheMouseRestsAtTheBottom) {
  for (int i = 0; i < 12; ++i) GUI::Tree::AddItem(tree, nullptr, ("item" + std::to_string(i)).c_str(), nullptr, nullptr, nullptr, 0);
  Platform::PushMouseMotion(150, 190);
  std::vector<std::string> tops;
  std::vector<int> frameOfChange;
  for (int i = 0; i < 120; ++i) {
    Draw();
    if (tops.empty() || tops.back() != tree->top->text) {
      tops.push_back(tree->top->text);
      frameOfChange.push_back(i);
    }
  }
  // 12 rows of 16 in a 100-pixel tree: it stops once the last rows end high enough.
  ASSERT_GE(tops.size(), 5u);
  EXPECT_EQ(tops[0], "item10");
  EXPECT_EQ(tops[1], "item9");
  EXPECT_NEAR(frameOfChange[2] - frameOfChange[1], 13, 1) << "one step per 0.2 s of 16 ms frames";
  EXPECT_EQ(tree->atEnd, 1);
  Platform::PushMouseMotion(150, 105);
  Draw();
  EXPECT_EQ(tree->atEnd, 0);
}

// The lobby client changes trees from its network thread while a screen draws them. Every
// thirty changes wait for a frame drawn since the last thirty, so that the drawing runs among
// the changes however the threads are scheduled.
TEST_F(Trees, ItemsChangeFromAnotherThreadWhileTheTreeIsDrawn) {
  std::atomic<bool> done{false};
  std::atomic<int> drawn{0};
  std::thread lobby([this, &done, &drawn] {
    int seen = 0;
    for (int i = 0; i < 300; ++i) {
      if (i % 30 == 0) {
        while (drawn.load() == seen) std::this_thread::yield();
        seen = drawn.load();
      }
      GUI::TreeItem* game = GUI::Tree::AddItem(tree, nullptr, "game", nullptr, nullptr, nullptr, i);
      GUI::Tree::AddItem(tree, game, "player", nullptr, nullptr, nullptr, i);
      if (i % 3 == 0) GUI::Tree::RemoveItemsByText(tree, "game");
    }
    done = true;
  });
  Platform::PushMouseMotion(150, 190);
  while (!done) {
    Draw();
    ++drawn;
  }
  lobby.join();
  Draw();
  int count = 0;
  for (const GUI::TreeItem* item = tree->root; item != nullptr; item = item->next) ++count;
  EXPECT_EQ(count, 200);
}

}  // namespace
