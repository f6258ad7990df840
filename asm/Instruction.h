#pragma once

#include <cstdint>
#include <initializer_list>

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
extern const InstructionRow instructionTable[kInstructionRows];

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
    Kind kind = PREFIX;
    std::uint8_t value = 0;
};

// One parsed row: its operand types and flags.
class Instruction {
public:
    static constexpr int kMaxTokens = 12;

    explicit Instruction(const InstructionRow* row);
    // A row the build has parsed already (see asm/gen_instructions.py).
    constexpr Instruction(const InstructionRow* row, int specifier, std::uint32_t first, std::uint32_t second,
                          std::uint32_t third, std::uint32_t flags, const Instruction* next, int tokenCount,
                          std::initializer_list<TemplateToken> tokens)
        : row_(row), specifier_(specifier), first_(first), second_(second), third_(third), flags_(flags), next_(next),
          tokenCount_(tokenCount)
    {
        int n = 0;
        for (const TemplateToken& token : tokens) tokens_[n++] = token;
    }
    constexpr ~Instruction()
    {
        if (!ownsChain_) return;
        // Iteratively, so long chains cannot exhaust the stack; the nodes own nothing themselves.
        const Instruction* node = next_;
        while (node) {
            const Instruction* following = node->next_;
            delete node;
            node = following;
        }
    }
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
    const Instruction* getNext() const { return next_; }

    // The template's words; null when the template is malformed (an internal error to encode).
    const TemplateToken* tokens() const { return tokenCount_ >= 0 ? tokens_ : nullptr; }
    int tokenCount() const { return tokenCount_; }

    // Forms of the 32-bit generation need no operand- or address-size prefix.
    bool is32Bit() const { return (flags_ & 0xF) == 0xF; }

    // Hangs another form of the same mnemonic at the end of this chain, which this head then owns
    // (the chains of the build's parsed rows are owned by nobody).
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
    const Instruction* next_ = nullptr;
    bool ownsChain_ = false;
    TemplateToken tokens_[kMaxTokens] = {};
    int tokenCount_ = -1;
};

}  // namespace Asm
