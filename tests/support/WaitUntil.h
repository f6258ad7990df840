#pragma once
#include <chrono>
#include <cstdint>
#include <thread>

// Polls `done` until it holds or `seconds` of real time have passed; false on the time-out.
// Network threads move the state these tests wait for, so the wait is for the condition, with
// the time only as the failure bound. `between` runs after each look that failed: the part of
// the main thread (a frame, a pass of the update) that moves the state along.
template <class F, class B>
bool WaitUntil(double seconds, F done, B between) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(int64_t(seconds * 1000));
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    between();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

template <class F>
bool WaitUntil(double seconds, F done) {
  return WaitUntil(seconds, done, [] {});
}
