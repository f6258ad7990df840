#pragma once
#include <atomic>
#include <mutex>

namespace Kernel {

// The one lock type of the system: recursive for its owning thread, with a lock count.
// The label names the lock for readers of the code; the system never sees it.
class Mutex {
 public:
  explicit Mutex(const char* label);
  ~Mutex();

  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock();
  void Unlock();

  // Informational only: nothing branches on it.
  int Count() const { return count_.load(std::memory_order_relaxed); }

 private:
  std::recursive_mutex handle_;
  std::atomic<int> count_{0};
};

// Holds a Mutex for the lifetime of a scope.
class MutexLock {
 public:
  explicit MutexLock(Mutex& m) : mutex_(m) { mutex_.Lock(); }
  ~MutexLock() { mutex_.Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace Kernel
