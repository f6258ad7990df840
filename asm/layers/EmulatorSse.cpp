// The emulations of the SSE instructions: x87 arithmetic and compares, integer moves and logic
// on the emulated register file, and integer code for the SSE additions to MMX. Each gives
// the bits the instruction gives (where both operands of an arithmetic instruction are NaNs,
// some quiet NaN; the reciprocal estimates are exact quotients, within the estimates' error).
#include "asm/layers/Conversions.h"
#include "asm/layers/Emulator.h"

namespace Asm {

namespace {
// Both tests read the operand's run-time type tag. The register-or-memory forms below use them to
// decide which of their two siblings gets the call, so a form that can hold either kind must pass
// through here before its register number is used.
bool isXmm(const Operand& o) { return o.type == Operand::XMMREG; }
bool isMmx(const Operand& o) { return o.type == Operand::MMREG; }
}  // namespace

// Register lanes are laid out 16 bytes per register and 4 per lane, so register 3, lane 2 lies at
// file + 48 + 8 = file + 56. The masks keep both indices inside the 8 x 4 file. A memory source
// leaves the address of its k-th dword to lane32.
MEM32 Emulator::Source::lane(int k) const
{
    if (isRegister) {
        return dword_ptr[absolute(file + 16 * static_cast<std::uint32_t>(reg & 7) + 4 * static_cast<std::uint32_t>(k & 3))];
    }
    return lane32(memory, k);
}

// The cell's absolute guest address becomes part of the emitted instruction. Code generated with
// it is therefore tied to the storage block of the guest this emulator was made for.
MEM32 Emulator::cell(std::uint32_t offset) const { return dword_ptr[absolute(storage(offset))]; }

void Emulator::beginX87()
{
    // The spill has to come before emms. The MMX registers are the x87 registers under another
    // name, so values still needed must be out of them before the first fld overwrites them.
    spillMmx();
    // MMX code leaves the register file tagged full; x87 code after it needs it empty again.
    emms();
}

// Call this before asking for the first scratch register. A scratch register chosen earlier could
// be the operand's own base or index, and the later lanes would then be addressed through an
// overwritten register.
void Emulator::reserve(const Operand& operand) { RegisterAllocator::reserve(operand); }

// Each emulation that reserves registers or takes scratch registers calls this once it is done
// with them. A scratch register must not be used after this point without asking for it again.
void Emulator::endScratch() { discard(REF()); }

// ---- x87 arithmetic --------------------------------------------------------------------

void Emulator::emitX87(X87Op op, int d, const Source& s, int lanes)
{
    // No general register is taken in this method: each lane goes from memory to st0 and back to
    // memory. That is why, unlike the integer emulations, it neither reserves the source's address
    // registers nor ends with endScratch.
    beginX87();
    // A lane is read in full before it is stored, and lane k depends only on lane k of both
    // operands, so the source may be the destination register itself. With lanes equal to 1 the
    // upper three lanes of d stay as they were.
    for (int k = 0; k < lanes; ++k) {
        switch (op) {
        // The four binary operations put the destination on the left: with 5 in d and 3 in s, Sub
        // leaves 2. The three unary ones below never load the destination and only overwrite it.
        case X87Op::Add: fld(lane(d, k)); fadd(s.lane(k)); break;
        case X87Op::Sub: fld(lane(d, k)); fsub(s.lane(k)); break;
        case X87Op::Mul: fld(lane(d, k)); fmul(s.lane(k)); break;
        case X87Op::Div: fld(lane(d, k)); fdiv(s.lane(k)); break;
        case X87Op::Sqrt: fld(s.lane(k)); fsqrt(); break;
        // fdivr divides the memory operand by st0, so with 4 loaded the result is 1 / 4 = 0.25. A
        // plain fdiv would give 4 / 1.
        case X87Op::Reciprocal: fld(s.lane(k)); fdivr(cell(EmulatorStorage::kOne)); break;
        // The root first, then the reciprocal: -0 gives -infinity as the instruction does.
        case X87Op::ReciprocalSqrt: fld(s.lane(k)); fsqrt(); fdivr(cell(EmulatorStorage::kOne)); break;
        }
        // The store rounds to single precision, by the rounding field of the x87 control word, and
        // pops the value. The stack is empty again after each lane, so the number of lanes never
        // builds up stack depth.
        fstp(lane(d, k));
    }
}

// The qualified Assembler:: call is not dispatched virtually, so with the switch off the
// instruction is emitted directly and does not come back to this override. The cast to Operand
// selects the memory overload of from(). The R_M128 form does not test the switch because the form
// it calls does.
#define VQ_EMU_X87_PACKED(name, op)                                                            \
    Encoding* Emulator::name(XMMREG d, XMMREG s)                                              \
    {                                                                                          \
        if (!sseEmulation()) return Assembler::name(d, s);                                    \
        emitX87(op, d.reg, from(s), 4);                                                        \
        return nullptr;                                                                        \
    }                                                                                          \
    Encoding* Emulator::name(XMMREG d, MEM128 s)                                              \
    {                                                                                          \
        if (!sseEmulation()) return Assembler::name(d, s);                                    \
        emitX87(op, d.reg, from(static_cast<const Operand&>(s)), 4);                          \
        return nullptr;                                                                        \
    }                                                                                          \
    Encoding* Emulator::name(XMMREG d, R_M128 s)                                              \
    {                                                                                          \
        return isXmm(s) ? name(d, asXmmreg(s)) : name(d, mem128At(s));                       \
    }
// The scalar forms pass a lane count of 1, so a memory source is read for 4 bytes only and lanes 1
// to 3 of d are preserved, as the register and memory forms of these instructions do.
#define VQ_EMU_X87_SCALAR(name, op)                                                            \
    Encoding* Emulator::name(XMMREG d, XMMREG s)                                              \
    {                                                                                          \
        if (!sseEmulation()) return Assembler::name(d, s);                                    \
        emitX87(op, d.reg, from(s), 1);                                                        \
        return nullptr;                                                                        \
    }                                                                                          \
    Encoding* Emulator::name(XMMREG d, MEM32 s)                                               \
    {                                                                                          \
        if (!sseEmulation()) return Assembler::name(d, s);                                    \
        emitX87(op, d.reg, from(static_cast<const Operand&>(s)), 1);                          \
        return nullptr;                                                                        \
    }                                                                                          \
    Encoding* Emulator::name(XMMREG d, XMM32 s)                                               \
    {                                                                                          \
        return isXmm(s) ? name(d, asXmmreg(s)) : name(d, mem32At(s));                        \
    }

VQ_EMU_X87_PACKED(addps, X87Op::Add)
VQ_EMU_X87_PACKED(subps, X87Op::Sub)
VQ_EMU_X87_PACKED(mulps, X87Op::Mul)
VQ_EMU_X87_PACKED(divps, X87Op::Div)
VQ_EMU_X87_PACKED(sqrtps, X87Op::Sqrt)
VQ_EMU_X87_PACKED(rcpps, X87Op::Reciprocal)
VQ_EMU_X87_PACKED(rsqrtps, X87Op::ReciprocalSqrt)
VQ_EMU_X87_SCALAR(addss, X87Op::Add)
VQ_EMU_X87_SCALAR(subss, X87Op::Sub)
VQ_EMU_X87_SCALAR(mulss, X87Op::Mul)
VQ_EMU_X87_SCALAR(divss, X87Op::Div)
VQ_EMU_X87_SCALAR(sqrtss, X87Op::Sqrt)
VQ_EMU_X87_SCALAR(rcpss, X87Op::Reciprocal)
VQ_EMU_X87_SCALAR(rsqrtss, X87Op::ReciprocalSqrt)
#undef VQ_EMU_X87_PACKED
#undef VQ_EMU_X87_SCALAR

// ---- bitwise logic ---------------------------------------------------------------------

void Emulator::emitLogic(LogicOp op, int d, const Source& s)
{
    // Only a memory source can name general registers in its address. An emulated register is a
    // fixed absolute address, so there is nothing to protect for it.
    if (!s.isRegister) reserve(s.memory);
    for (int k = 0; k < 4; ++k) {
        // x86 has no logic instruction with two memory operands, so the source lane travels
        // through a scratch register. Loading it before the switch also matters for andnps with
        // the source equal to d: the scratch keeps the old bits, and ~d & d gives 0. Read after
        // the NOT, the source would be the inverted value.
        mov(scratchReg32(0), s.lane(k));
        switch (op) {
        case LogicOp::And: and_(lane(d, k), scratchReg32(0)); break;
        case LogicOp::AndNot:
            // ANDNPS inverts the destination, not the source. For a destination of 0x0F and a
            // source of 0x3C the lane becomes 0xFFFFFFF0 and then 0x30.
            not_(lane(d, k));
            and_(lane(d, k), scratchReg32(0));
            break;
        case LogicOp::Or: or_(lane(d, k), scratchReg32(0)); break;
        case LogicOp::Xor: xor_(lane(d, k), scratchReg32(0)); break;
        }
    }
    endScratch();
}

// Same pattern as the arithmetic forms, without a lane count: these instructions exist only in
// packed form, so emitLogic covers all four lanes.
#define VQ_EMU_LOGIC(name, op)                                                                 \
    Encoding* Emulator::name(XMMREG d, XMMREG s)                                              \
    {                                                                                          \
        if (!sseEmulation()) return Assembler::name(d, s);                                    \
        emitLogic(op, d.reg, from(s));                                                         \
        return nullptr;                                                                        \
    }                                                                                          \
    Encoding* Emulator::name(XMMREG d, MEM128 s)                                              \
    {                                                                                          \
        if (!sseEmulation()) return Assembler::name(d, s);                                    \
        emitLogic(op, d.reg, from(static_cast<const Operand&>(s)));                           \
        return nullptr;                                                                        \
    }                                                                                          \
    Encoding* Emulator::name(XMMREG d, R_M128 s)                                              \
    {                                                                                          \
        return isXmm(s) ? name(d, asXmmreg(s)) : name(d, mem128At(s));                       \
    }
VQ_EMU_LOGIC(andps, LogicOp::And)
VQ_EMU_LOGIC(andnps, LogicOp::AndNot)
VQ_EMU_LOGIC(orps, LogicOp::Or)
VQ_EMU_LOGIC(xorps, LogicOp::Xor)
#undef VQ_EMU_LOGIC

// ---- compares --------------------------------------------------------------------------

// Each lane compares the source with the destination in the x87 unit (st0 = source), pops
// both values, and selects an all-ones or all-zeros mask on the flags: source above
// destination clears ZF, PF and CF; below sets CF; equal sets ZF; unordered sets all three.
void Emulator::emitCompare(int d, const Source& s, int lanes, int predicate)
{
    // The range is checked before anything is emitted, so a bad predicate leaves no half-finished
    // sequence behind. Below, only the low two bits choose the relation, and without this check 8
    // would silently act as 4.
    if (predicate < 0 || predicate > 7) throw Error("Internal error in '%s'", kSignatureUnavailable);
    if (!s.isRegister) reserve(s.memory);
    beginX87();
    // The two masks are memory cells because cmov takes a register or memory source and has no
    // immediate form.
    const MEM32 ones = cell(EmulatorStorage::kOnes);
    const MEM32 zero = cell(EmulatorStorage::kZero);
    // The predicates 4-7 are the negations of 0-3.
    const bool negated = predicate >= 4;
    // initial is the mask when the base relation does not hold and chosen the mask when it does.
    // Swapping them negates a predicate without a second set of conditions. It also gets NaNs
    // right: "not less than" starts at all ones, an unordered compare moves nothing, and the
    // result is true.
    const MEM32 initial = negated ? ones : zero;
    const MEM32 chosen = negated ? zero : ones;
    for (int k = 0; k < lanes; ++k) {
        // The destination is loaded first so that the source ends up in st0, and "source above
        // destination" is the same as "destination less than source". With d = 1 and s = 2 the
        // compare clears CF and ZF, and predicate 1 yields all ones.
        fld(lane(d, k));
        fld(s.lane(k));
        // fcomip writes EFLAGS directly and pops the source; the fstp after it drops the
        // destination and leaves the flags alone. Up to the last cmov nothing that changes the
        // flags may be put in between.
        fcomip(st0, st1);
        fstp(st0);
        // The initial mask is loaded with mov because mov keeps the flags. Clearing the register
        // with xor would destroy the result of the compare.
        mov(scratchReg32(0), initial);
        switch (predicate & 3) {
        case 0:  // equal and ordered
            // An unordered compare also sets ZF, so cmove alone would report a NaN as equal. The
            // cmovp after it puts the initial mask back. For predicate 4 with a NaN: ones, then
            // zero by cmove, then ones again, so "not equal" is true.
            cmove(scratchReg32(0), chosen);
            cmovp(scratchReg32(0), initial);
            break;
        // cmova needs both CF and ZF clear, and cmovae needs only CF clear, which is what lets the
        // equal case through for predicate 2. Unordered operands set CF, so neither of them moves
        // and no separate parity test is needed.
        case 1: cmova(scratchReg32(0), chosen); break;   // destination below source
        case 2: cmovae(scratchReg32(0), chosen); break;  // destination below or equal
        case 3: cmovp(scratchReg32(0), chosen); break;   // unordered
        }
        mov(lane(d, k), scratchReg32(0));
    }
    endScratch();
}

// The predicate widens from char to int on its way into emitCompare. Where char is signed, a byte
// of 0x80 or more arrives as a negative number, which is why the check there also tests below
// zero.
Encoding* Emulator::cmpps(XMMREG d, XMMREG s, char predicate)
{
    if (!sseEmulation()) return Assembler::cmpps(d, s, predicate);
    emitCompare(d.reg, from(s), 4, predicate);
    return nullptr;
}

Encoding* Emulator::cmpps(XMMREG d, MEM128 s, char predicate)
{
    if (!sseEmulation()) return Assembler::cmpps(d, s, predicate);
    emitCompare(d.reg, from(static_cast<const Operand&>(s)), 4, predicate);
    return nullptr;
}

Encoding* Emulator::cmpps(XMMREG d, R_M128 s, char predicate)
{
    return isXmm(s) ? cmpps(d, asXmmreg(s), predicate) : cmpps(d, mem128At(s), predicate);
}

// Compares lane 0 alone. The mask replaces that lane, and lanes 1 to 3 of d are not written.
Encoding* Emulator::cmpss(XMMREG d, XMMREG s, char predicate)
{
    if (!sseEmulation()) return Assembler::cmpss(d, s, predicate);
    emitCompare(d.reg, from(s), 1, predicate);
    return nullptr;
}

Encoding* Emulator::cmpss(XMMREG d, MEM32 s, char predicate)
{
    if (!sseEmulation()) return Assembler::cmpss(d, s, predicate);
    emitCompare(d.reg, from(static_cast<const Operand&>(s)), 1, predicate);
    return nullptr;
}

Encoding* Emulator::cmpss(XMMREG d, XMM32 s, char predicate)
{
    return isXmm(s) ? cmpss(d, asXmmreg(s), predicate) : cmpss(d, mem32At(s), predicate);
}

// The named compares only supply the predicate number. They call cmpps or cmpss without
// qualification, so the switch is tested there, and with the switch off the native instruction is
// produced through the same route.
#define VQ_EMU_FIXED_COMPARE(name, base, Mem, RM, predicate)                                       \
    Encoding* Emulator::name(XMMREG d, XMMREG s) { return base(d, s, static_cast<char>(predicate)); } \
    Encoding* Emulator::name(XMMREG d, Mem s) { return base(d, s, static_cast<char>(predicate)); }    \
    Encoding* Emulator::name(XMMREG d, RM s) { return base(d, s, static_cast<char>(predicate)); }
// The numbers are the instruction's predicate encodings, and emitCompare relies on their order:
// each entry in the second half negates the entry four places before it, as 5 (not less than)
// negates 1 (less than).
VQ_EMU_FIXED_COMPARE(cmpeqps, cmpps, MEM128, R_M128, 0)
VQ_EMU_FIXED_COMPARE(cmpltps, cmpps, MEM128, R_M128, 1)
VQ_EMU_FIXED_COMPARE(cmpleps, cmpps, MEM128, R_M128, 2)
VQ_EMU_FIXED_COMPARE(cmpunordps, cmpps, MEM128, R_M128, 3)
VQ_EMU_FIXED_COMPARE(cmpneqps, cmpps, MEM128, R_M128, 4)
VQ_EMU_FIXED_COMPARE(cmpnltps, cmpps, MEM128, R_M128, 5)
VQ_EMU_FIXED_COMPARE(cmpnleps, cmpps, MEM128, R_M128, 6)
VQ_EMU_FIXED_COMPARE(cmpordps, cmpps, MEM128, R_M128, 7)
VQ_EMU_FIXED_COMPARE(cmpeqss, cmpss, MEM32, XMM32, 0)
VQ_EMU_FIXED_COMPARE(cmpltss, cmpss, MEM32, XMM32, 1)
VQ_EMU_FIXED_COMPARE(cmpless, cmpss, MEM32, XMM32, 2)
VQ_EMU_FIXED_COMPARE(cmpunordss, cmpss, MEM32, XMM32, 3)
VQ_EMU_FIXED_COMPARE(cmpneqss, cmpss, MEM32, XMM32, 4)
VQ_EMU_FIXED_COMPARE(cmpnltss, cmpss, MEM32, XMM32, 5)
VQ_EMU_FIXED_COMPARE(cmpnless, cmpss, MEM32, XMM32, 6)
VQ_EMU_FIXED_COMPARE(cmpordss, cmpss, MEM32, XMM32, 7)
#undef VQ_EMU_FIXED_COMPARE

// COMISS and UCOMISS: ZF, PF and CF as the instruction sets them; the x87 stack is left as
// it was found.
void Emulator::emitOrderedCompare(int d, const Source& s)
{
    // The load order is the reverse of emitCompare's: here the destination ends in st0, because
    // the flags themselves are the result and must describe d against s. With d = 1 and s = 2, CF
    // is set, as COMISS sets it for a smaller destination.
    beginX87();
    fld(s.lane(0));
    fld(lane(d, 0));
    fcomip(st0, st1);
    // This pop must stay the last thing emitted, or be followed only by code that preserves
    // EFLAGS, since the caller's conditional jump reads the flags set just above. No scratch
    // register is used here for which clean-up would be needed.
    fstp(st0);
}

// One emulation serves both names, because the flags the two instructions deliver are the same.
// Nothing is written to the register file.
#define VQ_EMU_COMI(name)                                                                      \
    Encoding* Emulator::name(XMMREG d, XMMREG s)                                              \
    {                                                                                          \
        if (!sseEmulation()) return Assembler::name(d, s);                                    \
        emitOrderedCompare(d.reg, from(s));                                                    \
        return nullptr;                                                                        \
    }                                                                                          \
    Encoding* Emulator::name(XMMREG d, MEM32 s)                                               \
    {                                                                                          \
        if (!sseEmulation()) return Assembler::name(d, s);                                    \
        emitOrderedCompare(d.reg, from(static_cast<const Operand&>(s)));                      \
        return nullptr;                                                                        \
    }                                                                                          \
    Encoding* Emulator::name(XMMREG d, XMM32 s)                                               \
    {                                                                                          \
        return isXmm(s) ? name(d, asXmmreg(s)) : name(d, mem32At(s));                        \
    }
VQ_EMU_COMI(comiss)
VQ_EMU_COMI(ucomiss)
#undef VQ_EMU_COMI

// Maximum: the destination when it is greater than the source, else the source (so a NaN in
// either, or two zeros, give the source). Minimum: the destination when it is less. The
// chosen value is copied as bits.
void Emulator::emitMinMax(bool max, int d, const Source& s, int lanes)
{
    if (!s.isRegister) reserve(s.memory);
    beginX87();
    for (int k = 0; k < lanes; ++k) {
        // The two load orders let one condition serve both operations. For the maximum st0 is d
        // and "above" means d > s; for the minimum st0 is s and "above" means s > d. With d = 1
        // and s = 2 the maximum keeps the source, 2, and the minimum takes the destination, 1.
        if (max) {
            fld(s.lane(k));
            fld(lane(d, k));
        } else {
            fld(lane(d, k));
            fld(s.lane(k));
        }
        fcomip(st0, st1);  // st0 above st1: the destination is the result
        fstp(st0);
        // The source is the default and the destination replaces it only on a strict "above".
        // Equal values set ZF and NaNs set CF, so both cases fall back to the source. Integer
        // moves carry the value, which keeps a NaN's bits intact and leaves the flags usable for
        // the cmova.
        mov(scratchReg32(0), s.lane(k));
        cmova(scratchReg32(0), lane(d, k));
        mov(lane(d, k), scratchReg32(0));
    }
    endScratch();
}

// convert is the function that turns the register-or-memory operand into the matching memory type,
// mem128At for the packed forms and mem32At for the scalar ones. The lane count must agree with
// it, or a scalar form would read past its 4 bytes.
#define VQ_EMU_MINMAX(name, isMax, Mem, RM, lanes, convert)                                    \
    Encoding* Emulator::name(XMMREG d, XMMREG s)                                              \
    {                                                                                          \
        if (!sseEmulation()) return Assembler::name(d, s);                                    \
        emitMinMax(isMax, d.reg, from(s), lanes);                                              \
        return nullptr;                                                                        \
    }                                                                                          \
    Encoding* Emulator::name(XMMREG d, Mem s)                                                 \
    {                                                                                          \
        if (!sseEmulation()) return Assembler::name(d, s);                                    \
        emitMinMax(isMax, d.reg, from(static_cast<const Operand&>(s)), lanes);                \
        return nullptr;                                                                        \
    }                                                                                          \
    Encoding* Emulator::name(XMMREG d, RM s)                                                  \
    {                                                                                          \
        return isXmm(s) ? name(d, asXmmreg(s)) : name(d, convert(s));                        \
    }
VQ_EMU_MINMAX(maxps, true, MEM128, R_M128, 4, mem128At)
VQ_EMU_MINMAX(minps, false, MEM128, R_M128, 4, mem128At)
VQ_EMU_MINMAX(maxss, true, MEM32, XMM32, 1, mem32At)
VQ_EMU_MINMAX(minss, false, MEM32, XMM32, 1, mem32At)
#undef VQ_EMU_MINMAX

// ---- lane moves ------------------------------------------------------------------------

// Lanes fromLane.. of the source to lanes toLane.. of register d, all read before any is
// written when the source is d itself.
void Emulator::emitLanes(const Source& s, int d, int count, int fromLane, int toLane)
{
    if (!s.isRegister) reserve(s.memory);
    // Each lane is read and written in turn. With the source equal to d this works because the
    // callers' ranges either coincide (movaps) or do not overlap (lanes 2, 3 to 0, 1). A range
    // moved up by one, 0, 1 to 1, 2, would read lane 1 after it had been overwritten.
    for (int k = 0; k < count; ++k) {
        mov(scratchReg32(0), s.lane(fromLane + k));
        mov(lane(d, toLane + k), scratchReg32(0));
    }
    endScratch();
}

// The counterpart of emitLanes for stores: lanes fromLane onward go to consecutive dwords starting
// at the operand's own address. For movhps that puts lane 2 in dword 0 and lane 3 in dword 1.
void Emulator::emitStore(const Operand& m, int s, int count, int fromLane)
{
    // The destination's address registers must survive until the last dword is written, so they
    // are reserved although the operand is not read.
    reserve(m);
    for (int k = 0; k < count; ++k) {
        mov(scratchReg32(0), lane(s, fromLane + k));
        mov(lane32(m, k), scratchReg32(0));
    }
    endScratch();
}

Encoding* Emulator::movaps(XMMREG d, XMMREG s)
{
    // With the switch off, this form and the load form below call the RegisterAllocator version,
    // while the store form calls the Assembler one. The qualified names decide which layer handles
    // the move, so they are not interchangeable.
    if (!sseEmulation()) return RegisterAllocator::movaps(d, s);
    emitLanes(from(s), d.reg, 4, 0, 0);
    return nullptr;
}

Encoding* Emulator::movaps(XMMREG d, MEM128 s)
{
    if (!sseEmulation()) return RegisterAllocator::movaps(d, s);
    emitLanes(from(static_cast<const Operand&>(s)), d.reg, 4, 0, 0);
    return nullptr;
}

Encoding* Emulator::movaps(XMMREG d, R_M128 s) { return isXmm(s) ? movaps(d, asXmmreg(s)) : movaps(d, mem128At(s)); }

Encoding* Emulator::movaps(MEM128 d, XMMREG s)
{
    if (!sseEmulation()) return Assembler::movaps(d, s);
    emitStore(d, s.reg, 4, 0);
    return nullptr;
}

Encoding* Emulator::movaps(R_M128 d, XMMREG s) { return isXmm(d) ? movaps(asXmmreg(d), s) : movaps(mem128At(d), s); }

// The emulated copy uses dword moves, which have no 16-byte alignment requirement, so the
// unaligned move can share the code of the aligned one. Only the native path has to keep the two
// instructions apart.
Encoding* Emulator::movups(XMMREG d, XMMREG s)
{
    if (!sseEmulation()) return Assembler::movups(d, s);
    return movaps(d, s);
}

Encoding* Emulator::movups(XMMREG d, MEM128 s)
{
    if (!sseEmulation()) return Assembler::movups(d, s);
    return movaps(d, s);
}

Encoding* Emulator::movups(XMMREG d, R_M128 s)
{
    // The switch is tested here rather than in the form it routes to. Forwarding straight to
    // movaps would, with the switch off, emit the aligned instruction for a possibly unaligned
    // address.
    if (!sseEmulation()) return Assembler::movups(d, s);
    return movaps(d, s);
}

Encoding* Emulator::movups(MEM128 d, XMMREG s)
{
    if (!sseEmulation()) return Assembler::movups(d, s);
    return movaps(d, s);
}

Encoding* Emulator::movups(R_M128 d, XMMREG s)
{
    if (!sseEmulation()) return Assembler::movups(d, s);
    return movaps(d, s);
}

Encoding* Emulator::movntps(MEM128 d, XMMREG s)
{
    // The non-temporal property concerns caching and ordering, not the bytes stored, so plain
    // dword stores give the same memory contents.
    if (!sseEmulation()) return Assembler::movntps(d, s);
    emitStore(d, s.reg, 4, 0);
    return nullptr;
}

Encoding* Emulator::movss(XMMREG d, XMMREG s)
{
    if (!sseEmulation()) return Assembler::movss(d, s);
    // Between registers MOVSS merges: lane 0 is copied and the other three lanes of d are kept.
    // The load form below behaves differently.
    emitLanes(from(s), d.reg, 1, 0, 0);
    return nullptr;
}

Encoding* Emulator::movss(XMMREG d, MEM32 s)
{
    if (!sseEmulation()) return Assembler::movss(d, s);
    reserve(s);
    mov(scratchReg32(0), static_cast<const MEM32&>(s));
    mov(lane(d.reg, 0), scratchReg32(0));
    // Loading MOVSS from memory clears lanes 1 to 3, as the instruction does. This is why the
    // method cannot use emitLanes with a count of 1, which would leave the old upper lanes in
    // place.
    for (int k = 1; k < 4; ++k) mov(lane(d.reg, k), 0);
    endScratch();
    return nullptr;
}

Encoding* Emulator::movss(XMMREG d, XMM32 s) { return isXmm(s) ? movss(d, asXmmreg(s)) : movss(d, mem32At(s)); }

Encoding* Emulator::movss(MEM32 d, XMMREG s)
{
    if (!sseEmulation()) return Assembler::movss(d, s);
    emitStore(d, s.reg, 1, 0);
    return nullptr;
}

Encoding* Emulator::movss(XMM32 d, XMMREG s) { return isXmm(d) ? movss(asXmmreg(d), s) : movss(mem32At(d), s); }

Encoding* Emulator::movhlps(XMMREG d, XMMREG s)
{
    if (!sseEmulation()) return Assembler::movhlps(d, s);
    // Takes the source's lanes 2 and 3 into lanes 0 and 1 of d. movlhps below is the mirror image,
    // from lanes 0 and 1 into 2 and 3. The untouched half of d keeps its value in both.
    emitLanes(from(s), d.reg, 2, 2, 0);
    return nullptr;
}

Encoding* Emulator::movlhps(XMMREG d, XMMREG s)
{
    if (!sseEmulation()) return Assembler::movlhps(d, s);
    emitLanes(from(s), d.reg, 2, 0, 2);
    return nullptr;
}

// The register form of MOVHPS encodes as MOVLHPS; the emulation does what the encoding does.
Encoding* Emulator::movhps(XMMREG d, XMMREG s)
{
    if (!sseEmulation()) return Assembler::movhps(d, s);
    emitLanes(from(s), d.reg, 2, 0, 2);
    return nullptr;
}

Encoding* Emulator::movhps(XMMREG d, MEM64 s)
{
    if (!sseEmulation()) return Assembler::movhps(d, s);
    // The 8 bytes in memory count as source lanes 0 and 1 and land in lanes 2 and 3. A fromLane of
    // 2 here would read 8 bytes beyond the operand.
    emitLanes(from(static_cast<const Operand&>(s)), d.reg, 2, 0, 2);
    return nullptr;
}

Encoding* Emulator::movhps(MEM64 d, XMMREG s)
{
    if (!sseEmulation()) return Assembler::movhps(d, s);
    emitStore(d, s.reg, 2, 2);
    return nullptr;
}

Encoding* Emulator::movlps(XMMREG d, MEM64 s)
{
    if (!sseEmulation()) return Assembler::movlps(d, s);
    emitLanes(from(static_cast<const Operand&>(s)), d.reg, 2, 0, 0);
    return nullptr;
}

Encoding* Emulator::movlps(MEM64 d, XMMREG s)
{
    if (!sseEmulation()) return Assembler::movlps(d, s);
    emitStore(d, s.reg, 2, 0);
    return nullptr;
}

Encoding* Emulator::movntq(MEM64 d, MMREG s)
{
    if (!sseEmulation()) return Assembler::movntq(d, s);
    // An ordinary movq replaces the non-temporal store and writes the same 8 bytes. The source is
    // an MMX register, so the emulated register file plays no part.
    movq(d, s);
    endScratch();
    return nullptr;
}

Encoding* Emulator::movmskps(REG32 d, XMMREG s)
{
    if (!sseEmulation()) return Assembler::movmskps(d, s);
    // d collects its bits over the whole loop, so it must not be handed out as the scratch
    // register that the next lane is loaded into.
    reserve(d);
    // The register-to-register moves bypass the allocator's copy renaming: d is the caller's
    // register, not a copy of the scratch value.
    mov(scratchReg32(0), lane(s.reg, 0));
    // The unsigned shift by 31 leaves only the sign bit, as 0 or 1. Lane k's bit is then moved to
    // position k and merged: negative values in lanes 0, 2 and 3 give 1 | 4 | 8 = 13. A negative
    // zero or a NaN with its sign set counts as well.
    shr(scratchReg32(0), static_cast<char>(31));
    // The first lane is moved into d, not merged, which clears whatever d held, including bits 4
    // to 31.
    Assembler::mov(d, scratchReg32(0));
    for (int k = 1; k < 4; ++k) {
        mov(scratchReg32(0), lane(s.reg, k));
        shr(scratchReg32(0), static_cast<char>(31));
        shl(scratchReg32(0), static_cast<char>(k));
        or_(d, scratchReg32(0));
    }
    endScratch();
    return nullptr;
}

// UNPCKLPS: (d0, s0, d1, s1); UNPCKHPS: (d2, s2, d3, s3). The order of the moves reads every
// lane before it is overwritten, also when the source is the destination.
void Emulator::emitUnpack(bool high, int d, const Source& s)
{
    if (!s.isRegister) reserve(s.memory);
    auto copy = [&](const MEM32& from, int to) {
        mov(scratchReg32(0), from);
        mov(lane(d, to), scratchReg32(0));
    };
    // With d = (1, 2, 3, 4) and s = (5, 6, 7, 8) the high form gives (3, 7, 4, 8) and the low form
    // (1, 5, 2, 6). In the high form lane 2 is written third, after both operands' lane 2 have
    // been read.
    if (high) {
        copy(lane(d, 2), 0);
        copy(s.lane(2), 1);
        copy(lane(d, 3), 2);
        copy(s.lane(3), 3);
    } else {
        // Lane 0 is already in place and needs no move. Lane 1 is written last, because it is read
        // by the first copy and, when the source is d, by the second one too.
        copy(lane(d, 1), 2);
        copy(s.lane(1), 3);
        copy(s.lane(0), 1);
    }
    endScratch();
}

#define VQ_EMU_UNPACK(name, high)                                                              \
    Encoding* Emulator::name(XMMREG d, XMMREG s)                                              \
    {                                                                                          \
        if (!sseEmulation()) return Assembler::name(d, s);                                    \
        emitUnpack(high, d.reg, from(s));                                                      \
        return nullptr;                                                                        \
    }                                                                                          \
    Encoding* Emulator::name(XMMREG d, MEM128 s)                                              \
    {                                                                                          \
        if (!sseEmulation()) return Assembler::name(d, s);                                    \
        emitUnpack(high, d.reg, from(static_cast<const Operand&>(s)));                        \
        return nullptr;                                                                        \
    }                                                                                          \
    Encoding* Emulator::name(XMMREG d, R_M128 s)                                              \
    {                                                                                          \
        return isXmm(s) ? name(d, asXmmreg(s)) : name(d, mem128At(s));                       \
    }
VQ_EMU_UNPACK(unpckhps, true)
VQ_EMU_UNPACK(unpcklps, false)
#undef VQ_EMU_UNPACK

void Emulator::emitShuffle(int d, const Source& s, unsigned selector)
{
    if (!s.isRegister) reserve(s.memory);
    // Each two-bit field of the selector picks a lane for one result position; the first two index
    // the destination and the last two the source. Selector 0x1B gives 3, 2, 1, 0, which reverses
    // the lanes when both operands are the same register.
    const int e[4] = {static_cast<int>(selector & 3), static_cast<int>((selector >> 2) & 3),
                      static_cast<int>((selector >> 4) & 3), static_cast<int>((selector >> 6) & 3)};
    // All four values are held in registers before any lane is written. The selected lanes can
    // include ones about to be overwritten, in d directly or through a source equal to d, so no
    // fixed order of single copies would suit every selector.
    mov(scratchReg32(0), lane(d, e[0]));
    mov(scratchReg32(1), lane(d, e[1]));
    mov(scratchReg32(2), s.lane(e[2]));
    mov(scratchReg32(3), s.lane(e[3]));
    for (int k = 0; k < 4; ++k) mov(lane(d, k), scratchReg32(k));
    endScratch();
}

Encoding* Emulator::shufps(XMMREG d, XMMREG s, char selector)
{
    if (!sseEmulation()) return Assembler::shufps(d, s, selector);
    emitShuffle(d.reg, from(s), static_cast<unsigned char>(selector));
    return nullptr;
}

Encoding* Emulator::shufps(XMMREG d, MEM128 s, char selector)
{
    if (!sseEmulation()) return Assembler::shufps(d, s, selector);
    emitShuffle(d.reg, from(static_cast<const Operand&>(s)), static_cast<unsigned char>(selector));
    return nullptr;
}

Encoding* Emulator::shufps(XMMREG d, R_M128 s, char selector)
{
    return isXmm(s) ? shufps(d, asXmmreg(s), selector) : shufps(d, mem128At(s), selector);
}

// ---- conversions -----------------------------------------------------------------------


Encoding* Emulator::cvtsi2ss(XMMREG d, REG32 s)
{
    if (!sseEmulation()) return Assembler::cvtsi2ss(d, s);
    // fild accepts only a memory operand, so the integer passes through the conversion cell. The
    // final fstp rounds to single: 16777217 becomes 16777216 when rounding to nearest. Lanes 1 to
    // 3 of d are kept.
    beginX87();
    mov(cell(EmulatorStorage::kConvert), s);
    fild(cell(EmulatorStorage::kConvert));
    fstp(lane(d.reg, 0));
    return nullptr;
}

Encoding* Emulator::cvtsi2ss(XMMREG d, MEM32 s)
{
    if (!sseEmulation()) return Assembler::cvtsi2ss(d, s);
    beginX87();
    // The integer is already in memory, so it is loaded in place without going through the
    // conversion cell.
    fild(s);
    fstp(lane(d.reg, 0));
    return nullptr;
}

Encoding* Emulator::cvtsi2ss(XMMREG d, R_M32 s)
{
    return s.type == Operand::REG32 ? cvtsi2ss(d, asReg32(s)) : cvtsi2ss(d, mem32At(s));
}

// The truncating conversions save the x87 control word and set its rounding field to chop.
void Emulator::beginTruncation()
{
    // Two copies of the control word are stored: one stays untouched for endTruncation, the other
    // is changed. The guest has a single pair of cells, so these sections must not be nested; an
    // inner one would save the truncating word as the value to restore.
    fnstcw(word_ptr[absolute(storage(EmulatorStorage::kSavedCw))]);
    fnstcw(word_ptr[absolute(storage(EmulatorStorage::kTruncCw))]);
    // The rounding field is bits 10 and 11, and toward-zero is the value with both set, so an OR
    // is enough without clearing the field first. A control word of 0x037F becomes 0x0F7F.
    or_(word_ptr[absolute(storage(EmulatorStorage::kTruncCw))], static_cast<short>(0x0C00));
    fldcw(word_ptr[absolute(storage(EmulatorStorage::kTruncCw))]);
}

// This must follow each beginTruncation on the emitted path. With the truncating word still
// loaded, the fstp of every later x87 sequence would round toward zero as well.
void Emulator::endTruncation() { fldcw(word_ptr[absolute(storage(EmulatorStorage::kSavedCw))]); }

// Rounding follows the x87 control word, round to nearest even unless the caller changed it;
// truncation switches the rounding field to toward-zero for the one store.
void Emulator::emitToInteger(REG32 d, const Source& s, bool truncate)
{
    beginX87();
    if (truncate) beginTruncation();
    // Rounding to nearest even turns 2.5 into 2 and 3.5 into 4, while truncation turns 2.7 into 2
    // and -2.7 into -2. With exceptions masked, a NaN or a value outside the 32-bit range is
    // stored by fistp as 0x80000000, which is also what the SSE conversion returns.
    fld(s.lane(0));
    fistp(cell(EmulatorStorage::kConvert));
    if (truncate) endTruncation();
    // d is written only after the source has been read, so a memory source may use d in its own
    // address.
    mov(d, cell(EmulatorStorage::kConvert));
}

#define VQ_EMU_TO_INTEGER(name, truncate)                                                      \
    Encoding* Emulator::name(REG32 d, XMMREG s)                                               \
    {                                                                                          \
        if (!sseEmulation()) return Assembler::name(d, s);                                    \
        emitToInteger(d, from(s), truncate);                                                   \
        return nullptr;                                                                        \
    }                                                                                          \
    Encoding* Emulator::name(REG32 d, MEM32 s)                                                \
    {                                                                                          \
        if (!sseEmulation()) return Assembler::name(d, s);                                    \
        emitToInteger(d, from(static_cast<const Operand&>(s)), truncate);                     \
        return nullptr;                                                                        \
    }                                                                                          \
    Encoding* Emulator::name(REG32 d, XMM32 s)                                                \
    {                                                                                          \
        return isXmm(s) ? name(d, asXmmreg(s)) : name(d, mem32At(s));                        \
    }
VQ_EMU_TO_INTEGER(cvtss2si, false)
VQ_EMU_TO_INTEGER(cvttss2si, true)
#undef VQ_EMU_TO_INTEGER

Encoding* Emulator::cvtpi2ps(XMMREG d, MMREG s)
{
    if (!sseEmulation()) return Assembler::cvtpi2ps(d, s);
    // The store has to precede beginX87, since after the spill and emms the value can no longer be
    // taken from s as an MMX register. The low dword lands at kConvert and the high one at
    // kConvert + 4.
    movq(qword_ptr[absolute(storage(EmulatorStorage::kConvert))], s);
    beginX87();
    fild(cell(EmulatorStorage::kConvert));
    fstp(lane(d.reg, 0));
    fild(cell(EmulatorStorage::kConvert + 4));
    fstp(lane(d.reg, 1));
    return nullptr;
}

Encoding* Emulator::cvtpi2ps(XMMREG d, MEM64 s)
{
    if (!sseEmulation()) return Assembler::cvtpi2ps(d, s);
    beginX87();
    // Each dword is converted straight from the operand into its lane. Lanes 2 and 3 of d are left
    // alone, as in the register form.
    fild(lane32(s, 0));
    fstp(lane(d.reg, 0));
    fild(lane32(s, 1));
    fstp(lane(d.reg, 1));
    return nullptr;
}

Encoding* Emulator::cvtpi2ps(XMMREG d, R_M64 s) { return isMmx(s) ? cvtpi2ps(d, asMmreg(s)) : cvtpi2ps(d, mem64At(s)); }

void Emulator::emitToIntegers(MMREG d, const Source& s, bool truncate)
{
    // d is exempt from the spill because the final movq replaces all 64 bits of it, so its old
    // value is not needed.
    spillMmxExcept(d);
    if (truncate) beginTruncation();
    fld(s.lane(0));
    fistp(cell(EmulatorStorage::kConvert));
    fld(s.lane(1));
    fistp(cell(EmulatorStorage::kConvert + 4));
    if (truncate) endTruncation();
    // Both integers wait in the conversion cells until the x87 work is over. d shares its storage
    // with an x87 register, so loading it between the two conversions would disturb the x87 stack.
    movq(d, qword_ptr[absolute(storage(EmulatorStorage::kConvert))]);
}

// Only the low two lanes are converted, which is why the memory form takes a MEM64 and the
// combined form goes through mem64At.
#define VQ_EMU_TO_INTEGERS(name, truncate)                                                     \
    Encoding* Emulator::name(MMREG d, XMMREG s)                                               \
    {                                                                                          \
        if (!sseEmulation()) return Assembler::name(d, s);                                    \
        emitToIntegers(d, from(s), truncate);                                                  \
        return nullptr;                                                                        \
    }                                                                                          \
    Encoding* Emulator::name(MMREG d, MEM64 s)                                                \
    {                                                                                          \
        if (!sseEmulation()) return Assembler::name(d, s);                                    \
        emitToIntegers(d, from(static_cast<const Operand&>(s)), truncate);                    \
        return nullptr;                                                                        \
    }                                                                                          \
    Encoding* Emulator::name(MMREG d, XMM64 s)                                                \
    {                                                                                          \
        return isXmm(s) ? name(d, asXmmreg(s)) : name(d, mem64At(s));                        \
    }
VQ_EMU_TO_INTEGERS(cvtps2pi, false)
VQ_EMU_TO_INTEGERS(cvttps2pi, true)
#undef VQ_EMU_TO_INTEGERS

// ---- control, fences, prefetches -------------------------------------------------------

// The emulated code has no SSE control register: its rounding is the x87 unit's.
Encoding* Emulator::ldmxcsr(MEM32 m)
{
    // With the switch on nothing is emitted and m is not read. To change how emulated code rounds,
    // load the x87 control word instead.
    if (!sseEmulation()) return Assembler::ldmxcsr(m);
    return nullptr;
}

Encoding* Emulator::stmxcsr(MEM32 m)
{
    if (!sseEmulation()) return Assembler::stmxcsr(m);
    return nullptr;
}

Encoding* Emulator::sfence()
{
    // The emulated non-temporal stores are ordinary ones, which x86 already keeps in program order
    // among themselves, so no fence has to be emitted for them.
    if (!sseEmulation()) return Assembler::sfence();
    return nullptr;
}

// A prefetch is only a hint and changes neither registers nor memory contents, so leaving it out
// does not alter any result. The five memory widths differ in operand type alone.
#define VQ_EMU_PREFETCH_FORM(name, Mem)                                                        \
    Encoding* Emulator::name(Mem m)                                                            \
    {                                                                                          \
        if (!sseEmulation()) return Assembler::name(m);                                       \
        return nullptr;                                                                        \
    }
#define VQ_EMU_PREFETCH(name)                                                                  \
    VQ_EMU_PREFETCH_FORM(name, MEM8)                                                           \
    VQ_EMU_PREFETCH_FORM(name, MEM16)                                                          \
    VQ_EMU_PREFETCH_FORM(name, MEM32)                                                          \
    VQ_EMU_PREFETCH_FORM(name, MEM64)                                                          \
    VQ_EMU_PREFETCH_FORM(name, MEM128)
VQ_EMU_PREFETCH(prefetchnta)
VQ_EMU_PREFETCH(prefetcht0)
VQ_EMU_PREFETCH(prefetcht1)
VQ_EMU_PREFETCH(prefetcht2)
#undef VQ_EMU_PREFETCH
#undef VQ_EMU_PREFETCH_FORM

// ---- the SSE additions to MMX ----------------------------------------------------------

// Bytes with bit 7 of their mask byte set go from the data register to [edi + i]; the others
// are written back with their own value.
Encoding* Emulator::maskmovq(MMREG data, MMREG mask)
{
    if (!sseEmulation()) return Assembler::maskmovq(data, mask);
    // The destination address is implicit in edi and appears in no operand, so it has to be
    // reserved by name.
    reserve(edi);
    // Both operands are put in memory because the loop handles them byte by byte with integer
    // instructions. The two areas are separate, so data and mask may be the same register.
    movq(qword_ptr[absolute(storage(EmulatorStorage::kMaskData))], data);
    movq(qword_ptr[absolute(storage(EmulatorStorage::kMaskBits))], mask);
    for (int i = 0; i < 8; ++i) {
        // The test sets ZF from bit 7 alone: a mask byte of 0x80 selects the data byte, 0x7F does
        // not. The mov after it keeps the flags, so the cmovnz still sees this result.
        test(byte_ptr[absolute(storage(EmulatorStorage::kMaskBits) + static_cast<std::uint32_t>(i))],
             static_cast<char>(0x80));
        mov(scratchReg8(0), byte_ptr[edi + i]);
        // cmov has no byte form, so a dword starting at data byte i is loaded, and only its low
        // byte is stored afterwards. For i = 7 the load covers bytes 7 to 10 of the area, which is
        // why the storage layout keeps 8 readable bytes after the data.
        cmovnz(REG32(scratchReg8(0).reg),
               dword_ptr[absolute(storage(EmulatorStorage::kMaskData) + static_cast<std::uint32_t>(i))]);
        mov(byte_ptr[edi + i], scratchReg8(0));
    }
    endScratch();
    return nullptr;
}

// (a + b + 1) >> 1 of unsigned bytes or words, in 32 bits so the sum cannot overflow.
void Emulator::emitAverage(bool bytes, MMREG d, const Operand* memory, const MMREG* source)
{
    // The memory operand is read one element per pass, so its address registers have to survive
    // the whole loop. A register source is copied to area B once, and d works in area A, where
    // results replace the elements in place.
    if (memory) reserve(*memory);
    const std::uint32_t a = storage(EmulatorStorage::kAreaA);
    const std::uint32_t b = storage(EmulatorStorage::kAreaB);
    movq(qword_ptr[absolute(a)], d);
    if (source) movq(qword_ptr[absolute(b)], *source);
    const int count = bytes ? 8 : 4;
    const int step = bytes ? 1 : 2;
    for (int i = 0; i < count; ++i) {
        const Operand element = absolute(a + static_cast<std::uint32_t>(step * i));
        const Operand other = source ? Operand(absolute(b + static_cast<std::uint32_t>(step * i)))
                                     : offsetBy(*memory, step * i);
        // The byte result needs a register with a byte form.
        const REG32 t0 = bytes ? REG32(scratchReg8(0).reg) : scratchReg32(0);
        if (bytes) movzx(t0, mem8At(element));
        else movzx(t0, mem16At(element));
        const REG32 t1 = scratchReg32(1);
        if (bytes) movzx(t1, mem8At(other));
        else movzx(t1, mem16At(other));
        // The register for cell 0 is asked for again after the one for cell 1 was obtained, so the
        // arithmetic uses the register that is bound to the cell at this point.
        const REG32 t = bytes ? REG32(scratchReg8(0).reg) : scratchReg32(0);
        add(t, t1);
        add(t, 1);
        shr(t, static_cast<char>(1));
        if (bytes) mov(mem8At(element), REG8(t.reg));
        else mov(mem16At(element), REG16(t.reg));
    }
    // d is reloaded only after the last element, so its MMX value is replaced in one step and a
    // memory source is read in full beforehand.
    movq(d, qword_ptr[absolute(a)]);
    endScratch();
}

// body receives exactly one non-null pointer, either the memory operand or the source register,
// and the emitters branch on which one it is. The memory form makes a local Operand copy so that
// there is an object of that type to point to.
#define VQ_EMU_MMX_FORMS(name, body)                                                           \
    Encoding* Emulator::name(MMREG d, MMREG s)                                                \
    {                                                                                          \
        if (!sseEmulation()) return Assembler::name(d, s);                                    \
        body(d, nullptr, &s);                                                                  \
        return nullptr;                                                                        \
    }                                                                                          \
    Encoding* Emulator::name(MMREG d, MEM64 s)                                                \
    {                                                                                          \
        if (!sseEmulation()) return Assembler::name(d, s);                                    \
        const Operand m = s;                                                                   \
        body(d, &m, nullptr);                                                                  \
        return nullptr;                                                                        \
    }                                                                                          \
    Encoding* Emulator::name(MMREG d, R_M64 s)                                                \
    {                                                                                          \
        return isMmx(s) ? name(d, asMmreg(s)) : name(d, mem64At(s));                        \
    }
// These wrappers fix the element size, so that emitAverage fits the three-argument shape that the
// forms macro expects of its body.
#define VQ_EMU_AVG_BYTES(d, m, s) emitAverage(true, d, m, s)
#define VQ_EMU_AVG_WORDS(d, m, s) emitAverage(false, d, m, s)
#define VQ_EMU_MUL_HIGH(d, m, s) emitMulHigh(d, m, s)
VQ_EMU_MMX_FORMS(pavgb, VQ_EMU_AVG_BYTES)
VQ_EMU_MMX_FORMS(pavgw, VQ_EMU_AVG_WORDS)
VQ_EMU_MMX_FORMS(pmulhuw, VQ_EMU_MUL_HIGH)
#undef VQ_EMU_AVG_BYTES
#undef VQ_EMU_AVG_WORDS
#undef VQ_EMU_MUL_HIGH
#undef VQ_EMU_MMX_FORMS

// The high word of each unsigned product, through MUL on ax with eax and edx kept.
void Emulator::emitMulHigh(MMREG d, const Operand* memory, const MMREG* source)
{
    const std::uint32_t a = storage(EmulatorStorage::kAreaA);
    const std::uint32_t b = storage(EmulatorStorage::kAreaB);
    movq(qword_ptr[absolute(a)], d);
    if (source) movq(qword_ptr[absolute(b)], *source);
    // The memory operand is copied to area B before eax and edx are pushed and used. After the
    // pushes an address based on esp would be off by 8, and one based on eax or edx would be
    // overwritten by the first multiplication.
    if (memory) {
        reserve(*memory);
        for (int k = 0; k < 2; ++k) {
            mov(scratchReg32(0), lane32(*memory, k));
            mov(dword_ptr[absolute(b + 4u * static_cast<std::uint32_t>(k))], scratchReg32(0));
        }
        // The scratch registers are given up here because the code below names eax and edx
        // directly and must not share them with a scratch value.
        endScratch();
    }
    push(eax);
    push(edx);
    for (int k = 0; k < 4; ++k) {
        // The 16-bit MUL multiplies ax by its operand and leaves the product in dx:ax, so ax is
        // loaded anew for each word and the high half is taken from dx. For 0x8000 times 4 the
        // product is 0x20000 and the stored word is 2. Register numbers 0 and 2 are ax and dx.
        Assembler::mov(REG16(0), word_ptr[absolute(a + 2u * static_cast<std::uint32_t>(k))]);
        mul(word_ptr[absolute(b + 2u * static_cast<std::uint32_t>(k))]);
        Assembler::mov(word_ptr[absolute(a + 2u * static_cast<std::uint32_t>(k))], REG16(2));
    }
    // The pops run in the reverse order of the pushes. Nothing between them may move the stack
    // pointer, or the caller's eax and edx would come back wrong.
    pop(edx);
    pop(eax);
    movq(d, qword_ptr[absolute(a)]);
}

#define VQ_EMU_UNEMULATED(name)                                                                \
    Encoding* Emulator::name(MMREG d, MMREG s)                                                \
    {                                                                                          \
        if (sseEmulation()) throw Error("Unimplemented SSE instruction emulation");          \
        return Assembler::name(d, s);                                                          \
    }                                                                                          \
    Encoding* Emulator::name(MMREG d, MEM64 s)                                                \
    {                                                                                          \
        if (sseEmulation()) throw Error("Unimplemented SSE instruction emulation");          \
        return Assembler::name(d, s);                                                          \
    }                                                                                          \
    Encoding* Emulator::name(MMREG d, R_M64 s)                                                \
    {                                                                                          \
        if (sseEmulation()) throw Error("Unimplemented SSE instruction emulation");          \
        return Assembler::name(d, s);                                                          \
    }
VQ_EMU_UNEMULATED(pmaxsw)
VQ_EMU_UNEMULATED(pmaxub)
VQ_EMU_UNEMULATED(pminsw)
VQ_EMU_UNEMULATED(pminub)
#undef VQ_EMU_UNEMULATED

Encoding* Emulator::pextrw(REG32 d, MMREG s, char selector)
{
    if (!sseEmulation()) return Assembler::pextrw(d, s, selector);
    const std::uint32_t a = storage(EmulatorStorage::kAreaA);
    movq(qword_ptr[absolute(a)], s);
    // Only the low two bits of the selector count, as in the instruction: selector 6 becomes 2 and
    // reads the word at byte offset 4. movzx clears the upper half of d.
    movzx(d, word_ptr[absolute(a + 2u * (static_cast<unsigned char>(selector) & 3u))]);
    return nullptr;
}

// The forms for a fixed register are rewritten as plain REG32, so one body serves them and the
// switch is tested in one place.
Encoding* Emulator::pextrw(EAX d, MMREG s, char selector) { return pextrw(REG32(d.reg), s, selector); }
Encoding* Emulator::pextrw(ECX d, MMREG s, char selector) { return pextrw(REG32(d.reg), s, selector); }

void Emulator::emitInsertWord(MMREG d, const Operand& source, unsigned selector)
{
    const std::uint32_t a = storage(EmulatorStorage::kAreaA);
    const MEM16 word = word_ptr[absolute(a + 2u * (selector & 3u))];
    reserve(source);
    // The order is store, patch, reload. The whole of d goes to area A first, one word is replaced
    // there, and the other three come back unchanged. Writing the word before this store would
    // lose it.
    movq(qword_ptr[absolute(a)], d);
    if (Operand::isMem(source.type)) {
        // A word cannot be moved from memory to memory in one mov, so a memory source goes through
        // a scratch register. A register source is stored directly below, and the reserve above
        // keeps its register from being reused in the meantime.
        Assembler::mov(scratchReg16(0), mem16At(source));
        Assembler::mov(word, scratchReg16(0));
    } else {
        Assembler::mov(word, REG16(source.reg));
    }
    movq(d, qword_ptr[absolute(a)]);
    endScratch();
}

Encoding* Emulator::pinsrw(MMREG d, REG16 s, char selector)
{
    if (!sseEmulation()) return Assembler::pinsrw(d, s, selector);
    emitInsertWord(d, s, static_cast<unsigned char>(selector));
    return nullptr;
}

// As with pextrw, these forms only name a particular register, and they are passed on as a plain
// REG16 with the same number.
Encoding* Emulator::pinsrw(MMREG d, AX s, char selector) { return pinsrw(d, REG16(s.reg), selector); }
Encoding* Emulator::pinsrw(MMREG d, DX s, char selector) { return pinsrw(d, REG16(s.reg), selector); }
Encoding* Emulator::pinsrw(MMREG d, CX s, char selector) { return pinsrw(d, REG16(s.reg), selector); }

Encoding* Emulator::pinsrw(MMREG d, MEM16 s, char selector)
{
    if (!sseEmulation()) return Assembler::pinsrw(d, s, selector);
    emitInsertWord(d, s, static_cast<unsigned char>(selector));
    return nullptr;
}

Encoding* Emulator::pinsrw(MMREG d, R_M16 s, char selector)
{
    // A register operand is routed by its kind, not by a specific register type; whatever is left
    // is treated as memory.
    if (Operand::isReg(s.type)) return pinsrw(d, asReg16(s), selector);
    return pinsrw(d, mem16At(s), selector);
}

void Emulator::emitShuffleWords(MMREG d, const Operand* memory, const MMREG* source, unsigned selector)
{
    const std::uint32_t a = storage(EmulatorStorage::kAreaA);
    const std::uint32_t b = storage(EmulatorStorage::kAreaB);
    if (memory) reserve(*memory);
    // A register source is copied to area B while the result is built in area A. Because the two
    // never share cells, d may be the source, and a word can be picked several times without
    // reading one already replaced.
    if (source) movq(qword_ptr[absolute(b)], *source);
    for (int k = 0; k < 4; ++k) {
        // Result word k takes the source word named by bits 2k and 2k + 1 of the selector.
        // Selector 0x4E gives 2, 3, 0, 1, which swaps the two halves. The old value of d is not
        // stored, because all four words are replaced.
        const int e = static_cast<int>((selector >> (2 * k)) & 3u);
        const MEM16 from = source ? word_ptr[absolute(b + 2u * static_cast<std::uint32_t>(e))] : word16(*memory, e);
        Assembler::mov(scratchReg16(0), from);
        Assembler::mov(word_ptr[absolute(a + 2u * static_cast<std::uint32_t>(k))], scratchReg16(0));
    }
    movq(d, qword_ptr[absolute(a)]);
    endScratch();
}

Encoding* Emulator::pshufw(MMREG d, MMREG s, char selector)
{
    if (!sseEmulation()) return Assembler::pshufw(d, s, selector);
    emitShuffleWords(d, nullptr, &s, static_cast<unsigned char>(selector));
    return nullptr;
}

Encoding* Emulator::pshufw(MMREG d, MEM64 s, char selector)
{
    if (!sseEmulation()) return Assembler::pshufw(d, s, selector);
    // emitShuffleWords tells the source kind by which pointer is non-null, so the memory operand
    // is passed as the address of this local copy.
    const Operand m = s;
    emitShuffleWords(d, &m, nullptr, static_cast<unsigned char>(selector));
    return nullptr;
}

Encoding* Emulator::pshufw(MMREG d, R_M64 s, char selector)
{
    return isMmx(s) ? pshufw(d, asMmreg(s), selector) : pshufw(d, mem64At(s), selector);
}

}  // namespace Asm
