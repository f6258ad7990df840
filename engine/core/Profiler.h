#pragma once
#include <cstdint>
#include <string>

// A small instrumentation profiler: ProfileStart(tag) / ProfileStop(tag) bracket a region,
// calls and elapsed milliseconds are summed per tag, and ProfilePrint writes a report
// sorted by total time. Misuse is reported on the standard output and the call ignored.
void ProfileStart(const char* tag);
void ProfileStop(const char* tag);
void ProfilePrint(const char* fileName);
void ProfileReset();

namespace Profiler {

constexpr int kNumTags = 100;  // NUM_TAGS; one slot stays free, so 99 tags are stored

struct Record {
  std::string tag;      // compared case-sensitively
  int32_t calls = 0;    // number of starts
  int32_t start = -1;   // clock at the last start; -1 while not running
  int32_t stopped = 0;  // 1 after a stop, 0 while running
  int32_t total = 0;    // summed milliseconds between starts and stops
};

// Zeroes every record, takes the clock as the profile start and enables the profiler.
void Reset();
// The record of a tag, or null.
const Record* Find(const char* tag);
int RecordCount();

// The clock in milliseconds; replaceable so that reports can be checked against known times.
using Clock = int32_t (*)();
void SetClock(Clock clock);  // null restores the process clock

}  // namespace Profiler
