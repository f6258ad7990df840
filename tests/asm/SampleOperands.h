// Sample operands for every parameter type of the instruction methods, and a call of every
// generated method by name with them.
#pragma once

#include <functional>
#include <vector>

#include "asm/Assembler.h"

namespace AsmTest {

using namespace Asm;

// Sample operands by parameter type; `place` picks distinct registers for the first and second
// place. A register-or-memory parameter holds memory, or with `registers` a register. A
// non-zero `variant` turns the register numbers and the memory displacement further.
struct Samples {
    template <class T>
    T get(int place) const;
    int reg(int place) const { return ((place == 0 ? 2 : 6) + variant) & 7; }
    bool registers = false;
    int variant = 0;
};

template <class Mem>
Mem sampleMemory(int variant = 0)
{
    // [ebx+ecx*4+0x10] for variant 0
    OperandREF expression = ebx + (0x10 + 0x3F0 * variant);
    expression.index = 1;
    expression.scale = 4;
    return Mem(expression);
}

template <class T>
T sampleRegOrMem(int variant)
{
    T operand;
    OperandMEM32 m = sampleMemory<OperandMEM32>(variant);
    operand.reg = m.reg;
    operand.index = m.index;
    operand.scale = m.scale;
    operand.displacement = m.displacement;
    // A register-or-memory parameter holding memory: the memory type of its size.
    const std::uint32_t memBits = operand.type & Operand::MEM;
    operand.type = memBits;
    return operand;
}

template <> inline REF Samples::get<REF>(int) const { return OperandREF("target"); }
template <> inline int Samples::get<int>(int) const { return 0x12345678; }
template <> inline char Samples::get<char>(int) const { return 0x12; }
template <> inline short Samples::get<short>(int) const { return 0x1234; }
template <> inline char* Samples::get<char*>(int) const { static char text[] = "abc"; return text; }
template <> inline REG8 Samples::get<REG8>(int p) const { return OperandREG8(reg(p)); }
template <> inline REG16 Samples::get<REG16>(int p) const { return OperandREG16(reg(p)); }
template <> inline REG32 Samples::get<REG32>(int p) const { return OperandREG32(reg(p)); }
template <> inline FPUREG Samples::get<FPUREG>(int p) const { return OperandFPUREG(reg(p)); }
template <> inline ST0 Samples::get<ST0>(int) const { return st0; }
template <> inline MMREG Samples::get<MMREG>(int p) const { return OperandMMREG(reg(p)); }
template <> inline XMMREG Samples::get<XMMREG>(int p) const { return OperandXMMREG(reg(p)); }
template <> inline AL Samples::get<AL>(int) const { return al; }
template <> inline AX Samples::get<AX>(int) const { return ax; }
template <> inline EAX Samples::get<EAX>(int) const { return eax; }
template <> inline DX Samples::get<DX>(int) const { return dx; }
template <> inline CL Samples::get<CL>(int) const { return cl; }
template <> inline CX Samples::get<CX>(int) const { return cx; }
template <> inline ECX Samples::get<ECX>(int) const { return ecx; }
template <> inline MEM8 Samples::get<MEM8>(int) const { return sampleMemory<MEM8>(variant); }
template <> inline MEM16 Samples::get<MEM16>(int) const { return sampleMemory<MEM16>(variant); }
template <> inline MEM32 Samples::get<MEM32>(int) const { return sampleMemory<MEM32>(variant); }
template <> inline MEM64 Samples::get<MEM64>(int) const { return sampleMemory<MEM64>(variant); }
template <> inline MEM128 Samples::get<MEM128>(int) const { return sampleMemory<MEM128>(variant); }
template <> inline R_M8 Samples::get<R_M8>(int p) const
{
    return registers ? R_M8(get<REG8>(p)) : sampleRegOrMem<R_M8>(variant);
}
template <> inline R_M16 Samples::get<R_M16>(int p) const
{
    return registers ? R_M16(get<REG16>(p)) : sampleRegOrMem<R_M16>(variant);
}
template <> inline R_M32 Samples::get<R_M32>(int p) const
{
    return registers ? R_M32(get<REG32>(p)) : sampleRegOrMem<R_M32>(variant);
}
template <> inline R_M64 Samples::get<R_M64>(int p) const
{
    return registers ? R_M64(get<MMREG>(p)) : sampleRegOrMem<R_M64>(variant);
}
template <> inline R_M128 Samples::get<R_M128>(int p) const
{
    return registers ? R_M128(get<XMMREG>(p)) : sampleRegOrMem<R_M128>(variant);
}
template <> inline XMM32 Samples::get<XMM32>(int p) const
{
    return registers ? XMM32(get<XMMREG>(p)) : sampleRegOrMem<XMM32>(variant);
}
template <> inline XMM64 Samples::get<XMM64>(int p) const
{
    return registers ? XMM64(get<XMMREG>(p)) : sampleRegOrMem<XMM64>(variant);
}

struct MethodCall {
    int row;
    const char* name;
    const char* params;
    std::function<Encoding*(Assembler&, const Samples&)> call;
};

// Every generated method, called by name (defined once, in sweep_test.cpp).
const std::vector<MethodCall>& methodCalls();

}  // namespace AsmTest
