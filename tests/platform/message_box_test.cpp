#include <gtest/gtest.h>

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
      {"log", Platform::kMbYesNo, Platform::kIdNo},
      {"log", Platform::kMbOk, Platform::kIdOk},
      {"log", Platform::kMbYesNo | Platform::kMbIconWarning, Platform::kIdNo},
      {"yes", Platform::kMbYesNo, Platform::kIdYes},
      {"yes", Platform::kMbOk | Platform::kMbIconError, Platform::kIdOk},
      {"no", Platform::kMbYesNo, Platform::kIdNo},
      {"no", Platform::kMbOk, Platform::kIdOk},
      {"anything", Platform::kMbYesNo, Platform::kIdNo},
  };
  Platform::SetMessageLog(&Capture);
  for (const Case& c : cases) {
    setenv("VQ_MSGBOX", c.policy, 1);
    logged.clear();
    EXPECT_EQ(Platform::MessageBox("Fullscreen", "Fullscreen mode?", c.flags), c.want) << c.policy;
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("Fullscreen"), std::string::npos);
    EXPECT_NE(logged[0].find("Fullscreen mode?"), std::string::npos);
  }
  Platform::SetMessageLog(nullptr);
}

TEST(MessageBox, OffTheMainThreadNothingWaitsForAPerson) {
  unsetenv("VQ_MSGBOX");  // a person is present, but not on this thread
  Platform::SetMainThread();
  Platform::SetMessageLog(&Capture);
  logged.clear();
  int answer = 0;
  std::thread network([&] { answer = Platform::MessageBox("Connect", "Lost the host?", Platform::kMbYesNo); });
  network.join();
  EXPECT_EQ(answer, Platform::kIdNo);
  EXPECT_EQ(logged.size(), 1u);
  Platform::SetMessageLog(nullptr);
}

}  // namespace
