// Value conversions between the assembler's operand classes that the code generator layers
// need: an r/m argument split into its register or memory form, one lane or part of a memory
// operand, and a sized memory operand at the address an operand names. None emits code.
#pragma once

#include <cstdint>

#include "asm/Operand.h"

namespace Asm {

// A sized memory operand at the address of `where` (an address expression or a memory operand
// of any size): base, index, scale, displacement and reference copied.
template <class Mem>
Mem memoryAt(const Operand& where, std::uint32_t memType)
{
    Mem m;
    m.type = memType;
    m.reg = where.reg;
    m.index = where.index;
    m.scale = where.scale;
    m.displacement = where.displacement;
    m.reference = where.reference;
    return m;
}

inline MEM8 mem8At(const Operand& where) { return memoryAt<MEM8>(where, Operand::MEM8); }
inline MEM16 mem16At(const Operand& where) { return memoryAt<MEM16>(where, Operand::MEM16); }
inline MEM32 mem32At(const Operand& where) { return memoryAt<MEM32>(where, Operand::MEM32); }
inline MEM64 mem64At(const Operand& where) { return memoryAt<MEM64>(where, Operand::MEM64); }
inline MEM128 mem128At(const Operand& where) { return memoryAt<MEM128>(where, Operand::MEM128); }

// The same address `offset` bytes further on; the sum wraps in 32 bits.
inline Operand offsetBy(const Operand& where, std::int32_t offset)
{
    Operand o = where;
    o.displacement = static_cast<std::int32_t>(static_cast<std::uint32_t>(where.displacement) +
                                               static_cast<std::uint32_t>(offset));
    return o;
}

// One 32-bit lane, 16-bit word or byte of a memory operand.
inline MEM32 lane32(const Operand& mem, int k) { return mem32At(offsetBy(mem, 4 * k)); }
inline MEM16 word16(const Operand& mem, int k) { return mem16At(offsetBy(mem, 2 * k)); }
inline MEM8 byte8(const Operand& mem, int k) { return mem8At(offsetBy(mem, k)); }

// An absolute guest address as an address expression.
inline REF absolute(std::uint32_t address) { return REF::at(address); }

// The register form of an r/m argument: only the register number survives.
inline REG8 asReg8(const Operand& o) { return REG8(o.reg); }
inline REG16 asReg16(const Operand& o) { return REG16(o.reg); }
inline REG32 asReg32(const Operand& o) { return REG32(o.reg); }
inline MMREG asMmreg(const Operand& o) { return MMREG(o.reg); }
inline XMMREG asXmmreg(const Operand& o) { return XMMREG(o.reg); }

// Register-or-memory operands carrying a register or a memory record.
template <class RM>
RM asRegOrMem(const Operand& from)
{
    RM rm;
    rm.type = from.type;
    rm.reference = from.reference;
    rm.reg = from.reg;
    rm.index = from.index;
    rm.scale = from.scale;
    rm.displacement = from.displacement;
    return rm;
}

}  // namespace Asm
