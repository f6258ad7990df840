#include "platform/Memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace Platform {

namespace {

constexpr size_t kPage = size_t(2) << 20;

size_t Rounded(size_t size) { return (size + kPage - 1) & ~(kPage - 1); }

// Order 9: 512 pages of 4 KB, one large page. No system keeps free blocks of order 16.
constexpr int kLargeOrder = 9;
constexpr int kHighestOrder = 15;

// A large page the block asks for comes from a free 2 MB block, or the first touch of it
// compacts memory to make one, which can hold up the toucher for a long time on a machine
// whose memory is in small pieces. So the block asks only while the free large pages hold it
// twice over; otherwise it takes ordinary pages, which never wait.
bool LargePagesFree(size_t length) {
  const int fd = open("/proc/buddyinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // nothing known: ask, as the system decides anyway
  std::string text;
  char chunk[4096];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0 && text.size() < (size_t(1) << 20);) text.append(chunk, size_t(n));
  close(fd);
  const int64_t free = FreeLargePageBytes(text);
  return free < 0 || uint64_t(free) / 2 >= length;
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
  void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  // Refused where large pages are off; the block works on ordinary pages then.
  if (LargePagesFree(length)) madvise(block, length, MADV_HUGEPAGE);
#endif
  return block;
}

int64_t FreeLargePageBytes(std::string_view text) {
  // Lines such as "Node 0, zone   Normal   3554   2828 ...   870": after the zone's name, the
  // counts of orders 0, 1, 2 and on.
  int64_t bytes = 0;
  bool seen = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const size_t zone = line.find("zone");
    if (zone == std::string_view::npos) continue;
    line.remove_prefix(zone + 4);
    // The zone's name, then the counts.
    size_t at = line.find_first_not_of(' ');
    if (at == std::string_view::npos) continue;
    at = line.find(' ', at);
    if (at == std::string_view::npos) continue;
    line.remove_prefix(at);
    for (int order = 0;; ++order) {
      const size_t from = line.find_first_not_of(" \t");
      if (from == std::string_view::npos) break;
      line.remove_prefix(from);
      // A count past a billion blocks says nothing true; it is held there.
      int64_t count = 0;
      size_t digits = 0;
      for (; digits < line.size() && line[digits] >= '0' && line[digits] <= '9'; ++digits)
        count = std::min<int64_t>(count * 10 + (line[digits] - '0'), int64_t(1) << 30);
      if (digits == 0 || order > kHighestOrder) break;
      line.remove_prefix(digits);
      if (order >= kLargeOrder) {
        bytes = std::min(bytes + count * (int64_t(4096) << order), int64_t(1) << 62);
        seen = true;
      }
    }
  }
  return seen ? bytes : -1;
}

void FreeLarge(void* block, size_t size) {
  if (block) munmap(block, Rounded(size));
}

}  // namespace Platform
