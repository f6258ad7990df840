// The SSE emulation against the real instructions: each emulated sequence, the real
// instruction run in the guest and the host's own intrinsic agree bit for bit over a table of
// operand values, and the x87 unit is left as it was found.
#include <gtest/gtest.h>
#include <immintrin.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "LayersTestSupport.h"
#include "asm/layers/Conversions.h"
#include "support/TestGuest.h"

using namespace Asm;
using LayersTest::GuestBlock;
using LayersTest::run;

namespace {

using Lanes = std::array<std::uint32_t, 4>;

// Operand values: zeros of both signs, denormals, the normal extremes, infinities, quiet and
// signalling NaNs of both signs, large and small magnitudes, ties and plain values.
const std::uint32_t kValues[] = {
    0x00000000, 0x80000000, 0x00000001, 0x807FFFFF, 0x00800000, 0x3F800000, 0xBFC00000, 0x7F7FFFFF,
    0xFF7FFFFF, 0x7F800000, 0xFF800000, 0x7FC00000, 0xFFC00001, 0x7F800001, 0xFFA00000, 0x0DA24260,
    0x7149F2CA, 0x40490FDB, 0xC0200000, 0x3DCCCCCD, 0x3F7FFFFF, 0x4B800001,
};

// A NaN has all exponent bits set and a non-zero mantissa. The mantissa test keeps infinities out:
// 0x7F800000 gives false and 0x7F800001 gives true.
bool isNan(std::uint32_t v) { return (v & 0x7F800000u) == 0x7F800000u && (v & 0x007FFFFFu) != 0; }
// The top mantissa bit separates the two kinds of NaN: 0x7FC00000 has it set and is quiet, while
// 0xFFA00000 has it clear and is signalling.
bool isQuietNan(std::uint32_t v) { return isNan(v) && (v & 0x00400000u) != 0; }

// The lanes are copied as bytes and not converted as floats, so signalling NaNs and denormals
// reach the intrinsics with their exact bits. fromPs does the same in the other direction.
__m128 toPs(const Lanes& l)
{
    __m128 v;
    std::memcpy(&v, l.data(), 16);
    return v;
}

Lanes fromPs(__m128 v)
{
    Lanes l;
    std::memcpy(l.data(), &v, 16);
    return l;
}

// Every pair of table values, four pairs to a vector.
void allPairs(std::vector<Lanes>& a, std::vector<Lanes>& b)
{
    // x repeats each value while y runs through the whole table, so both operand orders of every
    // pair occur. With 22 values this makes 484 pairs, or 121 vectors.
    std::vector<std::uint32_t> x, y;
    for (std::uint32_t u : kValues) {
        for (std::uint32_t v : kValues) {
            x.push_back(u);
            y.push_back(v);
        }
    }
    // Pads the last vector with the plain pair 1.0 and 2.0. An even table length squares to a
    // multiple of four and needs no padding; an odd one leaves one pair over and gets three
    // fillers. Without this the loop below would read past the end.
    while (x.size() % 4) {
        x.push_back(0x3F800000);
        y.push_back(0x40000000);
    }
    for (std::size_t i = 0; i < x.size(); i += 4) {
        a.push_back({x[i], x[i + 1], x[i + 2], x[i + 3]});
        b.push_back({y[i], y[i + 1], y[i + 2], y[i + 3]});
    }
}

std::string hex(std::uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// The second operand as the instruction receives it: xmm2, or the vector in memory.
// The body also gets the vector in memory whatever the form, and four words of its own to
// write (flags, integers, MMX values).
using Body = std::function<void(Emulator& e, const Operand& source, const MEM128& inMemory, std::uint32_t extra)>;

// What one run leaves behind, read back from guest memory: xmm1 after each body, the four words
// each body may write, and two fields of the x87 environment. top starts at -1, which the
// three-bit hardware field cannot hold.
struct Outcome {
    std::vector<Lanes> results;
    std::vector<Lanes> extra;
    std::uint16_t tagWord = 0;
    int top = -1;
};

// xmm1 = a[v]; xmm2 = b[v]; body; r[v] = xmm1; for every vector, then the x87 environment.
Outcome runVectors(bool emulate, bool memory, const std::vector<Lanes>& a, const std::vector<Lanes>& b, const Body& body)
{
    // Each vector takes four 32-bit words, so word index 4 * v is the start of vector v in each of
    // the blocks. env has eight words because the 32-bit protected-mode FNSTENV image takes 28
    // bytes.
    const int n = static_cast<int>(a.size());
    GuestBlock ga(static_cast<std::uint32_t>(4 * n)), gb(static_cast<std::uint32_t>(4 * n)),
        gr(static_cast<std::uint32_t>(4 * n)), gx(static_cast<std::uint32_t>(4 * n)), env(8);
    for (int v = 0; v < n; ++v) {
        for (int k = 0; k < 4; ++k) {
            ga.setWord(4 * v + k, a[static_cast<std::size_t>(v)][static_cast<std::size_t>(k)]);
            gb.setWord(4 * v + k, b[static_cast<std::size_t>(v)][static_cast<std::size_t>(k)]);
        }
    }
    // The switch is static and is consulted while instructions are being emitted, so it has to be
    // set before the first movups. The loads and stores around the body then go through the same
    // kind of xmm registers as the body itself.
    Emulator e(TestGuest());
    if (emulate) Emulator::startEmulation();
    else Emulator::stopEmulation();
    // Bodies overwrite eax, ecx and edx without saving them, so the general registers are saved
    // around the whole routine.
    e.pushad();
    // The loop runs at emission time: the routine holds one copy of the body per vector, each with
    // its own fixed addresses, and a single run covers the whole table.
    for (int v = 0; v < n; ++v) {
        // Packed instructions such as ADDPS fault on a memory operand that is not 16-byte aligned.
        // Vectors lie 16 bytes apart, so this relies on the block itself starting on such a
        // boundary.
        const MEM128 source = xmmword_ptr[REF::at(gb.at(4 * v))];
        e.movups(xmm1, xmmword_ptr[REF::at(ga.at(4 * v))]);
        // In the memory form xmm2 is left unloaded, so a body must not read it there.
        if (!memory) e.movups(xmm2, source);
        // Both arms are cast to the same base reference so that the conditional yields the operand
        // object itself. The body later turns it back into a typed operand, which needs the whole
        // object and not a sliced copy.
        body(e, memory ? static_cast<const Operand&>(source) : static_cast<const Operand&>(xmm2), source, gx.at(4 * v));
        e.movups(xmmword_ptr[REF::at(gr.at(4 * v))], xmm1);
    }
    e.spillAll();
    // Stored after the last body, so the environment shows what the whole sequence of vectors left
    // in the x87 unit, not the state after each one.
    e.fnstenv(dword_ptr[REF::at(env.address())]);
    e.popad();
    e.ret();
    // The code is already emitted, so turning the switch off does not change what run executes. It
    // also keeps the shared setting from leaking into the next runVectors call or test.
    Emulator::stopEmulation();
    run(e, {});
    Outcome r;
    for (int v = 0; v < n; ++v) {
        r.results.push_back({gr.word(4 * v), gr.word(4 * v + 1), gr.word(4 * v + 2), gr.word(4 * v + 3)});
        r.extra.push_back({gx.word(4 * v), gx.word(4 * v + 1), gx.word(4 * v + 2), gx.word(4 * v + 3)});
    }
    // In the 32-bit image the status word is in the second dword and the tag word in the third. A
    // tag word of 0xFFFF means that all eight x87 registers are empty.
    r.tagWord = static_cast<std::uint16_t>(env.word(2));
    // The stack top is bits 11 to 13 of the status word. It is 0 after initialisation and again
    // once pushes and pops balance.
    r.top = static_cast<int>((env.word(1) >> 11) & 7);
    return r;
}

// Compares a result lane with the expected one: equal bits, or any quiet NaN where both
// operands were NaNs (processors differ in which of the two they return).
::testing::AssertionResult sameLane(std::uint32_t got, std::uint32_t want, std::uint32_t x, std::uint32_t y,
                                    bool bothNanFree)
{
    // Identical bits pass first, which also covers NaN results that match exactly. Comparing bits
    // keeps +0 and -0 apart, which a float comparison would not.
    if (got == want) return ::testing::AssertionSuccess();
    // With x = 0x7FC00000 and y = 0xFFC00001 the host may return one and the guest the other, and
    // both are accepted. A signalling result still fails. Despite its name, bothNanFree set to
    // true is what turns this allowance on.
    if (bothNanFree && isNan(x) && isNan(y) && isQuietNan(got)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << hex(got) << " want " << hex(want) << " for " << hex(x) << ", "
                                         << hex(y);
}

// One instruction under test: emit writes it into the guest routine and host computes the expected
// vector. hostMemory may stay empty, in which case host serves both forms, but host must be set
// before the entry reaches checkBinary.
struct Binary {
    const char* name;
    bool scalar;
    std::function<void(Emulator&, const XMMREG&, const Operand&)> emit;
    std::function<Lanes(const Lanes&, const Lanes&)> host;
    // What the memory form gives where it differs from the register form.
    std::function<Lanes(const Lanes&, const Lanes&)> hostMemory = nullptr;
};

// Bodies receive a plain Operand, while the emitters take typed register-or-memory operands. These
// two helpers make the conversion, so one emit function serves both forms; the 32-bit one is for
// scalar instructions, whose memory operand is a single float.
R_M128 rm128(const Operand& o) { return asRegOrMem<R_M128>(o); }
XMM32 xmm32(const Operand& o) { return asRegOrMem<XMM32>(o); }

// The name is used twice, as the emitter method to call and as the text in failure messages. A
// lambda may stand in for the intrinsic, because it is called on the spot, but its commas must be
// inside parentheses or the preprocessor splits the argument.
#define PACKED(name, intrinsic)                                                                      \
    Binary{#name, false, [](Emulator& e, const XMMREG& d, const Operand& s) { e.name(d, rm128(s)); }, \
           [](const Lanes& x, const Lanes& y) { return fromPs(intrinsic(toPs(x), toPs(y))); }}
// Differs from PACKED in the 32-bit source operand and in the scalar flag, which tells checkBinary
// that only lane 0 is computed.
#define SCALAR(name, intrinsic)                                                                    \
    Binary{#name, true, [](Emulator& e, const XMMREG& d, const Operand& s) { e.name(d, xmm32(s)); }, \
           [](const Lanes& x, const Lanes& y) { return fromPs(intrinsic(toPs(x), toPs(y))); }}

// Runs the operation four times, native and emulated in both the register and the memory form, and
// holds each result against the host intrinsic. Comparing both with the host, not with each other,
// shows which side is wrong. Callers that need special operands pass both tables; otherwise all
// value pairs are used.
void checkBinary(const Binary& op, std::vector<Lanes> a = {}, std::vector<Lanes> b = {})
{
    if (a.empty()) allPairs(a, b);
    for (bool memory : {false, true}) {
        SCOPED_TRACE(std::string(op.name) + (memory ? " from memory" : " from a register"));
        // Captures op by reference, which is fine because the body is only called inside
        // runVectors, while op is still alive.
        const Body body = [&](Emulator& e, const Operand& s, const MEM128&, std::uint32_t) { op.emit(e, xmm1, s); };
        const Outcome native = runVectors(false, memory, a, b, body);
        const Outcome emulated = runVectors(true, memory, a, b, body);
        // The emulated sequence has to leave the x87 stack empty and its top back at 0; otherwise
        // register use would build up over the vectors of the routine and spoil later x87 or MMX
        // code.
        EXPECT_EQ(emulated.tagWord, 0xFFFF);
        EXPECT_EQ(emulated.top, 0);
        int failures = 0;
        // The limit is tested between vectors, so a broken instruction reports a handful of lanes
        // instead of hundreds. The count starts afresh for the memory form.
        for (std::size_t v = 0; v < a.size() && failures < 8; ++v) {
            const Lanes want = memory && op.hostMemory ? op.hostMemory(a[v], b[v]) : op.host(a[v], b[v]);
            for (std::size_t k = 0; k < 4; ++k) {
                // A scalar instruction combines lane 0 of each operand, so b[v][0] is the second
                // operand to judge and to report.
                const std::uint32_t y = op.scalar ? b[v][0] : b[v][k];
                // True for lanes 1 to 3 of a scalar instruction. Those are copied and not
                // computed, so the NaN allowance is switched off there and the bits must match
                // exactly.
                const bool lane0Only = op.scalar && k > 0;
                const auto nat = sameLane(native.results[v][k], want[k], a[v][k], y, !lane0Only);
                const auto emu = sameLane(emulated.results[v][k], want[k], a[v][k], y, !lane0Only);
                EXPECT_TRUE(nat) << "real, lane " << k;
                EXPECT_TRUE(emu) << "emulated, lane " << k;
                // Each negated result counts as 0 or 1, so one lane adds at most 2.
                failures += !nat + !emu;
            }
        }
    }
}

}  // namespace

// Covers instructions whose expected value is a single intrinsic call. For moves and square roots
// the first operand is ignored or only supplies the upper lanes, so small lambdas take the place
// of a two-operand intrinsic.
TEST(SseEmulation, ArithmeticLogicAndMovesAgreeWithTheInstruction)
{
    const Binary ops[] = {
        PACKED(addps, _mm_add_ps),       PACKED(subps, _mm_sub_ps),       PACKED(mulps, _mm_mul_ps),
        PACKED(divps, _mm_div_ps),       PACKED(minps, _mm_min_ps),       PACKED(maxps, _mm_max_ps),
        PACKED(andps, _mm_and_ps),       PACKED(andnps, _mm_andnot_ps),   PACKED(orps, _mm_or_ps),
        PACKED(xorps, _mm_xor_ps),       PACKED(unpcklps, _mm_unpacklo_ps), PACKED(unpckhps, _mm_unpackhi_ps),
        SCALAR(addss, _mm_add_ss),       SCALAR(subss, _mm_sub_ss),       SCALAR(mulss, _mm_mul_ss),
        SCALAR(divss, _mm_div_ss),       SCALAR(minss, _mm_min_ss),       SCALAR(maxss, _mm_max_ss),
        PACKED(movaps, [](__m128, __m128 y) { return y; }),
        PACKED(movups, [](__m128, __m128 y) { return y; }),
        [] {
            Binary b = SCALAR(movss, [](__m128 x, __m128 y) { return _mm_move_ss(x, y); });
            // MOVSS from a register replaces lane 0 and keeps the rest, but from memory it clears
            // lanes 1 to 3. With x = {a, b, c, d} and y = {p, q, r, s} the register form gives {p,
            // b, c, d} and the memory form {p, 0, 0, 0}.
            b.hostMemory = [](const Lanes&, const Lanes& y) { return Lanes{y[0], 0, 0, 0}; };
            return b;
        }(),
        PACKED(sqrtps, [](__m128, __m128 y) { return _mm_sqrt_ps(y); }),
        SCALAR(sqrtss, [](__m128 x, __m128 y) { return _mm_move_ss(x, _mm_sqrt_ss(y)); }),
    };
    for (const Binary& op : ops) checkBinary(op);
}

TEST(SseEmulation, ComparesWriteTheInstructionsMasksForEveryPredicate)
{
    // The predicate is captured by value, since the returned entry outlives this call. The host
    // function is left empty here and filled in by the loop below before the entry is checked.
    auto packed = [](int p) {
        return Binary{"cmpps", false,
                      [p](Emulator& e, const XMMREG& d, const Operand& s) { e.cmpps(d, rm128(s), static_cast<char>(p)); },
                      nullptr};
    };
    auto scalar = [](int p) {
        return Binary{"cmpss", true,
                      [p](Emulator& e, const XMMREG& d, const Operand& s) { e.cmpss(d, xmm32(s), static_cast<char>(p)); },
                      nullptr};
    };
    using Host = __m128 (*)(__m128, __m128);
// The wrapper has no captures, so it converts to the plain function pointer type Host and the
// intrinsics can sit in a table.
#define HOST(intrinsic) [](__m128 x, __m128 y) { return intrinsic(x, y); }
    // The position in the table is the immediate operand of the instruction, so the order must
    // stay: 0 equal, 1 less, 2 less or equal, 3 unordered, and 4 to 7 their negations. The negated
    // forms are true for NaN operands, so "not less" is not the same as "greater or equal".
    const Host packedHost[8] = {HOST(_mm_cmpeq_ps),  HOST(_mm_cmplt_ps),  HOST(_mm_cmple_ps),  HOST(_mm_cmpunord_ps),
                                HOST(_mm_cmpneq_ps), HOST(_mm_cmpnlt_ps), HOST(_mm_cmpnle_ps), HOST(_mm_cmpord_ps)};
    const Host scalarHost[8] = {HOST(_mm_cmpeq_ss),  HOST(_mm_cmplt_ss),  HOST(_mm_cmple_ss),  HOST(_mm_cmpunord_ss),
                                HOST(_mm_cmpneq_ss), HOST(_mm_cmpnlt_ss), HOST(_mm_cmpnle_ss), HOST(_mm_cmpord_ss)};
#undef HOST
    for (int p = 0; p < 8; ++p) {
        SCOPED_TRACE(p);
        Binary ps = packed(p);
        // Copies the function pointer into the lambda, so the expected value stays tied to this
        // predicate.
        ps.host = [h = packedHost[p]](const Lanes& x, const Lanes& y) { return fromPs(h(toPs(x), toPs(y))); };
        checkBinary(ps);
        Binary ss = scalar(p);
        ss.host = [h = scalarHost[p]](const Lanes& x, const Lanes& y) { return fromPs(h(toPs(x), toPs(y))); };
        checkBinary(ss);
    }
    // The fixed-predicate forms are the same instructions.
    const Binary fixed[] = {PACKED(cmpeqps, _mm_cmpeq_ps),     PACKED(cmpltps, _mm_cmplt_ps),
                            PACKED(cmpleps, _mm_cmple_ps),     PACKED(cmpunordps, _mm_cmpunord_ps),
                            PACKED(cmpneqps, _mm_cmpneq_ps),   PACKED(cmpnltps, _mm_cmpnlt_ps),
                            PACKED(cmpnleps, _mm_cmpnle_ps),   PACKED(cmpordps, _mm_cmpord_ps),
                            SCALAR(cmpeqss, _mm_cmpeq_ss),     SCALAR(cmpltss, _mm_cmplt_ss),
                            SCALAR(cmpless, _mm_cmple_ss),     SCALAR(cmpunordss, _mm_cmpunord_ss),
                            SCALAR(cmpneqss, _mm_cmpneq_ss),   SCALAR(cmpnltss, _mm_cmpnlt_ss),
                            SCALAR(cmpnless, _mm_cmpnle_ss),   SCALAR(cmpordss, _mm_cmpord_ss)};
    for (const Binary& op : fixed) checkBinary(op);

    // A predicate outside 0-7 is refused before anything is emitted.
    Emulator e(TestGuest());
    // The refusal is tested on the emulated path. This routine is only emitted into and is not
    // run.
    Emulator::startEmulation();
    const int before = e.instructionCount();
    std::string error;
    try {
        e.cmpps(xmm1, xmm2, 8);
    } catch (const Error& err) {
        error = err.getString();
    }
    // Switched off before the checks, so that the static setting is back to normal for the tests
    // that follow.
    Emulator::stopEmulation();
    EXPECT_EQ(error, "Internal error in '<function signature unavailable>'");
    // An unchanged count shows that the predicate is checked before the sequence starts, so a
    // caller that catches the error is not left with half an instruction in its routine.
    EXPECT_EQ(e.instructionCount(), before);
}

// COMISS and UCOMISS differ in which NaNs raise the invalid exception, not in the flags they set,
// so one expected value serves both. xmm1 is not changed by either; the result travels through the
// extra words.
TEST(SseEmulation, OrderedAndUnorderedComparesSetTheFlags)
{
    std::vector<Lanes> a, b;
    allPairs(a, b);
    for (bool ordered : {true, false}) {
        for (bool memory : {false, true}) {
            SCOPED_TRACE(std::string(ordered ? "comiss" : "ucomiss") + (memory ? " from memory" : ""));
            const Body body = [&](Emulator& e, const Operand& s, const MEM128&, std::uint32_t extra) {
                if (ordered) e.comiss(xmm1, xmm32(s));
                else e.ucomiss(xmm1, xmm32(s));
                // The flags have to be saved straight after the compare, before other code can
                // change them. They go by way of the stack into the first extra word of this
                // vector.
                e.pushfd();
                e.pop(dword_ptr[REF::at(extra)]);
            };
            const Outcome native = runVectors(false, memory, a, b, body);
            const Outcome emulated = runVectors(true, memory, a, b, body);
            EXPECT_EQ(emulated.tagWord, 0xFFFF);
            EXPECT_EQ(emulated.top, 0);
            for (std::size_t v = 0; v < a.size(); ++v) {
                const __m128 x = toPs(a[v]), y = toPs(b[v]);
                // An unordered compare sets ZF too, so equality counts only when neither operand
                // is a NaN. Zeros of opposite sign compare equal: 0x00000000 with 0x80000000 gives
                // 0x40.
                const std::uint32_t want = (ordered ? _mm_comieq_ss(x, y) : _mm_ucomieq_ss(x, y)) && !isNan(a[v][0]) &&
                                                   !isNan(b[v][0])
                                               ? 0x40u
                                               : 0u;
                // ZF, PF and CF: 0x40 equal, 0x01 below, 0x45 unordered.
                std::uint32_t flags = want;
                // NaNs are tested first because an unordered compare also sets CF and could pass
                // for "below". What remains is "above", where all three flags are clear: 1.0
                // against -1.5 gives 0.
                if (isNan(a[v][0]) || isNan(b[v][0])) flags = 0x45;
                else if (_mm_comilt_ss(x, y)) flags = 0x01;
                // The mask keeps CF, PF and ZF (bits 0, 2 and 6) and drops the rest of the flags
                // register, which depends on the surrounding code.
                EXPECT_EQ(native.extra[v][0] & 0x45u, flags) << hex(a[v][0]) << " " << hex(b[v][0]);
                EXPECT_EQ(emulated.extra[v][0] & 0x45u, flags) << hex(a[v][0]) << " " << hex(b[v][0]);
            }
        }
    }
}

namespace {

std::uint32_t floatBits(float f) { return LayersTest::bitsOf(f); }

// Integer results of the float-to-integer conversions, and floats of the integer-to-float ones.
void checkConversions(bool memory)
{
    // The added values are halves, which round to even (2.5 to 2, 3.5 to 4, 0.5 to 0), -2.7, which
    // rounds to -3 but truncates to -2, and the limits of a 32-bit integer. 2147483520 is the
    // largest float that fits; 2147483648 and 1e10 do not and give 0x80000000.
    std::vector<std::uint32_t> floats(std::begin(kValues), std::end(kValues));
    for (float f : {2.5f, -2.5f, 3.5f, -2.7f, 0.5f, -0.5f, 2147483520.0f, -2147483648.0f, 2147483648.0f, 1e10f})
        floats.push_back(floatBits(f));
    std::vector<Lanes> a, b;
    for (std::size_t i = 0; i < floats.size(); i += 2) {
        // Two floats go into each vector because the MMX conversions take lanes 0 and 1 together.
        // An odd count would be completed with 0.0.
        const std::uint32_t y = i + 1 < floats.size() ? floats[i + 1] : 0;
        a.push_back({0x11111111, 0x22222222, 0x33333333, 0x44444444});
        b.push_back({floats[i], y, 0x55555555, 0x66666666});
    }
    // Fills the extra words in a fixed layout: word 0 the rounded lane 0, word 1 the truncated
    // lane 0, words 2 and 3 both lanes rounded through an MMX register. The expected vector below
    // follows the same order.
    const Body toInt = [&](Emulator& e, const Operand& s, const MEM128&, std::uint32_t extra) {
        e.cvtss2si(eax, xmm32(s));
        e.mov(dword_ptr[REF::at(extra)], eax);
        e.cvttss2si(ecx, xmm32(s));
        e.mov(dword_ptr[REF::at(extra + 4)], ecx);
        // Two lanes into an MMX register.
        e.cvtps2pi(mm3, asRegOrMem<XMM64>(s));
        e.movq(qword_ptr[REF::at(extra + 8)], mm3);
        // Using an MMX register marks the x87 registers as occupied. They are freed here, before
        // the next vector's code, which under emulation may need the x87 stack.
        e.emms();
    };
    // Writes words 2 and 3 only, the truncated pair, which is why the second pass below starts
    // comparing at lane 2.
    const Body truncPair = [&](Emulator& e, const Operand& s, const MEM128&, std::uint32_t extra) {
        e.cvttps2pi(mm3, asRegOrMem<XMM64>(s));
        e.movq(qword_ptr[REF::at(extra + 8)], mm3);
        e.emms();
    };
    for (int pass = 0; pass < 2; ++pass) {
        const Body& body = pass == 0 ? toInt : truncPair;
        const Outcome native = runVectors(false, memory, a, b, body);
        const Outcome emulated = runVectors(true, memory, a, b, body);
        for (std::size_t v = 0; v < b.size(); ++v) {
            const __m128 y = toPs(b[v]);
            // The host rounds to nearest even by default, and the expected values assume that the
            // guest runs with the same rounding mode.
            const __m128i rounded = _mm_cvtps_epi32(y);
            const __m128i truncated = _mm_cvttps_epi32(y);
            // SSE2 has no direct read of the second 32-bit lane, so that lane is put together from
            // its two 16-bit halves. For -2 these are 0xFFFE and 0xFFFF, which join to 0xFFFFFFFE.
            Lanes want{static_cast<std::uint32_t>(_mm_cvtss_si32(y)), static_cast<std::uint32_t>(_mm_cvttss_si32(y)),
                       static_cast<std::uint32_t>(_mm_cvtsi128_si32(rounded)),
                       static_cast<std::uint32_t>(_mm_extract_epi16(rounded, 2) | (_mm_extract_epi16(rounded, 3) << 16))};
            if (pass == 1) {
                want[2] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(truncated));
                want[3] = static_cast<std::uint32_t>(_mm_extract_epi16(truncated, 2) | (_mm_extract_epi16(truncated, 3) << 16));
            }
            for (std::size_t k = pass == 0 ? 0 : 2; k < 4; ++k) {
                EXPECT_EQ(native.extra[v][k], want[k]) << "real " << k << " of " << hex(b[v][0]) << " " << hex(b[v][1]);
                EXPECT_EQ(emulated.extra[v][k], want[k]) << "emulated " << k << " of " << hex(b[v][0]) << " " << hex(b[v][1]);
            }
        }
    }

    // Integers to floats: lane 0 from a general register or memory, lanes 0 and 1 from an MMX
    // register or memory.
    const std::uint32_t ints[] = {0, 1, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 16777217, static_cast<std::uint32_t>(-16777219),
                                  123456789, 0x01000001, 0xFF000001};
    // Several of the integers need more than the 24 bits a float can hold, so rounding shows:
    // 16777217 lies halfway and becomes 16777216, and -16777219 becomes -16777220. 0x7FFFFFFF
    // rounds up to 2147483648.
    std::vector<Lanes> c, d;
    for (std::size_t i = 0; i + 1 < std::size(ints); i += 2) {
        // The destination starts as 1, 2, 3, 4 so that lanes the conversion must not touch can be
        // recognised. The 7 and 8 in the source's upper lanes would show up if too many lanes were
        // converted.
        c.push_back({0x3F800000, 0x40000000, 0x40400000, 0x40800000});
        d.push_back({ints[i], ints[i + 1], 7, 8});
    }
    for (int pass = 0; pass < 2; ++pass) {
        // The source of these conversions is a general or MMX register, not xmm2. The register
        // form therefore ignores the operand it is given and loads its integers from inMemory,
        // which is available in both forms.
        const Body body = [&](Emulator& e, const Operand& s, const MEM128& inMemory, std::uint32_t) {
            if (pass == 0) {
                if (memory) {
                    e.cvtsi2ss(xmm1, asRegOrMem<R_M32>(mem32At(s)));
                } else {
                    e.mov(edx, mem32At(inMemory));
                    e.cvtsi2ss(xmm1, asRegOrMem<R_M32>(edx));
                }
            } else {
                if (memory) {
                    e.cvtpi2ps(xmm1, asRegOrMem<R_M64>(mem64At(s)));
                } else {
                    e.movq(mm5, mem64At(inMemory));
                    e.cvtpi2ps(xmm1, asRegOrMem<R_M64>(mm5));
                    e.emms();
                }
            }
        };
        const Outcome native = runVectors(false, memory, c, d, body);
        const Outcome emulated = runVectors(true, memory, c, d, body);
        for (std::size_t v = 0; v < d.size(); ++v) {
            const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d[v].data()));
            // Starts from the old destination and replaces only the converted lanes: lane 0 in the
            // first pass, lanes 0 and 1 in the second. No NaNs occur here, so whole vectors are
            // compared exactly.
            Lanes want = c[v];
            const Lanes converted = fromPs(_mm_cvtepi32_ps(n));
            want[0] = converted[0];
            if (pass == 1) want[1] = converted[1];
            EXPECT_EQ(native.results[v], want) << pass;
            EXPECT_EQ(emulated.results[v], want) << pass;
        }
    }
}

}  // namespace

TEST(SseEmulation, ConversionsRoundAndTruncateAsTheInstruction)
{
    checkConversions(false);
    checkConversions(true);
}

namespace {

// Lane-moving instructions on vectors of distinct bit patterns (NaN patterns included: the
// lanes are moved as words).
void laneTables(std::vector<Lanes>& a, std::vector<Lanes>& b)
{
    // The index makes lane 0 differ from vector to vector. The signalling patterns reveal a lane
    // that was moved as an x87 float, since loading 0xFFA00001 that way would turn it into
    // 0xFFE00001.
    for (std::uint32_t i = 0; i < 4; ++i) {
        a.push_back({0x10000000u + i, 0xFFA00001u, 0x80000000u, 0x7F800001u + i});
        b.push_back({0x20000000u + i, 0x7FC00000u, 0x3F800000u, 0x00000001u + i});
    }
}

}  // namespace

TEST(SseEmulation, ShufflesAndHalfMovesPlaceTheLanesOfTheInstruction)
{
    std::vector<Lanes> a, b;
    laneTables(a, b);
    // The selectors include broadcasts of one lane (0x00, 0xFF), the reversal 0x1B and 0xE4, which
    // keeps each lane in its position.
    for (int selector : {0x00, 0x1B, 0xE4, 0x4E, 0xB1, 0x93, 0x01, 0xFF}) {
        checkBinary({"shufps", false,
                     [selector](Emulator& e, const XMMREG& d, const Operand& s) {
                         e.shufps(d, rm128(s), static_cast<char>(selector));
                     },
                     [selector](const Lanes& x, const Lanes& y) {
                         // Two selector bits choose each lane, the lower two lanes from the
                         // destination and the upper two from the source. 0x1B is 00 01 10 11 in
                         // binary and gives {x[3], x[2], y[1], y[0]}.
                         return Lanes{x[selector & 3], x[(selector >> 2) & 3], y[(selector >> 4) & 3], y[(selector >> 6) & 3]};
                     }},
                    a, b);
    }
    // Register forms only: the second operand is xmm2.
    struct RegisterForm {
        const char* name;
        std::function<void(Emulator&)> emit;
        std::function<Lanes(const Lanes&, const Lanes&)> host;
    };
    const RegisterForm registerForms[] = {
        {"movhlps", [](Emulator& e) { e.movhlps(xmm1, xmm2); },
         [](const Lanes& x, const Lanes& y) { return fromPs(_mm_movehl_ps(toPs(x), toPs(y))); }},
        {"movlhps", [](Emulator& e) { e.movlhps(xmm1, xmm2); },
         [](const Lanes& x, const Lanes& y) { return fromPs(_mm_movelh_ps(toPs(x), toPs(y))); }},
        // The register form of MOVHPS encodes as MOVLHPS.
        {"movhps", [](Emulator& e) { e.movhps(xmm1, xmm2); },
         [](const Lanes& x, const Lanes& y) { return fromPs(_mm_movelh_ps(toPs(x), toPs(y))); }},
    };
    // Runs with memory off, so that runVectors loads xmm2, which these emitters name directly.
    // MOVHLPS gives {y[2], y[3], x[2], x[3]}, and the other two give {x[0], x[1], y[0], y[1]}.
    for (const RegisterForm& op : registerForms) {
        const Body body = [&](Emulator& e, const Operand&, const MEM128&, std::uint32_t) { op.emit(e); };
        const Outcome native = runVectors(false, false, a, b, body);
        const Outcome emulated = runVectors(true, false, a, b, body);
        for (std::size_t v = 0; v < a.size(); ++v) {
            EXPECT_EQ(native.results[v], op.host(a[v], b[v])) << op.name;
            EXPECT_EQ(emulated.results[v], op.host(a[v], b[v])) << op.name;
        }
    }
    // Memory halves in both directions, the sign mask, and the non-temporal store.
    const Body halves = [&](Emulator& e, const Operand&, const MEM128& m, std::uint32_t extra) {
        // With a and b as the loaded vectors, xmm1 becomes {a[0], a[1], b[0], b[1]}. The next two
        // stores write its halves to the extra words, and the sign mask is taken from the same
        // value.
        e.movhps(xmm1, mem64At(m));
        e.movlps(qword_ptr[REF::at(extra)], xmm1);
        e.movhps(qword_ptr[REF::at(extra + 8)], xmm1);
        e.movmskps(edx, xmm1);
        // Replaces the lower half with the upper half of b, so xmm1 ends as {b[2], b[3], b[0],
        // b[1]}, the vector named final below.
        e.movlps(xmm1, mem64At(offsetBy(m, 8)));
        // This store overwrites b in guest memory, so it has to come after the last read of m.
        e.movntps(m, xmm1);
        // The mask takes the place of a[0] in the first extra word. It has to be written after the
        // MOVLPS store, which would otherwise overwrite it.
        e.mov(dword_ptr[REF::at(extra)], edx);
    };
    for (std::size_t v = 0; v < a.size(); ++v) {
        SCOPED_TRACE(v);
        const std::vector<Lanes> one{a[v]}, other{b[v]};
        const Outcome native = runVectors(false, false, one, other, halves);
        const Outcome emulated = runVectors(true, false, one, other, halves);
        const Lanes afterHigh{a[v][0], a[v][1], b[v][0], b[v][1]};
        // One bit per lane, lane 0 lowest. For the first vector only 0xFFA00001 in lane 1 has its
        // sign bit set, so the mask is 2.
        const int mask = _mm_movemask_ps(toPs(afterHigh));
        const Lanes extra{static_cast<std::uint32_t>(mask), afterHigh[1], afterHigh[2], afterHigh[3]};
        const Lanes final{b[v][2], b[v][3], b[v][0], b[v][1]};
        EXPECT_EQ(native.extra[0], extra);
        EXPECT_EQ(emulated.extra[0], extra);
        EXPECT_EQ(native.results[0], final);
        EXPECT_EQ(emulated.results[0], final);
    }
}

TEST(SseEmulation, ReciprocalEstimatesLieWithinTheInstructionsError)
{
    // The emulation computes exact quotients and roots; the instruction's estimates are
    // documented to within 1.5 * 2^-12 relative error, so the two agree that closely. Inputs
    // and results outside the normal range are left out: the estimates flush them.
    std::vector<std::uint32_t> values;
    // The number of values must stay a multiple of four, because the loop below reads four at a
    // time without a bounds check.
    for (float f : {1.0f, 4.0f, 0.1f, 3.14159f, 1e-30f, 1e30f, 7.5f, 1234567.0f, 2.0f, 0.25f, 5e-20f, 65537.0f})
        values.push_back(floatBits(f));
    std::vector<Lanes> a, b;
    for (std::size_t i = 0; i < values.size(); i += 4) {
        a.push_back({0, 0, 0, 0});
        b.push_back({values[i], values[i + 1], values[i + 2], values[i + 3]});
    }
    // Exact cases: zeros, infinities and negative roots behave as the instruction's.
    a.push_back({0, 0, 0, 0});
    // The reciprocals of these are plus infinity, minus infinity, +0 and -0. The reciprocal roots
    // are plus infinity, minus infinity, +0 and, for minus infinity, a NaN.
    b.push_back({0x00000000, 0x80000000, 0x7F800000, 0xFF800000});
    for (bool sqrtOnly : {false, true}) {
        for (bool memory : {false, true}) {
            const Body body = [&](Emulator& e, const Operand& s, const MEM128&, std::uint32_t extra) {
                if (sqrtOnly) {
                    e.rsqrtps(xmm1, rm128(s));
                    // xmm3 is filled with the operand first, because the scalar form replaces lane
                    // 0 only. A separate register is used so that the packed result in xmm1 and
                    // the operand in xmm2 both survive.
                    e.movups(xmm3, rm128(s));
                    e.rsqrtss(xmm3, xmm32(s));
                    e.movss(dword_ptr[REF::at(extra)], xmm3);
                } else {
                    e.rcpps(xmm1, rm128(s));
                    e.movups(xmm3, rm128(s));
                    e.rcpss(xmm3, xmm32(s));
                    e.movss(dword_ptr[REF::at(extra)], xmm3);
                }
            };
            const Outcome native = runVectors(false, memory, a, b, body);
            const Outcome emulated = runVectors(true, memory, a, b, body);
            EXPECT_EQ(emulated.tagWord, 0xFFFF);
            for (std::size_t v = 0; v < b.size(); ++v) {
                const Lanes host = fromPs(sqrtOnly ? _mm_rsqrt_ps(toPs(b[v])) : _mm_rcp_ps(toPs(b[v])));
                for (std::size_t k = 0; k < 4; ++k) {
                    const float want = LayersTest::floatOf(host[k]);
                    for (std::uint32_t got : {native.results[v][k], emulated.results[v][k]}) {
                        const float g = LayersTest::floatOf(got);
                        // Infinities and zeros must match in every bit, sign included, because -0
                        // also compares equal to 0.0f and lands here. For a NaN any pattern is
                        // accepted.
                        if (std::isinf(want) || want == 0.0f || std::isnan(want)) {
                            if (std::isnan(want)) EXPECT_TRUE(std::isnan(g));
                            else EXPECT_EQ(got, host[k]) << hex(b[v][k]);
                        } else {
                            // Both the value under test and the host's estimate may be off by 1.5
                            // / 4096, one in each direction, so the bound is twice that, 3 / 4096.
                            EXPECT_LE(std::fabs(g - want) / std::fabs(want), 3.0f / 4096.0f) << hex(b[v][k]);
                        }
                    }
                }
                // The scalar form writes lane 0 only: its result matches the packed lane 0.
                EXPECT_EQ(emulated.extra[v][0], emulated.results[v][0]);
            }
        }
    }
    // The emulation's own values are exact: 1/4 and 1/sqrt(4).
    const std::vector<Lanes> four{{0, 0, 0, 0}}, fours{{0x40800000, 0x40800000, 0x40800000, 0x40800000}};
    // An estimate need not hit the exact value, so this is asked of the emulated run alone.
    // 0x40800000 is 4.0.
    EXPECT_EQ(runVectors(true, false, four, fours, [](Emulator& e, const Operand& s, const MEM128&, std::uint32_t) {
                  e.rcpps(xmm1, rm128(s));
              }).results[0][0],
              floatBits(0.25f));
    EXPECT_EQ(runVectors(true, false, four, fours, [](Emulator& e, const Operand& s, const MEM128&, std::uint32_t) {
                  e.rsqrtps(xmm1, rm128(s));
              }).results[0][0],
              floatBits(0.5f));
}

namespace {

// Joins two 32-bit words into a 64-bit MMX value, low word first as in guest memory.
std::uint64_t pack(std::uint32_t lo, std::uint32_t hi) { return lo | (static_cast<std::uint64_t>(hi) << 32); }

// Returns the low 64 bits, where the host functions below place their MMX-sized operands. The
// upper half of the vector is ignored.
std::uint64_t lanes128(__m128i v) { return static_cast<std::uint64_t>(_mm_cvtsi128_si64(v)); }

// Words count from the low end: for 0x0123456789ABCDEF, word 0 is 0xCDEF and word 2 is 0x4567.
std::uint16_t wordOf(std::uint64_t v, int k) { return static_cast<std::uint16_t>(v >> (16 * k)); }

}  // namespace

// Tests the MMX instructions that came with SSE. mm1 and mm2 are loaded from the two halves of
// each b vector, and the checks read only the extra words: 0 and 1 hold mm1 afterwards, 2 and 3
// what the case itself stored. The a vectors are unused zeros.
TEST(SseEmulation, MmxAdditionsAgreeWithTheInstruction)
{
    // Operand pairs as 64-bit values: lanes 0-1 of each vector the first operand, 2-3 the second.
    const std::uint64_t values[] = {0xFFFFFFFFFFFFFFFFull, 0x8000000200010000ull, 0x00FF7FFF80000001ull,
                                    0x0123456789ABCDEFull, 0xFEDCBA9876543210ull, 0x0000000000000000ull,
                                    0x7F80FF0180007FFFull};
    std::vector<Lanes> a, b;
    for (std::uint64_t x : values) {
        for (std::uint64_t y : values) {
            a.push_back({0, 0, 0, 0});
            b.push_back({static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(x >> 32), static_cast<std::uint32_t>(y),
                         static_cast<std::uint32_t>(y >> 32)});
        }
    }
    // The case named "pextrw, pinsrw" has no host function, because its result depends on the
    // form; the checking loop recognises it by name and computes the value itself. Renaming a case
    // therefore means changing the comparisons below as well.
    struct MmxCase {
        const char* name;
        std::function<void(Emulator&, const MMREG&, const R_M64&, std::uint32_t extra)> emit;
        std::function<std::uint64_t(std::uint64_t, std::uint64_t)> host;
    };
    const std::uint32_t pattern[2] = {0x11223344, 0x55667788};
    const MmxCase cases[] = {
        {"pavgb", [](Emulator& e, const MMREG& d, const R_M64& s, std::uint32_t) { e.pavgb(d, s); },
         [](std::uint64_t x, std::uint64_t y) {
             // The average rounds up, as (x + y + 1) >> 1 for each unsigned byte: 0xFF and 0x00
             // give 0x80. The 128-bit intrinsic works on the low half in the same way.
             return lanes128(_mm_avg_epu8(_mm_cvtsi64_si128(static_cast<long long>(x)), _mm_cvtsi64_si128(static_cast<long long>(y))));
         }},
        {"pavgw", [](Emulator& e, const MMREG& d, const R_M64& s, std::uint32_t) { e.pavgw(d, s); },
         [](std::uint64_t x, std::uint64_t y) {
             return lanes128(_mm_avg_epu16(_mm_cvtsi64_si128(static_cast<long long>(x)), _mm_cvtsi64_si128(static_cast<long long>(y))));
         }},
        {"pmulhuw", [](Emulator& e, const MMREG& d, const R_M64& s, std::uint32_t) { e.pmulhuw(d, s); },
         [](std::uint64_t x, std::uint64_t y) {
             // Keeps the upper 16 bits of each unsigned product: 0xFFFF times 0xFFFF is 0xFFFE0001
             // and gives 0xFFFE.
             return lanes128(_mm_mulhi_epu16(_mm_cvtsi64_si128(static_cast<long long>(x)), _mm_cvtsi64_si128(static_cast<long long>(y))));
         }},
        {"pshufw 1B", [](Emulator& e, const MMREG& d, const R_M64& s, std::uint32_t) { e.pshufw(d, s, 0x1B); },
         [](std::uint64_t, std::uint64_t y) {
             // Selector 0x1B reverses the four words, so the new low half holds words 3 and 2 and
             // the new high half words 1 and 0.
             return pack(wordOf(y, 3) | (wordOf(y, 2) << 16), wordOf(y, 1) | (wordOf(y, 0) << 16));
         }},
        {"pshufw 00", [](Emulator& e, const MMREG& d, const R_M64& s, std::uint32_t) { e.pshufw(d, s, 0x00); },
         [](std::uint64_t, std::uint64_t y) { return 0x0001000100010001ull * wordOf(y, 0); }},
        {"pshufw d6", [](Emulator& e, const MMREG& d, const R_M64& s, std::uint32_t) { e.pshufw(d, s, static_cast<char>(0xD6)); },
         [](std::uint64_t, std::uint64_t y) {
             // 0xD6 is 11 01 01 10 in binary, so from the low end the result takes words 2, 1, 1
             // and 3.
             return pack(wordOf(y, 2) | (wordOf(y, 1) << 16), wordOf(y, 1) | (wordOf(y, 3) << 16));
         }},
        // PEXTRW of word 6 & 3 = 2, then PINSRW of that word into word 3 (0xFF & 3) of d.
        {"pextrw, pinsrw",
         [](Emulator& e, const MMREG& d, const R_M64& s, std::uint32_t extra) {
             // PEXTRW reads only from an MMX register. In the memory form mm2 is used instead, and
             // it holds the same eight bytes because the body loads it from the same address.
             const MMREG source = Operand::isMem(s.type) ? mm2 : asMmreg(s);
             e.pextrw(edx, source, 6);
             // All of edx is stored, so the check also sees that the extracted word was
             // zero-extended.
             e.mov(dword_ptr[REF::at(extra + 8)], edx);
             e.pinsrw(d, asRegOrMem<R_M16>(dx), static_cast<char>(0xFF));
             // The memory form adds a second insertion, word 0 of the operand into word 1 of d.
             // The expected value below has a matching extra step.
             if (Operand::isMem(s.type)) e.pinsrw(d, asRegOrMem<R_M16>(mem16At(s)), 1);
         },
         nullptr},
        {"movntq",
         [](Emulator& e, const MMREG& d, const R_M64&, std::uint32_t extra) { e.movntq(qword_ptr[REF::at(extra + 8)], d); },
         [](std::uint64_t x, std::uint64_t) { return x; }},
        {"maskmovq",
         [pattern](Emulator& e, const MMREG& d, const R_M64&, std::uint32_t extra) {
             // The destination is filled with a known pattern first, so that bytes the mask leaves
             // alone can be told from bytes that were written.
             e.mov(dword_ptr[REF::at(extra + 8)], static_cast<int>(pattern[0]));
             e.mov(dword_ptr[REF::at(extra + 12)], static_cast<int>(pattern[1]));
             // MASKMOVQ takes its destination address from edi implicitly, so the register is
             // borrowed and then restored.
             e.push(edi);
             e.mov(edi, static_cast<int>(extra + 8));
             e.maskmovq(d, mm2);
             e.pop(edi);
         },
         [pattern](std::uint64_t x, std::uint64_t y) {
             const std::uint64_t old = pack(pattern[0], pattern[1]);
             std::uint64_t r = 0;
             for (int i = 0; i < 8; ++i) {
                 // The top bit of each mask byte decides: when set, the byte comes from x,
                 // otherwise the old memory byte stays. Bit 8 * i + 7 is the top bit of byte i.
                 const std::uint64_t byte = ((y >> (8 * i + 7)) & 1) ? (x >> (8 * i)) & 0xFF : (old >> (8 * i)) & 0xFF;
                 r |= byte << (8 * i);
             }
             return r;
         }},
    };
    for (const MmxCase& c : cases) {
        for (bool memory : {false, true}) {
            const bool stores = std::string(c.name) == "maskmovq" || std::string(c.name) == "movntq";
            // The two storing cases ignore their second operand, so a memory form would only
            // repeat the same code.
            if (stores && memory) continue;
            SCOPED_TRACE(std::string(c.name) + (memory ? " from memory" : ""));
            // runVectors is called with memory off in both forms. Its operand is a 128-bit one
            // that MMX instructions cannot use, so the body builds its own 64-bit source from m.
            const Body body = [&](Emulator& e, const Operand&, const MEM128& m, std::uint32_t extra) {
                e.movq(mm1, mem64At(m));
                e.movq(mm2, mem64At(offsetBy(m, 8)));
                const R_M64 source = memory ? asRegOrMem<R_M64>(mem64At(offsetBy(m, 8))) : asRegOrMem<R_M64>(mm2);
                c.emit(e, mm1, source, extra);
                e.movq(qword_ptr[REF::at(extra)], mm1);
                e.emms();
            };
            const Outcome native = runVectors(false, false, a, b, body);
            const Outcome emulated = runVectors(true, false, a, b, body);
            for (std::size_t v = 0; v < b.size(); ++v) {
                const std::uint64_t x = pack(b[v][0], b[v][1]), y = pack(b[v][2], b[v][3]);
                std::uint64_t want = 0;
                // Most cases leave extra words 2 and 3 unwritten, so expecting zeros there relies
                // on a new GuestBlock reading as zero.
                Lanes wantExtra{0, 0, 0, 0};
                if (std::string(c.name) == "pextrw, pinsrw") {
                    const std::uint16_t w = wordOf(y, 2);
                    wantExtra[2] = w;
                    // Word 2 of y replaces word 3 of x. With x all ones and y = 0x0123456789ABCDEF
                    // this gives 0x4567FFFFFFFFFFFF, and the memory form then puts 0xCDEF into
                    // word 1, giving 0x4567FFFFCDEFFFFF.
                    want = (x & 0x0000FFFFFFFFFFFFull) | (static_cast<std::uint64_t>(w) << 48);
                    if (memory) want = (want & 0xFFFFFFFF0000FFFFull) | (static_cast<std::uint64_t>(wordOf(y, 0)) << 16);
                } else if (stores) {
                    const std::uint64_t stored = c.host(x, y);
                    wantExtra[2] = static_cast<std::uint32_t>(stored);
                    wantExtra[3] = static_cast<std::uint32_t>(stored >> 32);
                    // A store does not change its source, so mm1 must still hold the first
                    // operand.
                    want = x;
                } else {
                    want = c.host(x, y);
                }
                wantExtra[0] = static_cast<std::uint32_t>(want);
                wantExtra[1] = static_cast<std::uint32_t>(want >> 32);
                const std::string operands = hex(b[v][1]) + hex(b[v][0]) + " " + hex(b[v][3]) + hex(b[v][2]);
                EXPECT_EQ(native.extra[v], wantExtra) << "real " << operands;
                EXPECT_EQ(emulated.extra[v], wantExtra) << "emulated " << operands;
            }
        }
    }
}

// Two outcomes are kept apart: control, fence and prefetch instructions are dropped silently and
// return null, while the packed minimum and maximum throw. The routine is not run, so the address
// 0x1000 need not exist.
TEST(SseEmulation, InstructionsWithoutAnEmulation)
{
    Emulator e(TestGuest());
    Emulator::startEmulation();
    const int before = e.instructionCount();
    EXPECT_EQ(e.ldmxcsr(dword_ptr[REF::at(0x1000)]), nullptr);
    EXPECT_EQ(e.stmxcsr(dword_ptr[REF::at(0x1000)]), nullptr);
    EXPECT_EQ(e.sfence(), nullptr);
    EXPECT_EQ(e.prefetchnta(byte_ptr[REF::at(0x1000)]), nullptr);
    EXPECT_EQ(e.prefetcht0(dword_ptr[REF::at(0x1000)]), nullptr);
    EXPECT_EQ(e.instructionCount(), before);
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { e.pmaxsw(mm1, mm2); }, [&] { e.pmaxub(mm1, qword_ptr[REF::at(0x1000)]); },
             [&] { e.pminsw(mm1, asRegOrMem<R_M64>(mm2)); }, [&] { e.pminub(mm1, mm2); }}) {
        std::string error;
        try {
            call();
        } catch (const Error& err) {
            error = err.getString();
        }
        EXPECT_EQ(error, "Unimplemented SSE instruction emulation");
    }
    // The refused instructions must not have left a partial sequence behind either.
    EXPECT_EQ(e.instructionCount(), before);
    Emulator::stopEmulation();
    // With the switch off the same calls emit the real instruction and return something other than
    // null, so the null results above come from the switch.
    EXPECT_NE(e.stmxcsr(dword_ptr[REF::at(0x1000)]), nullptr);
    EXPECT_NE(e.pmaxsw(mm1, mm2), nullptr);
}

namespace {

// A routine of typed variables: MMX words first, then float arithmetic on their results, the
// way x87 code follows MMX code in emulated routines.
void floatRoutine(GuestBlock& data)
{
    using CG = CodeGenerator;
    // Byte offsets in the block: inputs x, y and z at 0, 16 and 32, MMX words at 64 and 72;
    // outputs are the MMX sum at 80, the vector at 96, the scalar at 112 and the x87 environment
    // at 128. Typed variables live in the inner scope, so they are gone before the epilogue is
    // emitted.
    CG g(TestGuest());
    g.prologue();
    {
        CG::Int p;
        g.mov(REG32(p), g.argument(0));
        // Asks for the register of p again at each access instead of keeping one, because the
        // generator may have moved p to another register in between.
        auto at = [&](int offset) {
            const REG32 base = p;
            return base + offset;
        };
        CG::Word4 w, u;
        g.movq(MMREG(w), qword_ptr[at(64)]);
        g.movq(MMREG(u), qword_ptr[at(72)]);
        w += u;
        g.movq(qword_ptr[at(80)], MMREG(w));
        CG::Float4 x, y, z;
        g.movaps(XMMREG(x), xmmword_ptr[at(0)]);
        g.movaps(XMMREG(y), xmmword_ptr[at(16)]);
        g.movaps(XMMREG(z), xmmword_ptr[at(32)]);
        CG::Float4 r = (x + y) * z - x / y;
        // The exclusive or works on the bits of the floats, which is why the expected value is
        // formed from bit patterns too.
        r ^= z;
        g.movaps(xmmword_ptr[at(96)], XMMREG(r));
        CG::Float s, t;
        // Offsets 4 and 20 are the second floats of x and y, so the scalar expression works on
        // -2.0 and 7.0.
        g.movss(XMMREG(s), dword_ptr[at(4)]);
        g.movss(XMMREG(t), dword_ptr[at(20)]);
        CG::Float q = s * t + s / t - t;
        g.movss(dword_ptr[at(112)], XMMREG(q));
        // No EMMS is emitted by hand after the MMX code above. The stored environment therefore
        // shows whether the emulated float code emptied the x87 registers on its own.
        g.fnstenv(dword_ptr[at(128)]);
    }
    g.epilogue();
    run(g, {data.address()});
}

}  // namespace

TEST(SseEmulation, RoutinesGiveTheSameResultsWithTheSwitchOnAndOff)
{
    const float x[4] = {1.5f, -2.0f, 3e30f, 0.1f};
    const float y[4] = {0.25f, 7.0f, -3e30f, 1e-3f};
    const float z[4] = {-1.0f, 0.5f, 2.0f, 1e20f};
    const std::uint64_t words[2] = {0x0001FFFF80007FFFull, 0x0001000180001000ull};
    std::vector<std::uint32_t> results[2];
    for (int emulate = 0; emulate < 2; ++emulate) {
        // Each pass gets a new block, so the second cannot pass on results left by the first.
        GuestBlock data(64);
        data.setBytes(0, x, 16);
        data.setBytes(16, y, 16);
        data.setBytes(32, z, 16);
        data.setBytes(64, words, 16);
        // The switch has to cover floatRoutine as a whole, since that function both emits and runs
        // the code.
        if (emulate) Emulator::startEmulation();
        floatRoutine(data);
        Emulator::stopEmulation();
        // Words 20 to 28 are byte offsets 80 to 115: the MMX sum at index 0 and 1, two unwritten
        // words, the vector at index 4 to 7 and the scalar at index 8. The environment is left out
        // because the two modes may differ there.
        for (int i = 20; i < 29; ++i) results[emulate].push_back(data.word(i));
        if (emulate) {
            // The emulated float code handed the MMX registers back to the x87 unit first and
            // left it empty.
            EXPECT_EQ(data.word(34) & 0xFFFF, 0xFFFFu);
            // Word 33 is the second dword of the environment stored at byte 128, so this is the
            // stack top from the status word; word 34 above it holds the tags.
            EXPECT_EQ((data.word(33) >> 11) & 7, 0u);
        }
    }
    EXPECT_EQ(results[0], results[1]);
    // And both are the computation itself.
    for (int k = 0; k < 4; ++k) {
        // Comparing bits requires the host to round after each single-precision step, in the same
        // order as the routine. In lane 2 the sum cancels to 0 and the quotient is -1, so r is
        // exactly 1.
        const float r = (x[k] + y[k]) * z[k] - x[k] / y[k];
        EXPECT_EQ(results[1][4 + k], LayersTest::bitsOf(r) ^ LayersTest::bitsOf(z[k])) << k;
    }
    EXPECT_EQ(results[1][8], LayersTest::bitsOf(x[1] * y[1] + x[1] / y[1] - y[1]));
}
