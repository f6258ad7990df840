#pragma once
#include <atomic>
#include <cstdint>

#include "engine/core/Mutex.h"

// Cooperative tasks run on the main thread, one Run per awake task per main-loop pass.
// Every screen and engine service is a Kernel::Thread; the kernel keeps two intrusive
// lists of them: pending (created, not started; a stack, newest first) and running
// (started; descending priority, equal priorities in start order).
namespace Kernel {

class Thread {
 public:
  static constexpr int kMaxName = 31;

  // Registers the task as pending: it is started (Init) at the start of the next pass.
  // Names longer than 31 characters are cut to 31.
  Thread(const char* name, int32_t priority, bool isProtected);
  // Unlinks the task from its list. Only the kernel deletes tasks.
  virtual ~Thread();

  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Called once when the task leaves the pending list; false deletes it without OnExit.
  virtual bool Init() { return true; }
  virtual void OnSleep() {}
  // One frame of the task's work.
  virtual void Run() = 0;
  virtual void OnWake() {}
  // Called just before a removed task is deleted.
  virtual void OnExit() {}

  // n > 0: sleep n frame milliseconds; n < 0: sleep until woken; 0: awake again, no calls.
  void Sleep(int32_t n);
  void Wake();
  // Asks the kernel to remove the task at its next turn in a pass.
  void Kill() { remove_ = true; }
  bool IsSleeping() const { return sleep_ != 0; }
  // A positive counter loses ms; dropping below 0 wakes the task, landing on 0 does not.
  void CountDown(int32_t ms);

  int32_t GetPriority() const { return priority_; }
  bool IsProtected() const { return protected_; }
  bool ShouldRemove() const { return remove_; }
  int32_t GetSleepCounter() const { return sleep_; }
  const char* GetName() const { return name_; }
  void SetProtected(bool flag) { protected_ = flag; }
  // The following task in whichever list this one is in.
  Thread* GetNext() const { return next_; }

 private:
  friend void AddPending(Thread* task);
  friend void StartPending(Thread* task);
  friend void RemoveThread(Thread* task);
  friend void RemoveAll();
  friend bool RunFrame();

  int32_t priority_;
  bool protected_;
  bool remove_ = false;
  bool exiting_ = false;  // inside RemoveThread: guards against a second removal from OnExit
  // Read by other threads (a network callback asks whether the turn task sleeps).
  std::atomic<int32_t> sleep_{0};
  char name_[kMaxName + 1];
  Thread* next_ = nullptr;
  Thread* prev_ = nullptr;
};

// The frame milliseconds the next pass counts sleepers down by: the length of the previous
// main-loop iteration. The frame timer writes it together with its own copy.
extern int32_t frameMilliseconds;

// "KERNEL_LOCKER": guards both lists; held for a whole pass.
Mutex& TheMutex();

void AddPending(Thread* task);
// Starts one task taken off the pending list (RunFrame only).
void StartPending(Thread* task);
// Removes a task unless it is protected and its remove flag is clear: OnExit, then delete.
void RemoveThread(Thread* task);
// Removes every running task that RemoveThread lets go (protected ones without the flag stay).
void RemoveAll();
// One pass: start pending tasks, count sleepers down, run awake tasks, remove flagged ones.
bool RunFrame();
// Running list first, then pending; names compare without regard to ASCII case.
Thread* FindThread(const char* name);

Thread* RunningHead();
Thread* PendingHead();

void Lock();
void Unlock();

}  // namespace Kernel
