#include "engine/core/StopLog.h"

#include <algorithm>
#include <memory>

#include "engine/core/PrintTarget.h"
#include "platform/Clock.h"

namespace Core {

StopLog::StopLog(Clock clock, int64_t farPastMs) : clock_(clock), farPast_(farPastMs) {}

Stop StopLog::Pass() {
  const int64_t now = clock_();
  std::lock_guard<std::mutex> hold(lock_);
  Stop s;
  if (lastPass_ != 0 && now - lastPass_ > farPast_) {
    // What was counted while it went on, and no more: see Within.
    s = {lastPass_, metAt_ != 0 ? std::min(now, metAt_ + farPast_) : now};
    stops_.push_back(s);
    if (stops_.size() > kKept) stops_.pop_front();
  }
  lastPass_ = now;
  metAt_ = 0;
  return s;
}

int64_t StopLog::LastPass() const {
  std::lock_guard<std::mutex> hold(lock_);
  return lastPass_;
}

void StopLog::Unwatched() {
  std::lock_guard<std::mutex> hold(lock_);
  lastPass_ = 0;
  metAt_ = 0;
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
  if (now - lastPass_ <= farPast_) return {};
  if (metAt_ == 0) metAt_ = now;
  return {lastPass_, std::min(now, metAt_ + farPast_)};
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

StopWatch::StopWatch(StopLog& log, int64_t periodMs) : log_(log), period_(periodMs) {
  // The watch holds from here: a stop before its thread first runs (a loaded machine may start
  // it late) is a stop all the same.
  log_.Pass();
  watcher_ = std::thread(&StopWatch::Watch, this);
  sayer_ = std::thread(&StopWatch::Say, this);
}

StopWatch::~StopWatch() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    ending_ = true;
  }
  wake_.notify_all();
  watcher_.join();
  sayer_.join();
}

void StopWatch::Watch() {
  std::unique_lock<std::mutex> hold(lock_);
  // One pass more once the end is asked for: a stop that lasted until the end (a machine
  // woken to its drop, which ends its session at once) is noted and said too.
  for (bool last = false; !last;) {
    last = ending_;
    hold.unlock();
    const Stop s = log_.Pass();
    hold.lock();
    if (s.Any()) {
      unsaid_.push_back(s);
      if (unsaid_.size() > kKept) unsaid_.pop_front();
      wake_.notify_all();
    }
    if (!last) wake_.wait_for(hold, period_, [this] { return ending_; });
  }
  watched_ = true;
  wake_.notify_all();
}

void StopWatch::Say() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    wake_.wait(hold, [this] { return watched_ || !unsaid_.empty(); });
    if (unsaid_.empty()) return;
    const Stop s = unsaid_.front();
    unsaid_.pop_front();
    hold.unlock();
    Console::Printf("This machine did not run for %.1f s (stopped, suspended or kept from the processor): "
                    "no other machine is held to that time\n",
                    double(s.Length()) / 1000.0);
    hold.lock();
  }
}

namespace {

// A period far under any gap that counts: the watching thread's own lateness on a loaded
// machine is lost in it.
constexpr int64_t kPeriodMs = 50;

// Started and ended by the session's watchdog, one thread at a time.
std::mutex watchLife;
std::unique_ptr<StopWatch> watch;

}  // namespace

StopLog& Stops() {
  static StopLog* log = new StopLog(&Platform::ElapsedMilliseconds, 4000);
  return *log;
}

void WatchStops(int64_t farPastMs) {
  std::lock_guard<std::mutex> hold(watchLife);
  if (watch != nullptr) return;
  Stops().SetFarPast(farPastMs);
  Stops().Forget();
  watch = std::make_unique<StopWatch>(Stops(), kPeriodMs);
}

void UnwatchStops() {
  std::unique_ptr<StopWatch> ended;
  {
    std::lock_guard<std::mutex> hold(watchLife);
    ended.swap(watch);
  }
  ended.reset();
  Stops().Unwatched();
}

}  // namespace Core
