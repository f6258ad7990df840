/*
 * Measures how much time passes between paired start and stop calls for named tags and writes a
 * sorted report to a file. A start finds or adds the tag's record and notes the clock, a stop adds
 * the difference to its total, and the report compares each total with the time since the last
 * reset. All of it shares one fixed table and one replaceable clock.
 */
#include "engine/core/Profiler.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "engine/core/Log.h"

namespace Profiler {

namespace {

Record records[kNumTags];
int recordCount = 0;
bool enabled = false;
int32_t profileStart = 0;

// Milliseconds since the process first asked, like the runtime's process clock.
int32_t ProcessClock() {
  using namespace std::chrono;
  // Set on the first call only, so later readings count from that moment.
  static const steady_clock::time_point origin = steady_clock::now();
  return int32_t(duration_cast<milliseconds>(steady_clock::now() - origin).count());
}

Clock clock = ProcessClock;

int32_t Now() { return clock(); }

// Compares the text of the tag, not its address, so equal strings from different places share a
// record.
Record* FindRecord(const char* tag) {
  for (int i = 0; i < recordCount; ++i)
    if (records[i].tag == tag) return &records[i];
  return nullptr;
}

}  // namespace

void Reset() {
  for (Record& r : records) r = Record();
  recordCount = 0;
  // The start of the period that the report's percentages are measured against.
  profileStart = Now();
  enabled = true;
}

// The pointer names a table slot rather than a tag: a reset clears the slot, and ProfilePrint may
// sort another record into it.
const Record* Find(const char* tag) { return tag ? FindRecord(tag) : nullptr; }

int RecordCount() { return recordCount; }

// Null brings back the process clock. Stored readings are not converted, so a change of clock
// needs a reset before the next measurement.
void SetClock(Clock c) { clock = c ? c : ProcessClock; }

}  // namespace Profiler

using namespace Profiler;

void ProfileStart(const char* tag) {
  // The first start opens the measuring period if nobody has called a reset.
  if (!enabled) Profiler::Reset();
  if (!tag || !*tag) {
    Core::Log("ERROR in ProfileStart: a tag may not be \"\". Call is denied.");
    return;
  }
  Record* record = FindRecord(tag);
  if (!record) {
    if (recordCount >= kNumTags - 1) {
      Core::Log(
          "WARNING in ProfileStart: no more space to store the tag (\"%s\"). Increase NUM_TAGS "
          "in \"profile\". Call is denied.\n",
          tag);
      return;
    }
    record = &records[recordCount++];
    *record = Record();
    record->tag = tag;
  }
  // A start above -1 means the tag is running. Different tags may overlap, so the percentages can
  // add up to more than 100.
  if (record->start > -1) {
    Core::Log(
        "ERROR in ProfileStart: nesting of equal tags not allowed (\"%s\"). Call is denied.\n",
        tag);
    return;
  }
  record->calls += 1;
  record->start = Now();
  record->stopped = 0;
}

void ProfileStop(const char* tag) {
  if (!tag || !*tag) {
    Core::Log("ERROR in ProfileStop: a tag may not be \"\". Call is denied.");
    return;
  }
  Record* record = FindRecord(tag);
  if (!record) {
    Core::Log("WARNING in ProfileStop: tag \"%s\" was never started. Call is denied.\n", tag);
    return;
  }
  if (record->start == -1) {
    // A second stop would add the time since "clock -1" to the total.
    Core::Log("WARNING in ProfileStop: tag \"%s\" is not running. Call is denied.\n", tag);
    return;
  }
  // Runs add up: 100 to 130 and then 200 to 210 leave a total of 40 over two calls.
  record->total += Now() - record->start;
  // Marks the tag as not running, which lets the next ProfileStart accept it.
  record->start = -1;
  record->stopped = 1;
}

void ProfileReset() { Profiler::Reset(); }

void ProfilePrint(const char* fileName) {
  // The file is opened before any record is touched, so a failed open leaves the measurements as
  // they were.
  std::FILE* out = fileName ? std::fopen(fileName, "wt") : nullptr;
  if (!out) {
    Core::Log("ProfilePrint: cannot create \"%s\".\n", fileName ? fileName : "");
    return;
  }
  if (recordCount == 0) {
    std::fputs("ProfilePrint: nothing to print.\n", out);
    std::fclose(out);
    return;
  }
  // One reading serves the running tags and the elapsed time, so a tag running since the reset
  // shows exactly 100%.
  const int32_t now = Now();
  const int32_t elapsed = now - profileStart;
  if (elapsed == 0)
    std::fputs("Warning: nothing to show because timer ran for less than 1 clock-tick.", out);
  for (int i = 0; i < recordCount; ++i) {
    Record& r = records[i];
    // Tags still running have their time so far added and keep running: started at 100, printed at
    // 150 and stopped at 170, a tag gets 50 and then 20.
    if (r.stopped) continue;
    if (r.start != -1) {
      r.total += now - r.start;
      r.start = now;  // a later print or stop counts only the time after this one
    }
    std::fprintf(out,
                 "Warning: \"%s\" started but not stopped. (Done now, but result may be "
                 "over-expensive!)\n",
                 r.tag.c_str());
  }
  // This reorders the table itself, which is harmless to lookups because they search by tag. Equal
  // totals keep their previous order.
  std::stable_sort(records, records + recordCount,
                   [](const Record& a, const Record& b) { return a.total > b.total; });
  std::fputs("Profiler results (descending by percentage):\n\n", out);
  for (int i = 0; i < recordCount; ++i) {
    const Record& r = records[i];
    // Less than a clock tick since the reset has no meaningful share: show 0.
    double percentage = elapsed != 0 ? double(r.total) / elapsed * 100.0 : 0.0;
    std::fprintf(out, "< calls: %2d, total ms: %3d, percentage: %3.1f%% > - \"%s\"\n", r.calls,
                 r.total, percentage, r.tag.c_str());
  }
  std::fclose(out);
}
