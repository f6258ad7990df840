/*
 * Offers C++ value types whose operators emit x86 instructions through the generator in use, so an
 * expression over them writes code instead of computing a result. Each type passes its slot size
 * to the Variable constructor and converts to a register operand, which is how a variable is
 * handed to the inherited instruction emitters. C++ control flow around the operators runs while
 * the routine is being written: a loop of three passes over x += y emits the addition three times.
 * The generator pointer and the frame bookkeeping are static, shared by all generators and
 * variables.
 */
#pragma once

#include <cstdint>

#include "asm/layers/Emulator.h"

namespace Asm {

// Writes x86 routines with typed variables instead of registers. Each variable owns a slot in
// the routine's stack frame; the register allocator keeps it in a register while instructions
// use it, and the variables' operators emit the instructions. A routine is written between
// prologue() and epilogue(); one code generator is in use at a time.
class CodeGenerator : public Emulator {
public:
    // Lives as long as the C++ object: a variable declared in an inner block ends at that block's
    // closing brace, while the routine is still being written.
    class Variable {
    public:
        // Two objects owning one slot would both release it, so copying is deleted here. A derived
        // class that can be copied declares its own copy constructor, which must construct this
        // base from a size and so gets a separate slot.
        Variable(const Variable&) = delete;
        Variable& operator=(const Variable&) = delete;
        virtual ~Variable();

        // Releases the slot and every register holding the value; later use throws.
        void free();
        std::int32_t frameOffset() const;
        // The slot as an address expression, the allocator's key for the variable.
        REG32 reference() const;

        // The cast keeps the bit pattern and gives -559038242, in the same type as frameOffset(),
        // so the two compare without a conversion.
        static constexpr std::int32_t kFreed = static_cast<std::int32_t>(0xDEADC0DE);

    protected:
        // Protected, so a slot is made only through a class that fixes its size in bytes and its
        // register type.
        explicit Variable(int size);

    private:
        std::int32_t size_;
        std::int32_t offset_;
        std::int32_t previousTop_;
    };

    // 8, 16 and 32-bit integers in general registers. The unsigned classes only hold a value;
    // the signed ones carry the arithmetic (right shifts are arithmetic).
    class Byte : public Variable {
    public:
        // Copying and assignment are implicitly deleted in this class because Variable deletes
        // them. A bare Byte is therefore filled by emitting instructions on its register or its
        // slot.
        Byte() : Variable(1) {}
        // Implicit, so the variable can stand where an emitter takes an 8-bit register. Use the
        // result at once: the allocator keeps the value in a register only while instructions use
        // it, so a stored REG8 may later name a register that holds something else.
        operator REG8() const;
    };
    class Word : public Variable {
    public:
        Word() : Variable(2) {}
        operator REG16() const;
    };
    class Dword : public Variable {
    public:
        Dword() : Variable(4) {}
        operator REG32() const;
    };

// There is no assignment from ImmType, and the constructors from a constant are explicit, so x = 5
// does not compile while x = Int(5) does. The binary forms leave their operands alone and return a
// new variable, so a + b * c needs two more slots, held until the temporaries end with the full
// expression.
#define VQ_CODEGEN_INTEGER_OPERATORS(Class, ImmType)                    \
    Class& operator=(const Class& other);                               \
    Class& operator+=(const Class& other);                              \
    Class& operator-=(const Class& other);                              \
    Class& operator*=(const Class& other);                              \
    Class& operator/=(const Class& other);                              \
    Class& operator%=(const Class& other);                              \
    Class& operator<<=(const Class& other);                             \
    Class& operator>>=(const Class& other);                             \
    Class& operator&=(const Class& other);                              \
    Class& operator^=(const Class& other);                              \
    Class& operator|=(const Class& other);                              \
    Class& operator+=(ImmType k);                                       \
    Class& operator-=(ImmType k);                                       \
    Class& operator*=(ImmType k);                                       \
    Class& operator/=(ImmType k);                                       \
    Class& operator%=(ImmType k);                                       \
    Class& operator<<=(ImmType k);                                      \
    Class& operator>>=(ImmType k);                                      \
    Class& operator&=(ImmType k);                                       \
    Class& operator^=(ImmType k);                                       \
    Class& operator|=(ImmType k);                                       \
    Class operator+(const Class& other) const;                          \
    Class operator-(const Class& other) const;                          \
    Class operator*(const Class& other) const;                          \
    Class operator/(const Class& other) const;                          \
    Class operator%(const Class& other) const;                          \
    Class operator<<(const Class& other) const;                         \
    Class operator>>(const Class& other) const;                         \
    Class operator&(const Class& other) const;                          \
    Class operator^(const Class& other) const;                          \
    Class operator|(const Class& other) const;                          \
    Class operator+(ImmType k) const;                                   \
    Class operator-(ImmType k) const;                                   \
    Class operator*(ImmType k) const;                                   \
    Class operator/(ImmType k) const;                                   \
    Class operator%(ImmType k) const;                                   \
    Class operator<<(ImmType k) const;                                  \
    Class operator>>(ImmType k) const;                                  \
    Class operator&(ImmType k) const;                                   \
    Class operator^(ImmType k) const;                                   \
    Class operator|(ImmType k) const;

    class Char : public Byte {
    public:
        Char() = default;
        // A wider constant is narrowed before it gets here: Char(300) receives 300 - 256 = 44.
        explicit Char(char k);
        // Byte has no usable copy constructor, so this one has to start from Byte() and a fresh
        // slot. Short and Int are in the same position with their bases.
        Char(const Char& other);
        VQ_CODEGEN_INTEGER_OPERATORS(Char, char)
    };
    class Short : public Word {
    public:
        Short() = default;
        explicit Short(short k);
        Short(const Short& other);
        VQ_CODEGEN_INTEGER_OPERATORS(Short, short)
    };
    class Int : public Dword {
    public:
        Int() = default;
        explicit Int(int k);
        Int(const Int& other);
        VQ_CODEGEN_INTEGER_OPERATORS(Int, int)
    };
#undef VQ_CODEGEN_INTEGER_OPERATORS

    // 64-bit MMX values: one quadword, four words, two dwords.
    class Qword : public Variable {
    public:
        // At this width there is no right shift, multiplication or division; the lane classes
        // below add the right shift.
        Qword() : Variable(8) {}
        Qword(const Qword& other);
        operator MMREG() const;
        Qword& operator=(const Qword& other);
        Qword& operator+=(const Qword& other);
        Qword& operator-=(const Qword& other);
        Qword& operator<<=(const Qword& other);
        Qword& operator&=(const Qword& other);
        Qword& operator^=(const Qword& other);
        Qword& operator|=(const Qword& other);
        // Takes the count as a plain number, so a constant shift needs no second Qword to hold it.
        Qword& operator<<=(char k);
        Qword operator+(const Qword& other) const;
        Qword operator-(const Qword& other) const;
        Qword operator<<(const Qword& other) const;
        Qword operator&(const Qword& other) const;
        Qword operator^(const Qword& other) const;
        Qword operator|(const Qword& other) const;
        Qword operator<<(char k) const;
    };

// Repeats operators that Qword already has, because the inherited ones return Qword and a chained
// expression would lose its lane width. The repeated names also hide the inherited ones: adding a
// Dword2 to a Word4 does not compile. A Qword on the left accepts either class, since both derive
// from it, and applies its own operator to the value.
#define VQ_CODEGEN_LANES_CLASS(Class)                     \
    class Class : public Qword {                          \
    public:                                               \
        Class() = default;                                \
        Class(const Class& other);                        \
        Class& operator=(const Class& other);             \
        Class& operator+=(const Class& other);            \
        Class& operator-=(const Class& other);            \
        Class& operator<<=(const Class& other);           \
        Class& operator>>=(const Class& other);           \
        Class& operator&=(const Class& other);            \
        Class& operator^=(const Class& other);            \
        Class& operator|=(const Class& other);            \
        Class& operator<<=(char k);                       \
        Class& operator>>=(char k);                       \
        Class operator+(const Class& other) const;        \
        Class operator-(const Class& other) const;        \
        Class operator<<(const Class& other) const;       \
        Class operator>>(const Class& other) const;       \
        Class operator&(const Class& other) const;        \
        Class operator^(const Class& other) const;        \
        Class operator|(const Class& other) const;        \
        Class operator<<(char k) const;                   \
        Class operator>>(char k) const;                   \
    };
    VQ_CODEGEN_LANES_CLASS(Word4)
    VQ_CODEGEN_LANES_CLASS(Dword2)
#undef VQ_CODEGEN_LANES_CLASS

    // Single-precision floats in SSE registers: one in the low lane, or four packed.
    class Float : public Variable {
    public:
        // The slot is 4 bytes although an XMM register holds 16, so it must be written with a
        // 4-byte store; a full-width one would run 12 bytes past its end.
        Float() : Variable(4) {}
        Float(const Float& other);
        operator XMMREG() const;
        Float& operator=(const Float& other);
        Float& operator+=(const Float& other);
        Float& operator-=(const Float& other);
        Float& operator*=(const Float& other);
        Float& operator/=(const Float& other);
        Float operator+(const Float& other) const;
        Float operator-(const Float& other) const;
        Float operator*(const Float& other) const;
        Float operator/(const Float& other) const;
    };
    class Float4 : public Variable {
    public:
        // Four lanes of 4 bytes. Smaller slots share the same frame, and aligned moves such as
        // MOVAPS fault unless the address is a multiple of 16, so alignment matters for this
        // class.
        Float4() : Variable(16) {}
        Float4(const Float4& other);
        // The same operand type as Float's, so an XMMREG alone does not tell how many lanes count.
        // Whoever emits an instruction by hand must choose the scalar or the packed form.
        operator XMMREG() const;
        Float4& operator=(const Float4& other);
        Float4& operator+=(const Float4& other);
        Float4& operator-=(const Float4& other);
        Float4& operator*=(const Float4& other);
        Float4& operator/=(const Float4& other);
        Float4& operator&=(const Float4& other);
        Float4& operator^=(const Float4& other);
        Float4& operator|=(const Float4& other);
        Float4 operator+(const Float4& other) const;
        Float4 operator-(const Float4& other) const;
        Float4 operator*(const Float4& other) const;
        Float4 operator/(const Float4& other) const;
        Float4 operator&(const Float4& other) const;
        Float4 operator^(const Float4& other) const;
        Float4 operator|(const Float4& other) const;
    };

    explicit CodeGenerator(Platform::Guest& guest);
    ~CodeGenerator() override;

    void prologue();
    void epilogue();
    // dword ptr [entry stack pointer + 4 + 4 * index]: argument `index` of the routine.
    MEM32 argument(int index);
    // A free declared in this class hides the inherited overloads of that name; the
    // using-declaration after it makes them callable again.
    static void free(Variable& variable) { variable.free(); }
    using Emulator::free;

    // The generator variables emit through; throws when there is none.
    static CodeGenerator& active();

    // Static like the fields they read, so these three need no generator object and report the one
    // shared frame.
    static std::int32_t stackTop() { return stackTop_; }
    static std::int32_t frameSize() { return frameSize_; }
    static const Encoding* frameSizeEncoding() { return frameSizeEncoding_; }

private:
    // A Variable stores only its size and offsets, not its generator, so its operators depend on
    // this shared pointer to find where to emit.
    static CodeGenerator* activeGenerator_;
    static std::int32_t stackTop_;
    static std::int32_t frameSize_;
    static Encoding* frameSizeEncoding_;

    // Arguments are addressed from this value because the stack pointer itself moves with each
    // push: argument(0) is at +4, just past the return address, and argument(2) at +12. As a
    // member it is constructed before the constructor's body runs and destroyed after the
    // destructor's body, so its slot exists throughout both.
    Dword entryStackPointer_;
};

}  // namespace Asm
