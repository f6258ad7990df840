#include "engine/core/Mutex.h"

#include <cstdlib>

#include "engine/core/Log.h"

namespace Kernel {

namespace {

// What this thread holds, each lock once with its depth, in the order taken. Far more room
// than any path needs; a deeper path stops the program rather than lose track.
constexpr int kMaxHeld = 24;
struct Held {
  const Mutex* mutex;
  int depth;
};
thread_local Held held[kMaxHeld];
thread_local int heldCount = 0;

// Work waiting for this thread to release its locks from a rank on.
constexpr int kMaxWaiting = 8;
struct Waiting {
  LockRank rank;
  void (*fn)(void*);
  void* arg;
};
thread_local Waiting waiting[kMaxWaiting];
thread_local int waitingCount = 0;
thread_local bool runningWaiting = false;

[[noreturn]] void Stop(const char* why, const Mutex& taken, const Mutex* holding) {
  Core::Log("lock order: %s: \"%s\" taken while \"%s\" is held\n", why, taken.Label(),
            holding != nullptr ? holding->Label() : "-");
  std::abort();
}

int Find(const Mutex* m) {
  for (int i = 0; i < heldCount; ++i)
    if (held[i].mutex == m) return i;
  return -1;
}

void RunWaiting() {
  if (runningWaiting || waitingCount == 0) return;
  runningWaiting = true;
  for (int i = 0; i < waitingCount;) {
    if (HoldsFrom(waiting[i].rank)) {
      ++i;
      continue;
    }
    const Waiting w = waiting[i];
    for (int k = i + 1; k < waitingCount; ++k) waiting[k - 1] = waiting[k];
    --waitingCount;
    w.fn(w.arg);
    i = 0;  // the call may have queued or released more
  }
  runningWaiting = false;
}

}  // namespace

Mutex::Mutex(const char* label, LockRank rank) : label_(label != nullptr ? label : "?"), rank_(rank) {}

Mutex::~Mutex() = default;

void Mutex::Lock() {
  const int at = Find(this);
  if (at >= 0) {
    handle_.lock();
    ++held[at].depth;
    count_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (kChecksLockOrder) {
    for (int i = 0; i < heldCount; ++i)
      if (held[i].mutex->rank_ >= rank_) Stop("out of order", *this, held[i].mutex);
  }
  if (heldCount == kMaxHeld) Stop("too many locks held", *this, nullptr);
  handle_.lock();
  held[heldCount++] = {this, 1};
  count_.fetch_add(1, std::memory_order_relaxed);
}

void Mutex::Unlock() {
  const int at = Find(this);
  count_.fetch_sub(1, std::memory_order_relaxed);
  handle_.unlock();
  if (at < 0) return;
  if (--held[at].depth == 0) {
    for (int i = at + 1; i < heldCount; ++i) held[i - 1] = held[i];
    --heldCount;
    RunWaiting();
  }
}

bool HoldsFrom(LockRank rank) {
  for (int i = 0; i < heldCount; ++i)
    if (held[i].mutex->Rank() >= rank) return true;
  return false;
}

void WhenReleased(LockRank rank, void (*fn)(void*), void* arg) {
  for (int i = 0; i < waitingCount; ++i)
    if (waiting[i].fn == fn && waiting[i].arg == arg) {
      // The earlier of the two ranks decides.
      if (rank < waiting[i].rank) waiting[i].rank = rank;
      return;
    }
  if (!HoldsFrom(rank) && !runningWaiting) {
    fn(arg);
    return;
  }
  if (waitingCount == kMaxWaiting) {
    Core::Log("lock order: more than %d calls wait for a release\n", kMaxWaiting);
    std::abort();
  }
  waiting[waitingCount++] = {rank, fn, arg};
  RunWaiting();
}

}  // namespace Kernel
