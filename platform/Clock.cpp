#include "platform/Clock.h"

#include <chrono>
#include <thread>
#include <time.h>

namespace Platform {

int64_t ElapsedMilliseconds() {
  // The monotonic clock stands still while the machine is suspended; this one does not.
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return int64_t(ts.tv_sec) * 1000 + int64_t(ts.tv_nsec) / 1000000;
}

uint32_t Milliseconds() { return uint32_t(ElapsedMilliseconds()); }  // wraps, as the frame timer's arithmetic expects

int64_t Counter() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t CounterFrequency() { return 1000000000; }

void SleepMilliseconds(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void YieldThread() { std::this_thread::yield(); }

}  // namespace Platform
