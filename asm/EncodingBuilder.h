#pragma once

#include <cstdint>
#include <string>

#include "asm/Encoding.h"

namespace Asm {

class CodeBuffer;
class Instruction;
class Operand;

// Turns one parsed row and up to three operands into a finished record.
class EncodingBuilder : public Encoding {
public:
    EncodingBuilder();

    void reset();
    void defineLabel(const char* name);

    void setFirstOperand(const Operand& operand);
    void setSecondOperand(const Operand& operand);
    // Only an immediate is encoded here; a register (the CL of the double shifts) lives in the opcode.
    void setThirdOperand(const Operand& operand);

    // Runs the row's template; a null instruction gives a label-only record.
    const Encoding& buildEncoding(const Instruction* instruction);

    // reset, the three operands and buildEncoding in one call, and the record appended to `code`.
    Encoding* build(CodeBuffer& code, const Instruction* instruction, const Operand& first, const Operand& second,
                    const Operand& third);

private:
    const Encoding& encode(const Instruction* instruction, const Operand& first, const Operand& second,
                           const Operand& third);
    // The builder keeps its own copy of a name or text in one reused buffer, except while
    // `build` runs: the caller's text outlives that call, and the code buffer copies it.
    void keepText(const char* text)
    {
        if (borrowTexts_) {
            shareText(text);
            return;
        }
        textStorage_.assign(text);
        shareText(textStorage_.c_str());
    }
    void clearOperands();
    void setBase(const Operand& operand);
    void setIndex(const Operand& operand);
    void setScale(std::int32_t value);
    void setImmediateOperand(std::int32_t value);
    void setReferenceOperand(const char* name);
    void setMemory(const Operand& operand);

    // The ModRM byte, and the SIB byte where the operands need one; `digit` is the reg field's
    // fixed value, -1 for the row's register operand.
    void encodeModRM(int digit);
    void encodeModField();
    void encodeRegField(int digit);
    void encodeR_M();
    void encodeSIB();
    void addOpcodeByte(int value);
    void addRegisterToOpcode();

    std::uint32_t firstType_ = 0;
    std::uint32_t secondType_ = 0;
    std::int32_t firstReg_ = -1;
    std::int32_t secondReg_ = -1;
    std::int32_t baseReg_ = -1;
    std::int32_t indexReg_ = -1;
    std::int32_t scale_ = 0;
    bool borrowTexts_ = false;
    std::string textStorage_;
};

}  // namespace Asm
