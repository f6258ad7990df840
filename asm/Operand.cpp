/*
 * Defines the shared register and size-specifier objects and turns an operand into the text the
 * listing shows. string() picks a branch by the operand's kind; registers, and the base and index
 * of a memory operand, get their names from one table searched in order. Memory text is put
 * together from a size prefix, the names, the scale and the displacement, while numbers are
 * written as narrowly as their signed value allows.
 */
#include "asm/Operand.h"

#include <cstdio>

#include "asm/Error.h"
#include "platform/HostFiles.h"

namespace Asm {

// These objects are built by ordinary constructors during static initialisation, so a static
// object in another source file cannot count on them being ready. The numbers are the x86 register
// codes, whose meaning depends on the width: 4 is ah as a byte register but sp or esp as a wider
// one.
const OperandAL al;
const OperandCL cl;
const OperandREG8 dl(2), bl(3), ah(4), ch(5), dh(6), bh(7);
const OperandAX ax;
const OperandCX cx;
const OperandDX dx;
const OperandREG16 bx(3), sp(4), bp(5), si(6), di(7);
const OperandEAX eax;
const OperandECX ecx;
const OperandREG32 edx(2), ebx(3), esp(4), ebp(5), esi(6), edi(7);
const OperandST0 st, st0;
const OperandFPUREG st1(1), st2(2), st3(3), st4(4), st5(5), st6(6), st7(7);
const OperandMMREG mm0(0), mm1(1), mm2(2), mm3(3), mm4(4), mm5(5), mm6(6), mm7(7);
const OperandXMMREG xmm0(0), xmm1(1), xmm2(2), xmm3(3), xmm4(4), xmm5(5), xmm6(6), xmm7(7);
// The specifiers themselves carry no address and have the unsized type MEM; subscripting one
// returns a new, sized operand.
const OperandMEM8 byte_ptr;
const OperandMEM16 word_ptr;
const OperandMEM32 dword_ptr;
const OperandMEM64 qword_ptr, mmword_ptr;
const OperandMEM128 xmmword_ptr, xword_ptr;

namespace {

struct RegisterName {
    std::uint32_t type;
    const char* name;
    int number;
};

// Listing names; the first entry whose number and kind fit wins.
constexpr RegisterName kRegisterTable[] = {
    {0x1, "", 0},
    {0x80, "al", 0}, {0x100, "cl", 1}, {0x180, "dl", 2}, {0x180, "bl", 3},
    {0x180, "ah", 4}, {0x180, "ch", 5}, {0x180, "dh", 6}, {0x180, "bh", 7},
    {0x200, "ax", 0}, {0x800, "cx", 1}, {0x400, "dx", 2}, {0xE00, "bx", 3},
    {0xE00, "sp", 4}, {0xE00, "bp", 5}, {0xE00, "si", 6}, {0xE00, "di", 7},
    {0x1000, "eax", 0}, {0x2000, "ecx", 1}, {0x3000, "edx", 2}, {0x3000, "ebx", 3},
    {0x3000, "esp", 4}, {0x3000, "ebp", 5}, {0x3000, "esi", 6}, {0x3000, "edi", 7},
    {0x4000, "st", 0}, {0x4000, "st0", 0}, {0xC000, "st1", 1}, {0xC000, "st2", 2},
    {0xC000, "st3", 3}, {0xC000, "st4", 4}, {0xC000, "st5", 5}, {0xC000, "st6", 6},
    {0xC000, "st7", 7},
    {0x10000, "mm0", 0}, {0x10000, "mm1", 1}, {0x10000, "mm2", 2}, {0x10000, "mm3", 3},
    {0x10000, "mm4", 4}, {0x10000, "mm5", 5}, {0x10000, "mm6", 6}, {0x10000, "mm7", 7},
    {0x20000, "xmm0", 0}, {0x20000, "xmm1", 1}, {0x20000, "xmm2", 2}, {0x20000, "xmm3", 3},
    {0x20000, "xmm4", 4}, {0x20000, "xmm5", 5}, {0x20000, "xmm6", 6}, {0x20000, "xmm7", 7},
};
// Catches a row lost or added by accident when the table is edited.
static_assert(sizeof kRegisterTable / sizeof kRegisterTable[0] == 50);

// A row fits when its number is equal and all its type bits lie in `within`. Number 0 within
// 0x3000 passes over al (0x80) and ax (0x200) and gives eax (0x1000); within 0xC000 it gives st,
// which stands before st0. A number without a fitting row is an internal error.
const char* registerName(int number, std::uint32_t within)
{
    for (const RegisterName& entry : kRegisterTable) {
        if (entry.number == number && Operand::isSubtypeOf(entry.type, within)) return entry.name;
    }
    throwInternalError();
}

void lowerInPlace(std::string& text)
{
    for (char& c : text) c = Platform::FoldCase(c);
}

std::string formatted(const char* format, unsigned value)
{
    // The longest text made here is 0x and eight digits, which with its terminator takes 11 of the
    // 16 bytes.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

// Immediates made from two different identifiers compare equal, since both have reg -1 and differ
// only in the reference; compare that separately where it matters.
bool Operand::operator==(const Operand& other) const
{
    return type == other.type && reg == other.reg && index == other.index && scale == other.scale &&
           displacement == other.displacement;
}

std::string Operand::string() const
{
    if (isVoid()) return std::string();
    if (isImm()) {
        if (reference) return reference;
        std::string text;
        // The signed value sets the width: -1 prints as 0xff, 200 is beyond 127 and prints as
        // 0x00c8, and 40000 prints as 0x00009c40.
        if (reg >= -128 && reg <= 127) {
            text = formatted("0x%.2X", static_cast<unsigned>(reg) & 0xFFu);
        } else if (reg >= -32768 && reg <= 32767) {
            text = formatted("0x%.4X", static_cast<unsigned>(reg) & 0xFFFFu);
        } else {
            text = formatted("0x%.8X", static_cast<unsigned>(reg));
        }
        lowerInPlace(text);
        return text;
    }
    if (isReg()) return registerName(reg, type);
    if (isMem()) {
        std::string text;
        switch (type) {
        case MEM16: text = "word ptr ["; break;
        case MEM32: text = "dword ptr ["; break;
        case MEM64: text = "qword ptr ["; break;
        case MEM128: text = "xmmword ptr ["; break;
        // Covers MEM8 and also a plain MEM without a size.
        default: text = "byte ptr ["; break;
        }
        std::string names;
        // -1 means that there is no such register, so base and index can each be absent.
        if (reg != -1) {
            names += registerName(reg, REG32);
            if (index != -1) names += "+";
        }
        if (index != -1) names += registerName(index, REG32);
        switch (scale) {
        case 0:
        case 1: break;
        case 2: names += "*2"; break;
        case 4: names += "*4"; break;
        case 8: names += "*8"; break;
        default: throwInternalError();
        }
        std::string tail;
        if (displacement != 0) {
            if (reg != -1 || index != -1) tail += "+";
            if (reference) {
                tail += reference;
            } else if (displacement >= -32768 && displacement <= 32767) {
                // Small displacements are signed decimal after the plus sign, so 8 bytes below ebp
                // reads [ebp+-8].
                char buffer[16];
                std::snprintf(buffer, sizeof buffer, "%d", displacement);
                tail += buffer;
            } else {
                tail += formatted("0x%.8X", static_cast<unsigned>(displacement));
            }
        }
        std::string composed = text + names + tail;
        // A reference name inside the brackets is folded too, whereas the name of an immediate is
        // returned unchanged above.
        lowerInPlace(composed);
        return composed + "]";
    }
    if (isStr()) return reference ? reference : "";
    throwInternalError();
}


}  // namespace Asm
