#pragma once

#include <array>
#include <cstdint>

#include "asm/Assembler.h"

namespace Asm {

// What the allocator knows about one register.
struct RegisterRecord {
    Operand reference;              // the location whose value the register holds; null: none
    std::uint32_t priority = 0;     // 0 free; 0xFFFFFFFF just touched, lower for older touches
    std::int32_t size = 0;          // general: 0 dword, 1 byte, 2 word; SSE: 0 packed, 4 scalar
    Encoding* pendingLoad = nullptr;
    Encoding* pendingCopy = nullptr;
    bool modified = false;          // the register may hold a value memory does not
};

// Every record of the three tables: general first, then MMX, then SSE.
struct AllocationState {
    std::array<RegisterRecord, 8> gpr{};
    std::array<RegisterRecord, 8> mmx{};
    std::array<RegisterRecord, 8> xmm{};
};

// Keeps the values of memory locations in general, MMX and SSE registers for code emitted
// through it. A client asks for a register right before the instruction that uses it; the
// register stays valid through the next three requests of the same kind. Loads that turn out
// unused and copies that turn out dead are switched off in the code list, never removed.
//
// The register tables are process-wide: one allocator is in use at a time, and constructing
// or destroying one forgets every binding without storing it.
class RegisterAllocator : public Assembler {
public:
    explicit RegisterAllocator(Platform::Guest& guest);
    ~RegisterAllocator() override;

    // Register requests: a register holding `ref`, bound (and loaded when `copy`) if needed.
    REG32 allocate32(const Operand& ref, bool copy, int size = 0);
    REG16 allocate16(const Operand& ref, bool copy);
    REG8 allocate8(const Operand& ref, bool copy);
    MMREG allocate64(const Operand& ref, bool copy);
    XMMREG allocate128(const Operand& ref, bool copy, bool scalar = false);
    XMMREG allocateScalar(const Operand& ref, bool copy, bool scalar = true);

    // Register-or-memory requests: the register holding `ref`, else its memory; never bind.
    R_M32 operand32(const Operand& ref, int size = 0);
    R_M16 operand16(const Operand& ref);
    R_M8 operand8(const Operand& ref);
    R_M64 operand64(const Operand& ref);
    R_M128 operand128(const Operand& ref, bool scalar = false);
    XMM32 operandScalar(const Operand& ref, bool scalar = true);

    // Forgets a value without storing it (it is dead). A 32-bit operand that is an address
    // expression rather than a bare allocatable register (ebp + 8) is taken as a reference.
    void discard(const REG32& reg);
    void discard(const MMREG& reg);
    void discard(const XMMREG& reg);
    void discard(const Operand& ref);
    void discardAll();
    // Writes a value back when memory lacks it and frees the register.
    Encoding* spill(const REG32& reg);
    Encoding* spill(const MMREG& reg);
    Encoding* spill(const XMMREG& reg);
    void spill(const Operand& ref);
    void spillAll();
    void spillMmx();
    void spillMmxExcept(const MMREG& keep);
    // Releases every register holding `ref`, writing the value back first: a variable's end.
    void free(const Operand& ref) { spill(ref); }

    AllocationState captureState();
    void restoreState(const AllocationState& state);

    // Spills the register and keeps it in use without a binding, so requests pass it over.
    void claim(const REG32& reg);
    // Touches every general register the operand names (a register, or a memory operand's base
    // and index), so that the next three requests take none of them; a free one becomes
    // claimed until the null reference is discarded.
    void reserve(const Operand& op);

    static void enableDeadCopyDrop() { deadCopyDrop_ = true; }
    static void disableDeadCopyDrop() { deadCopyDrop_ = false; }
    static void enableDeadLoadDrop() { deadLoadDrop_ = true; }
    static void disableDeadLoadDrop() { deadLoadDrop_ = false; }
    static void enableSpillUndo() { spillUndo_ = true; }
    static void disableSpillUndo() { spillUndo_ = false; }
    static void enableStateCarry() { stateCarry_ = true; }
    static void disableStateCarry() { stateCarry_ = false; }
    static void enableCleanStoreSkip() { cleanStoreSkip_ = true; }
    static void disableCleanStoreSkip() { cleanStoreSkip_ = false; }
    void enableAutoEmms() { autoEmms_ = true; }
    void disableAutoEmms() { autoEmms_ = false; }

    // The records as they stand, for inspection.
    static const RegisterRecord& gprRecord(int i) { return gpr_[index(i)]; }
    static const RegisterRecord& mmxRecord(int i) { return mmx_[index(i)]; }
    static const RegisterRecord& xmmRecord(int i) { return xmm_[index(i)]; }

    // Whether two references name one location: base, index, scale, displacement and the
    // identifier text all equal.
    static bool sameLocation(const Operand& a, const Operand& b);
    static bool isNullReference(const Operand& ref);

    // Instruction hooks: every instruction passes here before it is encoded.
    Encoding* x86(int row, const Operand& first, const Operand& second, const Operand& third) override;
    void commitWritten(const Operand& op);
    void commitRead(const Operand& op);

    using Assembler::mov;
    using Assembler::movaps;
    using Assembler::movq;
    Encoding* mov(REG32 d, R_M32 s) override;
    Encoding* mov(REG32 d, MEM32 s) override;
    Encoding* mov(REG32 d, REG32 s) override;
    Encoding* movaps(XMMREG d, R_M128 s) override;
    Encoding* movaps(XMMREG d, MEM128 s) override;
    Encoding* movaps(XMMREG d, XMMREG s) override;
    Encoding* movq(MMREG d, R_M64 s) override;
    Encoding* movq(MMREG d, MEM64 s) override;
    Encoding* movq(MMREG d, MMREG s) override;

protected:
    enum Table { GPR, MMX, XMM };

    static void resetTables();

private:
    static int index(int i) { return i & 7; }
    static RegisterRecord* table(Table t);
    static const int* scanOrder(Table t, int& count);

    void touch(Table t, int i);
    void bind(Table t, int i, const Operand& ref, bool copy, int size);
    void emitLoad(Table t, int i);
    Encoding* emitStore(Table t, int i);
    int request(Table t, const Operand& ref, bool copy, int size);
    int held(Table t, const Operand& ref);
    int chooseVictim(Table t);
    void discardRecord(Table t, int i);
    Encoding* spillRecord(Table t, int i);
    void commitRecord(Table t, int i, bool written);
    void treatAllAsWritten();
    void swapBindings(Table t, int a, int b);
    void dropDead(Table t, int i);
    void renameCopy(Table t, int di, int si, Encoding* copy);
    // esp and ebp keep the frame: never bound, so moves into or out of them are not tracked.
    static bool isBindable(Table t, int i) { return t != GPR || (i != 4 && i != 5); }
    template <typename Emit>
    Encoding* copyRegister(Table t, int di, int si, Emit emit);
    template <typename Emit>
    Encoding* loadRegister(Table t, int di, Emit emit);

    static RegisterRecord gpr_[8];
    static RegisterRecord mmx_[8];
    static RegisterRecord xmm_[8];
    static bool deadCopyDrop_;
    static bool deadLoadDrop_;
    static bool spillUndo_;
    static bool stateCarry_;
    static bool cleanStoreSkip_;
    static bool autoEmms_;
};

// The layer between the allocator and the emulator; every optimisation lives in the allocator.
class Optimizer : public RegisterAllocator {
public:
    explicit Optimizer(Platform::Guest& guest) : RegisterAllocator(guest) {}
    ~Optimizer() override = default;
};

}  // namespace Asm
