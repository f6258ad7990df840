// The log of the times this process did not run, on a clock of the test's: a gap between the
// watch's passes far past its period is a stop; a loaded machine's lateness is not.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/PrintTarget.h"
#include "engine/core/StopLog.h"
#include "support/WaitUntil.h"

namespace {

// Read by the watch's thread as the test moves it.
std::atomic<int64_t> now{0};
int64_t TestClock() { return now.load(); }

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

// A watch kept from passing while the process runs (it never should be) stretches a bound by
// FarPast past a reader's first look at the stop going on, and no more, also once the watch
// notes it; a process that was stopped and met first as it wakes has its stop counted whole.
TEST(StopLog, AStopGoingOnStretchesABoundByFarPastPastTheFirstLookAtMost) {
  struct Case {
    const char* name;
    std::vector<int64_t> looks;  // when readers look, after the last pass at 10000
    int64_t counted;             // what the last look counts as the stop going on
    int64_t passAt;              // when the watch passes again
    Core::Stop noted;
  };
  const Case cases[] = {
      {"a watch that cannot pass, looked at four times a second", {13750, 14000, 14250, 14500, 110000}, 8250, 110000,
       {10000, 18250}},
      {"looked at once, long after", {110000, 200000}, 100000 + kFarPast, 200000, {10000, 114000}},
      {"stopped 60 s and met as it wakes", {70000, 70030}, 60030, 70050, {10000, 70050}},
      {"a watch late past FarPast, within the limit", {14100}, 4100, 16000, {10000, 16000}},
      {"nobody looked before the watch passed", {}, 0, 70050, {10000, 70050}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Core::StopLog log(&TestClock, kFarPast);
    now = 10000;
    log.Pass();
    int64_t counted = 0;
    for (const int64_t at : c.looks) {
      now = at;
      counted = log.Within(0, now);
    }
    EXPECT_EQ(counted, c.counted);
    if (!c.looks.empty()) {
      EXPECT_EQ(log.LastBy(now).from, 10000);
      EXPECT_EQ(log.LastBy(now).to, 10000 + c.counted);
    }
    now = c.passAt;
    const Core::Stop noted = log.Pass();
    EXPECT_EQ(noted.from, c.noted.from);
    EXPECT_EQ(noted.to, c.noted.to);
    EXPECT_EQ(log.Within(0, now), c.noted.Length()) << "counted as noted";

    // The next stop is met afresh.
    now = c.passAt + 30000;
    EXPECT_EQ(log.Within(c.passAt, now), 30000);
  }
}

// Takes what the watch says; while held, a print waits until it is let go, as one does on a
// console whose output pipe is full or whose lock another thread holds.
class HeldOutput final : public Console::PrintTarget {
 public:
  HeldOutput() { Console::SetPrintTarget(this); }
  ~HeldOutput() { Console::SetPrintTarget(nullptr); }
  void Print(const char* text) override {
    std::unique_lock<std::mutex> hold(lock_);
    lines_.emplace_back(text);
    held_.wait(hold, [this] { return letGo_; });
  }
  void LetGo() {
    std::lock_guard<std::mutex> hold(lock_);
    letGo_ = true;
    held_.notify_all();
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }

 private:
  std::mutex lock_;
  std::condition_variable held_;
  bool letGo_ = false;
  std::vector<std::string> lines_;
};

// The watch says a stop while the console cannot take it: the watch passes all the same, so a
// bound reckoned meanwhile expires, and a later stop is noted and said after the first.
TEST(StopWatch, AConsoleThatBlocksHoldsNoBound) {
  constexpr double kWait = 20.0;  // only ends a wait that failed
  Core::StopLog log(&TestClock, kFarPast);
  now = 1000;
  HeldOutput output;
  std::optional<Core::StopWatch> watch;
  watch.emplace(log, 1);
  // Declared after the watch, so a failed check lets the saying thread go before the watch ends.
  struct LetGoFirst {
    HeldOutput& output;
    ~LetGoFirst() { output.LetGo(); }
  } letGo{output};
  ASSERT_TRUE(WaitUntil(kWait, [&] { return log.LastPass() == 1000; }));

  now = 11000;  // stopped 10 s
  ASSERT_TRUE(WaitUntil(kWait, [&] { return !output.Lines().empty(); })) << "the stop is said";

  // The saying thread is held in its print. A bound of 2 s from 11000 expires at 13000.
  const int64_t since = 11000;
  for (int64_t at = 12000; at <= 17000; at += 1000) {
    now = at;
    ASSERT_TRUE(WaitUntil(kWait, [&] { return log.LastPass() == at; })) << "the watch passes at " << at;
  }
  EXPECT_EQ(log.Within(since, now), 0);
  EXPECT_LT(since + 2000 + log.Within(since, now), now.load()) << "the bound expired";

  now = 25000;  // stopped 8 s more, still held
  ASSERT_TRUE(WaitUntil(kWait, [&] { return log.LastPass() == 25000; }));
  EXPECT_EQ(log.Within(since, now), 8000);
  EXPECT_EQ(output.Lines().size(), 1u);

  output.LetGo();
  ASSERT_TRUE(WaitUntil(kWait, [&] { return output.Lines().size() == 2; }));
  const std::vector<std::string> lines = output.Lines();
  EXPECT_NE(lines[0].find("did not run for 10.0 s"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("did not run for 8.0 s"), std::string::npos) << lines[1];
  watch.reset();
  EXPECT_EQ(output.Lines().size(), 2u);
}

// A machine stopped as its watch starts, and woken to its drop, ends its session and the watch
// with it before the watch's thread has passed again (or at all, on a loaded machine): the stop
// that lasted until then is said all the same, once, before the watch has ended.
TEST(StopWatch, AStopThatLastsUntilTheWatchEndsIsSaid) {
  constexpr double kWait = 20.0;  // only ends a wait that failed
  Core::StopLog log(&TestClock, kFarPast);
  now = 1000;
  HeldOutput output;
  output.LetGo();
  std::optional<Core::StopWatch> watch;
  watch.emplace(log, 3600 * 1000);  // no pass of its own after the first
  // It holds from its start, whenever its thread first runs.
  EXPECT_EQ(log.LastPass(), 1000);
  now = 11000;  // stopped 10 s, and ended as it woke
  watch.reset();
  const std::vector<std::string> lines = output.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("did not run for 10.0 s"), std::string::npos) << lines[0];

  // Ended after an ordinary pass, it says nothing.
  watch.emplace(log, 3600 * 1000);
  ASSERT_TRUE(WaitUntil(kWait, [&] { return log.LastPass() == 11000; }));
  now = 11050;
  watch.reset();
  EXPECT_EQ(output.Lines().size(), 1u);
}

}  // namespace
