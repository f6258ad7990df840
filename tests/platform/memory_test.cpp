// Large blocks: where the free 2 MB pages are counted from, and a block on either kind of page.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/Memory.h"

namespace {

constexpr int64_t kMB = int64_t(1) << 20;

TEST(LargeBlocks, FreeLargePagesAreCountedFromTheOrdersOfTwoMegabytesAndUp) {
  struct Case {
    const char* name;
    std::string text;
    int64_t bytes;
  };
  const Case cases[] = {
      {"three zones, orders 0 to 10",
       "Node 0, zone      DMA      0      0      0      0      0      0      0      0      1      1      3 \n"
       "Node 0, zone    DMA32      2      3      3      2      4      2      1      0      2      2    752 \n"
       "Node 0, zone   Normal   3554   2828  15058  15519   7418   2467    755    292     87     53    870 \n",
       (1 + 2 + 53) * 2 * kMB + (3 + 752 + 870) * 4 * kMB},
      {"a kernel with orders up to 12",
       "Node 0, zone   Normal 1 1 1 1 1 1 1 1 1 0 1 0 2\n", 4 * kMB + 2 * 16 * kMB},
      {"two nodes", "Node 0, zone Normal 0 0 0 0 0 0 0 0 0 4\nNode 1, zone Normal 0 0 0 0 0 0 0 0 0 5\n", 9 * 2 * kMB},
      {"nothing free in large pages", "Node 0, zone Normal 900 900 900 900 900 900 900 900 900 0 0\n", 0},
      {"no order of 2 MB listed", "Node 0, zone Normal 5 5 5 5 5 5 5 5 5\n", -1},
      {"no zone", "Node 0, Normal 0 0 0 0 0 0 0 0 0 4\n", -1},
      {"empty", "", -1},
      {"words where counts go", "Node 0, zone Normal lots of pages\n", -1},
      // A count no system has is held, never wrapped to a negative or small figure.
      {"a count of 30 digits", "Node 0, zone Normal 0 0 0 0 0 0 0 0 0 999999999999999999999999999999\n",
       (int64_t(1) << 30) * 2 * kMB},
  };
  for (const Case& c : cases) EXPECT_EQ(Platform::FreeLargePageBytes(c.text), c.bytes) << c.name;
}

// Whatever pages the system gives, a block is zero-filled, starts a 2 MB page and is the
// caller's to the last byte.
TEST(LargeBlocks, ABlockIsZeroedAlignedAndWritable) {
  for (const size_t size : {Platform::kLargeBlock, size_t(5) * 2 * kMB + 1}) {
    auto* block = static_cast<uint8_t*>(Platform::AllocateLarge(size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % (2 * kMB), 0u);
    EXPECT_EQ(block[0] | block[size / 2] | block[size - 1], 0);
    block[size - 1] = 7;
    Platform::FreeLarge(block, size);
  }
  EXPECT_EQ(Platform::AllocateLarge(0), nullptr);
}

}  // namespace
