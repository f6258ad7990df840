/*
 * Combines one instruction row's template with up to three operands into a finished x86 record.
 * The operand setters only collect types, register numbers, memory parts, an immediate and a name;
 * the template words then write the prefixes, opcode, ModRM and SIB bytes from that state. The
 * operands therefore have to be in place before the template runs, and the state has to be cleared
 * between records, since filled slots such as the operand types make their setters throw. The
 * one-call path starts from the row's precomputed form when that holds, and otherwise walks the
 * template word by word.
 */
#include "asm/EncodingBuilder.h"

#include "asm/CodeBuffer.h"
#include "asm/Error.h"
#include "asm/Instruction.h"
#include "asm/Operand.h"

namespace Asm {

EncodingBuilder::EncodingBuilder() : Encoding(nullptr)
{
    reset();
}

void EncodingBuilder::reset()
{
    Encoding::reset();
    instruction_ = nullptr;
    clearOperands();
}

// -1 marks an absent register because 0 is a valid register number; a type or scale of 0 means not
// given yet. The setters and the ModRM steps test for exactly these values.
void EncodingBuilder::clearOperands()
{
    firstType_ = 0;
    secondType_ = 0;
    firstReg_ = -1;
    secondReg_ = -1;
    baseReg_ = -1;
    indexReg_ = -1;
    scale_ = 0;
}

void EncodingBuilder::defineLabel(const char* name)
{
    // A label is taken once and only before an instruction. It goes through the same text buffer
    // as a reference name, which is why setReferenceOperand refuses a name once a label is set.
    if (hasLabel_ || instruction_) throwInternalError();
    if (!name) return;
    keepText(name);
    hasLabel_ = true;
}

void EncodingBuilder::setMemory(const Operand& operand)
{
    setBase(operand);
    setIndex(operand);
    setScale(operand.scale);
    displacement_ = operand.displacement;
    // The flag records that the name belongs to the address, not to an immediate; encodeModField
    // then reserves a four-byte displacement whatever the number in displacement_.
    if (operand.reference) {
        setReferenceOperand(operand.reference);
        memoryReference_ = true;
    }
}

void EncodingBuilder::setFirstOperand(const Operand& operand)
{
    if (firstType_ != 0) throwInternalError();
    firstType_ = operand.type;
    if (operand.isReg()) {
        firstReg_ = operand.reg;
    } else if (operand.isMem()) {
        setMemory(operand);
    } else if (operand.isImm()) {
        // An immediate operand carries its value in the field that holds the register number for a
        // register operand.
        setImmediateOperand(operand.reg);
        setReferenceOperand(operand.reference);
    } else if (operand.isStr()) {
        if (operand.reference) {
            if (hasLabel_) throwInternalError();
            keepText(operand.reference);
            hasReference_ = true;
        }
        flags_ &= static_cast<std::uint16_t>(~OPCODE);
    } else if (!operand.isVoid()) {
        throwInternalError();
    }
}

void EncodingBuilder::setSecondOperand(const Operand& operand)
{
    if (secondType_ != 0) throwInternalError();
    secondType_ = operand.type;
    if (operand.isReg()) {
        secondReg_ = operand.reg;
    } else if (operand.isMem()) {
        setMemory(operand);
    } else if (operand.isImm()) {
        setImmediateOperand(operand.reg);
        setReferenceOperand(operand.reference);
    } else if (!operand.isVoid()) {
        throwInternalError();
    }
}

void EncodingBuilder::setThirdOperand(const Operand& operand)
{
    if (operand.isImm()) {
        setImmediateOperand(operand.reg);
        setReferenceOperand(operand.reference);
    } else if (operand.isVoid() || operand.isReg()) {
        // Nothing to encode: the only register in this place is the CL count in the opcode.
    } else {
        throwInternalError();
    }
}

void EncodingBuilder::setBase(const Operand& operand)
{
    if (baseReg_ == -1) {
        baseReg_ = operand.reg;
    } else {
        setIndex(operand);
        setScale(1);
    }
}

void EncodingBuilder::setIndex(const Operand& operand)
{
    // An operand whose index is -1 leaves the slot free, so only a second real index is refused.
    if (indexReg_ != -1) throw Error("Memory reference can't have multiple index registers");
    indexReg_ = operand.index;
}

void EncodingBuilder::setScale(std::int32_t value)
{
    if (scale_ != 0) throw Error("Memory reference can't have multiple scale factors");
    // The SIB byte has two bits for the scale, enough for the factors 1, 2, 4 and 8. Zero is let
    // through as no scale and leaves the slot open.
    if (value != 0 && value != 1 && value != 2 && value != 4 && value != 8) {
        throw Error("Invalid scale value '%d'", value);
    }
    scale_ = value;
}

void EncodingBuilder::setImmediateOperand(std::int32_t value)
{
    if (immediate_ != kNoImmediate) throw Error("Instruction can't have multiple immediate operands");
    immediate_ = value;
}

void EncodingBuilder::setReferenceOperand(const char* name)
{
    // Null means the operand names nothing, so the operand setters can pass their reference on
    // unchecked.
    if (!name) return;
    if (hasReference_) throw Error("Instruction can't have multiple references");
    if (hasLabel_) throwInternalError();
    keepText(name);
    hasReference_ = true;
}

const Encoding& EncodingBuilder::buildEncoding(const Instruction* instruction)
{
    if (!instruction) return *this;
    instruction_ = instruction;
    const TemplateToken* tokens = instruction->tokens();
    // Rows with a malformed template still parse; they fail here, when one is first encoded.
    if (!tokens) throwInternalError();
    const int count = instruction->tokenCount();
    for (int i = 0; i < count; ++i) {
        const TemplateToken token = tokens[i];
        switch (token.kind) {
        case TemplateToken::PREFIX: addPrefix(token.value); break;
        case TemplateToken::OPERAND_SIZE:
            if (!instruction->is32Bit()) addPrefix(0x66);
            break;
        case TemplateToken::ADDRESS_SIZE:
            if (!instruction->is32Bit()) addPrefix(0x67);
            break;
        case TemplateToken::IMM8: flags_ |= IMM1; break;
        case TemplateToken::IMM16: flags_ |= IMM1 | IMM2; break;
        case TemplateToken::IMM32: flags_ |= IMM_ALL; break;
        case TemplateToken::REL8:
            flags_ |= IMM1;
            // The width is the same as for IMM8; only this flag tells the two apart.
            relative_ = true;
            break;
        case TemplateToken::REL32:
            flags_ |= IMM_ALL;
            relative_ = true;
            break;
        case TemplateToken::ADD_REG: addRegisterToOpcode(); break;
        case TemplateToken::MODRM_REG:
        case TemplateToken::MODRM_DIGIT:
            // -1 asks for the row's register operand, since 0 is a valid fixed digit.
            encodeModRM(token.kind == TemplateToken::MODRM_REG ? -1 : token.value);
            break;
        case TemplateToken::BYTE: addOpcodeByte(token.value); break;
        }
    }
    return *this;
}

// One function for the whole path, storing included, so the steps are compiled together. A row
// whose form holds starts from it: what the template gives does not depend on the operands, and
// the one word that reads them comes after every word it depends on.
[[gnu::flatten]] Encoding* EncodingBuilder::build(CodeBuffer& code, const Instruction* instruction,
                                                const Operand& first, const Operand& second, const Operand& third)
{
    return code.append(encode(instruction, first, second, third));
}

const Encoding& EncodingBuilder::encode(const Instruction* instruction, const Operand& first, const Operand& second,
                                        const Operand& third)
{
    // The setters can throw, so the flag is cleared by a destructor. Left set, it would make a
    // later defineLabel keep the caller's pointer instead of a copy.
    struct Borrowing {
        bool& flag;
        explicit Borrowing(bool& f) : flag(f) { flag = true; }
        ~Borrowing() { flag = false; }
    } borrowing(borrowTexts_);
    const EncodingForm& form = instruction->form();
    if (!form.simple) {
        reset();
        setFirstOperand(first);
        setSecondOperand(second);
        setThirdOperand(third);
        return buildEncoding(instruction);
    }
    freeText();
    // Takes the place of the reset: the form already holds the template's prefixes and opcode
    // bytes. Its immediate was blanked when it was made, so setImmediateOperand still accepts the
    // operand's value.
    static_cast<detail::EncodingFields&>(*this) = form.fields;
    instruction_ = instruction;
    clearOperands();
    setFirstOperand(first);
    setSecondOperand(second);
    setThirdOperand(third);
    // The operands set no presence bit, and the template's immediate byte replaces theirs.
    flags_ |= form.flags;
    if (form.fixedImmediate) immediate_ = form.immediate;
    // Has to follow the merge of the flags, because addRegisterToOpcode throws unless OPCODE is
    // set.
    switch (form.step) {
    case EncodingForm::NONE: break;
    case EncodingForm::ADD_REG: addRegisterToOpcode(); break;
    case EncodingForm::MODRM_REG:
    case EncodingForm::MODRM_DIGIT:
        encodeModRM(form.step == EncodingForm::MODRM_REG ? -1 : form.digit);
        break;
    }
    return *this;
}

void EncodingBuilder::addOpcodeByte(int value)
{
    switch (detail::addOpcodeByteTo(*this, static_cast<std::uint8_t>(value))) {
    case detail::kTemplateDone: return;
    case detail::kTooManyPrefixes: throw Error("Too many prefixes in opcode");
    default: throwInternalError();
    }
}

// Adds a register number to the opcode byte: 0x50 with register 3 becomes 0x53. ST0 as first
// operand gives way to a register in second place, so ST0 with register 3 turns 0xC0 into 0xC3;
// ST0 is used only when the second operand is no register.
void EncodingBuilder::addRegisterToOpcode()
{
    if ((flags_ & OPCODE) == 0) throwInternalError();
    int r;
    if (firstType_ != 0 && Operand::isReg(firstType_) && firstType_ != Operand::ST0) {
        r = firstReg_;
    } else if (Operand::isReg(secondType_) && secondType_ != 0) {
        r = secondReg_;
    } else if (firstType_ == Operand::ST0) {
        r = firstReg_;
    } else {
        throwInternalError();
    }
    // A larger number would spill out of the low three bits and select another instruction: 0x50 +
    // 8 is 0x58.
    if (r < 0 || r > 7) throwInternalError();
    opcode_ = static_cast<std::uint8_t>(opcode_ + r);
}

// The order matters: the mod step assigns the whole byte, the next two merge their bits into it,
// and the SIB step reads the result and may still change mod and the displacement size.
void EncodingBuilder::encodeModRM(int digit)
{
    encodeModField();
    encodeRegField(digit);
    encodeR_M();
    encodeSIB();
}

void EncodingBuilder::encodeModField()
{
    flags_ |= MODRM;
    // Tested as one expression: which operand kinds come varies from instruction to instruction.
    const int firstIsReg = int(firstType_ != 0) & int(Operand::isReg(firstType_));
    const int secondRegImmOrNone = int(secondType_ == 0) | int(Operand::isVoid(secondType_)) |
                                   int(Operand::isReg(secondType_)) | int(Operand::isImm(secondType_));
    // Mod 3 (0xC0) addresses a register directly. A memory operand in either place fails this test
    // and goes on to the displacement choice below.
    if (firstIsReg & secondRegImmOrNone) {
        modRM_ = 0xC0;
        return;
    }
    int mod;
    if (baseReg_ != -1) {
        // Only the name is known here, not its value, so the short form can't be chosen. Without a
        // name, [ebx+8] gets one byte (mod 1) and [ebx+200] four (mod 2), as 200 exceeds 127.
        if (memoryReference_) {
            mod = 2;
        } else if (displacement_ != 0 && displacement_ >= -128 && displacement_ <= 127) {
            mod = 1;
        } else if (displacement_ != 0) {
            // Mod 0 with r/m 5 means an absolute address, so plain [ebp] is written as [ebp+0]
            // with one zero byte.
            mod = 2;
        } else if ((baseReg_ & 7) == 5) {
            mod = 1;
        } else {
            mod = 0;
        }
    } else {
        // Without a base the address is the displacement alone, which takes four bytes even when
        // it is zero.
        mod = 0;
        flags_ |= DISP_ALL;
    }
    if (mod == 1) flags_ |= DISP1;
    if (mod == 2) flags_ |= DISP_ALL;
    modRM_ = static_cast<std::uint8_t>(mod << 6);
}

void EncodingBuilder::encodeRegField(int digit)
{
    int reg;
    if (digit >= 0) {
        reg = digit;
    } else {
        // By the row's operand types: register, register-or-memory; register-or-memory,
        // register; register, immediate.
        switch (instruction_->form().regSource) {
        case EncodingForm::FIRST: reg = firstReg_; break;
        case EncodingForm::SECOND: reg = secondReg_; break;
        default: throwInternalError();
        }
    }
    if (reg < 0 || reg > 7) throwInternalError();
    // 0xC7 clears bits 3 to 5 and keeps mod and r/m: register 3 on 0xC0 gives 0xD8.
    modRM_ = static_cast<std::uint8_t>((modRM_ & 0xC7) | (reg << 3));
}

void EncodingBuilder::encodeR_M()
{
    // The second operand on rows of the register, register-or-memory shape; else the first.
    const bool useSecond = instruction_->form().rmFromSecond;
    const std::uint32_t type = useSecond ? secondType_ : firstType_;
    const std::int32_t reg = useSecond ? secondReg_ : firstReg_;
    int rm;
    if (type != 0 && Operand::isMem(type)) {
        // 5 matches the mod 0 that encodeModField chose for an address without a base.
        rm = baseReg_ == -1 ? 5 : (baseReg_ & 7);
    } else if (type != 0 && Operand::isReg(type)) {
        if (reg < 0 || reg > 7) throwInternalError();
        rm = reg & 7;
    } else {
        throwInternalError();
    }
    modRM_ = static_cast<std::uint8_t>((modRM_ & 0xF8) | rm);
}

void EncodingBuilder::encodeSIB()
{
    // An r/m of 4 announces a SIB byte instead of naming ESP, so an ESP base needs one even
    // without an index: [esp] becomes r/m 4 with SIB 0x24.
    const bool baseIsEsp = baseReg_ != -1 && (modRM_ & 0xC0) != 0xC0 && (modRM_ & 7) == 4;
    if (scale_ == 0 && indexReg_ == -1 && !baseIsEsp) {
        if (flags_ & SIB) throwInternalError();
        return;
    }
    // An index or scale makes no sense beside a direct register.
    if ((modRM_ & 0xC0) == 0xC0) throwInternalError();
    flags_ |= SIB;
    modRM_ = static_cast<std::uint8_t>((modRM_ & 0xF8) | 4);
    std::int32_t base = baseReg_;
    std::int32_t index = indexReg_;
    int mod = modRM_ >> 6;
    if (base != -1 && (base & 7) == 5 && mod == 0) {
        mod = 1;
        flags_ |= DISP1;
        displacement_ = 0;
    }
    // Index 4 means no index, so ESP can't stand there. With scale 1 the two registers can trade
    // places: [ebx+esp*1] gets base 4 and index 3, SIB 0x1C.
    if (index == 4) {
        if (scale_ != 1) throw Error("ESP can't be scaled index in memory reference");
        if (base == -1) {
            // [esp*1+d] is [esp+d]: ESP becomes the base, and the displacement is sized as for
            // any base instead of the four bytes an address without a base needs.
            flags_ = static_cast<std::uint16_t>(flags_ & ~DISP_ALL);
            if (memoryReference_ || (displacement_ != 0 && (displacement_ < -128 || displacement_ > 127))) {
                mod = 2;
                flags_ |= DISP_ALL;
            } else if (displacement_ != 0) {
                mod = 1;
                flags_ |= DISP1;
            } else {
                mod = 0;
            }
        }
        index = base;
        base = 4;
    }
    int sibBase;
    // SIB base 5 with mod 0 means no base and a four-byte displacement: [ecx*4+16] gives SIB 0x8D
    // and four bytes, although 16 would fit in one.
    if (base == -1) {
        sibBase = 5;
        mod = 0;
        flags_ = static_cast<std::uint16_t>((flags_ & ~DISP_ALL) | DISP_ALL);
    } else {
        sibBase = base & 7;
    }
    const int sibIndex = index == -1 ? 4 : (index & 7);
    int sibScale;
    // The field holds the power of two, so 8 is stored as 3; an absent scale counts as 1.
    switch (scale_) {
    case 0:
    case 1: sibScale = 0; break;
    case 2: sibScale = 1; break;
    case 4: sibScale = 2; break;
    case 8: sibScale = 3; break;
    default: throwInternalError();
    }
    // Mod is written again because the steps above may have changed it; 0x38 keeps the reg field
    // from encodeRegField.
    modRM_ = static_cast<std::uint8_t>((mod << 6) | (modRM_ & 0x38) | 4);
    sib_ = static_cast<std::uint8_t>((sibScale << 6) | (sibIndex << 3) | sibBase);
}

}  // namespace Asm
