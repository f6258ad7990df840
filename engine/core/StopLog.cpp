#include "engine/core/StopLog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "engine/core/PrintTarget.h"
#include "platform/Clock.h"

namespace Core {

StopLog::StopLog(Clock clock, int64_t farPastMs) : clock_(clock), farPast_(farPastMs) {}

Stop StopLog::Pass() {
  const int64_t now = clock_();
  std::lock_guard<std::mutex> hold(lock_);
  Stop s;
  if (lastPass_ != 0 && now - lastPass_ > farPast_) {
    s = {lastPass_, now};
    stops_.push_back(s);
    if (stops_.size() > kKept) stops_.pop_front();
  }
  lastPass_ = now;
  return s;
}

void StopLog::Unwatched() {
  std::lock_guard<std::mutex> hold(lock_);
  lastPass_ = 0;
}

void StopLog::SetFarPast(int64_t ms) {
  std::lock_guard<std::mutex> hold(lock_);
  farPast_ = ms;
}

int64_t StopLog::FarPast() const {
  std::lock_guard<std::mutex> hold(lock_);
  return farPast_;
}

void StopLog::Add(Stop s) {
  if (!s.Any()) return;
  std::lock_guard<std::mutex> hold(lock_);
  stops_.push_back(s);
  if (stops_.size() > kKept) stops_.pop_front();
}

void StopLog::Forget() {
  std::lock_guard<std::mutex> hold(lock_);
  stops_.clear();
}

Stop StopLog::OngoingLocked() const {
  if (lastPass_ == 0) return {};
  const int64_t now = clock_();
  return now - lastPass_ > farPast_ ? Stop{lastPass_, now} : Stop{};
}

int64_t StopLog::Within(int64_t from, int64_t to) const {
  std::lock_guard<std::mutex> hold(lock_);
  int64_t total = 0;
  auto add = [&](const Stop& s) { total += std::max<int64_t>(0, std::min(to, s.to) - std::max(from, s.from)); };
  for (const Stop& s : stops_) add(s);
  add(OngoingLocked());
  return total;
}

Stop StopLog::LastBy(int64_t at) const {
  std::lock_guard<std::mutex> hold(lock_);
  if (const Stop s = OngoingLocked(); s.Any() && s.from <= at) return s;
  for (auto s = stops_.rbegin(); s != stops_.rend(); ++s)
    if (s->from <= at) return *s;
  return {};
}

namespace {

// A period far under any gap that counts: the watching thread's own lateness on a loaded
// machine is lost in it.
constexpr int kPeriodMs = 50;

std::atomic<bool> watching{false};
std::thread watcher;

void Watch() {
  while (watching.load()) {
    if (const Stop s = Stops().Pass(); s.Any())
      Console::Printf("This machine did not run for %.1f s (stopped, suspended or kept from the processor): "
                      "no other machine is held to that time\n",
                      double(s.Length()) / 1000.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(kPeriodMs));
  }
}

}  // namespace

StopLog& Stops() {
  static StopLog* log = new StopLog(&Platform::ElapsedMilliseconds, 4000);
  return *log;
}

void WatchStops(int64_t farPastMs) {
  if (watching.exchange(true)) return;
  Stops().SetFarPast(farPastMs);
  Stops().Forget();
  watcher = std::thread(Watch);
}

void UnwatchStops() {
  if (watching.exchange(false) && watcher.joinable()) watcher.join();
  Stops().Unwatched();
}

}  // namespace Core
