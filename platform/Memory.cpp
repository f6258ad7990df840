#include "platform/Memory.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <sys/mman.h>
#include <system_error>
#include <thread>

// Older C libraries lack the name; the value is the kernel's (Linux 6.1 and later).
#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif

namespace Platform {

namespace {

constexpr size_t kPage = size_t(2) << 20;
constexpr size_t kSmallPage = 4096;
constexpr size_t kSmallPerPage = kPage / kSmallPage;

size_t Rounded(size_t size) { return (size + kPage - 1) & ~(kPage - 1); }

// One 2 MB page of a block, waiting for its collapse.
struct Range {
  uintptr_t start;
};

// The worker that moves blocks to large pages. Collapsing a page copies it into a newly taken
// large one, which costs as much as the first touch of a large page would have: off the thread
// that builds and steps the world. Never destroyed: its thread may still run at exit.
class Collapser {
 public:
  // Large pages from here on: a first touch of the block's untouched 2 MB now takes a large page
  // (the steady steps rarely make one), and the kernel's own collapser may take the block.
  // The pages touched already are queued for the worker, which is quicker about them.
  void Add(uintptr_t start, size_t length) {
    madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
    std::lock_guard<std::mutex> hold(lock_);
    if (!Started()) return;
    for (uintptr_t at = start; at < start + length; at += kPage) queue_.push_back(Range{at});
    wake_.notify_one();
  }

  // Drops the block's waiting pages and waits while the worker is on one of them, so that the
  // worker never touches an address after it was given back (and maybe handed out again).
  void Leave(uintptr_t start, size_t length) {
    std::unique_lock<std::mutex> hold(lock_);
    const uintptr_t end = start + length;
    std::erase_if(queue_, [&](const Range& r) { return r.start >= start && r.start < end; });
    left_.wait(hold, [&] { return busy_ == 0 || busy_ < start || busy_ >= end; });
  }

 private:
  // Under lock_.
  bool Started() {
    if (!triedStart_) {
      triedStart_ = true;
      try {
        std::thread(&Collapser::Run, this).detach();
        running_ = true;
      } catch (const std::system_error&) {
        running_ = false;
      }
    }
    return running_;
  }

  void Run() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      wake_.wait(hold, [&] { return !queue_.empty(); });
      const uintptr_t start = queue_.front().start;
      queue_.pop_front();
      busy_ = start;
      hold.unlock();
      Collapse(start);
      hold.lock();
      busy_ = 0;
      left_.notify_all();
    }
  }

  // The range stays mapped while busy_ names it. Blocks from the reserved pool refuse both
  // requests: they are on large pages already.
  static void Collapse(uintptr_t start) {
    void* page = reinterpret_cast<void*>(start);
    unsigned char resident[kSmallPerPage];
    if (mincore(page, kPage, resident) != 0) return;
    size_t touched = 0;
    for (unsigned char r : resident) touched += r & 1u;
    // A page mostly untouched is left to the kernel's collapser, at its pace: taking a large
    // page for it now would cost more than its few entries in the address cache.
    if (touched < kSmallPerPage / 2) return;
    madvise(page, kPage, MADV_COLLAPSE);
  }

  std::mutex lock_;
  std::condition_variable wake_, left_;
  std::deque<Range> queue_;
  uintptr_t busy_ = 0;
  bool triedStart_ = false;
  bool running_ = false;
};

Collapser& TheCollapser() {
  static Collapser* collapser = new Collapser;
  return *collapser;
}

}  // namespace

void* AllocateLarge(size_t size) {
  if (size == 0 || size > SIZE_MAX - 2 * kPage) return nullptr;
  const size_t length = Rounded(size);
#ifdef MAP_HUGETLB
  void* reserved = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_HUGETLB, -1, 0);
  if (reserved != MAP_FAILED) return reserved;
#endif
  // A mapping one page longer, trimmed to a 2 MB boundary at both ends, so that every 2 MB of
  // the block can be one page.
  void* wide = mmap(nullptr, length + kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (wide == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(wide);
  const uintptr_t aligned = (start + kPage - 1) & ~uintptr_t(kPage - 1);
  if (aligned > start) munmap(wide, aligned - start);
  const uintptr_t end = start + length + kPage;
  if (end > aligned + length) munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
  return reinterpret_cast<void*>(aligned);
}

void UseLargePages(void* block, size_t size) {
  if (!block || size == 0) return;
  TheCollapser().Add(reinterpret_cast<uintptr_t>(block), Rounded(size));
}

void FreeLarge(void* block, size_t size) {
  if (!block) return;
  TheCollapser().Leave(reinterpret_cast<uintptr_t>(block), Rounded(size));
  munmap(block, Rounded(size));
}

}  // namespace Platform
