// The guest arena: allocation, bounds-checked translation between host and guest addresses.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/Guest.h"

using Platform::Guest;

TEST(GuestArena, AllocationReuseAndBounds)
{
    Guest guest;
    const std::uint32_t before = guest.bytesInUse();
    const std::uint32_t a = guest.allocate(100);
    const std::uint32_t b = guest.allocate(1000, 64);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_GE(a, Guest::kBase);
    EXPECT_EQ(b % 64, 0u);
    EXPECT_EQ(guest.allocate(Guest::kSize), 0u);  // more than the arena holds
    guest.release(a);
    guest.release(b);
    guest.release(b);  // twice is harmless
    guest.release(0);
    EXPECT_EQ(guest.bytesInUse(), before);
    // Freed neighbours merge back into one block large enough for both.
    const std::uint32_t c = guest.allocate(1100);
    EXPECT_NE(c, 0u);

    EXPECT_EQ(guest.host(Guest::kBase - 1, 1), nullptr);
    EXPECT_EQ(guest.host(Guest::kBase + Guest::kSize - 4, 8), nullptr);
    EXPECT_NE(guest.host(Guest::kBase + Guest::kSize - 4, 4), nullptr);
    EXPECT_EQ(guest.host(0, 4), nullptr);
    std::uint32_t value = 0;
    EXPECT_FALSE(guest.readU32(0x100, value));
    EXPECT_FALSE(guest.writeU32(0xFFFFFFFE, 1));
    ASSERT_TRUE(guest.writeU32(c, 0xDEADBEEF));
    ASSERT_TRUE(guest.readU32(c, value));
    EXPECT_EQ(value, 0xDEADBEEFu);
    EXPECT_EQ(guest.guest(guest.host(c, 4)), c);
    int local = 0;
    EXPECT_EQ(guest.guest(&local), 0u);
}

TEST(GuestArena, CallWithBadArgumentsIsRefused)
{
    Guest guest;
    EXPECT_FALSE(guest.call(Guest::kBase, nullptr, 2).ok);
    EXPECT_FALSE(guest.call(Guest::kBase, nullptr, -1).ok);
    // Nothing is mapped at 0: a call there is a fault, not a crash.
    const Platform::GuestCallResult r = guest.call(0, nullptr, 0);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
}
