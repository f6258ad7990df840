// The log of the times this process did not run, on a clock of the test's: a gap between the
// watch's passes far past its period is a stop; a loaded machine's lateness is not.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/core/StopLog.h"

namespace {

int64_t now = 0;
int64_t TestClock() { return now; }

constexpr int64_t kFarPast = 4000;

struct GapCase {
  const char* name;
  std::vector<int64_t> gaps;  // between one pass and the next, from the first at 1000
  std::vector<Core::Stop> stops;
};

// The watch passes every 50 ms, or as late as a loaded machine leaves it.
TEST(StopLog, AGapFarPastThePeriodIsAStopAndALoadedMachinesLatenessIsNot) {
  const GapCase cases[] = {
      {"on time", {50, 50, 50, 50}, {}},
      {"a loaded machine: late by up to 1.5 s", {50, 400, 1500, 60, 900, 50}, {}},
      {"at the limit", {50, kFarPast, 50}, {}},
      {"past it", {50, kFarPast + 1, 50}, {{1050, 1050 + kFarPast + 1}}},
      {"stopped 65 s", {50, 50, 65000, 50}, {{1100, 66100}}},
      {"two stops", {20000, 50, 30000}, {{1000, 21000}, {21050, 51050}}},
  };
  for (const GapCase& c : cases) {
    SCOPED_TRACE(c.name);
    Core::StopLog log(&TestClock, kFarPast);
    now = 1000;
    std::vector<Core::Stop> passed;
    EXPECT_FALSE(log.Pass().Any()) << "the first pass begins the watch";
    for (const int64_t gap : c.gaps) {
      now += gap;
      if (const Core::Stop s = log.Pass(); s.Any()) passed.push_back(s);
    }
    ASSERT_EQ(passed.size(), c.stops.size());
    int64_t total = 0;
    for (size_t i = 0; i < passed.size(); ++i) {
      EXPECT_EQ(passed[i].from, c.stops[i].from);
      EXPECT_EQ(passed[i].to, c.stops[i].to);
      total += c.stops[i].Length();
    }
    EXPECT_EQ(log.Within(0, now), total);
  }
}

// A thread that wakes from a stop before the watching one has passed meets the stop going on:
// counted up to now, and once the watch has passed, the same stop noted, never counted twice.
TEST(StopLog, AStopGoingOnCountsForEveryReaderAndOnceNotedCountsOnce) {
  Core::StopLog log(&TestClock, kFarPast);
  now = 10000;
  log.Pass();
  now = 10050;
  log.Pass();
  now = 40050;  // stopped: no pass since 10050
  EXPECT_EQ(log.Within(10000, now), 30000);
  EXPECT_EQ(log.Within(20000, 30000), 10000) << "only what lies within";
  EXPECT_EQ(log.LastBy(now).from, 10050);
  EXPECT_EQ(log.LastBy(now).to, 40050);
  const Core::Stop noted = log.Pass();
  EXPECT_EQ(noted.from, 10050);
  EXPECT_EQ(noted.to, 40050);
  EXPECT_EQ(log.Within(10000, now), 30000) << "the stop noted is the one that went on";
  now = 40100;
  log.Pass();
  EXPECT_EQ(log.Within(0, now), 30000);
  EXPECT_EQ(log.Within(40050, now), 0) << "nothing after it";
  EXPECT_EQ(log.LastBy(10000).Any(), false) << "none begun by then";

  // A watch that has ended sees no gap; its next pass begins it again.
  log.Unwatched();
  now = 100000;
  EXPECT_EQ(log.Within(40100, now), 0);
  EXPECT_FALSE(log.Pass().Any());
  log.Forget();
  EXPECT_EQ(log.Within(0, now), 0);
}

// The log keeps the latest stops: the oldest go first.
TEST(StopLog, TheLatestStopsAreKept) {
  Core::StopLog log(&TestClock, kFarPast);
  for (int64_t i = 0; i < 100; ++i) log.Add({i * 10000, i * 10000 + 5000});
  EXPECT_EQ(log.Within(0, 100 * 10000), 64 * 5000);
  EXPECT_EQ(log.Within(99 * 10000, 100 * 10000), 5000);
  EXPECT_EQ(log.LastBy(55 * 10000 + 1).from, 55 * 10000);
}

}  // namespace
