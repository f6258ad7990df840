// Every test of the session: an event that either side's stage does not expect fails the test
// in which it was met (a fixture that puts its machine where no program goes hides a wrong row).
// A test of the tables themselves raises such events on purpose, and says so with the property
// "unexpected_events".
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "game/match/Stages.h"

namespace {

class UnexpectedEvents : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    client_ = Match::Internal::UnexpectedEvents();
    host_ = Match::Internal::HostUnexpectedEvents();
  }
  // Called before the result is printed, still the test's own.
  void OnTestEnd(const ::testing::TestInfo& test) override {
    const ::testing::TestResult& result = *test.result();
    for (int i = 0; i < result.test_property_count(); ++i)
      if (std::string(result.GetTestProperty(i).key()) == "unexpected_events") return;
    const int64_t client = Match::Internal::UnexpectedEvents(), host = Match::Internal::HostUnexpectedEvents();
    EXPECT_EQ(client, client_) << "the client's machine met an event its stage does not expect, the last: "
                               << Match::Internal::LastUnexpectedEvent();
    EXPECT_EQ(host, host_) << "the host's machine met an event its stage does not expect, the last: "
                           << Match::Internal::LastHostUnexpectedEvent();
  }

 private:
  int64_t client_ = 0;
  int64_t host_ = 0;
};

[[maybe_unused]] const bool kListening = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new UnexpectedEvents);
  return true;
}();

}  // namespace
