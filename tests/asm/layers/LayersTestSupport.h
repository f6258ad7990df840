// Helpers of the code generator layer tests: guest data blocks and running a routine.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "asm/layers/CodeGenerator.h"
#include "platform/Guest.h"
#include "support/TestGuest.h"

namespace LayersTest {

inline std::uint32_t bitsOf(float f)
{
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

inline float floatOf(std::uint32_t b)
{
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// A 16-byte aligned block of guest memory, seen as 32-bit words.
class GuestBlock {
public:
    explicit GuestBlock(std::uint32_t words)
        : size_(4 * words), address_(TestGuest().allocate(4 * words, 16))
    {
        std::vector<std::uint8_t> zero(size_, 0);
        TestGuest().write(address_, zero.data(), size_);
    }
    ~GuestBlock() { TestGuest().release(address_); }
    GuestBlock(const GuestBlock&) = delete;
    GuestBlock& operator=(const GuestBlock&) = delete;

    std::uint32_t address() const { return address_; }
    std::uint32_t at(int i) const { return address_ + 4 * static_cast<std::uint32_t>(i); }
    void setWord(int i, std::uint32_t v) { TestGuest().writeU32(at(i), v); }
    void setFloat(int i, float v) { setWord(i, bitsOf(v)); }
    std::uint32_t word(int i) const
    {
        std::uint32_t v = 0;
        TestGuest().readU32(at(i), v);
        return v;
    }
    float floatAt(int i) const { return floatOf(word(i)); }
    void setBytes(int offset, const void* data, std::uint32_t n)
    {
        TestGuest().write(address_ + static_cast<std::uint32_t>(offset), data, n);
    }
    void bytes(int offset, void* out, std::uint32_t n) const
    {
        TestGuest().read(address_ + static_cast<std::uint32_t>(offset), out, n);
    }

private:
    std::uint32_t size_;
    std::uint32_t address_;
};

// Links the assembler's code and calls it with 32-bit arguments; fails the test on a fault.
inline Platform::GuestCallResult run(Asm::Assembler& a, std::initializer_list<std::uint32_t> arguments)
{
    const std::uint32_t entry = a.callable();
    EXPECT_NE(entry, 0u);
    std::vector<std::uint32_t> args(arguments);
    Platform::GuestCallResult r =
        TestGuest().call(entry, args.data(), static_cast<int>(args.size()));
    EXPECT_TRUE(r.ok) << r.error;
    return r;
}

}  // namespace LayersTest
