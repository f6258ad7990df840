#pragma once

#include <cstdint>

#include "asm/layers/RegisterAllocator.h"

namespace Asm {

// Guest memory that emitted code addresses by absolute address: the emulated SSE register
// file, the scratch cells behind the emulator's temporary registers, the register dump's cells
// and texts, and the constants and work areas private to single emulations. One block for the
// process, in the guest that code is linked into, zero when made.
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
    static constexpr std::uint32_t kPrivateSize = 1024;
    static constexpr std::uint32_t kTexts = kPrivate + kPrivateSize;
    static constexpr std::uint32_t kSize = 2048;

    // Guest address of the block (made on first use) and of a cell in it.
    static std::uint32_t base();
    static std::uint32_t at(std::uint32_t offset) { return base() + offset; }
    // Host view of the block.
    static std::uint8_t* host();

    // The file natives the register dump calls; made on first use.
    static std::uint32_t fopenNative();
    static std::uint32_t fprintfNative();
    static std::uint32_t fcloseNative();
    // Addresses of the dump file names in the block.
    static std::uint32_t emulateFileName();
    static std::uint32_t nativeFileName();
};

// Replaces SSE instructions by x87, MMX and integer code on an emulated register file while
// its switch is on; with it off the instructions are emitted as they are. The switch is read
// when code is generated. All state is process-wide.
class Emulator : public Optimizer {
public:
    Emulator() = default;
    ~Emulator() override = default;

    static void startEmulation() { sseEmulation_ = 1; }
    static void stopEmulation() { sseEmulation_ = 0; }
    static bool sseEmulation() { return sseEmulation_ != 0; }

    // Guest address of emulated register r, lane k, and the lane as a memory operand.
    static std::uint32_t xmmFile(int r = 0, int k = 0);
    static MEM32 lane(int r, int k);
    // Guest address of the register dump's copy of register r, lane k.
    static std::uint32_t dumpCells(int r = 0, int k = 0);
    static std::uint32_t scratch32(int i);
    static std::uint32_t scratch16(int i);
    static std::uint32_t scratch8(int i);
    // The dump file the most recently generated dump writes to.
    static const char* dumpFileName() { return dumpFileName_; }

    // A general register bound to scratch cell i (its value loaded when newly bound).
    REG32 scratchReg32(int i);
    REG16 scratchReg16(int i);
    REG8 scratchReg8(int i);

    // Emits a routine that appends the eight SSE registers as text to "dumpEmulate.txt" or
    // "dumpNative.txt", after the switch as it is now.
    void emitRegisterDump();

    using Optimizer::movaps;
    using Optimizer::movups;
    Encoding* movaps(MEM128 d, XMMREG s) override;
    Encoding* movups(MEM128 d, XMMREG s) override;

protected:
    static std::uint8_t sseEmulation_;
    static const char* dumpFileName_;
};

}  // namespace Asm
