#pragma once
// The times this process did not run: stopped (a signal, a debugger), its machine suspended,
// or kept from the processor (a swap storm). A thread that sleeps a short period at a time sees
// each as a gap between two of its passes far past that period; a loaded machine's ordinary
// lateness stays well under it. What a machine holds another machine to (a move, a turn's end,
// a silence, a seat, a queue the other has not taken) leaves these times out: the other had no
// part in them.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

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
  // (noted from that pass to this one, its period of a few milliseconds with it), returned.
  Stop Pass();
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
  int64_t Within(int64_t from, int64_t to) const;
  // The last stop begun by `at` (one going on ends now); none when there is none.
  Stop LastBy(int64_t at) const;

 private:
  Stop OngoingLocked() const;

  const Clock clock_;
  mutable std::mutex lock_;  // a leaf: taken under any other lock
  int64_t farPast_;
  int64_t lastPass_ = 0;  // 0: not watched
  // The latest stops: enough for every bound a match keeps, which looks back minutes at most.
  std::deque<Stop> stops_;
  static constexpr size_t kKept = 64;
};

// This process's, on Platform::ElapsedMilliseconds.
StopLog& Stops();
// A thread of its own passes for it every few milliseconds from a watch's start (what was
// noted before is forgotten; `farPastMs`: the gap that counts as a stop) to its end, and says
// each stop on the console.
void WatchStops(int64_t farPastMs);
void UnwatchStops();

}  // namespace Core
