#pragma once
#include <atomic>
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
#define VQ_GUARDED_BY(x) VQ_THREAD_ANNOTATION(guarded_by(x))
#define VQ_RETURN_CAPABILITY(x) VQ_THREAD_ANNOTATION(lock_returned(x))
#define VQ_NO_THREAD_SAFETY_ANALYSIS VQ_THREAD_ANNOTATION(no_thread_safety_analysis)

// The order of the system's locks. A thread that holds several took them in this order, so
// no two threads can wait on each other:
//
//  1. "SECURE_NETWORK_LOCK2" (Network::OuterLock) before "SECURE_NETWORK_LOCK"
//     (Network::InnerLock): the outer one is always taken first and released last. The
//     joined and left callbacks run with both network locks held, and the game's handlers
//     take their own locks after them. The message callbacks run with neither.
//  2. The game's locks after the network's. A thread holding "GamePhase" may take "Obj_Action"
//     and "PlayerData" in either order. A main-thread send made while a match lock is held would take the network
//     locks after a game lock, the reverse of 1: the match code must not send under its
//     locks (the match issue resolves where its sends go).
//  3. "KERNEL_LOCKER" (the kernel's task list) is taken by the main loop and by tasks; it is
//     never held while a network or game lock is taken.
//  4. The mount lock of the file layer (FileSys), then an archive reader's own lock: a mount
//     may open a reader, a reader never mounts.
//  5. Last of all, leaf locks that never take another: the console's print lock (any thread
//     may print while holding any of the above), a network connection's send lock and the
//     main loop's job queue (Window::QueueForMainLoop).
namespace Kernel {

// The one lock type of the system: recursive for its owning thread, with a lock count.
// The label names the lock for readers of the code; the system never sees it.
class VQ_CAPABILITY("mutex") Mutex {
 public:
  explicit Mutex(const char* label);
  ~Mutex();

  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() VQ_ACQUIRE();
  void Unlock() VQ_RELEASE();

  // Informational only: nothing branches on it.
  int Count() const { return count_.load(std::memory_order_relaxed); }

 private:
  std::recursive_mutex handle_;
  std::atomic<int> count_{0};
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

}  // namespace Kernel
