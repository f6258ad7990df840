// Routines written with the code generator's typed variables, run in the guest and compared
// with the same computation in C++.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "LayersTestSupport.h"
#include "asm/layers/Conversions.h"
#include "support/TestGuest.h"

using namespace Asm;
using LayersTest::GuestBlock;
using LayersTest::run;
using CG = CodeGenerator;

namespace {

// Width-specific moves between a variable and the data block the routine gets as argument 0.
void load(CG& g, CG::Char& v, CG::Int& p, int offset)
{
    // The pointer is bound in its own statement because the order in which call arguments are
    // evaluated is not fixed. It is then the most recent binding, so making room for v evicts
    // something older.
    const REG32 base = p;
    g.mov(REG8(v), byte_ptr[base + offset]);
}
void load(CG& g, CG::Short& v, CG::Int& p, int offset)
{
    const REG32 base = p;
    g.mov(REG16(v), word_ptr[base + offset]);
}
void load(CG& g, CG::Int& v, CG::Int& p, int offset)
{
    const REG32 base = p;
    g.mov(REG32(v), dword_ptr[base + offset]);
}
void store(CG& g, CG::Char& v, CG::Int& p, int offset)
{
    // Converting v to a register loads it if it was spilled. The store only reads both registers,
    // so neither variable becomes modified by it.
    const REG32 base = p;
    g.mov(byte_ptr[base + offset], REG8(v));
}
void store(CG& g, CG::Short& v, CG::Int& p, int offset)
{
    const REG32 base = p;
    g.mov(word_ptr[base + offset], REG16(v));
}
void store(CG& g, CG::Int& v, CG::Int& p, int offset)
{
    const REG32 base = p;
    g.mov(dword_ptr[base + offset], REG32(v));
}

// Arguments are addressed through the saved entry stack pointer, so this works after the prologue
// and can be repeated whenever p has been changed.
void loadPointer(CG& g, CG::Int& p, int argument)
{
    g.mov(REG32(p), g.argument(argument));
}

// Unsigned multiplication wraps modulo 2^32, where signed overflow would be undefined in C++. For
// example 65537 * 65537 gives 131073.
std::uint32_t mul32(std::uint32_t a, std::uint32_t b) { return a * b; }

}  // namespace

TEST(CodeGenerator, IntegerArithmeticWithMoreLiveValuesThanRegisters)
{
    // Ten values exceed the six allocatable general registers, so the routine has to move some of
    // them to their frame slots and back.
    constexpr int kValues = 10;
    const std::int32_t input[kValues] = {7, -3, 100000, -250, 12, 0, 65537, -1, 42, 999};

    // The same computation in C++, with the 32-bit wrap of the machine.
    std::uint32_t v[kValues];
    for (int i = 0; i < kValues; ++i) v[i] = static_cast<std::uint32_t>(input[i]);
    for (int i = 0; i < kValues; ++i) v[i] = mul32(v[i], static_cast<std::uint32_t>(i + 3));
    // The update is in place, so later elements see earlier results: the last step adds v[0] as
    // already changed. The generated loops below use the same order, and both sides must be edited
    // together.
    for (int i = 0; i < kValues; ++i) v[i] += v[(i + 1) % kValues];
    for (int i = 0; i < kValues; ++i) v[i] -= v[(i + 7) % kValues] ^ 0x5A5A;
    for (int i = 0; i < kValues; ++i) v[i] = mul32(v[i], v[(i + 3) % kValues] | 1u);
    std::uint32_t total = 0;
    for (int i = 0; i < kValues; ++i) total = (total & 0xFFFF0000u) + v[i] - (v[i] & 7u);

    // Words 0 to 9 hold the inputs, 10 to 19 the results and word 20 the total, which is byte
    // offset 80.
    GuestBlock data(2 * kValues + 1);
    for (int i = 0; i < kValues; ++i) data.setWord(i, static_cast<std::uint32_t>(input[i]));

    CG g(TestGuest());
    g.prologue();
    {
        CG::Int p;
        loadPointer(g, p, 0);
        // Pointers keep the vector from copying variables when it grows, since copying one creates
        // another guest variable. They are popped from the back at the end, so the frame slots are
        // released newest first.
        std::vector<std::unique_ptr<CG::Int>> x;
        for (int i = 0; i < kValues; ++i) {
            x.push_back(std::make_unique<CG::Int>());
            load(g, *x.back(), p, 4 * i);
        }
        for (int i = 0; i < kValues; ++i) *x[i] *= i + 3;
        for (int i = 0; i < kValues; ++i) *x[i] += *x[(i + 1) % kValues];
        for (int i = 0; i < kValues; ++i) *x[i] -= *x[(i + 7) % kValues] ^ 0x5A5A;
        for (int i = 0; i < kValues; ++i) *x[i] *= *x[(i + 3) % kValues] | 1;
        CG::Int sum(0);
        for (int i = 0; i < kValues; ++i) {
            sum &= static_cast<int>(0xFFFF0000u);
            // Subtracting the low three bits rounds the value down to a multiple of 8. The
            // variable is used twice in one expression and must come out unchanged, as it is
            // stored afterwards.
            sum = sum + *x[i] - (*x[i] & 7);
        }
        for (int i = 0; i < kValues; ++i) store(g, *x[i], p, 4 * (kValues + i));
        store(g, sum, p, 8 * kValues);
        while (!x.empty()) x.pop_back();
    }
    // The scope closes before the epilogue so that the variables are released while the routine is
    // still being generated.
    g.epilogue();
    run(g, {data.address()});

    for (int i = 0; i < kValues; ++i) EXPECT_EQ(data.word(kValues + i), v[i]) << "value " << i;
    EXPECT_EQ(data.word(2 * kValues), total);
    // The inputs are only read.
    for (int i = 0; i < kValues; ++i) EXPECT_EQ(data.word(i), static_cast<std::uint32_t>(input[i]));
}

namespace {

// a << n and a >> n (arithmetic) for a variable count and a constant count, a / b and a % b,
// for one integer class.
template <class V, class T>
void checkShiftsAndDivision(const std::vector<std::pair<T, T>>& cases, int maxShift)
{
    constexpr int W = static_cast<int>(sizeof(T));
    const int n = static_cast<int>(cases.size());
    // Per case: a, b, count in three slots; results a<<count, a>>count, a<<1, a>>(maxShift),
    // a/b, a%b, a*b in seven.
    constexpr int kIn = 3, kOut = 7;
    // Ten slots of at most four bytes make ten words per case, plus eight spare. Narrower types
    // use only part of the block.
    GuestBlock data(static_cast<std::uint32_t>(n * (kIn + kOut) * 4 / 4 + 8));
    // Byte offset of a slot. For 16-bit values slot(1, 3) is (10 + 3) * 2 = 26.
    auto slot = [&](int c, int s) { return (c * (kIn + kOut) + s) * W; };
    for (int c = 0; c < n; ++c) {
        // Keeps the count between 0 and maxShift. The first case shifts by zero, and with maxShift
        // 7 the fourth one gets 9 % 8 = 1.
        const T count = static_cast<T>((c * 3) % (maxShift + 1));
        data.setBytes(slot(c, 0), &cases[static_cast<std::size_t>(c)].first, W);
        data.setBytes(slot(c, 1), &cases[static_cast<std::size_t>(c)].second, W);
        data.setBytes(slot(c, 2), &count, W);
    }

    CG g(TestGuest());
    g.prologue();
    {
        CG::Int p;
        loadPointer(g, p, 0);
        // This loop runs while generating, so each case becomes its own stretch of straight code.
        // The variables end with each pass and their slots are used again.
        for (int c = 0; c < n; ++c) {
            V a, b, count;
            load(g, a, p, slot(c, 0));
            load(g, b, p, slot(c, 1));
            load(g, count, p, slot(c, 2));
            // x86 takes a variable shift count from cl, while a constant count is encoded in the
            // instruction. The shifts of t further down cover the constant form.
            V left = a << count;
            V right = a >> count;
            store(g, left, p, slot(c, 3));
            store(g, right, p, slot(c, 4));
            // Works on a copy, because a is still needed unchanged for the division and the
            // product.
            V t(a);
            t <<= static_cast<T>(1);
            store(g, t, p, slot(c, 5));
            t = a;
            t >>= static_cast<T>(maxShift);
            store(g, t, p, slot(c, 6));
            // Any case added to the lists needs a nonzero b and must not divide the lowest value
            // of the type by -1, as idiv faults on both.
            V q = a / b;
            store(g, q, p, slot(c, 7));
            V r(a);
            r %= b;
            store(g, r, p, slot(c, 8));
            V m = a * b;
            store(g, m, p, slot(c, 9));
        }
    }
    g.epilogue();
    run(g, {data.address()});

    for (int c = 0; c < n; ++c) {
        const T a = cases[static_cast<std::size_t>(c)].first;
        const T b = cases[static_cast<std::size_t>(c)].second;
        const int count = (c * 3) % (maxShift + 1);
        using U = std::make_unsigned_t<T>;
        auto got = [&](int s) {
            T v;
            data.bytes(slot(c, s), &v, W);
            return v;
        };
        // The unary plus promotes 8-bit values to int, so they print as numbers and not as
        // characters.
        SCOPED_TRACE(testing::Message() << "a=" << +a << " b=" << +b << " count=" << count);
        // Shifting the unsigned pattern and cutting it to the width gives the machine's result.
        // For the 8-bit case a = 100 and count = 3, 800 is 0x320 and leaves 32.
        EXPECT_EQ(got(3), static_cast<T>(static_cast<U>(a) << count));
        EXPECT_EQ(got(4), static_cast<T>(a >> count));
        EXPECT_EQ(got(5), static_cast<T>(static_cast<U>(a) << 1));
        EXPECT_EQ(got(6), static_cast<T>(a >> maxShift));
        EXPECT_EQ(got(7), static_cast<T>(a / b));
        EXPECT_EQ(got(8), static_cast<T>(a % b));
        // Widened first: two 16-bit halves multiply as int, which their product can overflow.
        const std::uint32_t product = std::uint32_t{static_cast<U>(a)} * std::uint32_t{static_cast<U>(b)};
        // The low bits of a product do not depend on the sign. For 8-bit -100 * 7, 156 * 7 = 1092
        // is 0x444, which leaves 0x44 = 68, the same as -700 modulo 256.
        EXPECT_EQ(got(9), static_cast<T>(static_cast<U>(product)));
    }
}

}  // namespace

TEST(CodeGenerator, ShiftsDivisionAndProductsOfSignedAndUnsignedBitPatterns)
{
    // Negative values shift right with their sign; values with the top bit clear stay positive.
    checkShiftsAndDivision<CG::Int, std::int32_t>(
        {{-100, 7}, {100, -7}, {-1, 1}, {0x7FFFFFF0, 3}, {static_cast<std::int32_t>(0x80000001u), 5}, {12345, 12345}},
        31);
    checkShiftsAndDivision<CG::Short, std::int16_t>({{-100, 7}, {100, -7}, {-32767, 2}, {32767, 3}, {-5, -5}}, 15);
    checkShiftsAndDivision<CG::Char, std::int8_t>({{-100, 7}, {100, -7}, {-1, 1}, {127, 2}, {-128, 3}}, 7);
}

TEST(CodeGenerator, MmxAndFloat4Arithmetic)
{
    GuestBlock data(64);
    // The last two lanes overflow when added: 32767 + 1 must wrap to -32768 and -32768 - 1 to
    // 32767, so saturating addition would fail here.
    const std::int16_t w1[4] = {1000, -2000, 32767, -32768};
    const std::int16_t w2[4] = {7, 2000, 1, -1};
    const std::int32_t d1[2] = {-123456, 0x40000000};
    const std::int32_t d2[2] = {654321, 0x40000000};
    const float f1[4] = {1.5f, -2.25f, 1e20f, 3.0f};
    const float f2[4] = {0.5f, 4.0f, -1e20f, -0.125f};
    data.setBytes(0, w1, 8);
    data.setBytes(8, w2, 8);
    data.setBytes(16, d1, 8);
    data.setBytes(24, d2, 8);
    data.setBytes(32, f1, 16);
    data.setBytes(48, f2, 16);

    CG g(TestGuest());
    g.prologue();
    {
        CG::Int p;
        loadPointer(g, p, 0);
        // Asks for p's register at each use, because allocations in between may have evicted p or
        // moved it elsewhere.
        auto at = [&](int offset) {
            const REG32 base = p;
            return base + offset;
        };
        CG::Word4 a, b;
        g.movq(MMREG(a), qword_ptr[at(0)]);
        g.movq(MMREG(b), qword_ptr[at(8)]);
        CG::Word4 sum = a + b;
        // Each lane shifts on its own and keeps its sign. Lane 0 goes from 993 to 248 and then to
        // 496, so the bits dropped by the right shift stay lost.
        CG::Word4 shifted = (a - b) >> 2;
        shifted <<= 1;
        g.movq(qword_ptr[at(64)], MMREG(sum));
        g.movq(qword_ptr[at(72)], MMREG(shifted));
        CG::Dword2 c, d;
        g.movq(MMREG(c), qword_ptr[at(16)]);
        g.movq(MMREG(d), qword_ptr[at(24)]);
        CG::Dword2 e = (c + d) ^ d;
        // The second lane checks both wrap and sign: 0x40000000 twice adds up to 0x80000000, the
        // xor gives 0xC0000000, and the arithmetic shift gives 0xF8000000.
        e >>= 3;
        g.movq(qword_ptr[at(80)], MMREG(e));
        // MMX registers share storage with the x87 stack. Without emms, later x87 code would find
        // that stack marked as full.
        g.emms();

        CG::Float4 x, y;
        // movaps faults on an address that is not a multiple of 16. The block is allocated with
        // that alignment, and the offsets 32, 48 and 96 keep it.
        g.movaps(XMMREG(x), xmmword_ptr[at(32)]);
        g.movaps(XMMREG(y), xmmword_ptr[at(48)]);
        // In lane 2 the sum cancels to 0 and y / x is -1, so the result is exactly 1.
        CG::Float4 r = (x + y) * x - y / x;
        g.movaps(xmmword_ptr[at(96)], XMMREG(r));
        CG::Float s, t;
        g.movss(XMMREG(s), dword_ptr[at(32)]);
        // Offset 52 is the second float of f2, so t is 4 while s is 1.5, and u becomes 3.0625.
        g.movss(XMMREG(t), dword_ptr[at(52)]);
        CG::Float u = (s - t) / t * s + t;
        g.movss(dword_ptr[at(112)], XMMREG(u));
    }
    g.epilogue();
    run(g, {data.address()});

    std::int16_t gotSum[4], gotShifted[4];
    data.bytes(64, gotSum, 8);
    data.bytes(72, gotShifted, 8);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(gotSum[i], static_cast<std::int16_t>(w1[i] + w2[i])) << i;
        // The difference is cut to 16 bits before shifting, as the lane would hold it. The left
        // shift is done unsigned because the value may be negative.
        const std::int16_t diff = static_cast<std::int16_t>(w1[i] - w2[i]);
        EXPECT_EQ(gotShifted[i], static_cast<std::int16_t>(static_cast<std::uint16_t>(diff >> 2) << 1)) << i;
    }
    std::int32_t gotE[2];
    data.bytes(80, gotE, 8);
    for (int i = 0; i < 2; ++i) {
        const std::int32_t e = static_cast<std::int32_t>((static_cast<std::uint32_t>(d1[i]) + static_cast<std::uint32_t>(d2[i])) ^
                                                         static_cast<std::uint32_t>(d2[i]));
        EXPECT_EQ(gotE[i], e >> 3) << i;
    }
    for (int i = 0; i < 4; ++i) {
        const float expected = (f1[i] + f2[i]) * f1[i] - f2[i] / f1[i];
        // Float index 24 is byte offset 96, and index 28 below is offset 112.
        EXPECT_EQ(data.floatAt(24 + i), expected) << i;
    }
    const float s = f1[0], t = f2[1];
    EXPECT_EQ(data.floatAt(28), (s - t) / t * s + t);
}

TEST(CodeGenerator, LoopWithLabelsCarriesTheRegisterState)
{
    // sum and product of data[1 .. data[0]], in a loop whose values stay in registers.
    const std::int32_t values[] = {5, 3, -4, 10, 6, 2};
    GuestBlock data(16);
    for (int i = 0; i < 6; ++i) data.setWord(i, static_cast<std::uint32_t>(values[i]));

    CG g(TestGuest());
    g.prologue();
    {
        CG::Int p, n, i(0), sum(0), product(1);
        loadPointer(g, p, 0);
        load(g, n, p, 0);
        // Taken just before the label, this records which registers the loop body expects. The
        // jump back must arrive with the same bindings or the body would read the wrong values.
        const AllocationState top = g.captureState();
        g.label("loop");
        {
            // x has its own scope, so its register and slot are free again before the state is
            // restored.
            CG::Int x;
            // p starts at the count in data[0], so the element to add is one word further on.
            load(g, x, p, 4);
            sum += x;
            product *= x;
        }
        p += 4;
        i += 1;
        const REG32 ri = i;
        // cmp accepts only one memory operand. i is therefore put in a register first, while n may
        // be used from wherever it currently lives.
        g.cmp(ri, g.operand32(n.reference()));
        // The restore has to come after the compare, which may still change bindings, and before
        // the jump. The moves it emits leave the flags alone, so jl still sees the result of cmp.
        g.restoreState(top);
        // The test is at the bottom, so the body runs at least once, and a count of 0 would still
        // process one element.
        g.jl(REF("loop"));
        // p has advanced by 20 bytes in five rounds, so the block's address is fetched again
        // before storing at fixed offsets.
        loadPointer(g, p, 0);
        store(g, sum, p, 40);
        store(g, product, p, 44);
        store(g, i, p, 48);
    }
    g.epilogue();
    run(g, {data.address()});
    EXPECT_EQ(static_cast<std::int32_t>(data.word(10)), 3 - 4 + 10 + 6 + 2);
    EXPECT_EQ(static_cast<std::int32_t>(data.word(11)), 3 * -4 * 10 * 6 * 2);
    EXPECT_EQ(data.word(12), 5u);
}

TEST(CodeGenerator, FrameSlotsGrowTheFrameAndComeBackInReverseOrder)
{
    {
        CG g(TestGuest());
        EXPECT_EQ(CG::stackTop(), -124);  // the entry stack pointer's slot
        g.prologue();
        // The slot made before the prologue lies inside the frame.
        EXPECT_EQ(CG::frameSize(), -112);
        ASSERT_NE(CG::frameSizeEncoding(), nullptr);
        CG::Int a;
        EXPECT_EQ(a.frameOffset(), -124);
        EXPECT_EQ(CG::stackTop(), -120);
        {
            CG::Float4 v;
            // The top was -120 and a Float4 needs 16-byte alignment, so four padding words' worth
            // of space up to -112 is not needed, only the two words between them.
            EXPECT_EQ(v.frameOffset(), -112);
            EXPECT_EQ(CG::stackTop(), -96);
            EXPECT_EQ(CG::frameSize(), -96);
            // The prologue is already emitted, so its immediate has to follow when the frame
            // grows. Otherwise the routine would reserve too little stack for v.
            EXPECT_EQ(CG::frameSizeEncoding()->getImmediate(), -96);
        }
        // Releasing v also gives back the padding below it, so b can take the slot at -120.
        EXPECT_EQ(CG::stackTop(), -120);
        CG::Int b;
        EXPECT_EQ(b.frameOffset(), -120);
        // An older variable freed while a newer one is in a register keeps the top.
        (void)REG32(b);
        a.free();
        // b occupies -120 to -116 and lies above a, so the top cannot drop yet.
        EXPECT_EQ(CG::stackTop(), -116);
        a.free();  // a second release does nothing
        std::string error;
        try {
            // Using a released variable must throw while generating, since its slot may already
            // belong to another one.
            a += b;
        } catch (const Error& e) {
            error = e.getString();
        }
        EXPECT_EQ(error, "Freed variables can no longer be accessed!");
        b.free();
        // The top returns to the start of b's slot. The gap left by a below it is not reclaimed at
        // this point.
        EXPECT_EQ(CG::stackTop(), -120);
        g.epilogue();
    }
    // With the generator gone the static frame state is back at its empty values, so the next
    // routine starts from -128 again.
    EXPECT_EQ(CG::stackTop(), -128);
    EXPECT_EQ(CG::frameSize(), -128);
    EXPECT_EQ(CG::frameSizeEncoding(), nullptr);
}

namespace {

// Calls `entry` with three arguments from a caller that keeps values in ebx, esi, edi and ebp,
// once for each stack alignment the routine can meet; out[1..4] receive those registers as the
// caller finds them afterwards.
void callKeepingRegisters(std::uint32_t entry, std::uint32_t a, std::uint32_t b, const GuestBlock& out)
{
    for (int pad = 0; pad < 4; ++pad) {
        Assembler caller(TestGuest());
        caller.push(ebx);
        caller.push(esi);
        caller.push(edi);
        caller.push(ebp);
        caller.mov(ebx, 0x1111);
        caller.mov(esi, 0x2222);
        caller.mov(edi, 0x3333);
        caller.mov(ebp, 0x4444);
        // Extra space of 0, 4, 8 or 12 bytes moves esp through the four word positions within 16
        // bytes.
        caller.sub(esp, 4 * pad);
        // Arguments are pushed from last to first, so a ends up as argument 0 and out as argument
        // 2.
        caller.push(static_cast<int>(out.address()));
        caller.push(static_cast<int>(b));
        caller.push(static_cast<int>(a));
        caller.call(static_cast<int>(entry));
        // Removes the three arguments and the padding. This and the pops below only work if the
        // routine returns with esp as it found it.
        caller.add(esp, 12 + 4 * pad);
        // Absolute addresses are used because a base register would have to replace one of the
        // values being checked. The stores must also come before the pops, which bring back the
        // outer values.
        caller.mov(dword_ptr[REF::at(out.at(1))], ebx);
        caller.mov(dword_ptr[REF::at(out.at(2))], esi);
        caller.mov(dword_ptr[REF::at(out.at(3))], edi);
        caller.mov(dword_ptr[REF::at(out.at(4))], ebp);
        caller.pop(ebp);
        caller.pop(edi);
        caller.pop(esi);
        caller.pop(ebx);
        caller.ret();
        run(caller, {});
        SCOPED_TRACE(pad);
        EXPECT_EQ(out.word(1), 0x1111u);
        EXPECT_EQ(out.word(2), 0x2222u);
        EXPECT_EQ(out.word(3), 0x3333u);
        EXPECT_EQ(out.word(4), 0x4444u);
    }
}

}  // namespace

TEST(CodeGenerator, ArgumentsAndCalleeSavedRegistersSurviveTheRoutine)
{
    // f(a, b, out): *out = a * 3 - b, with every allocatable register used on the way.
    GuestBlock out(5);
    CG g(TestGuest());
    g.prologue();
    {
        // Nine live variables are more than the six allocatable registers, so ebx, esi and edi are
        // used too and the routine has to restore them.
        CG::Int a, b, p, k1(1), k2(2), k3(3), k4(4), k5(5), k6(6);
        g.mov(REG32(a), g.argument(0));
        g.mov(REG32(b), g.argument(1));
        a *= 3;
        a -= b;
        a += k1 + k2 + k3 + k4 + k5 + k6;
        // k1 to k6 add up to 21, so this cancels them and leaves a * 3 - b, which is -26 for -7
        // and 5.
        a -= 21;
        loadPointer(g, p, 2);
        store(g, a, p, 0);
    }
    g.epilogue();
    callKeepingRegisters(g.callable(), static_cast<std::uint32_t>(-7), 5, out);
    EXPECT_EQ(static_cast<std::int32_t>(out.word(0)), -7 * 3 - 5);
}

TEST(CodeGenerator, EntryStackPointerSlotOfARoutineWithoutVariables)
{
    // g(a, b, out): *out = a + b with bare registers; the entry stack pointer, spilled to its
    // slot, must not land on the saved registers.
    GuestBlock out(5);
    CG g(TestGuest());
    g.prologue();
    // Reading an argument needs a register for the entry stack pointer. Claiming eax and ecx first
    // keeps the allocator from choosing one of them and overwriting the values held there.
    g.claim(eax);
    g.claim(ecx);
    g.mov(eax, g.argument(0));
    g.add(eax, g.argument(1));
    g.mov(ecx, g.argument(2));
    g.mov(dword_ptr[ecx], eax);
    // Stores the entry stack pointer even though it is unmodified. The frame has no other slot
    // here, so a frame that was too small would show up as damaged registers in the caller.
    g.spillAll();
    g.epilogue();
    callKeepingRegisters(g.callable(), 40, 2, out);
    EXPECT_EQ(out.word(0), 42u);
}
