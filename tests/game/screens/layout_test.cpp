// Every screen at 800 x 600: no two things a player points at overlap, each stays on the
// screen and in the place drawn for it, and captions fit their buttons. Read from what the
// game reads (the built GUI file and screen layouts of the game folder) and from the tables
// of the screens that place their own controls, so that a layout change cannot bring an
// overlap back.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/FileSys.h"
#include "engine/services/gui/GuiSet.h"
#include "engine/services/gui/RectList.h"
#include "game/screens/ShipInfo.h"
#include "game/screens/SkillsPanel.h"
#include "game/screens/StatsScreen.h"
#include "game/screens/WaitRoom.h"
#include "support/GuiFrames.h"

namespace {

using Screens::Box;

struct Element {
  std::string name;
  Box box;
};

Box Around(float x, float y, float w, float h) { return {x - w / 2, y - h / 2, x + w / 2, y + h / 2}; }
Box WideButton(float x, float y) { return Around(x, y, 100, 32); }
Box Of(const Screens::PlacedButton& b) { return WideButton(b.x, b.y); }
Box Of(const GUI::gRect& r) { return {r.corner0.x, r.corner0.y, r.corner1.x, r.corner1.y}; }

// Interiors meet: edges that only touch are no overlap.
bool Overlap(const Box& a, const Box& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }
bool Inside(const Box& in, const Box& out) {
  return in.x0 >= out.x0 && in.x1 <= out.x1 && in.y0 >= out.y0 && in.y1 <= out.y1;
}

std::string Describe(const Element& e) {
  char text[128];
  std::snprintf(text, sizeof text, "%s (%g,%g)-(%g,%g)", e.name.c_str(), double(e.box.x0), double(e.box.y0),
                double(e.box.x1), double(e.box.y1));
  return text;
}

// Every pair that overlaps, and every element off the 800 x 600 screen.
std::vector<std::string> Faults(const std::vector<Element>& page) {
  std::vector<std::string> faults;
  for (size_t i = 0; i < page.size(); ++i) {
    if (!Inside(page[i].box, {0, 0, 800, 600})) faults.push_back("off the screen: " + Describe(page[i]));
    for (size_t j = i + 1; j < page.size(); ++j)
      if (Overlap(page[i].box, page[j].box)) faults.push_back(Describe(page[i]) + " over " + Describe(page[j]));
  }
  return faults;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += "\n  " + l;
  return all;
}

// The ship info panel round its picture's centre.
Box ShipPanelAt(float x, float y) {
  return {x - ShipInfo::kReachLeft, y - ShipInfo::kReachUp, x + ShipInfo::kReachRight, y + ShipInfo::kReachDown};
}

// The drawn part of a picture of the game folder, (0, 0) at the image's top-left corner: its
// pixels that are not the colour key.
Box DrawnPart(const BmpFile& image) {
  Box b{1e9f, 1e9f, -1e9f, -1e9f};
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const std::array<uint8_t, 3> p = image.Pixel(x, y);
      if (p == std::array<uint8_t, 3>{255, 0, 255}) continue;
      b = {std::min(b.x0, float(x)), std::min(b.y0, float(y)), std::max(b.x1, float(x + 1)), std::max(b.y1, float(y + 1))};
    }
  return b;
}

class Layout : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(frames_.ok()); }
  GUI::Font& font() { return frames_.font(); }
  GuiFrames frames_;
};

// The GUI file's pages: buttons, text boxes as drawn (never smaller than their skin's frame)
// and the labels that take the pointer; the battlefield's page also has the ship panel,
// which the view draws round "SHIPDISPLAY". Controls and captions of a page with a panel lie
// inside its frame (the version in the corner stands apart).
TEST_F(Layout, TheGuiPagesKeepTheirControlsApartOnTheirPanels) {
  static const char* const kPointedLabels[] = {"MINIMAP", "COMPONENT_BELT", "MISSILE_BELT", "UPGRADE_BELT",
                                               "PAST_SUGGESTIONS"};
  GUI::GuiSet::SetTexturesEnabled(false);
  GUI::GuiSet set;
  const bool loaded = set.Load("GUIs\\VQDefault.gui");
  GUI::GuiSet::SetTexturesEnabled(true);
  ASSERT_TRUE(loaded);
  int pages = 0;
  for (int32_t slot = 0; slot < GUI::GuiSet::kMaxPages; ++slot) {
    const GUI::Page* page = set.GetPage(slot);
    if (page == nullptr) continue;
    ++pages;
    std::vector<Element> controls, pointed;
    for (int32_t i = 0; i < page->buttons.count; ++i) {
      const GUI::PageButton& b = page->buttons.records[i];
      const GUI::ButtonSkinFile* skin = set.GetButtonSkinFile(int32_t(b.skin));
      ASSERT_NE(skin, nullptr) << page->name << " " << b.name;
      controls.push_back({b.name, Around(b.position.x, b.position.y, float(skin->width), float(skin->height))});
      EXPECT_LE(font().TextWidth(1.0f, b.caption), float(skin->width) - 8.0f) << page->name << " " << b.name;
    }
    for (int32_t i = 0; i < page->textBoxes.count; ++i) {
      const GUI::PageTextBox& t = page->textBoxes.records[i];
      const GUI::TextBoxSkinFile* skin = set.GetTextBoxSkinFile(int32_t(t.skin));
      ASSERT_NE(skin, nullptr) << page->name << " " << t.name;
      const float w = std::max(t.opposite.x - t.corner.x, 2.0f * float(skin->border));
      const float h = std::max(t.opposite.y - t.corner.y, float(skin->height));
      controls.push_back({t.name, {t.corner.x, t.corner.y, t.corner.x + w, t.corner.y + h}});
    }
    pointed = controls;
    // Labels that carry their own words: the words fit the label, which lies on the panel.
    for (int32_t i = 0; i < page->labels.count; ++i) {
      const GUI::PageLabel& l = page->labels.records[i];
      if (l.text[0] == '\0') continue;
      EXPECT_LE(font().TextWidth(1.0f, l.text), l.width) << page->name << " " << l.name;
      if (std::string(l.name) != "VERSION") controls.push_back({l.name, Around(l.centre.x, l.centre.y, l.width, l.height)});
    }
    const GUI::PageImage* panel = nullptr;
    for (int32_t i = 0; i < page->images.count; ++i)
      if (std::string(page->images.records[i].name) == "PANEL") panel = &page->images.records[i];
    for (int32_t i = 0; i < page->labels.count; ++i) {
      const GUI::PageLabel& l = page->labels.records[i];
      for (const char* name : kPointedLabels)
        if (std::string(l.name) == name) pointed.push_back({l.name, Around(l.centre.x, l.centre.y, l.width, l.height)});
      if (std::string(l.name) == "SHIPDISPLAY") pointed.push_back({"the ship panel", ShipPanelAt(l.centre.x, l.centre.y)});
    }
    EXPECT_TRUE(Faults(pointed).empty()) << "page " << page->name << Joined(Faults(pointed));
    if (panel == nullptr) continue;
    const GUI::ImageFile* file = set.GetImageFile(int32_t(panel->image));
    ASSERT_NE(file, nullptr);
    std::string path = std::string(VQ_GAME_DIR) + "/" + file->name;
    for (char& c : path) c = c == '\\' ? '/' : c;
    const BmpFile image(path);
    ASSERT_GT(image.width(), 0) << path;
    const Box drawn = DrawnPart(image);
    // The whole image is centred on the picture's position.
    const float left = panel->position.x - float(image.width()) / 2, top = panel->position.y - float(image.height()) / 2;
    // Inside the panel's frame.
    const Box onScreen{left + drawn.x0 + 4, top + drawn.y0 + 4, left + drawn.x1 - 4, top + drawn.y1 - 4};
    for (const Element& c : controls)
      EXPECT_TRUE(Inside(c.box, onScreen)) << page->name << ": " << Describe(c) << " off its panel";
  }
  EXPECT_GE(pages, 7);
}

// A skill's caption stays clear of the "+" at its button's left end (the level-up skin's mark
// takes the left nine tenths of the button's height), at any level.
TEST_F(Layout, SkillCaptionsClearTheirMark) {
  GUI::GuiSet::SetTexturesEnabled(false);
  GUI::GuiSet set;
  const bool loaded = set.Load("GUIs\\VQDefault.gui");
  GUI::GuiSet::SetTexturesEnabled(true);
  ASSERT_TRUE(loaded);
  set.SelectPage("InGame");
  for (const SkillsPanel::SkillInfo& skill : SkillsPanel::kSkillTable) {
    const GUI::PageButton* b = set.GetCheckBox(skill.name);
    ASSERT_NE(b, nullptr) << skill.name;
    const GUI::ButtonSkinFile* skin = set.GetButtonSkinFile(int32_t(b->skin));
    ASSERT_NE(skin, nullptr);
    const float mark = 0.9f * float(skin->height) + 2.0f;
    char caption[64];
    std::snprintf(caption, sizeof caption, "%s: %i", skill.name, 99);
    EXPECT_LE(font().TextWidth(1.0f, caption), float(skin->width) - 2.0f * mark) << caption;
  }
}

// The wait room's rectangles (buttons drawn at their centres), the ship panel inside the ship
// view, the scroller's pictures inside the scroller, and a player's entry inside the list.
TEST_F(Layout, TheWaitRoomKeepsItsPartsApart) {
  static const char* const kButtons[] = {"GameStart", "MissLoad", "EndType", "FPS", "PhaseType",
                                         "Edits", "Sandbox", "Commander", "Disconnect"};
  FileSys::File file;
  ASSERT_TRUE(file.Open("GUIs\\WaitRoom.txt", FileSys::File::kRead, false));
  GUI::RectList layout;
  ASSERT_TRUE(layout.Load(file));
  std::vector<Element> parts;
  for (uint32_t i = 0; i < layout.Count(); ++i) {
    const std::string name = layout.NameAt(int32_t(i));
    const GUI::gRect& r = layout.At(int32_t(i));
    bool button = false;
    for (const char* b : kButtons) button = button || name == b;
    parts.push_back({name, button ? WideButton(r.GetCentre().x, r.GetCentre().y) : Of(r)});
  }
  EXPECT_EQ(parts.size(), 16u);
  EXPECT_TRUE(Faults(parts).empty()) << Joined(Faults(parts));

  const GUI::gRect* view = layout.FindByName("ShipView");
  const GUI::gRect* scroller = layout.FindByName("ShipScroller");
  const GUI::gRect* list = layout.FindByName("PlayerList");
  ASSERT_TRUE(view != nullptr && scroller != nullptr && list != nullptr);
  const Box panel = ShipPanelAt(view->corner0.x + WaitRoom::kShipViewPicture, view->corner0.y + WaitRoom::kShipViewPicture);
  EXPECT_TRUE(Inside(panel, Of(*view))) << Describe({"the ship panel", panel});
  EXPECT_GE(scroller->corner1.y - scroller->corner0.y, 32.0f) << "the scroller's 32-pixel pictures";
  // A player's entry: name and level, ship count, state icon, side by side in the list.
  const std::vector<Element> entry = {
      {"name", {0, 0, WaitRoom::kEntryNameWidth, 16}},
      {"ships", {WaitRoom::kEntryShipsX, 0, WaitRoom::kEntryShipsX + font().TextWidth(1.0f, "99 Ships"), 16}},
      {"state icon", Around(WaitRoom::kEntryIconX, 8, 16, 16)}};
  EXPECT_TRUE(Faults(entry).empty()) << Joined(Faults(entry));
  EXPECT_LE(WaitRoom::kEntryIconX + 8, WaitRoom::kEntryWidth);
  EXPECT_LE(list->corner0.x + 20 + WaitRoom::kEntryWidth, list->corner1.x);
}

TEST_F(Layout, TheLobbyRoomKeepsItsPartsApart) {
  static const char* const kButtons[] = {"Disconnect", "Suggestions", "Host", "Join"};
  FileSys::File file;
  ASSERT_TRUE(file.Open("GUIs\\LobbyRoom.txt", FileSys::File::kRead, false));
  GUI::RectList layout;
  ASSERT_TRUE(layout.Load(file));
  std::vector<Element> parts;
  for (uint32_t i = 0; i < layout.Count(); ++i) {
    const std::string name = layout.NameAt(int32_t(i));
    const GUI::gRect& r = layout.At(int32_t(i));
    bool button = false;
    for (const char* b : kButtons) button = button || name == b;
    parts.push_back({name, button ? WideButton(r.GetCentre().x, r.GetCentre().y) : Of(r)});
  }
  EXPECT_GE(parts.size(), 10u);
  EXPECT_TRUE(Faults(parts).empty()) << Joined(Faults(parts));
}

// The screens that place their own controls: the mission browser, the statistics screen and
// the squad picker.
TEST_F(Layout, ScreensThatPlaceTheirOwnControlsKeepThemApart) {
  std::vector<Element> browser;
  for (const Screens::PlacedButton& b : WaitRoom::kBrowserButtons) browser.push_back({b.label, Of(b)});
  for (const Box& c : WaitRoom::kBrowserCells) browser.push_back({"a cell and its name", {c.x0, c.y0 - 24, c.x1, c.y1}});
  EXPECT_TRUE(Faults(browser).empty()) << "mission browser" << Joined(Faults(browser));

  const std::vector<Element> stats = {{"Next Team", Of(Stats::kNextTeam)},
                                      {"Waiting Room", Of(Stats::kWaitingRoom)},
                                      {"Save Replay", Of(Stats::kSaveReplay)},
                                      {"the replay name", Stats::kReplayNameBox},
                                      {"scroll up", Stats::kScrollUp},
                                      {"scroll down", Stats::kScrollDown},
                                      {"the ships' column", {0, 0, Stats::kRuleX, 600}}};
  EXPECT_TRUE(Faults(stats).empty()) << "statistics" << Joined(Faults(stats));
  // The replay name at the font's height in its box; an owner's name under its picture and
  // left of the rule.
  EXPECT_GE(Stats::kReplayNameBox.y1 - Stats::kReplayNameBox.y0, font().TextHeight(1.0f) + 2.0f);
  const float nameCentre = Stats::kListX + 16;
  EXPECT_GE(nameCentre - Stats::kOwnerNameWidth / 2, 0.0f);
  EXPECT_LE(nameCentre + Stats::kOwnerNameWidth / 2, Stats::kRuleX - 2.0f);

  const std::vector<Element> picker = {{"None", Of(WaitRoom::kPickerNone)},
                                       {"Cancel", Of(WaitRoom::kPickerCancel)},
                                       {"the squad map", WaitRoom::kPickerMap}};
  EXPECT_TRUE(Faults(picker).empty()) << "squad picker" << Joined(Faults(picker));
}

}  // namespace
