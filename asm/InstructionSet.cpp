/*
 * Finds instructions by mnemonic in a table the build has already parsed, and prints that same
 * table as a C++ header with an inline method for each distinct operand combination. The
 * constructor only points the object at the static arrays from ParsedRows.inc, and both jobs read
 * them in place. Each printed method hands its row number to x86(), so a generated header fits
 * only the row order it was made from.
 */
#include "asm/InstructionSet.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "asm/Error.h"
#include "asm/Operand.h"
#include "engine/core/Console.h"
#include "platform/HostFiles.h"

namespace Asm {

namespace {

#include "asm/ParsedRows.inc"

}  // namespace

InstructionSet::InstructionSet() : index_(mnemonicIndex), indexSize_(kMnemonicCount), rows_(parsedRows)
{
    if (indexSize_ != numMnemonics()) throwInternalError();
}

InstructionSet::~InstructionSet() = default;

// Binary search, so index_ must be sorted in the order CompareNoCase gives. A null or unknown
// mnemonic yields null.
const Instruction* InstructionSet::query(const char* mnemonic) const
{
    if (!mnemonic) return nullptr;
    if (!index_) throwInternalError();
    const Entry* end = index_ + indexSize_;
    const Entry* it = std::lower_bound(index_, end, mnemonic, [](const Entry& e, const char* m) {
        return Platform::CompareNoCase(e.mnemonic, m) < 0;
    });
    // lower_bound stops at the first entry not below the mnemonic, which may be the end or a
    // different, later name, so the match has to be confirmed.
    if (it == end || Platform::CompareNoCase(it->mnemonic, mnemonic) != 0) return nullptr;
    return it->instruction;
}

int InstructionSet::numMnemonics()
{
    return kMnemonicCount;
}

}  // namespace Asm

namespace Asm {

namespace {

// A method already printed. A null type name marks an operand position for which no parameter is
// written.
struct Declared {
    std::string name;
    const char* types[3];
    std::uint32_t masks[3];
};

// Null equals only null, and is handled first because std::string cannot be built from it.
bool sameName(const char* a, const char* b)
{
    if (!a || !b) return a == b;
    return std::string(a) == b;
}

}  // namespace

// Replaces any file at path. Rows are visited in order and the first method to cover a combination
// keeps it, so reordering the rows can change which row a call ends up using.
bool InstructionSet::generateIntrinsics(const char* path) const
{
    if (!rows_) throwInternalError();
    std::FILE* file = std::fopen(path, "w");
    if (!file) return false;
    std::fprintf(file, "/* Automatically generated file, do not modify */\n"
                       "/* To regenerate this file uncomment generateIntrinsics() in InstructionSet */\n\n"
                       "#ifndef VQ_NO_INTRINSICS\n\n");
    for (const char* alias : {"IMM", "AL", "AX", "EAX", "DX", "CL", "CX", "ECX", "ST0", "REG8", "REG16", "REG32",
                              "FPUREG", "MMREG", "XMMREG", "MEM8", "MEM16", "MEM32", "MEM64", "MEM128", "R_M8",
                              "R_M16", "R_M32", "R_M64", "R_M128", "XMM32", "XMM64", "REF", "STR"}) {
        std::fprintf(file, "typedef Operand%s %s;\n", alias, alias);
    }
    std::fprintf(file, "\n#define enc virtual Encoding*\n\n");

    std::vector<Declared> declared;
    for (int row = 0; row < kInstructionRows; ++row) {
        const Instruction* instruction = &rows_[row];
        std::string name = instruction->getMnemonic();
        for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        // A space after three, four or five characters becomes an underscore, so that the name is
        // one C++ identifier: "LOCK ADD" would turn into lock_add.
        for (std::size_t at : {3u, 4u, 5u}) {
            if (name.size() > at && name[at] == ' ') name[at] = '_';
        }
        const std::uint32_t operands[3] = {instruction->getFirstOperand(), instruction->getSecondOperand(),
                                           instruction->getThirdOperand()};
        for (const ParameterType& a : kParameterTypes) {
            if (!Operand::isSubtypeOf(a.mask, operands[0])) continue;
            for (const ParameterType& b : kParameterTypes) {
                if (!Operand::isSubtypeOf(b.mask, operands[1])) continue;
                for (const ParameterType& c : kParameterTypes) {
                    if (!Operand::isSubtypeOf(c.mask, operands[2])) continue;
                    const ParameterType* picked[3] = {&a, &b, &c};
                    bool covered = false;
                    for (const Declared& d : declared) {
                        if (d.name != name) continue;
                        bool sameTypes = true;
                        bool contained = true;
                        for (int i = 0; i < 3; ++i) {
                            sameTypes = sameTypes && sameName(d.types[i], picked[i]->name);
                            contained = contained && Operand::isSubtypeOf(picked[i]->mask, d.masks[i]);
                        }
                        // Passes over a repeated signature, which C++ would reject as a
                        // redefinition, and one whose operands all fit within those of an earlier
                        // method of the same name.
                        if (sameTypes || contained) {
                            covered = true;
                            break;
                        }
                    }
                    if (covered) continue;
                    declared.push_back({name, {a.name, b.name, c.name}, {a.mask, b.mask, c.mask}});
                    std::fprintf(file, "enc %s(", name.c_str());
                    static const char* const kLetters[] = {"a", "b", "c"};
                    for (int i = 0; i < 3; ++i) {
                        if (picked[i]->name) std::fprintf(file, "%s%s %s", i ? "," : "", picked[i]->name, kLetters[i]);
                    }
                    std::fprintf(file, "){return x86(%d", row);
                    for (int i = 0; i < 3; ++i) {
                        if (!picked[i]->name) continue;
                        const std::uint32_t m = picked[i]->mask;
                        const char* cast = "";
                        // The first test that fits decides the cast. REF is kept out of both tests
                        // and is passed on as it is.
                        if (m != Operand::REF && Operand::isSubtypeOf(m, 0x7E)) cast = "(IMM)";
                        else if (m != Operand::REF && Operand::isSubtypeOf(m, 0x800008)) cast = "(STR)";
                        std::fprintf(file, ",%s%s", cast, kLetters[i]);
                    }
                    std::fprintf(file, ");}\n");
                    Console::Printf("%s\n", name.c_str());
                }
            }
        }
    }
    std::fprintf(file, "\n#undef enc\n\n#endif   // VQ_NO_INTRINSICS\n");
    // fclose writes out what is still buffered, so a failure at that point also returns false.
    return std::fclose(file) == 0;
}

}  // namespace Asm
