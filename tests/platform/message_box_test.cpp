#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/MessageBox.h"

namespace {

std::vector<std::string> logged;
void Capture(const char* line) { logged.emplace_back(line); }

TEST(MessageBox, HeadlessPoliciesAnswerWithoutAPerson) {
  struct Case {
    const char* policy;
    unsigned flags;
    int want;
  } cases[] = {
      {"log", Platform::kMessageBoxYesNo, Platform::kAnswerNo},
      {"log", Platform::kMessageBoxOk, Platform::kAnswerOk},
      {"log", Platform::kMessageBoxYesNo | Platform::kMessageBoxIconWarning, Platform::kAnswerNo},
      {"yes", Platform::kMessageBoxYesNo, Platform::kAnswerYes},
      {"yes", Platform::kMessageBoxOk | Platform::kMessageBoxIconError, Platform::kAnswerOk},
      {"no", Platform::kMessageBoxYesNo, Platform::kAnswerNo},
      {"no", Platform::kMessageBoxOk, Platform::kAnswerOk},
      {"anything", Platform::kMessageBoxYesNo, Platform::kAnswerNo},
  };
  Platform::SetMessageBoxLog(&Capture);
  for (const Case& c : cases) {
    setenv("VQ_MSGBOX", c.policy, 1);
    logged.clear();
    EXPECT_EQ(Platform::MessageBox("Fullscreen", "Fullscreen mode?", c.flags), c.want) << c.policy;
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("Fullscreen"), std::string::npos);
    EXPECT_NE(logged[0].find("Fullscreen mode?"), std::string::npos);
  }
  Platform::SetMessageBoxLog(nullptr);
}

TEST(MessageBox, OffTheMainThreadNothingWaitsForAPerson) {
  unsetenv("VQ_MSGBOX");  // a person is present, but not on this thread
  Platform::SetMainThread();
  Platform::SetMessageBoxLog(&Capture);
  logged.clear();
  int answer = 0;
  std::thread network([&] { answer = Platform::MessageBox("Connect", "Lost the host?", Platform::kMessageBoxYesNo); });
  network.join();
  EXPECT_EQ(answer, Platform::kAnswerNo);
  EXPECT_EQ(logged.size(), 1u);
  // The same on the main thread when the caller asks for the log only.
  EXPECT_EQ(Platform::MessageBox("Connect", "Lost the host?", Platform::kMessageBoxYesNo | Platform::kMessageBoxLogOnly),
            Platform::kAnswerNo);
  EXPECT_EQ(logged.size(), 2u);
  Platform::SetMessageBoxLog(nullptr);
}

// A message raised on another thread reaches the person at the main thread's next pass, in
// the order raised; past the queue's room the rest are logged at once.
TEST(MessageBox, MessagesOfOtherThreadsWaitForTheMainThread) {
  setenv("VQ_MSGBOX", "log", 1);
  Platform::SetMainThread();
  Platform::ShowQueuedMessageBoxes();
  Platform::SetMessageBoxLog(&Capture);
  logged.clear();
  std::thread network([] {
    EXPECT_EQ(Platform::MessageBox("Connect", "Unable to connect!", Platform::kMessageBoxOk), Platform::kAnswerOk);
    EXPECT_EQ(Platform::MessageBox("Error", "Your GameData.dat does not match the host's!", Platform::kMessageBoxOk),
              Platform::kAnswerOk);
    Platform::ShowQueuedMessageBoxes();  // not the main thread: nothing
  });
  network.join();
  EXPECT_TRUE(logged.empty());
  EXPECT_EQ(Platform::QueuedMessageBoxes(), 2u);
  Platform::ShowQueuedMessageBoxes();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_NE(logged[0].find("Unable to connect!"), std::string::npos);
  EXPECT_NE(logged[1].find("does not match"), std::string::npos);
  EXPECT_EQ(Platform::QueuedMessageBoxes(), 0u);

  logged.clear();
  std::thread flood([] {
    for (int i = 0; i < 40; ++i) Platform::MessageBox("Error", "again", Platform::kMessageBoxOk);
  });
  flood.join();
  const size_t queued = Platform::QueuedMessageBoxes();
  EXPECT_GT(queued, 0u);
  EXPECT_LT(queued, 40u);
  EXPECT_EQ(logged.size(), 40u - queued);
  Platform::ShowQueuedMessageBoxes();
  EXPECT_EQ(logged.size(), 40u);
  Platform::SetMessageBoxLog(nullptr);
}


// A shown box is as wide as its longest line: long lines are broken at spaces within the
// width, a word longer than a line is cut, and the text's own breaks stay.
TEST(MessageBox, LongLinesAreWrappedForTheScreen) {
  const std::string refusal =
      "The replay was not saved: a replay name is a file name: no path separators, no \"..\", at most 123 "
      "characters.";
  struct Case {
    std::string text;
    size_t width;
    std::string want;
  };
  const Case cases[] = {
      {"Fullscreen mode?", 60, "Fullscreen mode?"},
      {"", 60, ""},
      {"one two three", 7, "one two\nthree"},
      {"one two three", 8, "one two\nthree"},
      {"abcdefghij kl", 4, "abcd\nefgh\nij\nkl"},
      {"first line\nsecond line here", 11, "first line\nsecond line\nhere"},
      {"ends with a break\n", 60, "ends with a break\n"},
      {refusal, 60,
       "The replay was not saved: a replay name is a file name: no\npath separators, no \"..\", at most 123 "
       "characters."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Platform::WrapMessageText(c.text.c_str(), c.width), c.want) << c.text;
  }
  // Every line of a long text fits; no character is lost but the spaces that became breaks.
  const std::string wrapped = Platform::WrapMessageText(refusal.c_str());
  size_t start = 0;
  while (start <= wrapped.size()) {
    const size_t end = std::min(wrapped.find('\n', start), wrapped.size());
    EXPECT_LE(end - start, Platform::kMessageBoxLineWidth);
    start = end + 1;
  }
  std::string back = wrapped;
  for (char& ch : back)
    if (ch == '\n') ch = ' ';
  EXPECT_EQ(back, refusal);
}

}  // namespace
