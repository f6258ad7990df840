/*
 * Lets C++ objects and operators emit x86 code as they are evaluated. Each variable owns a slot in
 * the emitted function's frame, and its address, ebp plus an offset, is also the key by which the
 * register allocator knows its value. An operator looks up the active generator, asks for operands
 * by these keys and emits its instructions at once. The frame state is static and shared by all
 * generators, so only one function can be under construction at a time: prologue(), then the body,
 * then epilogue().
 */
#include "asm/layers/CodeGenerator.h"

#include "asm/layers/Conversions.h"

namespace Asm {

// Variables hold no pointer to their generator; their operators find it here. The constructor,
// prologue() and epilogue() each set it.
CodeGenerator* CodeGenerator::activeGenerator_ = nullptr;
// Offset from the aligned ebp at which the next slot may start. x86 encodes displacements from
// -128 to 127 in one byte, so starting at -128 gives the first 256 bytes of slots short addresses.
std::int32_t CodeGenerator::stackTop_ = -128;
// Where the frame ends, as an offset from ebp and not as a byte count: -128 is an empty frame and
// -112 has room for 16 bytes.
std::int32_t CodeGenerator::frameSize_ = -128;
// The emitted subtraction in the prologue, whose constant is rewritten when the frame grows; null
// until prologue() has run.
Encoding* CodeGenerator::frameSizeEncoding_ = nullptr;

namespace {

// Bytes between the prologue's unaligned ebp and its esp: the 128 below offset zero and 12
// that absorb the alignment of ebp.
constexpr std::int32_t kFrameBelow = 140;

// Clearing the low bits rounds towards positive infinity for negative offsets too: -124 + 15 is
// -109, which gives -112.
std::int32_t roundUp16(std::int32_t v) { return (v + 15) & ~15; }

}  // namespace

// ---- frame and variables ---------------------------------------------------------------

CodeGenerator::CodeGenerator(Platform::Guest& guest) : Emulator(guest)
{
    activeGenerator_ = this;
}

CodeGenerator::~CodeGenerator()
{
    // The statics outlive the object, so they are put back for the next generator to start with an
    // empty frame.
    stackTop_ = -128;
    frameSize_ = -128;
    frameSizeEncoding_ = nullptr;
    // With the pointer cleared, a variable destroyed after its generator skips the call into the
    // allocator in Variable::free().
    if (activeGenerator_ == this) activeGenerator_ = nullptr;
}

// Throws when there is no generator, so that using a variable's operators too early or too late
// ends in an Error and not in a null access.
CodeGenerator& CodeGenerator::active()
{
    if (!activeGenerator_) throw Error("No code generator is active");
    return *activeGenerator_;
}

// Call it once before the body. It saves the four registers, records the entry stack pointer and
// builds a frame whose ebp is a multiple of 16. The layout depends on the order of the
// instructions.
void CodeGenerator::prologue()
{
    activeGenerator_ = this;
    // Slots made before the prologue (the entry stack pointer's at least) must lie inside the
    // frame, or they would overlap the saved registers.
    if (frameSize_ < stackTop_) frameSize_ = roundUp16(stackTop_);
    // The saved registers are pushed before the entry stack pointer is taken, so that its
    // register never clobbers a value the caller expects back.
    push(edi);
    push(esi);
    push(ebx);
    push(ebp);
    // Four pushes moved esp down by 16, so esp + 16 is its value at entry, where the return
    // address lies. argument() counts from there.
    lea(allocate32(entryStackPointer_.reference(), false), dword_ptr[esp + 16]);
    mov(ebp, esp);
    // The encoding is kept so that variables made later can enlarge the frame. With frameSize_ at
    // -112, ebp becomes esp + 112, and slots from -128 up to -112 end at or below the saved
    // registers.
    frameSizeEncoding_ = sub(ebp, frameSize_);
    // Taken from ebp before it is aligned, so the distance back to the saved registers is a
    // constant that epilogue() can add. Aligning first would make that distance depend on the
    // stack address at run time.
    lea(esp, dword_ptr[ebp - 128 - 12]);
    // Rounds ebp down, by at most 12 on a stack aligned to 4 bytes. The 12 extra bytes below keep
    // the lowest slot at or above esp, and slots at offsets divisible by 16 become aligned
    // addresses.
    and_(ebp, -16);
}

// Emit it after the last variable that may enlarge the frame: the constant added to esp is fixed
// here, while the one in the prologue is still rewritten on growth, and the two must agree.
void CodeGenerator::epilogue()
{
    activeGenerator_ = this;
    // Undoes both steps of the prologue. With frameSize_ at -112 it adds 28, since esp was set to
    // the saved registers' address + 112 - 140.
    add(esp, frameSize_ + kFrameBelow);
    // The pops mirror the pushes in reverse order.
    pop(ebp);
    pop(ebx);
    pop(esi);
    pop(edi);
    ret();
}

// Counts 32-bit arguments from zero: index 0 is at the entry stack pointer + 4, just past the
// return address, and index 1 at + 8. The operand names the register that holds the entry pointer
// now, so use it before further allocations can give that register away.
MEM32 CodeGenerator::argument(int index)
{
    const REG32 r = allocate32(entryStackPointer_.reference(), true);
    return dword_ptr[r + (4 + 4 * index)];
}

// Reserves a slot aligned to its own size, which must be a power of two for the mask to work. With
// the top at -124, a 16-byte variable gets offset -112 and moves the top to -96. previousTop_
// keeps the -124, so freeing also gives back the gap left by the alignment.
CodeGenerator::Variable::Variable(int size) : size_(size)
{
    previousTop_ = stackTop_;
    offset_ = (stackTop_ + size - 1) & ~(size - 1);
    stackTop_ = offset_ + size;
    // Before the prologue there is no encoding to rewrite, and prologue() makes room for the slots
    // itself. Afterwards the frame grows in steps of 16, which keeps it a multiple of 16; it does
    // not shrink when variables are freed.
    if (stackTop_ > frameSize_ && frameSizeEncoding_) {
        while (frameSize_ < stackTop_) frameSize_ += 16;
        frameSizeEncoding_->setImmediate(frameSize_);
    }
}

CodeGenerator::Variable::~Variable()
{
    free();
}

// Releases the variable's register and, where possible, its slot. Calling it again does nothing,
// so the destructor may follow an explicit call. Lowering the top this way presumes that variables
// are freed in reverse order of creation, as C++ scopes do.
void CodeGenerator::Variable::free()
{
    if (offset_ == kFreed) return;
    if (activeGenerator_) activeGenerator_->free(ebp + offset_);
    // From here on frameOffset() throws, and with it every operator that uses this variable.
    offset_ = kFreed;
    // A later variable still held in a register keeps its slot, and so every slot below it.
    auto laterHeld = [&](const RegisterRecord& r) {
        // Register 5 is ebp, so this matches records that belong to frame slots. Later variables
        // lie strictly above previousTop_, because this slot took up room from there.
        return r.reference.reg == 5 && r.reference.index == -1 && r.reference.displacement > previousTop_ &&
               !isNullReference(r.reference);
    };
    // Looks through the eight general, eight MMX and eight XMM registers. On a match the top stays
    // where it is, and the space comes back when a variable further down is freed.
    for (int i = 0; i < 8; ++i) {
        if (laterHeld(gprRecord(i)) || laterHeld(mmxRecord(i)) || laterHeld(xmmRecord(i))) return;
    }
    stackTop_ = previousTop_;
}

std::int32_t CodeGenerator::Variable::frameOffset() const
{
    if (offset_ == kFreed) throw Error("Freed variables can no longer be accessed!");
    return offset_;
}

// An address expression and not a value: pass it to the allocator as a key, or put it in a size
// specifier to reach the slot in memory.
REG32 CodeGenerator::Variable::reference() const
{
    return ebp + frameOffset();
}

// ---- integer variables -----------------------------------------------------------------

namespace {

// Div and Mod share one code path, as idiv yields both results. Sar is the arithmetic shift, which
// keeps the sign.
enum class IntOp { Assign, Add, Sub, Mul, Div, Mod, Shl, Sar, And, Xor, Or };

// Maps an operand width in bytes to its register class, reg-or-mem class, constant type and
// allocator calls, so that integerOp() is written once for all widths.
template <int W>
struct Gp;

template <>
struct Gp<1> {
    using Reg = REG8;
    using RM = R_M8;
    using Imm = char;
    static Reg reg(CodeGenerator& g, const Operand& ref) { return g.allocate8(ref, true); }
    static RM rm(CodeGenerator& g, const Operand& ref) { return g.operand8(ref); }
    // Names a given register directly, without asking the allocator; claim the register first. For
    // bytes number 4 is ah, but for the wider classes it is sp or esp.
    static Reg fixed(int n) { return REG8(n); }
};
template <>
struct Gp<2> {
    using Reg = REG16;
    using RM = R_M16;
    using Imm = short;
    static Reg reg(CodeGenerator& g, const Operand& ref) { return g.allocate16(ref, true); }
    static RM rm(CodeGenerator& g, const Operand& ref) { return g.operand16(ref); }
    static Reg fixed(int n) { return REG16(n); }
};
template <>
struct Gp<4> {
    using Reg = REG32;
    using RM = R_M32;
    using Imm = int;
    static Reg reg(CodeGenerator& g, const Operand& ref) { return g.allocate32(ref, true); }
    static RM rm(CodeGenerator& g, const Operand& ref) { return g.operand32(ref); }
    static Reg fixed(int n) { return REG32(n); }
};

// The right operand: a variable's register or slot, or a constant.
template <int W>
struct Right {
    // Null selects the constant. The pointer is borrowed, and serves only for the length of one
    // integerOp() call.
    const CodeGenerator::Variable* variable = nullptr;
    typename Gp<W>::Imm constant{};
};

// Emits left = left op right. The result goes to the register the allocator holds for the left
// variable; nothing is written to its slot here.
template <int W>
void integerOp(IntOp op, const CodeGenerator::Variable& left, const Right<W>& right)
{
    using G = Gp<W>;
    CodeGenerator& g = CodeGenerator::active();
    const REG32 leftRef = left.reference();
    // REG32 has no default constructor, so the left reference fills in; it is not used as the
    // right operand when that is a constant.
    REG32 rightRef = leftRef;
    if (right.variable) rightRef = right.variable->reference();
    const bool isVar = right.variable != nullptr;
    const typename G::Imm k = right.constant;

    switch (op) {
    case IntOp::Assign: {
        // The source is fetched in a statement of its own, here and in the cases below. C++ leaves
        // the order of evaluation between arguments of one call open, and the order of allocator
        // calls affects which registers are chosen.
        const typename G::RM s = G::rm(g, rightRef);
        g.mov(G::reg(g, leftRef), s);
        return;
    }
    case IntOp::Add:
        if (isVar) {
            const typename G::RM s = G::rm(g, rightRef);
            g.add(G::reg(g, leftRef), s);
        } else {
            g.add(G::reg(g, leftRef), k);
        }
        return;
    case IntOp::Sub:
        if (isVar) {
            const typename G::RM s = G::rm(g, rightRef);
            g.sub(G::reg(g, leftRef), s);
        } else {
            g.sub(G::reg(g, leftRef), k);
        }
        return;
    case IntOp::And:
        if (isVar) {
            const typename G::RM s = G::rm(g, rightRef);
            g.and_(G::reg(g, leftRef), s);
        } else {
            g.and_(G::reg(g, leftRef), k);
        }
        return;
    case IntOp::Xor:
        if (isVar) {
            const typename G::RM s = G::rm(g, rightRef);
            g.xor_(G::reg(g, leftRef), s);
        } else {
            g.xor_(G::reg(g, leftRef), k);
        }
        return;
    case IntOp::Or:
        if (isVar) {
            const typename G::RM s = G::rm(g, rightRef);
            g.or_(G::reg(g, leftRef), s);
        } else {
            g.or_(G::reg(g, leftRef), k);
        }
        return;
    case IntOp::Mul:
        if constexpr (W == 1) {
            // al times an 8-bit operand gives ax; eax is held out of the operands' way.
            g.claim(eax);
            g.mov(al, g.operand8(leftRef));
            // For a constant the whole of eax is multiplied. The bits above al may hold anything,
            // since they cannot affect the low byte of the product: 7 times -3 leaves 0xEB, which
            // is -21.
            if (isVar) g.imul(g.allocate8(rightRef, true));
            else g.imul(REG32(0), k);
            // Only the low byte is kept, so the product wraps like other 8-bit arithmetic.
            g.mov(G::reg(g, leftRef), al);
            g.discard(eax);
        } else {
            // The two-operand form keeps the low half of the product, in any register, so no fixed
            // register has to be claimed.
            if (isVar) {
                const typename G::RM s = G::rm(g, rightRef);
                g.imul(G::reg(g, leftRef), s);
            } else {
                g.imul(G::reg(g, leftRef), k);
            }
        }
        return;
    case IntOp::Div:
    case IntOp::Mod: {
        // idiv has its dividend and results in fixed registers, eax and edx for 32 bits, so both
        // are claimed before any operand is fetched. It takes no immediate, so a constant divisor
        // needs ecx as well.
        g.claim(eax);
        g.claim(edx);
        if (!isVar) g.claim(ecx);
        const typename G::Reg d = G::fixed(0);
        g.mov(d, G::rm(g, leftRef));
        // Extends the sign into the upper half of the dividend: al into ah, ax into dx, eax into
        // edx. For -7 / 2 edx becomes all ones, giving quotient -3 and remainder -1; without this
        // step idiv would read whatever edx held before.
        if constexpr (W == 1) g.cbw();
        else if constexpr (W == 2) g.cwd();
        else g.cdq();
        if (isVar) {
            // The processor raises a divide error for a zero divisor, and for a quotient that does
            // not fit, such as the most negative value divided by -1. No check is emitted for
            // either.
            g.idiv(G::rm(g, rightRef));
        } else {
            g.mov(G::fixed(1), k);
            g.idiv(G::fixed(1));
        }
        // The remainder: ah for bytes, else the high half dx / edx.
        const typename G::Reg result = op == IntOp::Div ? d : (W == 1 ? G::fixed(4) : G::fixed(2));
        // The result is copied out before the fixed registers are given up below.
        g.mov(G::reg(g, leftRef), result);
        g.discard(eax);
        g.discard(edx);
        if (!isVar) g.discard(ecx);
        return;
    }
    case IntOp::Shl:
    case IntOp::Sar: {
        // x86 takes a variable shift count only in cl. Claiming ecx first also keeps the left
        // operand, which is allocated later, out of that register.
        g.claim(ecx);
        // The count is moved at full operand width, but the shift reads only the low five bits of
        // cl: a count of 33 shifts by 1.
        if (isVar) g.mov(G::fixed(1), G::rm(g, rightRef));
        else g.mov(G::fixed(1), k);
        const typename G::Reg l = G::reg(g, leftRef);
        if (op == IntOp::Shl) g.shl(l, cl);
        else g.sar(l, cl);
        g.discard(ecx);
        return;
    }
    }
}

// W cannot be deduced from the argument, so callers spell it out; the same goes for imm().
template <int W>
Right<W> var(const CodeGenerator::Variable& v)
{
    Right<W> r;
    r.variable = &v;
    return r;
}

template <int W>
Right<W> imm(typename Gp<W>::Imm k)
{
    Right<W> r;
    r.constant = k;
    return r;
}

}  // namespace

// These conversions let a variable be written directly as an instruction's register operand. The
// register is the one the allocator holds at that moment, so do not keep it across later
// allocations.
CodeGenerator::Byte::operator REG8() const { return active().allocate8(reference(), true); }
CodeGenerator::Word::operator REG16() const { return active().allocate16(reference(), true); }
CodeGenerator::Dword::operator REG32() const { return active().allocate32(reference(), true); }

// Writes the members that all integer classes share. Both constructors first reserve a new slot
// through the base class and then emit a move, so copying a variable in C++ emits code and gives
// an independent value. The compound operators only choose an IntOp and pass the right side on as
// a variable or a constant.
#define VQ_CODEGEN_INTEGER_DEFINITIONS(Class, Base, W)                                                        \
    CodeGenerator::Class::Class(Gp<W>::Imm k) : Base()                                                         \
    {                                                                                                          \
        CodeGenerator& g = active();                                                                           \
        g.mov(Gp<W>::reg(g, reference()), k);                                                                  \
    }                                                                                                          \
    CodeGenerator::Class::Class(const Class& other) : Base()                                                   \
    {                                                                                                          \
        CodeGenerator& g = active();                                                                           \
        const REG32 from = other.reference();                                                                  \
        const Gp<W>::Reg source = Gp<W>::reg(g, from);                                                         \
        g.mov(Gp<W>::reg(g, reference()), source);                                                             \
    }                                                                                                          \
    CodeGenerator::Class& CodeGenerator::Class::operator=(const Class& o) { integerOp<W>(IntOp::Assign, *this, var<W>(o)); return *this; } \
    CodeGenerator::Class& CodeGenerator::Class::operator+=(const Class& o) { integerOp<W>(IntOp::Add, *this, var<W>(o)); return *this; } \
    CodeGenerator::Class& CodeGenerator::Class::operator-=(const Class& o) { integerOp<W>(IntOp::Sub, *this, var<W>(o)); return *this; } \
    CodeGenerator::Class& CodeGenerator::Class::operator*=(const Class& o) { integerOp<W>(IntOp::Mul, *this, var<W>(o)); return *this; } \
    CodeGenerator::Class& CodeGenerator::Class::operator/=(const Class& o) { integerOp<W>(IntOp::Div, *this, var<W>(o)); return *this; } \
    CodeGenerator::Class& CodeGenerator::Class::operator%=(const Class& o) { integerOp<W>(IntOp::Mod, *this, var<W>(o)); return *this; } \
    CodeGenerator::Class& CodeGenerator::Class::operator<<=(const Class& o) { integerOp<W>(IntOp::Shl, *this, var<W>(o)); return *this; } \
    CodeGenerator::Class& CodeGenerator::Class::operator>>=(const Class& o) { integerOp<W>(IntOp::Sar, *this, var<W>(o)); return *this; } \
    CodeGenerator::Class& CodeGenerator::Class::operator&=(const Class& o) { integerOp<W>(IntOp::And, *this, var<W>(o)); return *this; } \
    CodeGenerator::Class& CodeGenerator::Class::operator^=(const Class& o) { integerOp<W>(IntOp::Xor, *this, var<W>(o)); return *this; } \
    CodeGenerator::Class& CodeGenerator::Class::operator|=(const Class& o) { integerOp<W>(IntOp::Or, *this, var<W>(o)); return *this; } \
    CodeGenerator::Class& CodeGenerator::Class::operator+=(Gp<W>::Imm k) { integerOp<W>(IntOp::Add, *this, imm<W>(k)); return *this; } \
    CodeGenerator::Class& CodeGenerator::Class::operator-=(Gp<W>::Imm k) { integerOp<W>(IntOp::Sub, *this, imm<W>(k)); return *this; } \
    CodeGenerator::Class& CodeGenerator::Class::operator*=(Gp<W>::Imm k) { integerOp<W>(IntOp::Mul, *this, imm<W>(k)); return *this; } \
    CodeGenerator::Class& CodeGenerator::Class::operator/=(Gp<W>::Imm k) { integerOp<W>(IntOp::Div, *this, imm<W>(k)); return *this; } \
    CodeGenerator::Class& CodeGenerator::Class::operator%=(Gp<W>::Imm k) { integerOp<W>(IntOp::Mod, *this, imm<W>(k)); return *this; } \
    CodeGenerator::Class& CodeGenerator::Class::operator<<=(Gp<W>::Imm k) { integerOp<W>(IntOp::Shl, *this, imm<W>(k)); return *this; } \
    CodeGenerator::Class& CodeGenerator::Class::operator>>=(Gp<W>::Imm k) { integerOp<W>(IntOp::Sar, *this, imm<W>(k)); return *this; } \
    CodeGenerator::Class& CodeGenerator::Class::operator&=(Gp<W>::Imm k) { integerOp<W>(IntOp::And, *this, imm<W>(k)); return *this; } \
    CodeGenerator::Class& CodeGenerator::Class::operator^=(Gp<W>::Imm k) { integerOp<W>(IntOp::Xor, *this, imm<W>(k)); return *this; } \
    CodeGenerator::Class& CodeGenerator::Class::operator|=(Gp<W>::Imm k) { integerOp<W>(IntOp::Or, *this, imm<W>(k)); return *this; }

// The last argument selects the Gp specialisation and so the constant type: char, short or int.
// All three classes are signed, since >> emits sar and / and % emit idiv.
VQ_CODEGEN_INTEGER_DEFINITIONS(Char, Byte, 1)
VQ_CODEGEN_INTEGER_DEFINITIONS(Short, Word, 2)
VQ_CODEGEN_INTEGER_DEFINITIONS(Int, Dword, 4)
#undef VQ_CODEGEN_INTEGER_DEFINITIONS

// Two-operand operators: a temporary takes the left value, the compound operator applies the
// right one, and the result is copied out of the temporary, which is then released.
#define VQ_CODEGEN_BINARY(Class, Sym, Arg)                                    \
    CodeGenerator::Class CodeGenerator::Class::operator Sym(Arg o) const      \
    {                                                                         \
        Class t;                                                              \
        t = *this;                                                            \
        t Sym## = o;                                                          \
        return Class(t);                                                      \
    }
#define VQ_CODEGEN_INTEGER_BINARIES(Class, ImmType)                                                      \
    VQ_CODEGEN_BINARY(Class, +, const Class&) VQ_CODEGEN_BINARY(Class, -, const Class&)                \
    VQ_CODEGEN_BINARY(Class, *, const Class&) VQ_CODEGEN_BINARY(Class, /, const Class&)                \
    VQ_CODEGEN_BINARY(Class, %, const Class&) VQ_CODEGEN_BINARY(Class, <<, const Class&)               \
    VQ_CODEGEN_BINARY(Class, >>, const Class&) VQ_CODEGEN_BINARY(Class, &, const Class&)               \
    VQ_CODEGEN_BINARY(Class, ^, const Class&) VQ_CODEGEN_BINARY(Class, |, const Class&)                \
    VQ_CODEGEN_BINARY(Class, +, ImmType) VQ_CODEGEN_BINARY(Class, -, ImmType)                          \
    VQ_CODEGEN_BINARY(Class, *, ImmType) VQ_CODEGEN_BINARY(Class, /, ImmType)                          \
    VQ_CODEGEN_BINARY(Class, %, ImmType) VQ_CODEGEN_BINARY(Class, <<, ImmType)                         \
    VQ_CODEGEN_BINARY(Class, >>, ImmType) VQ_CODEGEN_BINARY(Class, &, ImmType)                         \
    VQ_CODEGEN_BINARY(Class, ^, ImmType) VQ_CODEGEN_BINARY(Class, |, ImmType)
VQ_CODEGEN_INTEGER_BINARIES(Char, char)
VQ_CODEGEN_INTEGER_BINARIES(Short, short)
VQ_CODEGEN_INTEGER_BINARIES(Int, int)
#undef VQ_CODEGEN_INTEGER_BINARIES

// ---- MMX variables ---------------------------------------------------------------------

CodeGenerator::Qword::operator MMREG() const { return active().allocate64(reference(), true); }

// Written out because a default copy would duplicate the slot offset: two objects would then share
// one slot and both would free it.
CodeGenerator::Qword::Qword(const Qword& other) : Variable(8)
{
    CodeGenerator& g = active();
    const MMREG source = g.allocate64(other.reference(), true);
    g.movq(g.allocate64(reference(), true), source);
}

// The right operand may stay in memory, while the left one must be a register because MMX
// arithmetic writes its result there. When the method is a shift, the entire 64-bit value of the
// right variable is the count, and it applies to every lane alike.
#define VQ_CODEGEN_MMX_OP(Class, Sym, Method)                                      \
    CodeGenerator::Class& CodeGenerator::Class::operator Sym(const Class& o)       \
    {                                                                              \
        CodeGenerator& g = active();                                               \
        const REG32 left = reference();                                            \
        const R_M64 s = g.operand64(o.reference());                                \
        g.Method(g.allocate64(left, true), s);                                     \
        return *this;                                                              \
    }
// The constant is a shift count. Counts beyond the lane width give zero for the logical shifts,
// and lanes filled with the sign bit for the arithmetic ones.
#define VQ_CODEGEN_MMX_IMM(Class, Sym, Method)                                     \
    CodeGenerator::Class& CodeGenerator::Class::operator Sym(char k)               \
    {                                                                              \
        CodeGenerator& g = active();                                               \
        g.Method(g.allocate64(reference(), true), k);                              \
        return *this;                                                              \
    }

// The 64-bit paddq and psubq need SSE2 even on MMX registers. There is no >> for this class, and
// MMX has no arithmetic right shift for 64 bits.
VQ_CODEGEN_MMX_OP(Qword, =, movq)
VQ_CODEGEN_MMX_OP(Qword, +=, paddq)
VQ_CODEGEN_MMX_OP(Qword, -=, psubq)
VQ_CODEGEN_MMX_OP(Qword, <<=, psllq)
VQ_CODEGEN_MMX_OP(Qword, &=, pand)
VQ_CODEGEN_MMX_OP(Qword, ^=, pxor)
VQ_CODEGEN_MMX_OP(Qword, |=, por)
VQ_CODEGEN_MMX_IMM(Qword, <<=, psllq)
VQ_CODEGEN_BINARY(Qword, +, const Qword&)
VQ_CODEGEN_BINARY(Qword, -, const Qword&)
VQ_CODEGEN_BINARY(Qword, <<, const Qword&)
VQ_CODEGEN_BINARY(Qword, &, const Qword&)
VQ_CODEGEN_BINARY(Qword, ^, const Qword&)
VQ_CODEGEN_BINARY(Qword, |, const Qword&)
VQ_CODEGEN_BINARY(Qword, <<, char)

#define VQ_CODEGEN_LANES_DEFINITIONS(Class, Add, Sub, Shl, Sar)                       \
    CodeGenerator::Class::Class(const Class& other) : Qword()                         \
    {                                                                                 \
        CodeGenerator& g = active();                                                  \
        const MMREG source = g.allocate64(other.reference(), true);                   \
        g.movq(g.allocate64(reference(), true), source);                              \
    }                                                                                 \
    VQ_CODEGEN_MMX_OP(Class, =, movq)                                                 \
    VQ_CODEGEN_MMX_OP(Class, +=, Add)                                                 \
    VQ_CODEGEN_MMX_OP(Class, -=, Sub)                                                 \
    VQ_CODEGEN_MMX_OP(Class, <<=, Shl)                                                \
    VQ_CODEGEN_MMX_OP(Class, >>=, Sar)                                                \
    VQ_CODEGEN_MMX_OP(Class, &=, pand)                                                \
    VQ_CODEGEN_MMX_OP(Class, ^=, pxor)                                                \
    VQ_CODEGEN_MMX_OP(Class, |=, por)                                                 \
    VQ_CODEGEN_MMX_IMM(Class, <<=, Shl)                                               \
    VQ_CODEGEN_MMX_IMM(Class, >>=, Sar)                                               \
    VQ_CODEGEN_BINARY(Class, +, const Class&)                                         \
    VQ_CODEGEN_BINARY(Class, -, const Class&)                                         \
    VQ_CODEGEN_BINARY(Class, <<, const Class&)                                        \
    VQ_CODEGEN_BINARY(Class, >>, const Class&)                                        \
    VQ_CODEGEN_BINARY(Class, &, const Class&)                                         \
    VQ_CODEGEN_BINARY(Class, ^, const Class&)                                         \
    VQ_CODEGEN_BINARY(Class, |, const Class&)                                         \
    VQ_CODEGEN_BINARY(Class, <<, char)                                                \
    VQ_CODEGEN_BINARY(Class, >>, char)

VQ_CODEGEN_LANES_DEFINITIONS(Word4, paddw, psubw, psllw, psraw)
VQ_CODEGEN_LANES_DEFINITIONS(Dword2, paddd, psubd, pslld, psrad)
#undef VQ_CODEGEN_LANES_DEFINITIONS
#undef VQ_CODEGEN_MMX_OP
#undef VQ_CODEGEN_MMX_IMM

// ---- floating-point variables ----------------------------------------------------------

CodeGenerator::Float::operator XMMREG() const { return active().allocateScalar(reference(), true, true); }
// Float4 uses the 128-bit allocator calls where Float uses the scalar ones, so the two kinds of
// value are requested differently although both live in XMM registers.
CodeGenerator::Float4::operator XMMREG() const { return active().allocate128(reference(), true, false); }

// Between registers movss copies only the lowest lane and leaves the other three as they were, so
// nothing may rely on the upper lanes of a Float.
CodeGenerator::Float::Float(const Float& other) : Variable(4)
{
    CodeGenerator& g = active();
    const XMMREG source = g.allocateScalar(other.reference(), true, true);
    g.movss(g.allocateScalar(reference(), true, true), source);
}

// movaps faults on a memory operand that is not aligned to 16 bytes. The size of 16 gives the slot
// an offset divisible by 16, and the prologue aligns ebp to match.
CodeGenerator::Float4::Float4(const Float4& other) : Variable(16)
{
    CodeGenerator& g = active();
    const XMMREG source = g.allocate128(other.reference(), true, false);
    g.movaps(g.allocate128(reference(), true, false), source);
}

// The scalar instructions read 4 bytes when the right operand is still in its slot, so a Float
// needs no more than 4-byte alignment. The packed versions further down read 16 bytes and depend
// on an aligned slot.
#define VQ_CODEGEN_FLOAT_OP(Sym, Method)                                           \
    CodeGenerator::Float& CodeGenerator::Float::operator Sym(const Float& o)       \
    {                                                                              \
        CodeGenerator& g = active();                                               \
        const REG32 left = reference();                                            \
        const XMM32 s = g.operandScalar(o.reference(), true);                      \
        g.Method(g.allocateScalar(left, true, true), s);                           \
        return *this;                                                              \
    }
// Loading from memory with movss clears the upper three lanes, whereas a register source leaves
// them alone. Both are fine here, because the scalar operators compute with the lowest lane only.
VQ_CODEGEN_FLOAT_OP(=, movss)
VQ_CODEGEN_FLOAT_OP(+=, addss)
VQ_CODEGEN_FLOAT_OP(-=, subss)
VQ_CODEGEN_FLOAT_OP(*=, mulss)
VQ_CODEGEN_FLOAT_OP(/=, divss)
#undef VQ_CODEGEN_FLOAT_OP
VQ_CODEGEN_BINARY(Float, +, const Float&)
VQ_CODEGEN_BINARY(Float, -, const Float&)
VQ_CODEGEN_BINARY(Float, *, const Float&)
VQ_CODEGEN_BINARY(Float, /, const Float&)

#define VQ_CODEGEN_FLOAT4_OP(Sym, Method)                                          \
    CodeGenerator::Float4& CodeGenerator::Float4::operator Sym(const Float4& o)    \
    {                                                                              \
        CodeGenerator& g = active();                                               \
        const REG32 left = reference();                                            \
        const R_M128 s = g.operand128(o.reference(), false);                       \
        g.Method(g.allocate128(left, true, false), s);                             \
        return *this;                                                              \
    }
VQ_CODEGEN_FLOAT4_OP(=, movaps)
VQ_CODEGEN_FLOAT4_OP(+=, addps)
VQ_CODEGEN_FLOAT4_OP(-=, subps)
VQ_CODEGEN_FLOAT4_OP(*=, mulps)
VQ_CODEGEN_FLOAT4_OP(/=, divps)
VQ_CODEGEN_FLOAT4_OP(&=, andps)
VQ_CODEGEN_FLOAT4_OP(^=, xorps)
VQ_CODEGEN_FLOAT4_OP(|=, orps)
#undef VQ_CODEGEN_FLOAT4_OP
VQ_CODEGEN_BINARY(Float4, +, const Float4&)
VQ_CODEGEN_BINARY(Float4, -, const Float4&)
VQ_CODEGEN_BINARY(Float4, *, const Float4&)
VQ_CODEGEN_BINARY(Float4, /, const Float4&)
VQ_CODEGEN_BINARY(Float4, &, const Float4&)
VQ_CODEGEN_BINARY(Float4, ^, const Float4&)
VQ_CODEGEN_BINARY(Float4, |, const Float4&)
#undef VQ_CODEGEN_BINARY

}  // namespace Asm
