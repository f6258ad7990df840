#pragma once
// The times this process did not run: stopped (a signal, a debugger), its machine suspended,
// or kept from the processor (a swap storm). A thread that sleeps a short period at a time sees
// each as a gap between two of its passes far past that period; a loaded machine's ordinary
// lateness stays well under it. What a machine holds another machine to (a move, a turn's end,
// a silence, a seat, a queue the other has not taken) leaves these times out: the other had no
// part in them.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace Core {

// From `from` to `to`, in milliseconds of the log's clock.
struct Stop {
  int64_t from = 0, to = 0;
  bool Any() const { return to > from; }
  int64_t Length() const { return to - from; }
};

class StopLog {
 public:
  using Clock = int64_t (*)();
  StopLog(Clock clock, int64_t farPastMs);

  // A pass of the watching loop: a gap since its last pass far past its period was a stop
  // (noted from that pass to this one, its period of a few milliseconds with it, and no
  // further than a stop going on was counted: see Within), returned.
  Stop Pass();
  // When the watch last passed; 0 while nothing watches.
  int64_t LastPass() const;
  // The watch ends: no gap counts until a pass begins it again.
  void Unwatched();
  // Gaps longer than this are stops.
  void SetFarPast(int64_t ms);
  int64_t FarPast() const;
  // A stop seen otherwise (one the watch noted comes through Pass), and every stop forgotten.
  void Add(Stop s);
  void Forget();

  // The milliseconds of [from, to] in which this process did not run: the stops noted, and one
  // going on now (the watch has not passed for longer than a gap that counts), which a thread
  // that woke before the watching one meets.
  //
  // A stop going on stretches every bound that reads it by at most FarPast past the moment a
  // reader first met it: it counts up to now until then, and no further, also once the watch
  // notes it. A reader that runs shows that the process runs again, and the watch, running with
  // it, passes well within FarPast, the figure that already bounds a loaded machine's lateness;
  // a stop met first as the process wakes is counted whole. Only a watch kept from passing while
  // the process runs meets the limit: the match's watchdog looks four times a second, so its
  // bounds then stretch by 2 x FarPast + 0.25 s at most, 8.25 s with the match's 4 s (twice its
  // keep-alive), which delays its shortest bound (the 36 s a peer may be silent) and never lifts
  // it.
  int64_t Within(int64_t from, int64_t to) const;
  // The last stop begun by `at` (one going on ends where Within counts it); none when there is
  // none.
  Stop LastBy(int64_t at) const;

 private:
  Stop OngoingLocked() const;

  const Clock clock_;
  mutable std::mutex lock_;  // a leaf: taken under any other lock
  int64_t farPast_;
  int64_t lastPass_ = 0;  // 0: not watched
  // When a reader first met the stop going on; 0 while none has.
  mutable int64_t metAt_ = 0;
  // The latest stops: enough for every bound a match keeps, which looks back minutes at most.
  std::deque<Stop> stops_;
  static constexpr size_t kKept = 64;
};

// This process's, on Platform::ElapsedMilliseconds.
StopLog& Stops();

// A watch over a log: one thread passes for it every `periodMs`, another says each stop it
// noted on the console. The watching thread never waits on output: a print that blocks (a full
// output pipe, the console's lock held) holds only the saying thread, and the stops keep being
// noted meanwhile, said once it goes on.
class StopWatch {
 public:
  StopWatch(StopLog& log, int64_t periodMs);
  // Both threads end; the stops noted are said first (the end waits for the console as any
  // print of the ending thread would).
  ~StopWatch();

  StopWatch(const StopWatch&) = delete;
  StopWatch& operator=(const StopWatch&) = delete;

 private:
  void Watch();
  void Say();

  StopLog& log_;
  const std::chrono::milliseconds period_;
  std::mutex lock_;  // a leaf: never held while printing
  std::condition_variable wake_;
  bool ending_ = false;
  bool watched_ = false;  // the watching thread's last pass is done
  // Noted and not yet said; the oldest go first past kKept, should the console stay blocked.
  std::deque<Stop> unsaid_;
  static constexpr size_t kKept = 64;
  std::thread watcher_, sayer_;
};

// This process's watch: from a watch's start (what was noted before is forgotten; `farPastMs`:
// the gap that counts as a stop) to its end, every few milliseconds, each stop said on the
// console.
void WatchStops(int64_t farPastMs);
void UnwatchStops();

}  // namespace Core
