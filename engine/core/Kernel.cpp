#include "engine/core/Kernel.h"
#include "platform/HostFiles.h"

#include <cstring>

namespace Kernel {

int32_t frameMilliseconds = 0;

namespace {

Thread* runningHead = nullptr;
Thread* pendingHead = nullptr;

// The pass in progress: the task whose turn it is, and the one the walk goes to next.
// RemoveThread keeps the walk off tasks that it deletes during the pass.
Thread* currentTask = nullptr;
Thread* walkNext = nullptr;


}  // namespace

// A function-local static so that tasks created during static initialisation of other
// files find the lock already built.
Mutex& TheMutex() {
  static Mutex mutex("KERNEL_LOCKER", LockRank::kKernel);
  return mutex;
}

Thread::Thread(const char* name, int32_t priority, bool isProtected)
    : priority_(priority), protected_(isProtected) {
  std::memset(name_, 0, sizeof name_);
  if (name) std::strncpy(name_, name, kMaxName);
  AddPending(this);
}

Thread::~Thread() {
  if (next_) next_->prev_ = prev_;
  if (prev_) prev_->next_ = next_;
  // A task deleted outside the kernel must not leave a head pointing at freed memory.
  if (runningHead == this) runningHead = next_;
  if (pendingHead == this) pendingHead = next_;
}

void Thread::Sleep(int32_t n) {
  sleep_ = n;
  if (n != 0) OnSleep();
}

void Thread::Wake() {
  sleep_ = 0;
  OnWake();
}

void Thread::CountDown(int32_t ms) {
  // Widened so that a huge frame time cannot wrap a small counter back to positive.
  int64_t left = int64_t(sleep_) - ms;
  if (left < 0) {
    sleep_ = 0;
    Wake();
  } else {
    sleep_ = int32_t(left);
  }
}

void AddPending(Thread* task) {
  MutexLock lock(TheMutex());
  task->next_ = pendingHead;
  task->prev_ = nullptr;
  if (pendingHead) pendingHead->prev_ = task;
  pendingHead = task;
}

void StartPending(Thread* task) {
  // While Init runs, a removal of the task itself only flags it (see RemoveThread).
  Thread* outer = currentTask;
  currentTask = task;
  bool started = task->Init();
  currentTask = outer;
  if (!started) {
    delete task;
    return;
  }
  if (!runningHead) {
    task->next_ = task->prev_ = nullptr;
    runningHead = task;
    return;
  }
  // Behind every task of equal or higher priority.
  Thread* prev = nullptr;
  Thread* at = runningHead;
  while (at && at->priority_ >= task->priority_) {
    prev = at;
    at = at->next_;
  }
  task->prev_ = prev;
  task->next_ = at;
  if (at) at->prev_ = task;
  if (prev) {
    prev->next_ = task;
  } else {
    runningHead = task;
  }
}

void RemoveThread(Thread* task) {
  if (!task || task->exiting_) return;
  if (task->protected_ && !task->remove_) return;
  MutexLock lock(TheMutex());
  if (task == currentTask) {
    // Deleting the task whose Run is on the stack would pull the frame from under it:
    // the pass removes it as soon as its Run returns.
    task->remove_ = true;
    return;
  }
  if (task == walkNext) walkNext = task->next_;
  if (task == runningHead) runningHead = task->next_;
  if (task == pendingHead) pendingHead = task->next_;
  task->exiting_ = true;
  task->OnExit();
  delete task;
}

void RemoveAll() {
  MutexLock lock(TheMutex());
  Thread* task = runningHead;
  while (task) {
    Thread* next = task->next_;
    RemoveThread(task);
    task = next;
  }
}

bool RunFrame() {
  MutexLock lock(TheMutex());

  // The pending list is a stack, so the newest task starts first; tasks that an Init
  // creates are started in this same loop.
  while (pendingHead) {
    Thread* task = pendingHead;
    pendingHead = task->next_;
    if (pendingHead) pendingHead->prev_ = nullptr;
    task->next_ = task->prev_ = nullptr;
    StartPending(task);
  }

  Thread* task = runningHead;
  while (task) {
    currentTask = task;
    walkNext = nullptr;
    if (task->sleep_ > 0) task->CountDown(frameMilliseconds);
    if (task->sleep_ == 0) task->Run();
    currentTask = nullptr;
    walkNext = task->next_;
    if (task->remove_) RemoveThread(task);
    task = walkNext;
  }
  walkNext = nullptr;
  return true;
}

Thread* FindThread(const char* name) {
  if (!name) return nullptr;
  for (Thread* t = runningHead; t; t = t->GetNext())
    if (Platform::EqualNoCase(t->GetName(), name)) return t;
  for (Thread* t = pendingHead; t; t = t->GetNext())
    if (Platform::EqualNoCase(t->GetName(), name)) return t;
  return nullptr;
}

Thread* RunningHead() { return runningHead; }
Thread* PendingHead() { return pendingHead; }

// The kernel lock's two halves for callers that hold it across calls of their own; the
// analysis follows a lock only within one function, so these two are exempt.
void Lock() VQ_NO_THREAD_SAFETY_ANALYSIS { TheMutex().Lock(); }
void Unlock() VQ_NO_THREAD_SAFETY_ANALYSIS { TheMutex().Unlock(); }

}  // namespace Kernel
