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

bool isNan(std::uint32_t v) { return (v & 0x7F800000u) == 0x7F800000u && (v & 0x007FFFFFu) != 0; }
bool isQuietNan(std::uint32_t v) { return isNan(v) && (v & 0x00400000u) != 0; }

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
    std::vector<std::uint32_t> x, y;
    for (std::uint32_t u : kValues) {
        for (std::uint32_t v : kValues) {
            x.push_back(u);
            y.push_back(v);
        }
    }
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

struct Outcome {
    std::vector<Lanes> results;
    std::vector<Lanes> extra;
    std::uint16_t tagWord = 0;
    int top = -1;
};

// xmm1 = a[v]; xmm2 = b[v]; body; r[v] = xmm1; for every vector, then the x87 environment.
Outcome runVectors(bool emulate, bool memory, const std::vector<Lanes>& a, const std::vector<Lanes>& b, const Body& body)
{
    const int n = static_cast<int>(a.size());
    GuestBlock ga(static_cast<std::uint32_t>(4 * n)), gb(static_cast<std::uint32_t>(4 * n)),
        gr(static_cast<std::uint32_t>(4 * n)), gx(static_cast<std::uint32_t>(4 * n)), env(8);
    for (int v = 0; v < n; ++v) {
        for (int k = 0; k < 4; ++k) {
            ga.setWord(4 * v + k, a[static_cast<std::size_t>(v)][static_cast<std::size_t>(k)]);
            gb.setWord(4 * v + k, b[static_cast<std::size_t>(v)][static_cast<std::size_t>(k)]);
        }
    }
    Emulator e;
    if (emulate) Emulator::startEmulation();
    else Emulator::stopEmulation();
    e.pushad();
    for (int v = 0; v < n; ++v) {
        const MEM128 source = xmmword_ptr[REF::at(gb.at(4 * v))];
        e.movups(xmm1, xmmword_ptr[REF::at(ga.at(4 * v))]);
        if (!memory) e.movups(xmm2, source);
        body(e, memory ? static_cast<const Operand&>(source) : static_cast<const Operand&>(xmm2), source, gx.at(4 * v));
        e.movups(xmmword_ptr[REF::at(gr.at(4 * v))], xmm1);
    }
    e.spillAll();
    e.fnstenv(dword_ptr[REF::at(env.address())]);
    e.popad();
    e.ret();
    Emulator::stopEmulation();
    run(e, {});
    Outcome r;
    for (int v = 0; v < n; ++v) {
        r.results.push_back({gr.word(4 * v), gr.word(4 * v + 1), gr.word(4 * v + 2), gr.word(4 * v + 3)});
        r.extra.push_back({gx.word(4 * v), gx.word(4 * v + 1), gx.word(4 * v + 2), gx.word(4 * v + 3)});
    }
    r.tagWord = static_cast<std::uint16_t>(env.word(2));
    r.top = static_cast<int>((env.word(1) >> 11) & 7);
    return r;
}

// Compares a result lane with the expected one: equal bits, or any quiet NaN where both
// operands were NaNs (processors differ in which of the two they return).
::testing::AssertionResult sameLane(std::uint32_t got, std::uint32_t want, std::uint32_t x, std::uint32_t y,
                                    bool bothNanFree)
{
    if (got == want) return ::testing::AssertionSuccess();
    if (bothNanFree && isNan(x) && isNan(y) && isQuietNan(got)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << hex(got) << " want " << hex(want) << " for " << hex(x) << ", "
                                         << hex(y);
}

struct Binary {
    const char* name;
    bool scalar;
    std::function<void(Emulator&, const XMMREG&, const Operand&)> emit;
    std::function<Lanes(const Lanes&, const Lanes&)> host;
    // What the memory form gives where it differs from the register form.
    std::function<Lanes(const Lanes&, const Lanes&)> hostMemory = nullptr;
};

R_M128 rm128(const Operand& o) { return asRegOrMem<R_M128>(o); }
XMM32 xmm32(const Operand& o) { return asRegOrMem<XMM32>(o); }

#define PACKED(name, intrinsic)                                                                      \
    Binary{#name, false, [](Emulator& e, const XMMREG& d, const Operand& s) { e.name(d, rm128(s)); }, \
           [](const Lanes& x, const Lanes& y) { return fromPs(intrinsic(toPs(x), toPs(y))); }}
#define SCALAR(name, intrinsic)                                                                    \
    Binary{#name, true, [](Emulator& e, const XMMREG& d, const Operand& s) { e.name(d, xmm32(s)); }, \
           [](const Lanes& x, const Lanes& y) { return fromPs(intrinsic(toPs(x), toPs(y))); }}

void checkBinary(const Binary& op, std::vector<Lanes> a = {}, std::vector<Lanes> b = {})
{
    if (a.empty()) allPairs(a, b);
    for (bool memory : {false, true}) {
        SCOPED_TRACE(std::string(op.name) + (memory ? " from memory" : " from a register"));
        const Body body = [&](Emulator& e, const Operand& s, const MEM128&, std::uint32_t) { op.emit(e, xmm1, s); };
        const Outcome native = runVectors(false, memory, a, b, body);
        const Outcome emulated = runVectors(true, memory, a, b, body);
        EXPECT_EQ(emulated.tagWord, 0xFFFF);
        EXPECT_EQ(emulated.top, 0);
        int failures = 0;
        for (std::size_t v = 0; v < a.size() && failures < 8; ++v) {
            const Lanes want = memory && op.hostMemory ? op.hostMemory(a[v], b[v]) : op.host(a[v], b[v]);
            for (std::size_t k = 0; k < 4; ++k) {
                const std::uint32_t y = op.scalar ? b[v][0] : b[v][k];
                const bool lane0Only = op.scalar && k > 0;
                const auto nat = sameLane(native.results[v][k], want[k], a[v][k], y, !lane0Only);
                const auto emu = sameLane(emulated.results[v][k], want[k], a[v][k], y, !lane0Only);
                EXPECT_TRUE(nat) << "real, lane " << k;
                EXPECT_TRUE(emu) << "emulated, lane " << k;
                failures += !nat + !emu;
            }
        }
    }
}

}  // namespace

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
#define HOST(intrinsic) [](__m128 x, __m128 y) { return intrinsic(x, y); }
    const Host packedHost[8] = {HOST(_mm_cmpeq_ps),  HOST(_mm_cmplt_ps),  HOST(_mm_cmple_ps),  HOST(_mm_cmpunord_ps),
                                HOST(_mm_cmpneq_ps), HOST(_mm_cmpnlt_ps), HOST(_mm_cmpnle_ps), HOST(_mm_cmpord_ps)};
    const Host scalarHost[8] = {HOST(_mm_cmpeq_ss),  HOST(_mm_cmplt_ss),  HOST(_mm_cmple_ss),  HOST(_mm_cmpunord_ss),
                                HOST(_mm_cmpneq_ss), HOST(_mm_cmpnlt_ss), HOST(_mm_cmpnle_ss), HOST(_mm_cmpord_ss)};
#undef HOST
    for (int p = 0; p < 8; ++p) {
        SCOPED_TRACE(p);
        Binary ps = packed(p);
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
    Emulator e;
    Emulator::startEmulation();
    const int before = e.instructionCount();
    std::string error;
    try {
        e.cmpps(xmm1, xmm2, 8);
    } catch (const Error& err) {
        error = err.getString();
    }
    Emulator::stopEmulation();
    EXPECT_EQ(error, "Internal error in '<function signature unavailable>'");
    EXPECT_EQ(e.instructionCount(), before);
}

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
                e.pushfd();
                e.pop(dword_ptr[REF::at(extra)]);
            };
            const Outcome native = runVectors(false, memory, a, b, body);
            const Outcome emulated = runVectors(true, memory, a, b, body);
            EXPECT_EQ(emulated.tagWord, 0xFFFF);
            EXPECT_EQ(emulated.top, 0);
            for (std::size_t v = 0; v < a.size(); ++v) {
                const __m128 x = toPs(a[v]), y = toPs(b[v]);
                const std::uint32_t want = (ordered ? _mm_comieq_ss(x, y) : _mm_ucomieq_ss(x, y)) && !isNan(a[v][0]) &&
                                                   !isNan(b[v][0])
                                               ? 0x40u
                                               : 0u;
                // ZF, PF and CF: 0x40 equal, 0x01 below, 0x45 unordered.
                std::uint32_t flags = want;
                if (isNan(a[v][0]) || isNan(b[v][0])) flags = 0x45;
                else if (_mm_comilt_ss(x, y)) flags = 0x01;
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
    std::vector<std::uint32_t> floats(std::begin(kValues), std::end(kValues));
    for (float f : {2.5f, -2.5f, 3.5f, -2.7f, 0.5f, -0.5f, 2147483520.0f, -2147483648.0f, 2147483648.0f, 1e10f})
        floats.push_back(floatBits(f));
    std::vector<Lanes> a, b;
    for (std::size_t i = 0; i < floats.size(); i += 2) {
        const std::uint32_t y = i + 1 < floats.size() ? floats[i + 1] : 0;
        a.push_back({0x11111111, 0x22222222, 0x33333333, 0x44444444});
        b.push_back({floats[i], y, 0x55555555, 0x66666666});
    }
    const Body toInt = [&](Emulator& e, const Operand& s, const MEM128&, std::uint32_t extra) {
        e.cvtss2si(eax, xmm32(s));
        e.mov(dword_ptr[REF::at(extra)], eax);
        e.cvttss2si(ecx, xmm32(s));
        e.mov(dword_ptr[REF::at(extra + 4)], ecx);
        // Two lanes into an MMX register.
        e.cvtps2pi(mm3, asRegOrMem<XMM64>(s));
        e.movq(qword_ptr[REF::at(extra + 8)], mm3);
        e.emms();
    };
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
            const __m128i rounded = _mm_cvtps_epi32(y);
            const __m128i truncated = _mm_cvttps_epi32(y);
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
    std::vector<Lanes> c, d;
    for (std::size_t i = 0; i + 1 < std::size(ints); i += 2) {
        c.push_back({0x3F800000, 0x40000000, 0x40400000, 0x40800000});
        d.push_back({ints[i], ints[i + 1], 7, 8});
    }
    for (int pass = 0; pass < 2; ++pass) {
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
