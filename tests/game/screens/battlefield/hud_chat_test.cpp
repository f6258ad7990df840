// The chat line of the view in a solo match: typed text takes what a chat message carries,
// shows its end within the box and says when it is full, Backspace repeats, Enter sends; the
// longest line a peer may send shows whole.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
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

// The input row under the chat box, as the line drew it: its pixels of a colour that were not
// of it before anything was typed, and where the rightmost of them lies.
struct InputRow {
  static constexpr int kTop = 577, kBottom = 595;
  using Match = std::function<bool(const uint8_t*)>;
  static int Count(const Shot& empty, const Shot& shot, const Match& match, int x0 = 0, int x1 = 800) {
    int n = 0;
    for (int y = kTop; y < kBottom; ++y)
      for (int x = x0; x < x1; ++x) n += match(shot.At(x, y)) && !match(empty.At(x, y)) ? 1 : 0;
    return n;
  }
  static int Rightmost(const Shot& empty, const Shot& shot, const Match& match) {
    for (int x = 799; x >= 0; --x)
      if (Count(empty, shot, match, x, x + 1) > 0) return x;
    return -1;
  }
};
bool WhiteText(const uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }
// The colour in which a full line says so.
bool FullSign(const uint8_t* p) { return p[0] > 200 && p[1] > 70 && p[1] < 160 && p[2] > 30 && p[2] < 120; }

// Far more than a chat message carries, in pieces as a keyboard would deliver them: the line
// takes the first 255 characters and never more, and says that it is full; nothing past the
// box's right edge. Typed on, it takes nothing and goes on saying so; a character taken off, it
// takes again and says nothing. It once cut the line to one row's width, a character a frame,
// without a sign.
TEST_F(ChatLine, TypingStopsAtWhatAMessageCarriesAndTheFullLineSaysSo) {
  match_.Frame();
  const Shot empty;
  std::string typed;
  for (int i = 0; i < 40; ++i) {
    const std::string piece = std::string(1, char('a' + i % 26)) + "bcdefghi ";
    typed += piece;
    Type(piece);
  }
  match_.Frame();
  EXPECT_EQ(std::string(Entry()), typed.substr(0, 255));
  match_.Frame();
  const Shot full;
  EXPECT_GT(InputRow::Count(empty, full, FullSign, 206, 639), 20) << "the line says it is full";
  EXPECT_EQ(InputRow::Count(empty, full, WhiteText, 639, 800) + InputRow::Count(empty, full, FullSign, 639, 800), 0)
      << "past the box's right edge";
  Type("x");
  match_.Frame();
  EXPECT_EQ(std::string(Entry()), typed.substr(0, 255)) << "a full line takes no more";
  Platform::PushKeyEvent(0x0E, true);
  match_.Frame(16);
  Platform::PushKeyEvent(0x0E, false);
  match_.Frame(16);
  Type("Z");
  EXPECT_EQ(std::string(Entry()), typed.substr(0, 254) + "Z");
  Platform::PushKeyEvent(0x0E, true);
  match_.Frame(16);
  Platform::PushKeyEvent(0x0E, false);
  match_.Frame(16);
  const Shot room;
  EXPECT_EQ(InputRow::Count(empty, room, FullSign), 0) << "a line with room says nothing";
}

// A line of 250 characters typed in pieces: the box shows its end, "..." and as much of the
// line's end as fits the box, drawn up to the box's right edge and not past it; Enter sends it
// whole: the player's own line in the log holds all 250 after the name, and the entry empties.
// It once kept the first 69 (one row's width after the name) and dropped the rest unseen.
TEST_F(ChatLine, ALineOf250CharactersShowsItsEndAndIsSentWhole) {
  std::string text;
  for (int i = 0; text.size() < 247; ++i) text += "word" + std::to_string(i) + " ";
  text.resize(247);
  text += "END";
  ASSERT_EQ(text.size(), 250u);
  match_.Frame();
  const Shot empty;
  for (size_t at = 0; at < text.size(); at += 7) Type(text.substr(at, 7));
  EXPECT_EQ(std::string(Entry()), text);
  match_.Frame();
  const Shot shot;
  // What fits: the dots and the longest end of the line no wider than the box.
  GUI::Font font("Misc\\Font.bmp", 0);
  ASSERT_TRUE(font.IsLoaded());
  std::string shown;
  for (size_t from = text.size(); from > 0; --from) {
    const std::string candidate = "..." + text.substr(from - 1);
    if (font.TextWidthOfLine(1.0f, candidate.c_str()) > 638.0f - 206.0f) break;
    shown = candidate;
  }
  ASSERT_GT(shown.size(), 20u);
  EXPECT_LT(shown.size(), text.size());
  const int right = InputRow::Rightmost(empty, shot, WhiteText);
  EXPECT_LE(right, 638) << "past the box's right edge";
  EXPECT_NEAR(right, 206.0f + font.TextWidthOfLine(1.0f, shown.c_str()), 3.0f) << "the line's end, up to the box's edge";
  EXPECT_EQ(InputRow::Count(empty, shot, FullSign), 0) << "room for five more";

  Platform::PushKeyEvent(0x1C, true);
  match_.Frame();
  Platform::PushKeyEvent(0x1C, false);
  match_.Frame();
  EXPECT_STREQ(Entry(), "");
  char name[sizeof Match::PlayerRecord::name + 1] = {};
  std::memcpy(name, Match::PlayerCopy(Match::LocalPlayer).name, sizeof Match::PlayerRecord::name);
  Kernel::MutexLock players(Match::PlayerDataLock());
  EXPECT_EQ(std::string(Match::ChatLines[0].text), std::string(name) + " : " + text);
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
