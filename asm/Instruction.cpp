/*
 * Parses the text rows of the instruction table into operand masks, template words and a
 * precomputed form that the encoder starts from. Parsing happens once, in the constructor, and the
 * form comes last because it is derived from the masks and words. Bad operand text throws at once,
 * while a bad template is only marked and fails when used. Parsed rows can be linked into a chain
 * owned by its head.
 */
#include "asm/Instruction.h"

#include <string>

#include "asm/Error.h"
#include "asm/Operand.h"
#include "platform/HostFiles.h"

namespace Asm {

const InstructionRow instructionTable[kInstructionRows] = {
#include "asm/InstructionTable.inc"
};

namespace {

struct Word {
    const char* text;
    std::uint32_t value;
};

// The numbers have to agree with Specifier::Type; several spellings share one code, such as QWORD
// and MMWORD.
constexpr Word kSpecifiers[] = {
    {"NEAR", 1}, {"SHORT", 1}, {"BYTE", 2}, {"WORD", 3}, {"DWORD", 4}, {"QWORD", 5},
    {"MMWORD", 5}, {"XMMWORD", 6}, {"XWORD", 6}, {"OWORD", 6}, {"PTR", 7},
};

}  // namespace

int Specifier::scan(const char* word)
{
    if (!word) return 0;
    for (const Word& w : kSpecifiers) {
        if (Platform::CompareNoCase(w.text, word) == 0) return static_cast<int>(w.value);
    }
    return 0;
}

std::uint32_t scanOperandSyntax(const char* word)
{
    if (!word) return 0;
    for (const OperandWord& w : kOperandWords) {
        if (Platform::CompareNoCase(w.text, word) == 0) return w.mask;
    }
    return 0;
}


Instruction::Instruction(const InstructionRow* row) : row_(row), flags_(row->flags)
{
    extractOperands(row->operands);
    tokenize(row->encoding);
    // Has to come before makeForm, which reads second_ to choose the ModRM sources.
    if (second_ == Operand::IMM8 && (Operand::isSubtypeOf(first_, Operand::R_M16) ||
                                     Operand::isSubtypeOf(first_, Operand::R_M32))) {
        second_ = 0x6;
    }
    form_ = makeForm();
}

// Call it on the head of a chain only: the head's destructor deletes the nodes behind it, so they
// must come from new. The attached row gives up its own claim, and so whatever hangs behind it is
// deleted just once.
void Instruction::attach(Instruction* instruction)
{
    if (!instruction) return;
    Instruction* last = this;
    while (last->next_) last = const_cast<Instruction*>(last->next_);  // a chain this head built
    last->next_ = instruction;
    instruction->ownsChain_ = false;
    ownsChain_ = true;
}

void Instruction::extractOperands(const char* syntax)
{
    if (!syntax) throwInternalError();
    // Up to a size word and three operand words, each short.
    char words[5][16];
    int count = 0;
    int length = 0;
    // The terminator is handled inside the loop so that it also closes the last word. Empty words,
    // as between a comma and a space, are dropped.
    for (const char* p = syntax;; ++p) {
        if (*p == ' ' || *p == ',' || *p == '\0') {
            if (length > 0) {
                if (count == 5) throw Error("Invalid operand encoding '%s'", syntax);
                words[count++][length] = '\0';
                length = 0;
            }
            if (*p == '\0') break;
        } else {
            if (length == 15 || count == 5) throw Error("Invalid operand encoding '%s'", syntax);
            words[count][length++] = *p;
        }
    }
    int at = 0;
    if (at < count) {
        // Only the first word may be a size word.
        int code = Specifier::scan(words[at]);
        if (code != 0) {
            specifier_ = code;
            ++at;
        }
    }
    std::uint32_t* slots[3] = {&first_, &second_, &third_};
    for (std::uint32_t* slot : slots) {
        // Operands the row doesn't name keep their default mask of 1.
        if (at == count) return;
        std::uint32_t mask = scanOperandSyntax(words[at]);
        if (mask == 0) throw Error("Invalid operand encoding '%s'", syntax);
        *slot = mask;
        ++at;
    }
    if (at < count) throw Error("Invalid operand encoding '%s'", syntax);
}

void Instruction::tokenize(const char* t)
{
    // Stays -1 until the whole template has been read, so each early return below leaves the row
    // marked as malformed and tokens() gives null.
    tokenCount_ = -1;
    if (!t) return;
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    int n = 0;
    while (*t) {
        // A word is two characters, and more than kMaxTokens of them count as malformed.
        if (!t[1] || n == kMaxTokens) return;
        const char a = t[0];
        const char b = t[1];
        TemplateToken token{TemplateToken::BYTE, 0};
        if (a == 'p' && b >= '0' && b <= '3') {
            static const std::uint8_t kPrefixes[] = {0xF0, 0xF1, 0xF2, 0xF3};
            token = {TemplateToken::PREFIX, kPrefixes[b - '0']};
        } else if (a == 'p' && b == 'o') {
            token.kind = TemplateToken::OPERAND_SIZE;
        } else if (a == 'p' && b == 'a') {
            token.kind = TemplateToken::ADDRESS_SIZE;
        } else if (a == 'i' && b == 'b') {
            token.kind = TemplateToken::IMM8;
        } else if (a == 'i' && b == 'w') {
            token.kind = TemplateToken::IMM16;
        } else if (a == 'i' && b == 'd') {
            token.kind = TemplateToken::IMM32;
        } else if (a == '-' && b == 'b') {
            token.kind = TemplateToken::REL8;
        } else if (a == '-' && b == 'i') {
            token.kind = TemplateToken::REL32;
        } else if (a == '+' && b == 'r') {
            token.kind = TemplateToken::ADD_REG;
        } else if (a == '/' && b == 'r') {
            token.kind = TemplateToken::MODRM_REG;
        } else if (a == '/' && b >= '0' && b <= '7') {
            token = {TemplateToken::MODRM_DIGIT, static_cast<std::uint8_t>(b - '0')};
        } else {
            // Anything else has to be an opcode byte in hex: "8B" gives 8 * 16 + 11 = 0x8B.
            const int hi = hex(a);
            const int lo = hex(b);
            if (hi < 0 || lo < 0) return;
            token = {TemplateToken::BYTE, static_cast<std::uint8_t>(hi * 16 + lo)};
        }
        tokens_[n++] = token;
        t += 2;
        // One space separates words, so "0F AF /r" gives two BYTE words and a MODRM_REG; a second
        // space is read as part of a word and rejected.
        if (*t == ' ') {
            ++t;
        } else if (*t != '\0') {
            return;
        }
    }
    tokenCount_ = n;
}

// Counts from the template text: "po 81 /0 iw" on a row that isn't 32-bit gives 1 + 1 + 1 + 2 = 5.
// SIB and displacement bytes are not included.
int Instruction::approximateSize() const
{
    const char* t = row_->encoding;
    if (!t) throwInternalError();
    int size = 0;
    while (t[0] && t[1]) {
        std::string word(t, 2);
        if (word == "iw") {
            size += 2;
        } else if (word == "id" || word == "-i") {
            size += 4;
        } else if (word == "+r") {
        } else if (word == "po" || word == "pa") {
            size += is32Bit() ? 0 : 1;
        } else {
            size += 1;
        }
        t += 2;
        if (*t == ' ') {
            ++t;
        } else if (*t != '\0') {
            throwInternalError();
        }
    }
    return size;
}

}  // namespace Asm
