#pragma once

#include <cstdint>
#include <initializer_list>

#include "asm/Encoding.h"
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

// What a row's template makes of a record before any operand is read, worked out once for the
// row: the builder starts each record from it and adds what the operands give.
struct EncodingForm {
    enum Step : std::uint8_t { NONE, ADD_REG, MODRM_REG, MODRM_DIGIT };
    // After a reset and the template words that read no operand, but without the presence bits
    // those words set and without the immediate byte a template word may give.
    detail::EncodingFields fields = detail::kBlankFields;
    std::uint16_t flags = 0;
    std::uint8_t immediate = 0;
    bool fixedImmediate = false;
    // The one word that reads the operands ("+r" or a ModRM word), and the digit of "/0" to "/7".
    Step step = NONE;
    std::uint8_t digit = 0;
    // By the row's operand types: which operand gives the ModRM reg field of "/r" (none: the
    // row cannot be encoded with it), and whether the second gives the r/m field.
    enum Source : std::uint8_t { FIRST, SECOND, NO_SOURCE };
    Source regSource = NO_SOURCE;
    bool rmFromSecond = false;
    // The form holds: the template is well formed, its prefix and opcode words fit, and at most
    // one word reads the operands, with nothing after "+r" that moves the opcode. Otherwise the
    // builder runs the template word by word.
    bool simple = false;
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
        form_ = makeForm();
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
    const EncodingForm& form() const { return form_; }

    // Forms of the 32-bit generation need no operand- or address-size prefix.
    constexpr bool is32Bit() const { return (flags_ & 0xF) == 0xF; }

    // Hangs another form of the same mnemonic at the end of this chain, which this head then owns
    // (the chains of the build's parsed rows are owned by nobody).
    void attach(Instruction* instruction);

    // Bytes the template asks for, with registers and memory counted as one byte.
    int approximateSize() const;

private:
    void extractOperands(const char* syntax);
    void tokenize(const char* encoding);

    constexpr EncodingForm makeForm() const
    {
        EncodingForm f;
        if (tokenCount_ < 0) return f;
        detail::EncodingFields& r = f.fields;
        bool simple = true;
        for (int i = 0; i < tokenCount_ && simple; ++i) {
            const TemplateToken t = tokens_[i];
            switch (t.kind) {
            case TemplateToken::PREFIX: simple = detail::addPrefixTo(r, t.value) == detail::kTemplateDone; break;
            case TemplateToken::OPERAND_SIZE:
                if (!is32Bit()) simple = detail::addPrefixTo(r, 0x66) == detail::kTemplateDone;
                break;
            case TemplateToken::ADDRESS_SIZE:
                if (!is32Bit()) simple = detail::addPrefixTo(r, 0x67) == detail::kTemplateDone;
                break;
            case TemplateToken::IMM8: r.flags_ |= Encoding::IMM1; break;
            case TemplateToken::IMM16: r.flags_ |= Encoding::IMM1 | Encoding::IMM2; break;
            case TemplateToken::IMM32: r.flags_ |= Encoding::IMM_ALL; break;
            case TemplateToken::REL8:
                r.flags_ |= Encoding::IMM1;
                r.relative_ = true;
                break;
            case TemplateToken::REL32:
                r.flags_ |= Encoding::IMM_ALL;
                r.relative_ = true;
                break;
            case TemplateToken::ADD_REG:
                simple = f.step == EncodingForm::NONE && (r.flags_ & Encoding::OPCODE) != 0;
                f.step = EncodingForm::ADD_REG;
                break;
            case TemplateToken::MODRM_REG:
            case TemplateToken::MODRM_DIGIT:
                simple = f.step == EncodingForm::NONE;
                f.step = t.kind == TemplateToken::MODRM_REG ? EncodingForm::MODRM_REG : EncodingForm::MODRM_DIGIT;
                f.digit = t.value;
                break;
            case TemplateToken::BYTE:
                simple = f.step != EncodingForm::ADD_REG && detail::addOpcodeByteTo(r, t.value) == detail::kTemplateDone;
                break;
            }
        }
        f.simple = simple;
        const auto within = [](std::uint32_t t, std::uint32_t kind) { return (t & kind) == t; };
        const bool regFirst = within(first_, OperandTypes::kRegisterKind);
        const bool regSecond = within(second_, OperandTypes::kRegisterKind);
        if (regFirst && within(second_, OperandTypes::kRegOrMemKind)) {
            f.regSource = EncodingForm::FIRST;
            f.rmFromSecond = true;
        } else if (within(first_, OperandTypes::kRegOrMemKind) && regSecond) {
            f.regSource = EncodingForm::SECOND;
        } else if (regFirst && within(second_, OperandTypes::kImmediateKind)) {
            f.regSource = EncodingForm::FIRST;
        }
        f.flags = r.flags_;
        r.flags_ = 0;
        f.fixedImmediate = r.immediate_ != detail::kBlankFields.immediate_;
        f.immediate = static_cast<std::uint8_t>(r.immediate_);
        r.immediate_ = detail::kBlankFields.immediate_;
        return f;
    }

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
    EncodingForm form_;
};

}  // namespace Asm
