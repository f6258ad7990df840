// The chat line of the view in a solo match: typed text stays within its buffer and the
// box, Backspace repeats, Enter sends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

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

}  // namespace
