/*
 * Drives the profiler with a clock that moves only when a test moves it, so totals, percentages
 * and the printed report can be compared exactly. Records live in one table shared by the whole
 * program; the fixture installs the clock and clears the table before each test. Messages are
 * caught from standard error, and the report is read back from a temporary file.
 */
#include "engine/core/Profiler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Milliseconds shown to the profiler. It is a global because FakeClock is a plain function and
// can't carry state of its own.
int32_t fakeNow = 0;
int32_t FakeClock() { return fakeNow; }

class ProfilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakeNow = 1000;
    // The clock must be in place before the reset: percentages are taken of the time since the
    // reset, which has to begin at 1000 on this clock.
    Profiler::SetClock(FakeClock);
    ProfileReset();
  }
  void TearDown() override { Profiler::SetClock(nullptr); }

  // Runs a call and returns what it logged (the log's echo on standard error).
  template <typename F>
  std::string Said(F call) {
    ::testing::internal::CaptureStderr();
    call();
    return ::testing::internal::GetCapturedStderr();
  }

  // Prints to a file named after the running test, so tests don't read each other's output, and
  // returns the text. Printing isn't a pure read: it also charges tags that are still running.
  std::string Report() {
    std::string path = ::testing::TempDir() + "profile_" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    ProfilePrint(path.c_str());
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path.c_str());
    return text.str();
  }
};

TEST_F(ProfilerTest, SumsIntervalsAndRefusesNestingOfEqualTags) {
  ProfileStart("a");
  fakeNow += 5;
  // The denied start must leave the first interval running. It lasts from 1000 to 1010, and the
  // later one adds 7, hence the total of 17 and just 2 calls.
  EXPECT_EQ(Said([] { ProfileStart("a"); }),
            "ERROR in ProfileStart: nesting of equal tags not allowed (\"a\"). Call is denied.\n");
  fakeNow += 5;
  ProfileStop("a");
  fakeNow += 100;  // time between the brackets does not count
  ProfileStart("a");
  fakeNow += 7;
  ProfileStop("a");

  const Profiler::Record* a = Profiler::Find("a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->calls, 2);
  EXPECT_EQ(a->total, 17);
  EXPECT_EQ(a->stopped, 1);
  // -1 marks a tag that isn't running, which is why a stop has to be refused before it subtracts
  // this value from the clock.
  EXPECT_EQ(a->start, -1);
  EXPECT_EQ(Profiler::Find("A"), nullptr);  // tags compare case-sensitively
}

TEST_F(ProfilerTest, MisuseIsReportedAndIgnored) {
  EXPECT_EQ(Said([] { ProfileStart(""); }),
            "ERROR in ProfileStart: a tag may not be \"\". Call is denied.\n");
  EXPECT_EQ(Said([] { ProfileStop(""); }),
            "ERROR in ProfileStop: a tag may not be \"\". Call is denied.\n");
  EXPECT_EQ(Said([] { ProfileStop("ghost"); }),
            "WARNING in ProfileStop: tag \"ghost\" was never started. Call is denied.\n");
  // None of the refused calls may leave a record behind, or misuse would fill up the table.
  EXPECT_EQ(Profiler::RecordCount(), 0);

  // A second stop must not add the time since "clock -1".
  ProfileStart("b");
  fakeNow += 4;
  ProfileStop("b");
  fakeNow += 1000;
  EXPECT_NE(Said([] { ProfileStop("b"); }), "");
  EXPECT_EQ(Profiler::Find("b")->total, 4);
}

TEST_F(ProfilerTest, StoresAtMost99Tags) {
  // The tags are left running on purpose: a place is taken at the start, not at the stop.
  for (int i = 0; i < 99; ++i) ProfileStart(("tag" + std::to_string(i)).c_str());
  EXPECT_EQ(Profiler::RecordCount(), 99);
  EXPECT_EQ(Said([] { ProfileStart("one too many"); }),
            "WARNING in ProfileStart: no more space to store the tag (\"one too many\"). "
            "Increase NUM_TAGS in \"profile\". Call is denied.\n");
  EXPECT_EQ(Profiler::RecordCount(), 99);
  EXPECT_EQ(Profiler::Find("one too many"), nullptr);
  // Known tags still work when the table is full.
  ProfileStop("tag5");
  EXPECT_EQ(Profiler::Find("tag5")->stopped, 1);
}

TEST_F(ProfilerTest, ReportIsSortedByTotalAndChargesUnstoppedTagsUpToThePrint) {
  // The three tags share the 100 ms as 30, 10 and 60, and are started in an order that differs
  // from the sorted one. "open" is never stopped, so its 60 ms enter the total only when the
  // report is printed.
  ProfileStart("slow");
  fakeNow += 30;
  ProfileStop("slow");
  ProfileStart("fast");
  fakeNow += 10;
  ProfileStop("fast");
  ProfileStart("open");
  fakeNow += 60;  // 100 ms since the reset; "open" ran 60 of them

  EXPECT_EQ(Report(),
            "Warning: \"open\" started but not stopped. (Done now, but result may be "
            "over-expensive!)\n"
            "Profiler results (descending by percentage):\n\n"
            "< calls:  1, total ms:  60, percentage: 60.0% > - \"open\"\n"
            "< calls:  1, total ms:  30, percentage: 30.0% > - \"slow\"\n"
            "< calls:  1, total ms:  10, percentage: 10.0% > - \"fast\"\n");
  // A second print does not charge the same time twice.
  EXPECT_EQ(Profiler::Find("open")->total, 60);
  // The first print charged 60 and began a new interval at that moment, so the next one adds just
  // these 20 ms.
  fakeNow += 20;
  (void)Report();
  EXPECT_EQ(Profiler::Find("open")->total, 80);
}

TEST_F(ProfilerTest, ReportWithNothingOrNoElapsedTime) {
  EXPECT_EQ(Report(), "ProfilePrint: nothing to print.\n");
  // The clock stands still from the reset on, so the elapsed time is 0. The report must warn and
  // show 0.0% instead of dividing by it.
  ProfileStart("x");
  ProfileStop("x");
  EXPECT_EQ(Report(),
            "Warning: nothing to show because timer ran for less than 1 clock-tick."
            "Profiler results (descending by percentage):\n\n"
            "< calls:  1, total ms:   0, percentage: 0.0% > - \"x\"\n");
}

}  // namespace
