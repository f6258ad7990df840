#pragma once
#include <cstdint>

namespace Platform {

// Milliseconds since an arbitrary start, the time the machine was suspended included: time as
// a machine's peers see it pass, so that a machine woken from a suspend finds its clocks run on
// by that time, as after any other stop.
int64_t ElapsedMilliseconds();
// The same, wrapping at 2^32 like the frame timer expects.
uint32_t Milliseconds();

// A high-resolution counter for timing code, in ticks of CounterFrequency() per second.
int64_t Counter();
int64_t CounterFrequency();

void SleepMilliseconds(uint32_t ms);
// Gives the rest of this thread's time slice to others.
void YieldThread();

}  // namespace Platform
