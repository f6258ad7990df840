#pragma once

#include <cstdint>

#include "asm/InstructionFacts.h"  // generated: kInstructionRows, kOperandWords, kParameterTypes

namespace Asm {

// One row of the instruction table as it is written.
struct InstructionRow {
    const char* mnemonic;
    const char* operands;
    const char* encoding;
    std::uint32_t flags;
};

// The instruction table; rows are identified by their index, empty rows have a null mnemonic.
extern const InstructionRow instructionTable[];

// Size words that may precede the operand words of a syntax.
struct Specifier {
    enum Type { TYPE_UNKNOWN = 0, TYPE_NEAR = 1, TYPE_BYTE, TYPE_WORD, TYPE_DWORD, TYPE_QWORD, TYPE_OWORD, TYPE_PTR };
    // The code of a size word, looked up without regard to case; 0 for an unknown or null word.
    static int scan(const char* word);
};

// Mask of an operand word of the syntax, looked up without regard to case; 0 when unknown.
std::uint32_t scanOperandSyntax(const char* word);

// One word of an encoding template, read once when the row is parsed.
struct TemplateToken {
    enum Kind : std::uint8_t { PREFIX, OPERAND_SIZE, ADDRESS_SIZE, IMM8, IMM16, IMM32, REL8, REL32, ADD_REG, MODRM_REG, MODRM_DIGIT, BYTE };
    Kind kind;
    std::uint8_t value;
};

// One parsed row: its operand types and flags.
class Instruction {
public:
    static constexpr int kMaxTokens = 12;

    explicit Instruction(const InstructionRow* row);
    ~Instruction();
    Instruction(const Instruction&) = delete;
    Instruction& operator=(const Instruction&) = delete;

    const char* getMnemonic() const { return row_->mnemonic; }
    const char* getOperandSyntax() const { return row_->operands; }
    const char* getEncoding() const { return row_->encoding; }
    int getSpecifier() const { return specifier_; }
    std::uint32_t getFirstOperand() const { return first_; }
    std::uint32_t getSecondOperand() const { return second_; }
    std::uint32_t getThirdOperand() const { return third_; }
    std::uint32_t getFlags() const { return flags_; }
    Instruction* getNext() const { return next_; }

    // The template's words; null when the template is malformed (an internal error to encode).
    const TemplateToken* tokens() const { return tokenCount_ >= 0 ? tokens_ : nullptr; }
    int tokenCount() const { return tokenCount_; }

    // Forms of the 32-bit generation need no operand- or address-size prefix.
    bool is32Bit() const { return (flags_ & 0xF) == 0xF; }

    // Hangs another form of the same mnemonic at the end of this chain (the head owns it).
    void attach(Instruction* instruction);

    // Bytes the template asks for, with registers and memory counted as one byte.
    int approximateSize() const;

private:
    void extractOperands(const char* syntax);
    void tokenize(const char* encoding);

    const InstructionRow* row_;
    int specifier_ = 0;
    std::uint32_t first_ = 1;
    std::uint32_t second_ = 1;
    std::uint32_t third_ = 1;
    std::uint32_t flags_;
    Instruction* next_ = nullptr;
    TemplateToken tokens_[kMaxTokens];
    int tokenCount_ = -1;
};

}  // namespace Asm
