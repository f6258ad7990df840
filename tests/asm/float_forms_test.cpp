// The x87 and SSE forms that compiled scripts and the code-generator layers use, emitted through
// the assembler's methods and run in the guest, must compute what the host computes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>

#include "asm/Assembler.h"
#include "platform/Guest.h"
#include "support/TestGuest.h"

using namespace Asm;
using Platform::Guest;

namespace {

// A block of guest memory that the emitted function receives as its one argument and reaches
// through ebx.
class Block {
public:
    Block() : address_(TestGuest().allocate(kSize)) {}
    ~Block() { TestGuest().release(address_); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    template <typename T>
    void put(std::uint32_t offset, T value)
    {
        ASSERT_TRUE(TestGuest().write(address_ + offset, &value, sizeof value));
    }
    template <typename T>
    T get(std::uint32_t offset) const
    {
        T value{};
        EXPECT_TRUE(TestGuest().read(address_ + offset, &value, sizeof value));
        return value;
    }
    std::uint32_t lane(std::uint32_t offset, int i) const
    {
        return get<std::uint32_t>(offset + 4 * static_cast<std::uint32_t>(i));
    }

    // Assembles body between a prologue that loads ebx with the block and an epilogue that
    // restores it, and runs it.
    void run(const std::function<void(Assembler&)>& body)
    {
        Assembler a(TestGuest());
        a.push(ebx);
        a.mov(ebx, dword_ptr[esp + 8]);
        body(a);
        a.pop(ebx);
        a.ret();
        const std::uint32_t entry = a.callable();
        ASSERT_NE(entry, 0u);
        std::uint32_t args[1] = {address_};
        const Platform::GuestCallResult r = TestGuest().call(entry, args, 1);
        ASSERT_TRUE(r.ok) << r.error;
    }

private:
    static constexpr std::uint32_t kSize = 256;
    std::uint32_t address_;
};

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// The script body's shape: load a variable, combine it with another from memory, store the
// result; every operation of a mission expression, single precision in memory.
TEST(FloatForms, X87ArithmeticMatchesTheHost)
{
    const struct {
        float a, b;
    } cases[] = {{1.5f, 0.25f}, {-3.0f, 7.0f}, {1e30f, 3e-5f}, {0.1f, 0.2f}, {5.0f, -0.0f}, {1.0f, 3.0f}};
    using Form = std::function<Encoding*(Assembler&, const MEM32&)>;
    const Form forms[] = {[](Assembler& a, const MEM32& m) { return a.fadd(m); },
                          [](Assembler& a, const MEM32& m) { return a.fsub(m); },
                          [](Assembler& a, const MEM32& m) { return a.fmul(m); },
                          [](Assembler& a, const MEM32& m) { return a.fdiv(m); },
                          [](Assembler& a, const MEM32& m) { return a.fsubr(m); },
                          [](Assembler& a, const MEM32& m) { return a.fdivr(m); }};
    const char* names[] = {"fadd", "fsub", "fmul", "fdiv", "fsubr", "fdivr"};
    for (const auto& c : cases) {
        Block data;
        data.put(0, c.a);
        data.put(4, c.b);
        data.put(8, static_cast<double>(c.a));
        data.run([&](Assembler& a) {
            for (int i = 0; i < 6; ++i) {
                a.fld(dword_ptr[ebx]);
                forms[i](a, dword_ptr[ebx + 4]);
                a.fstp(dword_ptr[ebx + 16 + 4 * i]);
            }
            // The same through the register forms and a double in memory.
            a.fld(dword_ptr[ebx + 4]);
            a.fld(dword_ptr[ebx]);
            a.fmul(st0, st1);
            a.fadd(qword_ptr[ebx + 8]);
            a.fstp(dword_ptr[ebx + 40]);
            a.fstp(st0);
            // st(1) minus st(0) and divided by it, the popping forms with the result below.
            a.fld(dword_ptr[ebx]);
            a.fld(dword_ptr[ebx + 4]);
            a.fsub(st1, st0);
            a.fdiv(st1, st0);
            a.fstp(st0);
            a.fstp(dword_ptr[ebx + 44]);
        });
        volatile float x = c.a, y = c.b;
        const float want[] = {x + y, x - y, x * y, x / y, y - x, y / x};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(data.get<std::uint32_t>(16 + 4 * i), bits(want[i])) << names[i] << " " << c.a << ", " << c.b;
        }
        // The guest computes with the 53-bit significand, so the intermediate is a double.
        const float fused = static_cast<float>(static_cast<double>(x) * y + static_cast<double>(x));
        EXPECT_EQ(data.get<std::uint32_t>(40), bits(fused)) << c.a << ", " << c.b;
        const float chained = static_cast<float>((static_cast<double>(x) - y) / y);
        EXPECT_EQ(data.get<std::uint32_t>(44), bits(chained)) << c.a << ", " << c.b;
    }
}

// Compiled conditions compare with fcomp and test the condition bits of the status word in AH;
// the layers compare into EFLAGS with fcomip.
TEST(FloatForms, X87CompareSetsTheStatusBits)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float a, b;
    } cases[] = {{1.0f, 2.0f}, {2.0f, 1.0f}, {-0.0f, 0.0f}, {3.5f, 3.5f}, {nan, 1.0f}, {-1e20f, 1e20f}};
    for (const auto& c : cases) {
        Block data;
        data.put(0, c.a);
        data.put(4, c.b);
        data.run([](Assembler& a) {
            a.fld(dword_ptr[ebx]);
            a.fcomp(dword_ptr[ebx + 4]);
            a.fstsw(ax);
            a.mov(dword_ptr[ebx + 12], eax);
            a.fnstsw(word_ptr[ebx + 8]);
            a.fld(dword_ptr[ebx + 4]);
            a.fld(dword_ptr[ebx]);
            a.fucomip(st0, st1);
            a.fstp(st0);
            a.pushfd();
            a.pop(dword_ptr[ebx + 16]);
        });
        const std::uint32_t c0 = 0x100, c2 = 0x400, c3 = 0x4000;
        const bool unordered = std::isnan(c.a) || std::isnan(c.b);
        std::uint32_t want = 0;
        if (unordered) {
            want = c0 | c2 | c3;
        } else if (c.a < c.b) {
            want = c0;
        } else if (c.a == c.b) {
            want = c3;
        }
        const std::uint32_t status = data.get<std::uint32_t>(12) & 0xFFFF;
        EXPECT_EQ(status & (c0 | c2 | c3), want) << c.a << " vs " << c.b;
        EXPECT_EQ(data.get<std::uint16_t>(8), status) << "stored status word";
        EXPECT_EQ((status >> 11) & 7, 0u) << "fcomp pops what fld pushed";
        // fucomip: CF below, ZF equal, PF unordered (all three when unordered).
        const std::uint32_t cf = 0x1, pf = 0x4, zf = 0x40;
        const std::uint32_t flags = data.get<std::uint32_t>(16) & (cf | pf | zf);
        EXPECT_EQ(flags, unordered ? cf | pf | zf : c.a < c.b ? cf : c.a == c.b ? zf : 0u) << c.a << " vs " << c.b;
    }
}

// Integer loads and stores round to nearest even, as the host's default rounding does.
TEST(FloatForms, X87IntegerConversionsMatchTheHost)
{
    const float values[] = {2.5f, 3.5f, -2.5f, -7.75f, 1e9f, 0.49999997f};
    for (float v : values) {
        Block data;
        data.put(0, v);
        data.run([](Assembler& a) {
            a.fld(dword_ptr[ebx]);
            a.fistp(dword_ptr[ebx + 4]);
            a.fild(dword_ptr[ebx + 4]);
            a.fstp(qword_ptr[ebx + 8]);
            a.fld(dword_ptr[ebx]);
            a.fisttp(dword_ptr[ebx + 16]);
            a.fild(word_ptr[ebx + 4]);
            a.fstp(dword_ptr[ebx + 20]);
        });
        const auto rounded = static_cast<std::int32_t>(std::nearbyint(v));
        EXPECT_EQ(data.get<std::int32_t>(4), rounded) << v;
        EXPECT_EQ(data.get<double>(8), static_cast<double>(rounded)) << v;
        EXPECT_EQ(data.get<std::int32_t>(16), static_cast<std::int32_t>(v)) << "truncating store of " << v;
        EXPECT_EQ(data.get<float>(20), static_cast<float>(static_cast<std::int16_t>(rounded)))
            << "16-bit load of " << v;
    }
}

// The scalar SSE forms the code-generator layers use: arithmetic from memory, compare masks,
// ordered compares into EFLAGS and conversions between floats and integers.
TEST(FloatForms, SseScalarFormsMatchTheHost)
{
    const struct {
        std::int32_t i;
        float f;
    } cases[] = {{7, 0.5f}, {-3, 2.75f}, {100000, -1e-3f}, {0, 3.0f}, {3, 3.0f}};
    for (const auto& c : cases) {
        Block data;
        data.put(0, c.i);
        data.put(4, c.f);
        data.put(8, static_cast<double>(c.i));
        data.run([](Assembler& a) {
            a.cvtsi2ss(xmm0, dword_ptr[ebx]);  // i
            a.movss(dword_ptr[ebx + 32], xmm0);
            a.movaps(xmm1, xmm0);
            a.addss(xmm1, dword_ptr[ebx + 4]);  // i + f
            a.movss(dword_ptr[ebx + 36], xmm1);
            a.movaps(xmm2, xmm0);
            a.divss(xmm2, dword_ptr[ebx + 4]);  // i / f
            a.movss(dword_ptr[ebx + 40], xmm2);
            a.movaps(xmm3, xmm0);
            a.cmpltss(xmm3, dword_ptr[ebx + 4]);  // i < f ? ~0 : 0
            a.movss(dword_ptr[ebx + 44], xmm3);
            a.cvtss2sd(xmm4, dword_ptr[ebx + 4]);
            a.addsd(xmm4, qword_ptr[ebx + 8]);  // f + i in double
            a.movsd(qword_ptr[ebx + 48], xmm4);
            a.cvttsd2si(eax, xmm4);
            a.mov(dword_ptr[ebx + 56], eax);
            a.cvtsi2sd(xmm5, eax);
            a.movsd(qword_ptr[ebx + 64], xmm5);
            a.comiss(xmm0, dword_ptr[ebx + 4]);
            a.pushfd();
            a.pop(dword_ptr[ebx + 72]);
        });
        volatile float fi = static_cast<float>(c.i), f = c.f;
        EXPECT_EQ(data.get<std::uint32_t>(32), bits(fi)) << c.i;
        EXPECT_EQ(data.get<std::uint32_t>(36), bits(fi + f)) << c.i << " + " << c.f;
        EXPECT_EQ(data.get<std::uint32_t>(40), bits(fi / f)) << c.i << " / " << c.f;
        EXPECT_EQ(data.get<std::uint32_t>(44), fi < f ? 0xFFFFFFFFu : 0u) << c.i << " < " << c.f;
        const double sum = static_cast<double>(c.f) + static_cast<double>(c.i);
        EXPECT_EQ(data.get<double>(48), sum);
        EXPECT_EQ(data.get<std::int32_t>(56), static_cast<std::int32_t>(sum)) << "truncated " << sum;
        EXPECT_EQ(data.get<double>(64), static_cast<double>(static_cast<std::int32_t>(sum)));
        const std::uint32_t zf = 0x40, cf = 0x1;
        const std::uint32_t want = fi < f ? cf : fi == f ? zf : 0;
        EXPECT_EQ(data.get<std::uint32_t>(72) & (zf | cf), want) << c.i << " vs " << c.f;
    }
}

// The packed forms work lane by lane; the predicate byte of CMPPS picks the compare.
TEST(FloatForms, SsePackedFormsWorkPerLane)
{
    const float x[4] = {1.0f, -2.0f, 3.5f, 0.0f};
    const float y[4] = {2.0f, -2.0f, 1.0f, -0.5f};
    Block data;
    for (std::uint32_t i = 0; i < 4; ++i) {
        data.put(4 * i, x[i]);
        data.put(16 + 4 * i, y[i]);
        data.put(32 + 4 * i, static_cast<std::int32_t>(10 * i) - 15);
    }
    data.run([](Assembler& a) {
        a.cvtdq2ps(xmm0, xmmword_ptr[ebx + 32]);  // lanes from integers
        a.movups(xmmword_ptr[ebx + 48], xmm0);
        a.cvtps2dq(xmm6, xmmword_ptr[ebx]);  // x rounded to integers
        a.movups(xmmword_ptr[ebx + 64], xmm6);
        a.cvttps2dq(xmm7, xmmword_ptr[ebx]);
        a.movups(xmmword_ptr[ebx + 80], xmm7);
        a.movups(xmm2, xmmword_ptr[ebx]);
        a.addps(xmm2, xmmword_ptr[ebx + 16]);
        a.movups(xmmword_ptr[ebx + 96], xmm2);
        a.xorps(xmm3, xmm3);
        a.cmpps(xmm3, xmmword_ptr[ebx + 16], 2);  // 0 <= y
        a.andps(xmm3, xmmword_ptr[ebx]);          // keeps x where y >= 0
        a.movups(xmmword_ptr[ebx + 112], xmm3);
        a.xorps(xmm5, xmm5);
        a.divps(xmm5, xmmword_ptr[ebx + 16]);  // 0 / y
        a.movups(xmmword_ptr[ebx + 128], xmm5);
    });
    for (int i = 0; i < 4; ++i) {
        volatile float p = x[i], q = y[i];
        EXPECT_EQ(data.lane(48, i), bits(static_cast<float>(10 * i - 15))) << i;
        EXPECT_EQ(static_cast<std::int32_t>(data.lane(64, i)), static_cast<std::int32_t>(std::nearbyint(p))) << i;
        EXPECT_EQ(static_cast<std::int32_t>(data.lane(80, i)), static_cast<std::int32_t>(p)) << i;
        EXPECT_EQ(data.lane(96, i), bits(p + q)) << i;
        EXPECT_EQ(data.lane(112, i), 0.0f <= q ? bits(p) : 0u) << i;
        EXPECT_EQ(data.lane(128, i), bits(0.0f / q)) << i;
    }
}

// A compiled script's shape built from every method the script compiler uses of these rows:
// a subroutine reached through call(REF), a native through call(MEM32), x87 arithmetic on the
// script's variables and a branch on the fcomp status bits.
TEST(FloatForms, CompiledScriptShapeRunsInTheGuest)
{
    Guest& guest = TestGuest();
    const std::uint32_t twice = guest.addNative(
        [](Guest&, const std::uint32_t* args) { return 2.0f * std::bit_cast<float>(args[0]); }, 1, true);
    ASSERT_NE(twice, 0u);

    // vars: [0] x, [4] y, [8] the native, [12] result, [16] flag, [20] 0.5.
    // result = twice(scale(x)) where scale(v) = (v + y) * y / (y - 0.5); flag = result < x.
    const auto script = [twice](Assembler& a) {
        a.mov(dword_ptr[ebx + 8], static_cast<int>(twice));
        a.fld(dword_ptr[ebx]);
        a.call(OperandREF("scale"));
        a.sub(esp, 4);
        a.fstp(dword_ptr[esp]);
        a.call(dword_ptr[ebx + 8]);
        a.add(esp, 4);
        a.fstp(dword_ptr[ebx + 12]);
        a.mov(dword_ptr[ebx + 16], 0);
        a.fld(dword_ptr[ebx + 12]);
        a.fcomp(dword_ptr[ebx]);
        a.fstsw(ax);
        a.test(ah, static_cast<char>(0x01));  // C0: below
        a.je(OperandREF("end"));
        a.mov(dword_ptr[ebx + 16], 1);
        a.jmp(OperandREF("end"));
        a.label("scale");
        a.fadd(dword_ptr[ebx + 4]);
        a.fmul(dword_ptr[ebx + 4]);
        a.fld(dword_ptr[ebx + 4]);
        a.fsub(dword_ptr[ebx + 20]);
        a.fdivp(st1, st0);
        a.ret();
        a.label("end");
    };
    const struct {
        float x, y;
    } cases[] = {{1.0f, 2.0f}, {-3.0f, 0.25f}, {10.0f, -1.5f}, {0.1f, 0.3f}};
    for (const auto& c : cases) {
        Block vars;
        vars.put(0, c.x);
        vars.put(4, c.y);
        vars.put(20, 0.5f);
        vars.run(script);
        const double scaled = (static_cast<double>(c.x) + c.y) * c.y / (static_cast<double>(c.y) - 0.5);
        const float result = 2.0f * static_cast<float>(scaled);
        EXPECT_EQ(bits(vars.get<float>(12)), bits(result)) << c.x << ", " << c.y;
        EXPECT_EQ(vars.get<std::int32_t>(16), result < c.x ? 1 : 0) << c.x << ", " << c.y;
    }
}

}  // namespace
