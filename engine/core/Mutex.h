#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

// Annotations for clang's thread-safety analysis (-Wthread-safety; CI's clang build turns its
// findings into errors). Other compilers see nothing.
#if defined(__clang__)
#define VQ_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VQ_THREAD_ANNOTATION(x)
#endif
#define VQ_CAPABILITY(name) VQ_THREAD_ANNOTATION(capability(name))
#define VQ_SCOPED_CAPABILITY VQ_THREAD_ANNOTATION(scoped_lockable)
#define VQ_ACQUIRE(...) VQ_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define VQ_RELEASE(...) VQ_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define VQ_REQUIRES(...) VQ_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define VQ_EXCLUDES(...) VQ_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define VQ_GUARDED_BY(x) VQ_THREAD_ANNOTATION(guarded_by(x))
#define VQ_PT_GUARDED_BY(x) VQ_THREAD_ANNOTATION(pt_guarded_by(x))
#define VQ_RETURN_CAPABILITY(x) VQ_THREAD_ANNOTATION(lock_returned(x))
#define VQ_ASSERT_CAPABILITY(x) VQ_THREAD_ANNOTATION(assert_capability(x))
#define VQ_NO_THREAD_SAFETY_ANALYSIS VQ_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace Kernel {

// The one order of the system's locks, first taken first. A thread may take a lock only while
// every other lock it holds comes earlier in this list (a lock it already holds it may take
// again: all of them are re-entrant for their owner), so no two threads ever wait on each
// other. Builds with VQ_CHECK_LOCKS (Debug and the sanitizer builds) check this at every
// lock and stop the program on a breach, naming both locks.
enum class LockRank : uint8_t {
  // "KERNEL_LOCKER", the task lists: the main loop holds it for a whole pass, during which
  // the tasks take any of the locks below.
  kKernel,
  // "GUI_LOCKDOWN_TREES": every GUI tree list. A tree runs its items' callbacks (a join, a
  // lobby request) with it held.
  kGuiTrees,
  // "ThisisToProtectUPDATES", the lobby's update list: it sends to the lobby under it.
  kUpdates,
  // The transport's queue of sends made while a later lock was held: held while they go out,
  // so that they keep their order whichever thread sends them.
  kSendOrder,
  // From here on, the game's locks and the transport's. Nothing is sent on the network while
  // one of them is held: the transport queues what is sent meanwhile and sends it once the
  // thread has released the last of them (Network::Network's send family).
  //
  // "MatchSession": one match message handled at a time, the held-back messages, the match's
  // joins and leaves.
  kMatchSession,
  // "GamePhase" (the turn protocol's state), then "Obj_Action" (the world's objects), then
  // "PlayerData" (the player table and the match's network mode).
  kGamePhase,
  kObjects,
  kPlayers,
  // "SECURE_NETWORK_LOCK2" then "SECURE_NETWORK_LOCK", the transport's slot tables: asked
  // about under the game's locks. The transport's joined, left, lobby connected and lobby
  // disconnected callbacks run with both held, so the game's handlers of them take none of
  // the locks above (they queue what they must do); its message callbacks run with neither.
  kNetworkOuter,
  kNetworkInner,
  // "TreeLocker": the lobby's presence list, games table and games list.
  kLobbyTables,
  // The replay recorder's file ("JIVIEBYYAWCCHXYLBSNOM").
  kReplay,
  // The on-screen events ("GQZGOJAAFTYAFQRLHZAJA").
  kEvents,
  // Last of all, locks that never take another: the match's queue of joins and leaves (the
  // transport's callbacks fill it under the transport's locks), the transport's outbox, and,
  // as plain standard mutexes outside this check, the console's life lock (held while it is
  // destroyed and while a program's last words print, before the print lock), the console's
  // print lock (any thread prints holding any of the above), a connection's send queue, the
  // main loop's job queue, the queue of message boxes asked for off the main thread, the turn
  // engine's wake queue, the record of this process's stops and its watch's queue of stops to
  // say (StopLog.h) and the mount and archive locks of the file layer.
  kLeaf,
};

// The one lock type of the system: re-entrant for its owning thread, with a lock count.
// The label names the lock in a breach of the order.
class VQ_CAPABILITY("mutex") Mutex {
 public:
  Mutex(const char* label, LockRank rank);
  ~Mutex();

  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() VQ_ACQUIRE();
  void Unlock() VQ_RELEASE();

  // Informational only: nothing branches on it.
  int Count() const { return count_.load(std::memory_order_relaxed); }
  const char* Label() const { return label_; }
  LockRank Rank() const { return rank_; }

 private:
  std::recursive_mutex handle_;
  std::atomic<int> count_{0};
  const char* const label_;
  const LockRank rank_;
};

// Holds a Mutex for the lifetime of a scope.
class VQ_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& m) VQ_ACQUIRE(m) : mutex_(m) { mutex_.Lock(); }
  ~MutexLock() VQ_RELEASE() { mutex_.Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

// True when this thread holds a lock of `rank` or of a later one.
bool HoldsFrom(LockRank rank);

// Runs fn(arg) on this thread as soon as it holds no lock of `rank` or a later one: at once
// when it holds none, else right after it releases the last of them. A pair already waiting
// is not queued twice.
void WhenReleased(LockRank rank, void (*fn)(void*), void* arg);

// Whether this build checks the order at every lock.
constexpr bool kChecksLockOrder =
#ifdef VQ_CHECK_LOCKS
    true;
#else
    false;
#endif

}  // namespace Kernel
