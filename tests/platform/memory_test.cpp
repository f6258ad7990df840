#include "platform/Memory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <sys/mman.h>

namespace {

constexpr size_t kPage = size_t(2) << 20;

// The kilobytes of large pages in the mapping that starts at `start`, from the kernel's own
// account of this process's memory; -1 when the mapping is not listed.
long LargePagesKb(const void* start) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  const uintptr_t at = reinterpret_cast<uintptr_t>(start);
  while (std::getline(smaps, line)) {
    uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> from >> dash >> to && dash == '-') {
      inside = from <= at && at < to;
      continue;
    }
    if (inside && line.rfind("AnonHugePages:", 0) == 0) return std::stol(line.substr(14));
  }
  return -1;
}

// Whether this system collapses pages on request (a recent kernel with large pages not off).
bool CollapsesOnRequest() {
  void* probe = Platform::AllocateLarge(kPage);
  if (!probe) return false;
  std::memset(probe, 1, kPage);
  const bool collapses = madvise(probe, kPage, 25 /* MADV_COLLAPSE */) == 0;
  Platform::FreeLarge(probe, kPage);
  return collapses;
}

void Fill(unsigned char* p, size_t n, unsigned char seed) {
  for (size_t i = 0; i < n; i += 512) p[i] = static_cast<unsigned char>(seed + i / 512);
}

bool Holds(const unsigned char* p, size_t n, unsigned char seed) {
  for (size_t i = 0; i < n; i += 512)
    if (p[i] != static_cast<unsigned char>(seed + i / 512)) return false;
  return true;
}

// A block moves to large pages where it was filled, keeping what it holds, touched or not; one
// given back while it waits is unmapped, not moved.
TEST(Memory, LargeBlocksMoveWhereFilledAndKeepTheirContents) {
  const size_t size = 4 * kPage;
  auto* kept = static_cast<unsigned char*>(Platform::AllocateLarge(size));
  auto* dropped = static_cast<unsigned char*>(Platform::AllocateLarge(size));
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(dropped, nullptr);
  ASSERT_EQ(reinterpret_cast<uintptr_t>(kept) % kPage, 0u);
  EXPECT_EQ(kept[size - 1], 0);  // zero-filled
  // The first two 2 MB wholly, the third at one place only, the fourth not at all.
  Fill(kept, 2 * kPage, 7);
  kept[2 * kPage + 100] = 42;
  Fill(dropped, size, 9);

  Platform::UseLargePages(kept, size);
  Platform::UseLargePages(dropped, size);
  Platform::FreeLarge(dropped, size);
  EXPECT_TRUE(msync(dropped, 4096, MS_ASYNC) == -1 && errno == ENOMEM);

  if (CollapsesOnRequest()) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (LargePagesKb(kept) < long(2 * kPage / 1024) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(LargePagesKb(kept), long(2 * kPage / 1024));
  }
  EXPECT_TRUE(Holds(kept, 2 * kPage, 7));
  EXPECT_EQ(kept[2 * kPage + 100], 42);
  EXPECT_EQ(kept[2 * kPage + 101], 0);
  EXPECT_EQ(kept[3 * kPage + 5], 0);
  Platform::FreeLarge(kept, size);
  Platform::FreeLarge(nullptr, size);
}

}  // namespace
