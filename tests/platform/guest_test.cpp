// The guest arena: allocation, bounds-checked translation between host and guest addresses.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Guest.h"

using Platform::Guest;

TEST(GuestArena, AllocationReuseAndBounds)
{
    std::string error;
    const std::unique_ptr<Guest> made = Guest::Create(&error);
    ASSERT_NE(made, nullptr) << error;
    Guest& guest = *made;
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

    // Code takes whole pages: no data allocated before or after it shares a page with it.
    const std::uint32_t small = guest.allocate(16);
    const std::uint32_t code = guest.allocateCode(100);
    const std::uint32_t after = guest.allocate(16);
    ASSERT_NE(code, 0u);
    EXPECT_EQ(code % Guest::kPageSize, 0u);
    for (std::uint32_t data : {small, after, c}) {
        EXPECT_TRUE(data + 16 <= code || data >= code + Guest::kPageSize) << std::hex << data << " " << code;
    }
    const std::uint32_t inUse = guest.bytesInUse();
    guest.release(code);
    EXPECT_EQ(guest.bytesInUse(), inUse - Guest::kPageSize);
    EXPECT_EQ(guest.allocateCode(Guest::kSize + 1), 0u);
}

TEST(GuestArena, CallWithBadArgumentsIsRefused)
{
    std::string error;
    const std::unique_ptr<Guest> made = Guest::Create(&error);
    ASSERT_NE(made, nullptr) << error;
    Guest& guest = *made;
    EXPECT_FALSE(guest.call(Guest::kBase, nullptr, 2).ok);
    EXPECT_FALSE(guest.call(Guest::kBase, nullptr, -1).ok);
    // Nothing is mapped at 0: a call there is a fault, not a crash.
    const Platform::GuestCallResult r = guest.call(0, nullptr, 0);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
}

// A loop that calls a native every fourth turn, stopped by every budget from 1 to 120: each
// stop must leave the state of exactly that many instructions, as if counted one by one, so
// that every machine stops a runaway script at the same instruction.
TEST(GuestBudget, StopsRightBehindTheLastAllowedInstruction)
{
    std::string error;
    const std::unique_ptr<Guest> made = Guest::Create(&error);
    ASSERT_NE(made, nullptr) << error;
    Guest& guest = *made;
    int natives = 0;
    const std::uint32_t native = guest.addNative([&](Guest&, const std::uint32_t*) { return ++natives, 0.0f; }, 1, false);
    ASSERT_NE(native, 0u);
    const std::uint8_t n[4] = {std::uint8_t(native), std::uint8_t(native >> 8), std::uint8_t(native >> 16),
                               std::uint8_t(native >> 24)};
    const std::vector<std::uint8_t> code = {
        0x8B, 0x44, 0x24, 0x04,              // mov eax, [esp + 4]
        0x31, 0xC9,                          // xor ecx, ecx
        0xFF, 0x00,                          // loop: inc dword [eax]
        0x41,                                // inc ecx
        0xF6, 0xC1, 0x03,                    // test cl, 3
        0x75, 0x0B,                          // jnz skip
        0x51,                                // push ecx
        0xBA, n[0], n[1], n[2], n[3],        // mov edx, native
        0xFF, 0xD2,                          // call edx
        0x83, 0xC4, 0x04,                    // add esp, 4
        0x89, 0x48, 0x04,                    // skip: mov [eax + 4], ecx
        0xEB, 0xE8,                          // jmp loop
    };
    const std::uint32_t entry = guest.allocateCode(static_cast<std::uint32_t>(code.size()));
    const std::uint32_t data = guest.allocate(Guest::kPageSize, Guest::kPageSize);
    ASSERT_TRUE(guest.write(entry, code.data(), static_cast<std::uint32_t>(code.size())));
    guest.invalidateCode(entry, static_cast<std::uint32_t>(code.size()));

    for (std::uint64_t budget = 1; budget <= 120; ++budget) {
        // The same loop counted instruction by instruction on the host; the call's own start
        // takes three.
        std::uint64_t executed = 0;
        std::uint32_t counter = 0, seen = 0, ecx = 0;
        int expectedNatives = 0;
        auto step = [&] { return executed++ < budget; };
        for (int i = 0; i < 5 && step(); ++i) {
        }
        while (executed <= budget) {
            if (!step()) break;
            ++counter;
            if (!step()) break;
            ++ecx;
            if (!step() || !step()) break;
            if (ecx % 4 == 0) {
                if (!step() || !step() || !step() || !step()) break;
                ++expectedNatives;  // the stub's entry
                if (!step() || !step()) break;
            }
            if (!step()) break;
            seen = ecx;
            if (!step()) break;
        }

        natives = 0;
        guest.writeU32(data, 0);
        guest.writeU32(data + 4, 0);
        std::uint32_t args[1] = {data};
        const Platform::GuestCallResult r = guest.call(entry, args, 1, budget);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find("budget"), std::string::npos) << r.error;
        std::uint32_t gotCounter = 0, gotSeen = 0;
        guest.readU32(data, gotCounter);
        guest.readU32(data + 4, gotSeen);
        EXPECT_EQ(gotCounter, counter) << "budget " << budget;
        EXPECT_EQ(gotSeen, seen) << "budget " << budget;
        EXPECT_EQ(natives, expectedNatives) << "budget " << budget;
    }
}

// The call's own start takes three instructions and a bare RET one more: a budget of four
// returns normally, three stops it; the stop that ends a call costs nothing.
TEST(GuestBudget, ACallThatReturnsWithinItsBudgetEndsNormally)
{
    std::string error;
    const std::unique_ptr<Guest> made = Guest::Create(&error);
    ASSERT_NE(made, nullptr) << error;
    Guest& guest = *made;
    const std::uint32_t entry = guest.allocateCode(1);
    const std::uint8_t ret = 0xC3;
    ASSERT_TRUE(guest.write(entry, &ret, 1));
    guest.invalidateCode(entry, 1);
    for (int round = 0; round < 3; ++round) {
        const Platform::GuestCallResult enough = guest.call(entry, nullptr, 0, 4);
        EXPECT_TRUE(enough.ok) << enough.error;
        EXPECT_EQ(enough.instructions, 4u);
        const Platform::GuestCallResult short_ = guest.call(entry, nullptr, 0, 3);
        EXPECT_FALSE(short_.ok);
        EXPECT_NE(short_.error.find("budget"), std::string::npos) << short_.error;
    }
}
