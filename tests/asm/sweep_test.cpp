// Every generated instruction method, called by name with sample operands, must append the row it
// names, and the bytes of that row must decode (by Capstone) as the row's own instruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Disassembler.h"
#include "asm/Assembler.h"
#include "asm/Instruction.h"
#include "asm/InstructionSet.h"

using namespace Asm;

namespace {

// Sample operands by parameter type; `place` picks distinct registers for the first and second place.
struct Samples {
    template <class T>
    T get(int place) const;
};

template <class Mem>
Mem sampleMemory()
{
    // [ebx+ecx*4+0x10]
    OperandREF expression = ebx + 0x10;
    expression.index = 1;
    expression.scale = 4;
    return Mem(expression);
}

template <class T>
T sampleRegOrMem()
{
    T operand;
    OperandMEM32 m = sampleMemory<OperandMEM32>();
    operand.reg = m.reg;
    operand.index = m.index;
    operand.scale = m.scale;
    operand.displacement = m.displacement;
    // A register-or-memory parameter holding memory: the memory type of its size.
    const std::uint32_t memBits = operand.type & Operand::MEM;
    operand.type = memBits;
    return operand;
}

template <> REF Samples::get<REF>(int) const { return OperandREF("target"); }
template <> int Samples::get<int>(int) const { return 0x12345678; }
template <> char Samples::get<char>(int) const { return 0x12; }
template <> short Samples::get<short>(int) const { return 0x1234; }
template <> char* Samples::get<char*>(int) const { static char text[] = "abc"; return text; }
template <> REG8 Samples::get<REG8>(int p) const { return OperandREG8(p == 0 ? 2 : 6); }
template <> REG16 Samples::get<REG16>(int p) const { return OperandREG16(p == 0 ? 2 : 6); }
template <> REG32 Samples::get<REG32>(int p) const { return OperandREG32(p == 0 ? 2 : 6); }
template <> MMREG Samples::get<MMREG>(int p) const { return OperandMMREG(p == 0 ? 2 : 6); }
template <> XMMREG Samples::get<XMMREG>(int p) const { return OperandXMMREG(p == 0 ? 2 : 6); }
template <> AL Samples::get<AL>(int) const { return al; }
template <> AX Samples::get<AX>(int) const { return ax; }
template <> EAX Samples::get<EAX>(int) const { return eax; }
template <> DX Samples::get<DX>(int) const { return dx; }
template <> CL Samples::get<CL>(int) const { return cl; }
template <> CX Samples::get<CX>(int) const { return cx; }
template <> ECX Samples::get<ECX>(int) const { return ecx; }
template <> MEM8 Samples::get<MEM8>(int) const { return sampleMemory<MEM8>(); }
template <> MEM16 Samples::get<MEM16>(int) const { return sampleMemory<MEM16>(); }
template <> MEM32 Samples::get<MEM32>(int) const { return sampleMemory<MEM32>(); }
template <> MEM64 Samples::get<MEM64>(int) const { return sampleMemory<MEM64>(); }
template <> MEM128 Samples::get<MEM128>(int) const { return sampleMemory<MEM128>(); }
template <> R_M8 Samples::get<R_M8>(int) const { return sampleRegOrMem<R_M8>(); }
template <> R_M16 Samples::get<R_M16>(int) const { return sampleRegOrMem<R_M16>(); }
template <> R_M32 Samples::get<R_M32>(int) const { return sampleRegOrMem<R_M32>(); }
template <> R_M64 Samples::get<R_M64>(int) const { return sampleRegOrMem<R_M64>(); }
template <> R_M128 Samples::get<R_M128>(int) const { return sampleRegOrMem<R_M128>(); }
template <> XMM32 Samples::get<XMM32>(int) const { return sampleRegOrMem<XMM32>(); }
template <> XMM64 Samples::get<XMM64>(int) const { return sampleRegOrMem<XMM64>(); }

struct MethodCall {
    int row;
    const char* name;
    const char* params;
    std::function<Encoding*(Assembler&, const Samples&)> call;
};

const std::vector<MethodCall>& methodCalls()
{
    static const std::vector<MethodCall> calls = {
#include "asm/MethodCalls.inc"
    };
    return calls;
}

std::vector<std::uint8_t> bytesOf(const Encoding& e)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(e.length(0x1000)));
    e.writeCode(bytes.data(), 0x1000, true);
    return bytes;
}

std::string hex(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    char b[4];
    for (std::uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X ", v);
        text += b;
    }
    if (!text.empty()) text.pop_back();
    return text;
}

// Names the disassembler prints for a synonym of the same encoding.
const std::map<std::string, std::string> kSynonyms = {
    {"int03", "int3"}, {"jc", "jb"}, {"jnae", "jb"}, {"jnb", "jae"}, {"jnc", "jae"}, {"jz", "je"},
    {"jnz", "jne"}, {"jna", "jbe"}, {"jnbe", "ja"}, {"jpe", "jp"}, {"jpo", "jnp"}, {"jnge", "jl"},
    {"jnl", "jge"}, {"jng", "jle"}, {"jnle", "jg"}, {"loopz", "loope"}, {"loopnz", "loopne"},
    {"setc", "setb"}, {"setnae", "setb"}, {"setnb", "setae"}, {"setnc", "setae"}, {"setz", "sete"},
    {"setnz", "setne"}, {"setna", "setbe"}, {"setnbe", "seta"}, {"setpe", "setp"}, {"setpo", "setnp"},
    {"setnge", "setl"}, {"setnl", "setge"}, {"setng", "setle"}, {"setnle", "setg"}, {"sal", "shl"},
    {"popad", "popal"}, {"pushad", "pushal"}, {"popfw", "popf"}, {"pushfw", "pushf"},
    {"rep scasb", "repe scasb"}, {"rep scasw", "repe scasw"}, {"rep scasd", "repe scasd"},
    {"repz scasb", "repe scasb"}, {"repz scasw", "repe scasw"}, {"repz scasd", "repe scasd"},
    {"repnz scasb", "repne scasb"}, {"repnz scasw", "repne scasw"}, {"repnz scasd", "repne scasd"},
    {"pmulhrwa", "pmulhrw"},
};

// Rows whose bytes the disassembler reads as another instruction (the extended MMX set shares
// the opcodes of SSE; the system-management forms and PREFETCH are unknown to it): pinned to
// their bytes with the sample operands, register form first, then memory.
const std::map<int, std::pair<const char*, const char*>> kPinned = {
    {795, {"0F 51 D6", "0F 51 54 8B 10"}}, {801, {"0F 50 D6", "0F 50 54 8B 10"}},
    {819, {"", "0F 54 54 8B 10"}},         {845, {"", "0F 5E 54 8B 10"}},
    {848, {"0F 52 D6", "0F 52 54 8B 10"}}, {860, {"0F 59 D6", "0F 59 54 8B 10"}},
    {861, {"0F 5D D6", "0F 5D 54 8B 10"}}, {870, {"", "0F 58 54 8B 10"}},
    {871, {"", "0F 5A 54 8B 10"}},         {872, {"", "0F 5B 54 8B 10"}},
    {873, {"", "0F 5C 54 8B 10"}},         {947, {"0F 55 D6", "0F 55 54 8B 10"}},
    {886, {"", "0F 0D 44 8B 10"}},         {1142, {"0F 38", ""}},
    {1143, {"0F 7E", ""}},
};

std::vector<std::string> split(const std::string& text, char by)
{
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (c == by) {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) parts.push_back(current);
    return parts;
}

// What the disassembly must show for a parameter, or empty when the form implies it.
std::string shownAs(const std::string& param, int place, bool relative)
{
    static const char* kGeneral8[] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
    static const char* kGeneral16[] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
    static const char* kGeneral32[] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
    const int r = place == 0 ? 2 : 6;
    if (param == "REG8") return kGeneral8[r];
    if (param == "REG16") return kGeneral16[r];
    if (param == "REG32") return kGeneral32[r];
    if (param == "FPUREG") return "st(" + std::to_string(r) + ")";
    if (param == "MMREG") return "mm" + std::to_string(r);
    if (param == "XMMREG") return "xmm" + std::to_string(r);
    if (param.rfind("MEM", 0) == 0 || param.rfind("R_M", 0) == 0 || param.rfind("XMM", 0) == 0) {
        return "[ebx + ecx*4 + 0x10]";
    }
    if (relative) return "";
    if (param == "int") return "0x12345678";
    if (param == "short") return "0x1234";
    if (param == "char") return "0x12";
    return "";
}

}  // namespace

TEST(Sweep, EveryMethodEmitsItsRowAndDecodesAsIt)
{
    Disassembler dis;
    ASSERT_TRUE(dis.ok());
    Assembler a;
    Samples s;
    int checked = 0;
    for (const MethodCall& m : methodCalls()) {
        SCOPED_TRACE(std::string(m.name) + "(" + m.params + ") row " + std::to_string(m.row));
        const InstructionRow& row = instructionTable[m.row];
        Encoding* e = m.call(a, s);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->getInstruction(), Assembler::instructionSet()->instruction(m.row));
        if (std::string(row.encoding).rfind("p1", 0) == 0) continue;  // data directives: see directive tests
        const std::string bytes = hex(bytesOf(*e));
        auto pin = kPinned.find(m.row);
        if (pin != kPinned.end()) {
            const bool registerForm = std::string(m.params) == "MMREG,MMREG" || std::string(m.params).empty();
            EXPECT_EQ(bytes, registerForm ? pin->second.first : pin->second.second);
            continue;
        }
        std::string expected = m.name;
        std::replace(expected.begin(), expected.end(), '_', ' ');
        if (auto syn = kSynonyms.find(expected); syn != kSynonyms.end()) {
            expected = syn->second;
        }
        if (m.row == 532) expected = "ljmp";  // the far indirect jump
        if (m.row == 678) expected = "movlhps";  // the register form shares MOVLHPS's opcode
        std::vector<std::uint8_t> code = bytesOf(*e);
        if (std::string(row.encoding).rfind("9B ", 0) == 0) {
            // The waiting x87 forms decode as WAIT followed by the no-wait form.
            ASSERT_EQ(code.front(), 0x9B);
            code.erase(code.begin());
            expected = "fn" + expected.substr(1);
        }
        const std::string text = dis.single(code);
        ASSERT_FALSE(text.empty()) << "bytes " << bytes << " are not one instruction";
        EXPECT_EQ(text.substr(0, expected.size()), expected) << text << " from " << bytes;
        const bool relative = std::string(row.encoding).find('-') != std::string::npos;
        const std::vector<std::string> params = split(m.params, ',');
        for (std::size_t place = 0; place < params.size(); ++place) {
            const std::string shown = shownAs(params[place], static_cast<int>(place), relative);
            if (!shown.empty()) {
                EXPECT_NE(text.find(shown), std::string::npos) << text << " lacks " << shown;
            }
        }
        ++checked;
    }
    EXPECT_GT(checked, 0);
}
