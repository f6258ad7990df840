// The chat line of the view in a solo match: typed text stays within its buffer and the
// box, Backspace repeats, Enter sends; the longest line a peer may send shows whole.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/services/gui/Font.h"
#include "support/BackBuffer.h"
#include "support/SoloMatch.h"

namespace {

class ChatLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(match_.ok());
    match_.FramesToPlanningLimit();
    // Sandbox: the planning clock stops at the limit, so no hand-over while the test types.
    Match::Settings.sandbox = 1;
    match_.view()->planningLeft = match_.view()->planningLimit;
  }
  void TearDown() override { Match::Settings.sandbox = 0; }
  void Type(const std::string& text) {
    Platform::PushTextEvent(text.c_str());
    match_.Frame();
  }
  const char* Entry() { return match_.view()->chatEntry; }
  SoloMatch match_{"Crossfire.mis", 7};
};

TEST_F(ChatLine, TypingIsCutToTheBoxAndNeverOverrunsTheBuffer) {
  // Far more than 256 characters, in pieces as a keyboard would deliver them.
  for (int i = 0; i < 40; ++i) Type("abcdefghij");
  // The width rule takes one character off per frame until the line fits.
  for (int i = 0; i < 300; ++i) match_.Frame();
  const size_t length = std::strlen(Entry());
  EXPECT_LT(length, sizeof match_.view()->chatEntry);
  EXPECT_GT(length, 10u);
  const size_t before = length;
  Type("x");
  match_.Frame();
  EXPECT_LE(std::strlen(Entry()), before) << "a full line takes no more";
}

TEST_F(ChatLine, BackspaceRepeatsAndALeadingBlankIsDropped) {
  Type("hello world");
  ASSERT_STREQ(Entry(), "hello world");
  Platform::PushKeyEvent(0x0E, true);
  match_.Frame(16);  // one at once
  EXPECT_STREQ(Entry(), "hello worl");
  for (int i = 0; i < 30; ++i) match_.Frame(16);  // 0.48 s: still waiting for the repeat
  EXPECT_STREQ(Entry(), "hello worl");
  for (int i = 0; i < 10; ++i) match_.Frame(16);  // past 0.6 s, then every 0.05 s
  EXPECT_LT(std::strlen(Entry()), 10u);
  Platform::PushKeyEvent(0x0E, false);
  match_.Frame();
  match_.view()->chatEntry[0] = 0;
  Type(" lead");
  match_.Frame();
  EXPECT_STREQ(Entry(), "") << "a line never starts with a blank";
}

TEST_F(ChatLine, EnterSendsTheLineAndEmptiesIt) {
  Type("gg");
  Platform::PushKeyEvent(0x1C, true);
  match_.Frame();
  Platform::PushKeyEvent(0x1C, false);
  match_.Frame();
  EXPECT_STREQ(Entry(), "");
  EXPECT_NE(std::string(Match::ChatLines[0].text).find("gg"), std::string::npos) << Match::ChatLines[0].text;
}

// The longest text a chat message carries, after the longest name, is drawn whole: over as
// many rows as it takes, inside the chat box, nothing of it past the box's right edge.
TEST_F(ChatLine, TheLongestLineAfterTheLongestNameShowsWholeInsideTheBox) {
  std::string text;
  while (text.size() < size_t(Match::kChatTextBytes - 1)) text += "caf\xe9 au lait, ";
  text.resize(Match::kChatTextBytes - 1 - 4);
  text += " end";
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    std::snprintf(Match::Player(Match::LocalPlayer).name, sizeof Match::Player(0).name, "Beatrice Longfield");
  }
  const std::string line = "Beatrice Longfield : " + text;
  auto drawn = [](const Shot& shot, int x, int y) {
    const uint8_t* p = shot.At(x, y);
    return p[0] > 200 && p[1] < 60 && p[2] > 200;
  };
  match_.Frame(0);
  const Shot without;
  Match::ShowChatLine(Match::LocalPlayer, text.c_str(), 1.0f, 0.0f, 1.0f);
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    ASSERT_EQ(Match::ChatLines[0].text, line);
  }
  match_.Frame(0);
  const Shot with;
  // The line's pixels: in its colour now and not before. Rows: runs of scanlines holding them.
  int past = 0, rows = 0;
  bool inRow = false;
  for (int y = 0; y < 600; ++y) {
    bool any = false;
    for (int x = 0; x < 800; ++x) {
      if (!drawn(with, x, y) || drawn(without, x, y)) continue;
      any = true;
      if (x > 640) ++past;
    }
    if (any && !inRow) ++rows;
    inRow = any;
  }
  EXPECT_EQ(past, 0) << "past the chat box's right edge";
  GUI::Font font("Misc\\Font.bmp", 0);
  ASSERT_TRUE(font.IsLoaded());
  const std::vector<std::string> broken = font.BreakToWidth(1.0f, line.c_str(), 638.0f - 206.0f);
  EXPECT_GE(broken.size(), 4u);
  EXPECT_EQ(rows, int(broken.size()));
}

}  // namespace
