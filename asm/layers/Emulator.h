#pragma once

#include <cstdint>

#include "asm/layers/RegisterAllocator.h"
#include "platform/Guest.h"

namespace Asm {

// Guest memory that emitted code addresses by absolute address: the emulated SSE register
// file, the scratch cells behind the emulator's temporary registers, the register dump's cells
// and texts, and the constants and work areas private to single emulations. One block for each
// guest that code is linked into, zero when made.
struct EmulatorStorage {
    static constexpr std::uint32_t kXmmFile = 0;        // 8 x 4 lanes
    static constexpr std::uint32_t kDumpCells = 128;    // 8 x 4 floats
    static constexpr std::uint32_t kScratch32 = 256;    // 8 dwords
    static constexpr std::uint32_t kScratch16 = 288;    // 8 words
    static constexpr std::uint32_t kScratch8 = 304;     // 8 bytes
    static constexpr std::uint32_t kDumpFile = 312;     // the stream handle of a running dump
    static constexpr std::uint32_t kNativeResult = 316; // what the last file native returned
    static constexpr std::uint32_t kDumpTexts = 320;    // 10 text addresses
    static constexpr std::uint32_t kPrivate = 384;      // private cells of single emulations
    static constexpr std::uint32_t kOne = kPrivate + 0;        // 1.0f
    static constexpr std::uint32_t kZero = kPrivate + 4;       // all bits clear
    static constexpr std::uint32_t kOnes = kPrivate + 8;       // all bits set
    static constexpr std::uint32_t kConvert = kPrivate + 16;   // 8 bytes: integers to and from x87
    static constexpr std::uint32_t kSavedCw = kPrivate + 24;   // x87 control word
    static constexpr std::uint32_t kTruncCw = kPrivate + 26;   // the same, rounding toward zero
    static constexpr std::uint32_t kMaskData = kPrivate + 32;  // 8 bytes and 8 readable after
    static constexpr std::uint32_t kMaskBits = kPrivate + 48;  // 8 bytes
    static constexpr std::uint32_t kAreaA = kPrivate + 64;     // 8 bytes: an MMX operand's words
    static constexpr std::uint32_t kAreaB = kPrivate + 72;     // 8 bytes: the second operand
    static constexpr std::uint32_t kPrivateSize = 1024;
    static constexpr std::uint32_t kTexts = kPrivate + kPrivateSize;
    static constexpr std::uint32_t kSize = 2048;

    // Guest address of `guest`'s block (made on its first use there) and of a cell in it.
    static std::uint32_t base(Platform::Guest& guest);
    static std::uint32_t at(Platform::Guest& guest, std::uint32_t offset) { return base(guest) + offset; }
    // Host view of the block.
    static std::uint8_t* host(Platform::Guest& guest);

    // The file natives the register dump calls; made on first use.
    static std::uint32_t fopenNative(Platform::Guest& guest);
    static std::uint32_t fprintfNative(Platform::Guest& guest);
    static std::uint32_t fcloseNative(Platform::Guest& guest);
    // Addresses of the dump file names in the block.
    static std::uint32_t emulateFileName(Platform::Guest& guest);
    static std::uint32_t nativeFileName(Platform::Guest& guest);
};

// Replaces SSE instructions by x87, MMX and integer code on an emulated register file while
// its switch is on; with it off the instructions are emitted as they are. The switch is read
// when code is generated. The switch is process-wide; the register file is the guest's.
class Emulator : public Optimizer {
public:
    explicit Emulator(Platform::Guest& guest) : Optimizer(guest) {}
    ~Emulator() override = default;

    static void startEmulation() { sseEmulation_ = 1; }
    static void stopEmulation() { sseEmulation_ = 0; }
    static bool sseEmulation() { return sseEmulation_ != 0; }

    // Guest address of emulated register r, lane k, and the lane as a memory operand.
    std::uint32_t xmmFile(int r = 0, int k = 0) const;
    MEM32 lane(int r, int k) const;
    // Guest address of the register dump's copy of register r, lane k.
    std::uint32_t dumpCells(int r = 0, int k = 0) const;
    std::uint32_t scratch32(int i) const;
    std::uint32_t scratch16(int i) const;
    std::uint32_t scratch8(int i) const;
    // The dump file the most recently generated dump writes to.
    static const char* dumpFileName() { return dumpFileName_; }

    // A general register bound to scratch cell i (its value loaded when newly bound).
    REG32 scratchReg32(int i);
    REG16 scratchReg16(int i);
    REG8 scratchReg8(int i);

    // Emits a routine that appends the eight SSE registers as text to "dumpEmulate.txt" or
    // "dumpNative.txt", after the switch as it is now.
    void emitRegisterDump();

    // The SSE instruction methods: native with the switch off, emulated with it on (then they
    // return null). Register-or-memory forms only route to the register or memory form.
#define VQ_EMU_PACKED(name)                  \
    using Optimizer::name;                   \
    Encoding* name(XMMREG d, XMMREG s) override; \
    Encoding* name(XMMREG d, MEM128 s) override; \
    Encoding* name(XMMREG d, R_M128 s) override;
#define VQ_EMU_SCALAR(name)                  \
    using Optimizer::name;                   \
    Encoding* name(XMMREG d, XMMREG s) override; \
    Encoding* name(XMMREG d, MEM32 s) override;  \
    Encoding* name(XMMREG d, XMM32 s) override;
    VQ_EMU_PACKED(addps)
    VQ_EMU_PACKED(andnps)
    VQ_EMU_PACKED(andps)
    VQ_EMU_PACKED(divps)
    VQ_EMU_PACKED(maxps)
    VQ_EMU_PACKED(minps)
    VQ_EMU_PACKED(mulps)
    VQ_EMU_PACKED(orps)
    VQ_EMU_PACKED(rcpps)
    VQ_EMU_PACKED(rsqrtps)
    VQ_EMU_PACKED(sqrtps)
    VQ_EMU_PACKED(subps)
    VQ_EMU_PACKED(unpckhps)
    VQ_EMU_PACKED(unpcklps)
    VQ_EMU_PACKED(xorps)
    VQ_EMU_PACKED(cmpeqps)
    VQ_EMU_PACKED(cmpltps)
    VQ_EMU_PACKED(cmpleps)
    VQ_EMU_PACKED(cmpunordps)
    VQ_EMU_PACKED(cmpneqps)
    VQ_EMU_PACKED(cmpnltps)
    VQ_EMU_PACKED(cmpnleps)
    VQ_EMU_PACKED(cmpordps)
    VQ_EMU_SCALAR(addss)
    VQ_EMU_SCALAR(divss)
    VQ_EMU_SCALAR(maxss)
    VQ_EMU_SCALAR(minss)
    VQ_EMU_SCALAR(mulss)
    VQ_EMU_SCALAR(rcpss)
    VQ_EMU_SCALAR(rsqrtss)
    VQ_EMU_SCALAR(sqrtss)
    VQ_EMU_SCALAR(subss)
    VQ_EMU_SCALAR(comiss)
    VQ_EMU_SCALAR(ucomiss)
    VQ_EMU_SCALAR(cmpeqss)
    VQ_EMU_SCALAR(cmpltss)
    VQ_EMU_SCALAR(cmpless)
    VQ_EMU_SCALAR(cmpunordss)
    VQ_EMU_SCALAR(cmpneqss)
    VQ_EMU_SCALAR(cmpnltss)
    VQ_EMU_SCALAR(cmpnless)
    VQ_EMU_SCALAR(cmpordss)
#undef VQ_EMU_PACKED
#undef VQ_EMU_SCALAR

    using Optimizer::cmpps;
    using Optimizer::cmpss;
    Encoding* cmpps(XMMREG d, XMMREG s, char predicate) override;
    Encoding* cmpps(XMMREG d, MEM128 s, char predicate) override;
    Encoding* cmpps(XMMREG d, R_M128 s, char predicate) override;
    Encoding* cmpss(XMMREG d, XMMREG s, char predicate) override;
    Encoding* cmpss(XMMREG d, MEM32 s, char predicate) override;
    Encoding* cmpss(XMMREG d, XMM32 s, char predicate) override;

    using Optimizer::shufps;
    Encoding* shufps(XMMREG d, XMMREG s, char selector) override;
    Encoding* shufps(XMMREG d, MEM128 s, char selector) override;
    Encoding* shufps(XMMREG d, R_M128 s, char selector) override;

    using Optimizer::cvtpi2ps;
    using Optimizer::cvtps2pi;
    using Optimizer::cvttps2pi;
    using Optimizer::cvtsi2ss;
    using Optimizer::cvtss2si;
    using Optimizer::cvttss2si;
    Encoding* cvtpi2ps(XMMREG d, MMREG s) override;
    Encoding* cvtpi2ps(XMMREG d, MEM64 s) override;
    Encoding* cvtpi2ps(XMMREG d, R_M64 s) override;
    Encoding* cvtps2pi(MMREG d, XMMREG s) override;
    Encoding* cvtps2pi(MMREG d, MEM64 s) override;
    Encoding* cvtps2pi(MMREG d, XMM64 s) override;
    Encoding* cvttps2pi(MMREG d, XMMREG s) override;
    Encoding* cvttps2pi(MMREG d, MEM64 s) override;
    Encoding* cvttps2pi(MMREG d, XMM64 s) override;
    Encoding* cvtsi2ss(XMMREG d, REG32 s) override;
    Encoding* cvtsi2ss(XMMREG d, MEM32 s) override;
    Encoding* cvtsi2ss(XMMREG d, R_M32 s) override;
    Encoding* cvtss2si(REG32 d, XMMREG s) override;
    Encoding* cvtss2si(REG32 d, MEM32 s) override;
    Encoding* cvtss2si(REG32 d, XMM32 s) override;
    Encoding* cvttss2si(REG32 d, XMMREG s) override;
    Encoding* cvttss2si(REG32 d, MEM32 s) override;
    Encoding* cvttss2si(REG32 d, XMM32 s) override;

    using Optimizer::ldmxcsr;
    using Optimizer::stmxcsr;
    using Optimizer::sfence;
    using Optimizer::maskmovq;
    Encoding* ldmxcsr(MEM32 m) override;
    Encoding* stmxcsr(MEM32 m) override;
    Encoding* sfence() override;
    Encoding* maskmovq(MMREG data, MMREG mask) override;
#define VQ_EMU_PREFETCH(name)              \
    using Optimizer::name;                 \
    Encoding* name(MEM8 m) override;       \
    Encoding* name(MEM16 m) override;      \
    Encoding* name(MEM32 m) override;      \
    Encoding* name(MEM64 m) override;      \
    Encoding* name(MEM128 m) override;
    VQ_EMU_PREFETCH(prefetchnta)
    VQ_EMU_PREFETCH(prefetcht0)
    VQ_EMU_PREFETCH(prefetcht1)
    VQ_EMU_PREFETCH(prefetcht2)
#undef VQ_EMU_PREFETCH

    using Optimizer::movaps;
    using Optimizer::movups;
    using Optimizer::movss;
    using Optimizer::movntps;
    using Optimizer::movhlps;
    using Optimizer::movlhps;
    using Optimizer::movhps;
    using Optimizer::movlps;
    using Optimizer::movntq;
    using Optimizer::movmskps;
    Encoding* movaps(XMMREG d, XMMREG s) override;
    Encoding* movaps(XMMREG d, MEM128 s) override;
    Encoding* movaps(XMMREG d, R_M128 s) override;
    Encoding* movaps(MEM128 d, XMMREG s) override;
    Encoding* movaps(R_M128 d, XMMREG s) override;
    Encoding* movups(XMMREG d, XMMREG s) override;
    Encoding* movups(XMMREG d, MEM128 s) override;
    Encoding* movups(XMMREG d, R_M128 s) override;
    Encoding* movups(MEM128 d, XMMREG s) override;
    Encoding* movups(R_M128 d, XMMREG s) override;
    Encoding* movss(XMMREG d, XMMREG s) override;
    Encoding* movss(XMMREG d, MEM32 s) override;
    Encoding* movss(XMMREG d, XMM32 s) override;
    Encoding* movss(MEM32 d, XMMREG s) override;
    Encoding* movss(XMM32 d, XMMREG s) override;
    Encoding* movntps(MEM128 d, XMMREG s) override;
    Encoding* movhlps(XMMREG d, XMMREG s) override;
    Encoding* movlhps(XMMREG d, XMMREG s) override;
    Encoding* movhps(XMMREG d, XMMREG s) override;
    Encoding* movhps(XMMREG d, MEM64 s) override;
    Encoding* movhps(MEM64 d, XMMREG s) override;
    Encoding* movlps(XMMREG d, MEM64 s) override;
    Encoding* movlps(MEM64 d, XMMREG s) override;
    Encoding* movntq(MEM64 d, MMREG s) override;
    Encoding* movmskps(REG32 d, XMMREG s) override;

    // The SSE additions to MMX.
#define VQ_EMU_MMX(name)                     \
    using Optimizer::name;                   \
    Encoding* name(MMREG d, MMREG s) override;   \
    Encoding* name(MMREG d, MEM64 s) override;   \
    Encoding* name(MMREG d, R_M64 s) override;
    VQ_EMU_MMX(pavgb)
    VQ_EMU_MMX(pavgw)
    VQ_EMU_MMX(pmulhuw)
    VQ_EMU_MMX(pmaxsw)
    VQ_EMU_MMX(pmaxub)
    VQ_EMU_MMX(pminsw)
    VQ_EMU_MMX(pminub)
#undef VQ_EMU_MMX
    using Optimizer::pextrw;
    using Optimizer::pinsrw;
    using Optimizer::pshufw;
    Encoding* pextrw(REG32 d, MMREG s, char selector) override;
    Encoding* pextrw(EAX d, MMREG s, char selector) override;
    Encoding* pextrw(ECX d, MMREG s, char selector) override;
    Encoding* pinsrw(MMREG d, REG16 s, char selector) override;
    Encoding* pinsrw(MMREG d, AX s, char selector) override;
    Encoding* pinsrw(MMREG d, DX s, char selector) override;
    Encoding* pinsrw(MMREG d, CX s, char selector) override;
    Encoding* pinsrw(MMREG d, MEM16 s, char selector) override;
    Encoding* pinsrw(MMREG d, R_M16 s, char selector) override;
    Encoding* pshufw(MMREG d, MMREG s, char selector) override;
    Encoding* pshufw(MMREG d, MEM64 s, char selector) override;
    Encoding* pshufw(MMREG d, R_M64 s, char selector) override;

protected:
    // A lane source: lane k of an emulated register or of a memory operand.
    struct Source {
        bool isRegister;
        int reg;
        Operand memory;
        std::uint32_t file;  // the emulated register file's address
        MEM32 lane(int k) const;
    };
    Source from(const XMMREG& s) const { return {true, s.reg, Operand(), xmmFile()}; }
    Source from(const Operand& m) const { return {false, -1, m, 0}; }

    enum class X87Op { Add, Sub, Mul, Div, Sqrt, Reciprocal, ReciprocalSqrt };
    void emitX87(X87Op op, int d, const Source& s, int lanes);
    enum class LogicOp { And, AndNot, Or, Xor };
    void emitLogic(LogicOp op, int d, const Source& s);
    void emitCompare(int d, const Source& s, int lanes, int predicate);
    void emitMinMax(bool max, int d, const Source& s, int lanes);
    void emitOrderedCompare(int d, const Source& s);
    void emitUnpack(bool high, int d, const Source& s);
    void emitShuffle(int d, const Source& s, unsigned selector);
    void emitLanes(const Source& s, int d, int count, int fromLane, int toLane);
    void emitStore(const Operand& m, int s, int count, int fromLane);
    void beginTruncation();
    void endTruncation();
    void emitToInteger(REG32 d, const Source& s, bool truncate);
    void emitToIntegers(MMREG d, const Source& s, bool truncate);
    void emitAverage(bool bytes, MMREG d, const Operand* memory, const MMREG* source);
    void emitMulHigh(MMREG d, const Operand* memory, const MMREG* source);
    void emitShuffleWords(MMREG d, const Operand* memory, const MMREG* source, unsigned selector);
    void emitInsertWord(MMREG d, const Operand& source, unsigned selector);

    // The x87 unit shares its registers with MMX: values in MMX registers go home first and
    // the unit is handed back to the x87 before its first instruction.
    void beginX87();
    // Keeps the general registers an instruction's operands name out of the scratch registers'
    // way for the rest of the sequence.
    void reserve(const Operand& operand);
    void endScratch();
    MEM32 cell(std::uint32_t offset) const;
    // Guest address of a cell of this guest's storage block.
    std::uint32_t storage(std::uint32_t offset) const { return EmulatorStorage::at(guest(), offset); }

    static std::uint8_t sseEmulation_;
    static const char* dumpFileName_;
};

}  // namespace Asm
