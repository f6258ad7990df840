#include "platform/Memory.h"

#include <cstdint>
#include <sys/mman.h>

namespace Platform {

namespace {

constexpr size_t kPage = size_t(2) << 20;

size_t Rounded(size_t size) { return (size + kPage - 1) & ~(kPage - 1); }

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
  void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  // Refused where large pages are off; the block works on ordinary pages then.
  madvise(block, length, MADV_HUGEPAGE);
#endif
  return block;
}

void FreeLarge(void* block, size_t size) {
  if (block) munmap(block, Rounded(size));
}

}  // namespace Platform
