#include "physics/StageTimers.h"

#include <new>

#include "platform/Clock.h"

namespace Physics {

namespace {

// Shared by every simulator of the process.
int64_t gFrequency = 0;
int64_t gLastStamp = 0;

__attribute__((noinline)) void EmptyCall() { asm volatile(""); }

}  // namespace

StageTimers* StageTimers::Create() { return new (std::nothrow) StageTimers(); }

void StageTimers::Calibrate() {
  for (float& s : slots) s = 0.0f;
  gFrequency = Platform::CounterFrequency();
  if (gFrequency <= 0) {
    shift = overhead = 0;
    return;
  }
  // The cost of reading the counter itself, so it can be taken off every stamp.
  overhead = 200;
  for (int trial = 0; trial < 20; ++trial) {
    const int64_t a = Platform::Counter();
    EmptyCall();
    const int64_t b = Platform::Counter();
    const int32_t d = int32_t(uint32_t(b) - uint32_t(a));
    if (d >= 0 && d < overhead) overhead = d;
  }
  uint32_t high = uint32_t(uint64_t(gFrequency) >> 32);
  shift = 0;
  while (high) {
    ++shift;
    high >>= 1;
  }
}

void StageTimers::Reset() {
  for (float& s : slots) s = 0.0f;
  gLastStamp = Platform::Counter();
}

double StageTimers::Elapsed() {
  int64_t now = Platform::Counter();
  int64_t previous = gLastStamp;
  gLastStamp = now;
  int64_t frequency = gFrequency;
  int32_t cost = overhead;
  if (shift > 0) {
    frequency >>= shift;
    now >>= shift;
    previous >>= shift;
    cost >>= shift;
  }
  const uint32_t ticksPerSecond = uint32_t(frequency);
  if (ticksPerSecond == 0) return 0.0;
  const uint32_t raw = uint32_t(now) - uint32_t(previous);
  // A stage quicker than the counter's own cost is zero, not a wrapped-around four seconds.
  const uint32_t ticks = raw > uint32_t(cost) ? raw - uint32_t(cost) : 0u;
  return double(ticks) / double(ticksPerSecond);
}

}  // namespace Physics
