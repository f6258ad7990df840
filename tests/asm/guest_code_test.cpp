// Code assembled the way a compiled script is, linked into the guest and run on the emulator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "asm/Assembler.h"
#include "platform/Guest.h"
#include "support/TestGuest.h"

using namespace Asm;
using Platform::Guest;

namespace {

// Copies the bytes instead of casting, so a float can travel as the 32-bit word that guest memory,
// immediates and argument slots take. For example 10.0f becomes 0x41200000.
std::uint32_t bitsOf(float f)
{
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

float floatOf(std::uint32_t b)
{
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// A guest block of floats, as a script's data block.
struct DataBlock {
    // Reserves four bytes per float, so DataBlock(8) takes 32 bytes. Nothing is cleared here, so a
    // test must set each input element itself. The destructor gives the block back to the guest,
    // which means its address must not be used after the scope ends.
    explicit DataBlock(int count) : address(TestGuest().allocate(4 * static_cast<std::uint32_t>(count))) {}
    ~DataBlock() { TestGuest().release(address); }
    void set(int i, float v) { TestGuest().writeU32(address + 4 * static_cast<std::uint32_t>(i), bitsOf(v)); }
    float get(int i) const
    {
        std::uint32_t b = 0;
        TestGuest().readU32(address + 4 * static_cast<std::uint32_t>(i), b);
        return floatOf(b);
    }
    std::uint32_t address;
};

}  // namespace

TEST(GuestCode, ScriptShapedFunctionComputesAndCallsANative)
{
    Guest& guest = TestGuest();
    float seen = 0.0f;
    // The native captures seen by reference, so it may only be called while this test's frame is
    // alive. Its float result reaches the script code in st0, where the fstp after the call picks
    // it up.
    const std::uint32_t half = guest.addNative(
        [&](Guest&, const std::uint32_t* args) {
            seen = floatOf(args[0]);
            return seen / 2.0f;
        },
        1, true);
    ASSERT_NE(half, 0u);

    // f(data, x): data[3] = (data[0] + x) * data[1] - data[2];
    //             data[4] = half(data[3]);  data[5] = data[3] > 10 ? 1 : 0;  x = data[4] / data[1]
    Assembler a(TestGuest());
    a.label("f");
    a.push(ebp);
    a.mov(ebp, esp);
    a.sub(esp, 16);
    // The native's address and the constant 10.0f go into frame slots because the code uses them
    // as memory operands later, in the indirect call and in fcomp.
    a.mov(dword_ptr[ebp - 16], static_cast<int>(half));
    a.mov(dword_ptr[ebp - 12], static_cast<int>(bitsOf(10.0f)));
    // With ebp pushed, [ebp+4] is the return address, [ebp+8] is data and [ebp+12] is x.
    a.mov(eax, dword_ptr[ebp + 8]);
    a.fld(dword_ptr[eax]);
    a.fadd(dword_ptr[ebp + 12]);
    a.fmul(dword_ptr[eax + 4]);
    a.fsub(dword_ptr[eax + 8]);
    // The popping store rounds the result to a float and leaves the FPU stack empty before the
    // native is called.
    a.fstp(dword_ptr[eax + 12]);
    a.push(dword_ptr[eax + 12]);
    a.call(dword_ptr[ebp - 16]);
    a.add(esp, 4);
    // eax is a scratch register that the call may overwrite, so the data pointer is fetched again.
    // The FPU result is still waiting in st0 at this point.
    a.mov(eax, dword_ptr[ebp + 8]);
    a.fstp(dword_ptr[eax + 16]);
    // Integer 0 has the same bits as 0.0f. This is the answer for the not-greater case, and the
    // code after the branch overwrites it only when data[3] is above 10.
    a.mov(dword_ptr[eax + 20], 0);
    a.fld(dword_ptr[eax + 12]);
    a.fcomp(dword_ptr[ebp - 12]);
    // fstsw ax overwrites the low half of eax, so both paths reload the data pointer before they
    // use it again.
    a.fstsw(ax);
    // C0 and C3 are bits 8 and 14 of the status word, which makes them bits 0 and 6 of ah, hence
    // the mask 0x41. An unordered compare sets both, so a NaN would also skip the store of 1.
    a.test(ah, static_cast<char>(0x41));  // C0 or C3: below or equal
    a.jne(OperandREF("done"));
    a.mov(eax, dword_ptr[ebp + 8]);
    a.mov(dword_ptr[eax + 20], static_cast<int>(bitsOf(1.0f)));
    a.label("done");
    a.mov(eax, dword_ptr[ebp + 8]);
    a.fld(dword_ptr[eax + 16]);
    a.fdiv(dword_ptr[eax + 4]);
    // The result goes into the function's own argument slot, and the test reads it from args[1]
    // after the call.
    a.fstp(dword_ptr[ebp + 12]);
    a.mov(esp, ebp);
    a.pop(ebp);
    a.ret();
    const std::uint32_t f = a.callable("f");
    ASSERT_NE(f, 0u);

    // data[3] comes out as 7, 1.5, 10 and 11. The third case lands exactly on the limit and must
    // give 0, which checks the C3 half of the mask; only the last gives 1.
    const struct {
        float d0, d1, d2, x;
    } cases[] = {{1.0f, 3.0f, 2.0f, 2.0f}, {0.5f, 2.0f, 0.0f, 0.25f}, {-4.0f, 1.5f, -1.0f, 10.0f}, {2.0f, 4.0f, 1.0f, 1.0f}};
    for (const auto& c : cases) {
        DataBlock data(8);
        data.set(0, c.d0);
        data.set(1, c.d1);
        data.set(2, c.d2);
        std::uint32_t args[2] = {data.address, bitsOf(c.x)};
        const Platform::GuestCallResult r = guest.call(f, args, 2);
        ASSERT_TRUE(r.ok) << r.error;
        const float d3 = (c.d0 + c.x) * c.d1 - c.d2;
        EXPECT_FLOAT_EQ(data.get(3), d3);
        EXPECT_FLOAT_EQ(seen, d3);
        EXPECT_FLOAT_EQ(data.get(4), d3 / 2.0f);
        EXPECT_FLOAT_EQ(floatOf(args[1]), d3 / 2.0f / c.d1);  // the argument comes back changed
        EXPECT_EQ(data.get(5), d3 > 10.0f ? 1.0f : 0.0f);
    }
}

TEST(GuestCode, CompareAndBranchOnTheFpuFlags)
{
    // g(data): data[2] = data[0] > data[1] ? 1.0 : 0.0, the way a script compares.
    Assembler a(TestGuest());
    a.mov(eax, dword_ptr[esp + 4]);
    a.mov(dword_ptr[eax + 8], 0);
    // The operands are loaded in reverse, so "greater" turns into "below" and one flag decides it.
    // Equal values set C3 but not C0, so they take the branch and keep the 0 stored above.
    a.fld(dword_ptr[eax + 4]);
    a.fcomp(dword_ptr[eax]);      // compares data[1] with data[0]
    a.fstsw(ax);
    a.test(ah, static_cast<char>(0x01));  // C0: data[1] < data[0]
    a.je(OperandREF("no"));
    // The pointer is reloaded because fstsw has just replaced the low half of eax.
    a.mov(ecx, dword_ptr[esp + 4]);
    a.mov(dword_ptr[ecx + 8], static_cast<int>(bitsOf(1.0f)));
    a.label("no");
    a.ret();
    const std::uint32_t g = a.callable();
    const struct {
        float a, b, greater;
    } cases[] = {{2.0f, 1.0f, 1.0f}, {1.0f, 2.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {-1.0f, -3.0f, 1.0f}};
    for (const auto& c : cases) {
        DataBlock data(4);
        data.set(0, c.a);
        data.set(1, c.b);
        std::uint32_t args[1] = {data.address};
        const Platform::GuestCallResult r = TestGuest().call(g, args, 1);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(data.get(2), c.greater) << c.a << " > " << c.b;
    }
}

TEST(GuestCode, FloatReturnThroughStubAndNestedCall)
{
    Guest& guest = TestGuest();
    // square(x) leaves x*x in st0, like a native would.
    Assembler sq(TestGuest());
    // Only st0 carries the result, and the argument stays on the stack for the caller to remove.
    sq.fld(dword_ptr[esp + 4]);
    sq.fmul(dword_ptr[esp + 4]);
    sq.ret();
    const std::uint32_t square = sq.callable();

    // A native that calls back into guest code while the guest is waiting for it.
    const std::uint32_t viaGuest = guest.addNative(
        [square](Guest& g, const std::uint32_t* args) {
            std::uint32_t inner[1] = {args[0]};
            // This enters the guest again while the outer call is still in progress, so the inner
            // call has to leave the outer one's registers and stack intact. If it failed, the -1
            // would make outer return -2 instead of 20.
            const Platform::GuestCallResult r = g.call(square, inner, 1);
            return r.ok ? static_cast<float>(r.st0) + 1.0f : -1.0f;
        },
        1, true);

    // outer(x) returns viaGuest(x) * 2 in st0.
    Assembler outer(TestGuest());
    // The source address is worked out before push lowers esp, so this reads x and not the return
    // address.
    outer.push(dword_ptr[esp + 4]);
    outer.mov(eax, static_cast<int>(viaGuest));
    outer.call(eax);
    outer.add(esp, 4);
    // With the pushed argument removed, [esp+4] is x's own slot again. It serves as scratch space
    // to add the value to itself, 10 + 10 for x = 3.
    outer.fstp(dword_ptr[esp + 4]);
    outer.fld(dword_ptr[esp + 4]);
    outer.fadd(dword_ptr[esp + 4]);
    outer.ret();
    const std::uint32_t entry = outer.callable();

    std::uint32_t args[1] = {bitsOf(3.0f)};
    const Platform::GuestCallResult r = guest.call(entry, args, 1);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_DOUBLE_EQ(r.st0, 20.0);  // (3*3 + 1) * 2
}

TEST(GuestCode, RunawayLoopsAndFaultsAreErrors)
{
    Guest& guest = TestGuest();
    Assembler spin(TestGuest());
    spin.label("spin");
    spin.jmp(OperandREF("spin"));
    // The loop has no exit, so only the limit of 10000 passed here can end the call. It must come
    // back as an error whose text mentions the budget.
    const Platform::GuestCallResult stuck = guest.call(spin.callable(), nullptr, 0, 10000);
    EXPECT_FALSE(stuck.ok);
    EXPECT_NE(stuck.error.find("budget"), std::string::npos) << stuck.error;

    Assembler wild(TestGuest());
    wild.mov(eax, dword_ptr[OperandREF::at(0x100)]);
    wild.ret();
    const Platform::GuestCallResult fault = guest.call(wild.callable(), nullptr, 0);
    EXPECT_FALSE(fault.ok);
    EXPECT_NE(fault.error.find("UNMAPPED"), std::string::npos) << fault.error;

    Assembler bad(TestGuest());
    // ud2 is defined to raise an invalid opcode exception, so this failure does not depend on the
    // state of memory or registers.
    bad.ud2();
    const Platform::GuestCallResult invalid = guest.call(bad.callable(), nullptr, 0);
    EXPECT_FALSE(invalid.ok);

    // The guest keeps working after each failure.
    Assembler fine(TestGuest());
    fine.mov(eax, 42);
    fine.ret();
    const Platform::GuestCallResult ok = guest.call(fine.callable(), nullptr, 0);
    ASSERT_TRUE(ok.ok) << ok.error;
    EXPECT_EQ(ok.eax, 42u);
}

TEST(GuestCode, OutermostCallsRoundToDoublePrecision)
{
    // 1 + 2^-60 - 1 is 2^-60 with a 64-bit significand and 0 with the 53-bit one every machine uses.
    Assembler a(TestGuest());
    a.mov(eax, dword_ptr[esp + 4]);
    a.fld(dword_ptr[eax]);
    a.fadd(dword_ptr[eax + 4]);
    a.fsub(dword_ptr[eax]);
    a.fstp(dword_ptr[eax + 8]);
    a.ret();
    const std::uint32_t f = a.callable();
    // The second run checks that the rounding still holds once an earlier call has finished. 2^-60
    // fits a float exactly, so the final store could not hide a leftover from a wider significand.
    for (int run = 0; run < 2; ++run) {
        DataBlock data(3);
        data.set(0, 1.0f);
        data.set(1, std::ldexp(1.0f, -60));
        std::uint32_t args[1] = {data.address};
        const Platform::GuestCallResult r = TestGuest().call(f, args, 1);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(data.get(2), 0.0f);
    }
}
