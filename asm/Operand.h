/*
 * Models x86 operands as C++ types, so that overload resolution on the instruction methods can
 * tell registers, memory, immediates and text apart. The classes share one virtual Operand record:
 * base constructors run first and the most derived one writes the final type. Passing a register
 * as one of its reg-or-mem bases copies that record, so the operand still knows it is a register.
 * Adding a constant to a 32-bit register gives an address expression, and subscripting a size
 * specifier with it gives a memory operand.
 */
#pragma once

#include <cstdint>
#include <string>

#include "asm/InstructionFacts.h"  // generated: the operand types and kinds

namespace Asm {

// The record every operand class carries exactly once (all classes derive from it virtually).
// Which fields mean something follows from the type: registers read `reg`; memory reads `reg`
// as base plus index, scale, displacement and reference; immediates read `reg` as the value.
// The named types (VOID, REG32, MEM ...) and the kind masks come from the instruction table.
class Operand : public OperandTypes {
public:
    Operand() = default;
    explicit Operand(std::uint32_t t) : type(t) {}

    std::uint32_t type = VOID;
    // A borrowed pointer: identifier or string text that must live as long as the operands that
    // carry it.
    const char* reference = nullptr;
    // In registers and addresses -1 means none, but in an immediate it is an ordinary value.
    std::int32_t reg = -1;
    std::int32_t index = -1;
    std::int32_t scale = 0;
    std::int32_t displacement = 0;

    // True when a has no bit outside b. 0x1000 is a subtype of 0x3000, but not the other way
    // round; a mask of zero would be a subtype of everything.
    static bool isSubtypeOf(std::uint32_t a, std::uint32_t b) { return (a & b) == a; }
    // Compared for equality, not by subset as the kinds below are.
    static bool isVoid(std::uint32_t t) { return t == VOID; }
    static bool isImm(std::uint32_t t) { return isSubtypeOf(t, kImmediateKind); }
    static bool isReg(std::uint32_t t) { return isSubtypeOf(t, kRegisterKind); }
    static bool isMem(std::uint32_t t) { return isSubtypeOf(t, kMemoryKind); }
    static bool isR_M(std::uint32_t t) { return isSubtypeOf(t, kRegOrMemKind); }
    static bool isStr(std::uint32_t t) { return isSubtypeOf(t, kTextKind); }

    bool isSubtypeOf(std::uint32_t b) const { return isSubtypeOf(type, b); }
    bool isVoid() const { return isVoid(type); }
    bool isImm() const { return isImm(type); }
    bool isReg() const { return isReg(type); }
    bool isMem() const { return isMem(type); }
    bool isR_M() const { return isR_M(type); }
    bool isStr() const { return isStr(type); }

    // Equal kind and address fields; the reference is not compared.
    bool operator==(const Operand& other) const;
    bool operator!=(const Operand& other) const { return !(*this == other); }

    // The operand as the assembly listing writes it; empty for a VOID operand.
    std::string string() const;
};

class OperandIMM : public virtual Operand {
public:
    // Explicit, so a bare int does not silently become an operand of this class.
    explicit OperandIMM(int value)
    {
        type = IMM;
        reg = value;
        reference = nullptr;
    }
};

// A reference: by identifier (an immediate whose address the linker supplies) or by address.
class OperandREF : public virtual Operand {
public:
    // Stores the low 32 bits of the pointer as the displacement, with neither base nor index.
    // Without an argument the address is zero, which is the state at() and the 32-bit registers
    // start from.
    OperandREF(const void* address = nullptr)
    {
        type = REF;
        reg = -1;
        index = -1;
        scale = 0;
        displacement = static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(address));
        reference = nullptr;
    }
    // A char pointer selects this constructor and not the one above, so it is taken as a name and
    // the type becomes IMM. To refer to the address of character data, pass it as const void*.
    OperandREF(const char* identifier)
    {
        type = IMM;
        reg = -1;
        index = -1;
        scale = 0;
        displacement = 0;
        reference = identifier;
    }
    // An absolute 32-bit address, as the code running in the guest sees it.
    static OperandREF at(std::uint32_t address)
    {
        // Addresses from 0x80000000 up become negative displacements with the same 32 bits.
        OperandREF r;
        r.displacement = static_cast<std::int32_t>(address);
        return r;
    }
};

class OperandSTR : public virtual Operand {
public:
    // Sets only the type and the text; the other fields keep the defaults of Operand.
    explicit OperandSTR(const char* text)
    {
        type = STR;
        reference = text;
    }
};

class OperandMEM : public virtual Operand {
public:
    // The type has no size yet; the sized classes replace it through takeAddress().
    OperandMEM()
    {
        type = MEM;
        reg = -1;
        index = -1;
        scale = 0;
        displacement = 0;
        reference = nullptr;
    }

protected:
    // Copies the address fields one by one and leaves out the type, because the expression is
    // typed as a register, REF or IMM and has to become memory of the given size.
    void takeAddress(const OperandREF& expression, std::uint32_t memType)
    {
        type = memType;
        reg = expression.reg;
        index = expression.index;
        scale = expression.scale;
        displacement = expression.displacement;
        reference = expression.reference;
    }
};

// Sized memory operands; each size-specifier object subscripts an address expression.
#define VQ_ASM_MEMORY_CLASS(NAME, TYPE)                                              \
    class NAME : public OperandMEM {                                                 \
    public:                                                                          \
        NAME() = default;                                                            \
        explicit NAME(const OperandREF& expression) { takeAddress(expression, TYPE); } \
        NAME operator[](const OperandREF& expression) const { return NAME(expression); } \
    };
// For dword_ptr[ebp + 8], the sum is a REG32 with reg 5 and displacement 8. It binds to the
// OperandREF parameter through its base class, and takeAddress() turns it into a MEM32 with the
// same base and displacement. The specifier is const and the result is a new object, so the shared
// specifiers never change.
VQ_ASM_MEMORY_CLASS(OperandMEM8, MEM8)
VQ_ASM_MEMORY_CLASS(OperandMEM16, MEM16)
VQ_ASM_MEMORY_CLASS(OperandMEM32, MEM32)
VQ_ASM_MEMORY_CLASS(OperandMEM64, MEM64)
VQ_ASM_MEMORY_CLASS(OperandMEM128, MEM128)
#undef VQ_ASM_MEMORY_CLASS

#define VQ_ASM_REG_OR_MEM_CLASS(NAME, TYPE) \
    class NAME : public virtual Operand {   \
    public:                                 \
        NAME()                              \
        {                                   \
            type = TYPE;                    \
            reg = -1;                       \
            index = -1;                     \
            scale = 0;                      \
            displacement = 0;               \
            reference = nullptr;            \
        }                                   \
    };
VQ_ASM_REG_OR_MEM_CLASS(OperandR_M8, R_M8)
VQ_ASM_REG_OR_MEM_CLASS(OperandR_M16, R_M16)
VQ_ASM_REG_OR_MEM_CLASS(OperandR_M32, R_M32)
VQ_ASM_REG_OR_MEM_CLASS(OperandR_M64, R_M64)
VQ_ASM_REG_OR_MEM_CLASS(OperandR_M128, R_M128)
VQ_ASM_REG_OR_MEM_CLASS(OperandXMM32, XMM32)
VQ_ASM_REG_OR_MEM_CLASS(OperandXMM64, XMM64)
#undef VQ_ASM_REG_OR_MEM_CLASS

class OperandREG : public virtual Operand {
public:
    // Leaves the shared record marked VOID, so each concrete register class has to set its own
    // type afterwards.
    OperandREG() { type = VOID; }
};

namespace detail {
// Run from the constructor body, after all base constructors have written their own type into the
// shared record. It sets every field again, so nothing of a reg-or-mem, REF or VOID default
// remains.
inline void setRegister(Operand& op, std::uint32_t t, int r)
{
    op.type = t;
    op.reg = r;
    op.index = -1;
    op.scale = 0;
    op.displacement = 0;
    op.reference = nullptr;
}
}  // namespace detail

// Deriving from the reg-or-mem class lets a byte register be passed where an instruction takes
// either a register or memory.
class OperandREG8 : public OperandR_M8, public OperandREG {
public:
    explicit OperandREG8(int r) { detail::setRegister(*this, REG8, r); }
};
class OperandAL : public OperandREG8 {
public:
    // The -1 is only a passing value; the second setRegister() call puts in the narrower type and
    // the real number.
    OperandAL() : OperandREG8(-1) { detail::setRegister(*this, AL, 0); }
};
// Shifts by a variable count take it only in cl, so this register needs a type of its own. REG8(1)
// names the same register but does not have the type CL.
class OperandCL : public OperandREG8 {
public:
    OperandCL() : OperandREG8(-1) { detail::setRegister(*this, CL, 1); }
};

class OperandREG16 : public OperandR_M16, public OperandREG {
public:
    explicit OperandREG16(int r) { detail::setRegister(*this, REG16, r); }
};
class OperandAX : public OperandREG16 {
public:
    OperandAX() : OperandREG16(-1) { detail::setRegister(*this, AX, 0); }
};
class OperandCX : public OperandREG16 {
public:
    OperandCX() : OperandREG16(-1) { detail::setRegister(*this, CX, 1); }
};
class OperandDX : public OperandREG16 {
public:
    OperandDX() : OperandREG16(-1) { detail::setRegister(*this, DX, 2); }
};

// A 32-bit register is also an address expression (base, index, scale, displacement).
class OperandREG32 : public OperandR_M32, public OperandREF, public OperandREG {
public:
    // The OperandREF base is what lets a register stand inside the brackets of a size specifier.
    // Its default constructor has marked the record as REF, which is overwritten here.
    explicit OperandREG32(int r) { detail::setRegister(*this, REG32, r); }
};
class OperandEAX : public OperandREG32 {
public:
    OperandEAX() : OperandREG32(-1) { detail::setRegister(*this, EAX, 0); }
};
class OperandECX : public OperandREG32 {
public:
    OperandECX() : OperandREG32(-1) { detail::setRegister(*this, ECX, 1); }
};

// Has no reg-or-mem base, so an x87 register cannot be passed for a memory-capable parameter.
class OperandFPUREG : public OperandREG {
public:
    explicit OperandFPUREG(int r) { detail::setRegister(*this, FPUREG, r); }
};
class OperandST0 : public OperandFPUREG {
public:
    OperandST0() : OperandFPUREG(-1) { detail::setRegister(*this, ST0, 0); }
};

class OperandMMREG : public OperandR_M64, public OperandREG {
public:
    explicit OperandMMREG(int r) { detail::setRegister(*this, MMREG, r); }
};

// The three reg-or-mem bases let one register serve packed 128-bit instructions as well as scalar
// ones on 32 or 64 bits.
class OperandXMMREG : public OperandR_M128, public OperandXMM32, public OperandXMM64, public OperandREG {
public:
    explicit OperandXMMREG(int r) { detail::setRegister(*this, XMMREG, r); }
};

// Address arithmetic: a register plus or minus a constant stays a register-typed expression
// until a size specifier turns it into memory.
inline OperandREG32 operator+(const OperandREG32& base, int d)
{
    // Built afresh and not copied, so eax + 4 has the general type REG32 and not EAX. The
    // reference of the base is dropped.
    OperandREG32 result(-1);
    result.reg = base.reg;
    result.index = base.index;
    result.scale = base.scale;
    // Added as unsigned values, so that the sum wraps at 32 bits; signed overflow would be
    // undefined.
    result.displacement = static_cast<std::int32_t>(static_cast<std::uint32_t>(base.displacement) +
                                                    static_cast<std::uint32_t>(d));
    result.type = Operand::REG32;
    result.reference = nullptr;
    return result;
}
inline OperandREG32 operator-(const OperandREG32& base, int d)
{
    // Negated as unsigned too, so the most negative int is also defined. ebp - 128 becomes ebp +
    // -128.
    return base + static_cast<int>(0u - static_cast<std::uint32_t>(d));
}

// Short names: the parameter types of the instruction methods.
using IMM = OperandIMM;
using REF = OperandREF;
using STR = OperandSTR;
using AL = OperandAL;
using AX = OperandAX;
using EAX = OperandEAX;
using DX = OperandDX;
using CL = OperandCL;
using CX = OperandCX;
using ECX = OperandECX;
using ST0 = OperandST0;
using REG8 = OperandREG8;
using REG16 = OperandREG16;
using REG32 = OperandREG32;
using FPUREG = OperandFPUREG;
using MMREG = OperandMMREG;
using XMMREG = OperandXMMREG;
using MEM8 = OperandMEM8;
using MEM16 = OperandMEM16;
using MEM32 = OperandMEM32;
using MEM64 = OperandMEM64;
using MEM128 = OperandMEM128;
using R_M8 = OperandR_M8;
using R_M16 = OperandR_M16;
using R_M32 = OperandR_M32;
using R_M64 = OperandR_M64;
using R_M128 = OperandR_M128;
using XMM32 = OperandXMM32;
using XMM64 = OperandXMM64;

// The register and size-specifier objects the emitting code writes operands with.
extern const OperandAL al;
extern const OperandCL cl;
extern const OperandREG8 dl, bl, ah, ch, dh, bh;
extern const OperandAX ax;
extern const OperandCX cx;
extern const OperandDX dx;
extern const OperandREG16 bx, sp, bp, si, di;
extern const OperandEAX eax;
extern const OperandECX ecx;
extern const OperandREG32 edx, ebx, esp, ebp, esi, edi;
extern const OperandST0 st, st0;
extern const OperandFPUREG st1, st2, st3, st4, st5, st6, st7;
extern const OperandMMREG mm0, mm1, mm2, mm3, mm4, mm5, mm6, mm7;
extern const OperandXMMREG xmm0, xmm1, xmm2, xmm3, xmm4, xmm5, xmm6, xmm7;
extern const OperandMEM8 byte_ptr;
extern const OperandMEM16 word_ptr;
extern const OperandMEM32 dword_ptr;
extern const OperandMEM64 qword_ptr, mmword_ptr;
extern const OperandMEM128 xmmword_ptr, xword_ptr;

}  // namespace Asm
