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

#include "AsmTestSupport.h"
#include "Disassembler.h"
#include "SampleOperands.h"
#include "asm/Assembler.h"
#include "asm/EncodingBuilder.h"
#include "asm/Instruction.h"
#include "asm/InstructionSet.h"
#include "support/TestGuest.h"

using namespace Asm;

using AsmTest::bytesOf;
using AsmTest::hex;
using AsmTest::MethodCall;
using AsmTest::methodCalls;
using AsmTest::Samples;

const std::vector<MethodCall>& AsmTest::methodCalls()
{
    static const std::vector<MethodCall> calls = {
#include "asm/MethodCalls.inc"
    };
    return calls;
}

namespace {

// Names the disassembler prints for a synonym of the same encoding.
const std::map<std::string, std::string> kSynonyms = {
    {"int03", "int3"}, {"jc", "jb"}, {"jnae", "jb"}, {"jnb", "jae"}, {"jnc", "jae"}, {"jz", "je"},
    {"jnz", "jne"}, {"jna", "jbe"}, {"jnbe", "ja"}, {"jpe", "jp"}, {"jpo", "jnp"}, {"jnge", "jl"},
    {"jnl", "jge"}, {"jng", "jle"}, {"jnle", "jg"}, {"loopz", "loope"}, {"loopnz", "loopne"},
    {"setc", "setb"}, {"setnae", "setb"}, {"setnb", "setae"}, {"setnc", "setae"}, {"setz", "sete"},
    {"setnz", "setne"}, {"setna", "setbe"}, {"setnbe", "seta"}, {"setpe", "setp"}, {"setpo", "setnp"},
    {"setnge", "setl"}, {"setnl", "setge"}, {"setng", "setle"}, {"setnle", "setg"}, {"sal", "shl"},
    {"cmovc", "cmovb"}, {"cmovnae", "cmovb"}, {"cmovnb", "cmovae"}, {"cmovnc", "cmovae"},
    {"cmovz", "cmove"}, {"cmovnz", "cmovne"}, {"cmovna", "cmovbe"}, {"cmovnbe", "cmova"},
    {"cmovpe", "cmovp"}, {"cmovpo", "cmovnp"}, {"cmovnge", "cmovl"}, {"cmovnl", "cmovge"},
    {"cmovng", "cmovle"}, {"cmovnle", "cmovg"},
    {"popad", "popal"}, {"pushad", "pushal"}, {"popfw", "popf"}, {"pushfw", "pushf"},
    {"popa", "popal"}, {"pusha", "pushal"}, {"popf", "popfd"}, {"pushf", "pushfd"},
    {"rep scasb", "repe scasb"}, {"rep scasw", "repe scasw"}, {"rep scasd", "repe scasd"},
    {"repz scasb", "repe scasb"}, {"repz scasw", "repe scasw"}, {"repz scasd", "repe scasd"},
    {"repnz scasb", "repne scasb"}, {"repnz scasw", "repne scasw"}, {"repnz scasd", "repne scasd"},
    {"repz cmpsb", "repe cmpsb"}, {"repz cmpsw", "repe cmpsw"}, {"repz cmpsd", "repe cmpsd"},
    {"repnz cmpsb", "repne cmpsb"}, {"repnz cmpsw", "repne cmpsw"}, {"repnz cmpsd", "repne cmpsd"},
    {"pmulhrwa", "pmulhrw"}, {"fwait", "wait"}, {"fndisi", "fdisi8087_nop"}, {"fneni", "feni8087_nop"},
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

// The immediate widths the row's template writes, in operand order.
std::vector<int> immediateWidths(const std::string& encoding)
{
    std::vector<int> widths;
    for (const std::string& token : split(encoding, ' ')) {
        if (token == "ib") widths.push_back(1);
        if (token == "iw") widths.push_back(2);
        if (token == "id") widths.push_back(4);
    }
    return widths;
}

std::string immediateText(std::uint32_t value)
{
    if (value < 10) return std::to_string(value);
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// What the disassembly must show for a parameter, "*" where the sample has no fixed text
// (a reference, or a relative target).
std::string shownAs(std::string param, int place, bool relative, int width, bool registers)
{
    static const std::map<std::string, std::string> kRegisterOf = {
        {"R_M8", "REG8"},     {"R_M16", "REG16"},   {"R_M32", "REG32"}, {"R_M64", "MMREG"},
        {"R_M128", "XMMREG"}, {"XMM32", "XMMREG"}, {"XMM64", "XMMREG"}};
    if (auto reg = kRegisterOf.find(param); registers && reg != kRegisterOf.end()) param = reg->second;
    static const char* kGeneral8[] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
    static const char* kGeneral16[] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
    static const char* kGeneral32[] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
    static const std::map<std::string, std::string> kFixed = {
        {"AL", "al"}, {"AX", "ax"}, {"EAX", "eax"}, {"DX", "dx"}, {"CL", "cl"}, {"CX", "cx"},
        {"ECX", "ecx"}, {"ST0", "st(0)"}};
    const int r = place == 0 ? 2 : 6;
    if (param == "REG8") return kGeneral8[r];
    if (param == "REG16") return kGeneral16[r];
    if (param == "REG32") return kGeneral32[r];
    if (param == "FPUREG") return "st(" + std::to_string(r) + ")";
    if (param == "MMREG") return "mm" + std::to_string(r);
    if (param == "XMMREG") return "xmm" + std::to_string(r);
    if (auto fixed = kFixed.find(param); fixed != kFixed.end()) return fixed->second;
    if (param.rfind("MEM", 0) == 0 || param.rfind("R_M", 0) == 0 || param.rfind("XMM", 0) == 0) {
        return "[ebx + ecx*4 + 0x10]";
    }
    if (relative || param == "REF") return "*";
    std::uint32_t value = param == "int" ? 0x12345678u : param == "short" ? 0x1234u : 0x12u;
    if (width == 1) value &= 0xFF;
    if (width == 2) value &= 0xFFFF;
    return immediateText(value);
}

// An operand without its size word: the size is the instruction's, not the sample's.
std::string withoutSize(const std::string& operand)
{
    const std::size_t at = operand.find("ptr [");
    return at == std::string::npos ? operand : operand.substr(at + 4);
}

// The x87 forms name st(0) beside the other register implicitly in one spelling and explicitly
// in the other; the two-way arithmetic keeps a trailing st(0), which says where the result goes.
std::vector<std::string> withoutImpliedTop(std::vector<std::string> ops, const std::string& mnemonic)
{
    static const std::set<std::string> twoWay = {"fadd", "fmul", "fsub", "fsubr", "fdiv", "fdivr"};
    if (ops.size() == 2 && ops[0] == "st(0)" && ops[1].rfind("st(", 0) == 0) {
        ops.erase(ops.begin());
    } else if (ops.size() == 2 && ops[1] == "st(0)" && ops[0].rfind("st(", 0) == 0 && !twoWay.count(mnemonic)) {
        ops.pop_back();
    }
    return ops;
}

std::vector<std::string> operandList(const std::string& text)
{
    std::vector<std::string> ops;
    for (std::string op : split(text, ',')) {
        const std::size_t b = op.find_first_not_of(' ');
        const std::size_t e = op.find_last_not_of(' ');
        if (b != std::string::npos) ops.push_back(withoutSize(op.substr(b, e - b + 1)));
    }
    return ops;
}

// Where the shown memory size differs from the row's: the disassembler prints the register
// width for COMISD, COMISS and FNSTSW; MOVDDUP reads 64 bits though its row names 128.
// mnemonic -> (shown, row's)
const std::map<std::string, std::pair<std::string, std::string>> kOtherSizes = {
    {"comisd", {"xmmword", "qword"}}, {"comiss", {"xmmword", "dword"}},
    {"fnstsw", {"dword", "word"}},    {"movddup", {"qword", "xmmword"}}};

// The size of the row's memory operand, empty when it has none or leaves the size open.
std::string memorySize(const std::string& syntax)
{
    static const std::map<std::string, std::string> kSizes = {
        {"mem8", "byte"},   {"r/m8", "byte"},   {"mem16", "word"},     {"r/m16", "word"},
        {"mem32", "dword"}, {"r/m32", "dword"}, {"xmm32", "dword"},    {"mem64", "qword"},
        {"r/m64", "qword"}, {"xmm64", "qword"}, {"mem128", "xmmword"}, {"r/m128", "xmmword"}};
    std::string lower;
    for (char c : syntax) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& part : split(lower, ',')) {
        for (const std::string& word : split(part, ' ')) {
            if (auto size = kSizes.find(word); size != kSizes.end()) return size->second;
        }
    }
    return std::string();
}

std::string joined(const std::vector<std::string>& ops)
{
    std::string text;
    for (const std::string& op : ops) text += (text.empty() ? "" : ", ") + op;
    return text;
}

}  // namespace

TEST(Sweep, EveryMethodEmitsItsRowAndDecodesAsIt)
{
    Disassembler dis;
    ASSERT_TRUE(dis.ok());
    Assembler a(TestGuest());
    int checked = 0;
    for (const MethodCall& m : methodCalls()) {
        for (const bool registers : {false, true}) {
            const std::vector<std::string> params = split(m.params, ',');
            const bool eitherForm = std::any_of(params.begin(), params.end(), [](const std::string& p) {
                return p.rfind("R_M", 0) == 0 || p == "XMM32" || p == "XMM64";
            });
            if (registers && !eitherForm) continue;
            SCOPED_TRACE(std::string(m.name) + "(" + m.params + ") row " + std::to_string(m.row) +
                         (registers ? " holding registers" : ""));
            Samples s;
            s.registers = registers;
            const InstructionRow& row = instructionTable[m.row];
            const std::string encoding = row.encoding;
            Encoding* e = m.call(a, s);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->getInstruction(), Assembler::instructionSet()->instruction(m.row));
            if (encoding.rfind("p1", 0) == 0) continue;  // data directives: see directive tests
            const std::string bytes = hex(bytesOf(*e));
            auto pin = kPinned.find(m.row);
            if (pin != kPinned.end()) {
                if (registers) continue;
                const bool registerForm = std::string(m.params) == "MMREG,MMREG" || std::string(m.params).empty();
                EXPECT_EQ(bytes, registerForm ? pin->second.first : pin->second.second);
                continue;
            }
            std::string expected = m.name;
            std::replace(expected.begin(), expected.end(), '_', ' ');
            if (expected.rfind("fn", 0) != 0 && encoding.rfind("9B ", 0) == 0) {
                expected = "fn" + expected.substr(1);  // after WAIT comes the no-wait form
            }
            if (expected == "fmul" && params.empty()) expected = "fmulp";  // st(1) times st(0), popped
            if (auto syn = kSynonyms.find(expected); syn != kSynonyms.end()) {
                expected = syn->second;
            }
            if (m.row == 532) expected = "ljmp";  // the far indirect jump
            if (m.row == 678) expected = "movlhps";  // the register form shares MOVLHPS's opcode
            std::vector<std::uint8_t> code = bytesOf(*e);
            std::vector<Disassembler::Line> lines = dis.decode(code);
            int decoded = 0;
            for (const Disassembler::Line& line : lines) decoded += line.size;
            ASSERT_EQ(decoded, static_cast<int>(code.size())) << "bytes " << bytes << " do not decode";
            if (encoding.rfind("9B ", 0) == 0) {
                // The waiting x87 forms decode as WAIT followed by the no-wait form.
                ASSERT_EQ(lines.size(), 2u) << bytes;
                EXPECT_EQ(lines[0].mnemonic, "wait") << bytes;
                lines.erase(lines.begin());
            }
            ASSERT_EQ(lines.size(), 1u) << "bytes " << bytes << " are not one instruction";
            const Disassembler::Line& line = lines[0];
            const std::string text = line.mnemonic + " " + line.operands;
            EXPECT_EQ(line.mnemonic, expected) << text << " from " << bytes;
            if (!params.empty()) {
                const bool relative = encoding.find('-') != std::string::npos;
                const std::vector<int> widths = immediateWidths(encoding);
                std::vector<std::string> want;
                std::size_t immediates = 0;
                for (std::size_t place = 0; place < params.size(); ++place) {
                    const std::string& p = params[place];
                    const bool immediate = p == "int" || p == "char" || p == "short";
                    const int width = immediate && immediates < widths.size() ? widths[immediates] : 4;
                    if (immediate) ++immediates;
                    want.push_back(shownAs(p, static_cast<int>(place), relative, width, registers));
                }
                if (expected.rfind("loop", 0) == 0 && want.size() == 2) {
                    // The count register is implied; choosing CX is the address-size prefix.
                    EXPECT_EQ(code.front() == 0x67, want[1] == "cx") << bytes;
                    want.pop_back();
                }
                if (expected == "imul" && want.size() == 2 && (immediates == 1 || params[1] == "REF")) {
                    want.insert(want.begin() + 1, want[0]);  // shown as imul r, r, imm
                }
                if (expected == "pinsrw" && want.size() == 3 && want[1].size() == 2) {
                    want[1] = "e" + want[1];  // the 16-bit source is shown by its 32-bit name
                }
                want = withoutImpliedTop(want, expected);
                std::vector<std::string> got = withoutImpliedTop(operandList(line.operands), expected);
                if (expected == "xchg") {
                    // Either order names the same exchange.
                    std::sort(want.begin(), want.end());
                    std::sort(got.begin(), got.end());
                }
                if (got.size() == want.size()) {
                    for (std::size_t i = 0; i < want.size(); ++i) {
                        if (want[i] == "*") got[i] = "*";
                    }
                }
                EXPECT_EQ(joined(got), joined(want)) << text << " from " << bytes;
                // A memory operand reads or writes as many bytes as the row's syntax says.
                const bool memory = std::any_of(params.begin(), params.end(), [&](const std::string& p) {
                    const bool either = p.rfind("R_M", 0) == 0 || p == "XMM32" || p == "XMM64";
                    return p.rfind("MEM", 0) == 0 || (either && !registers);
                });
                const std::string size = memory ? memorySize(row.operands) : std::string();
                if (!size.empty()) {
                    const std::size_t at = line.operands.find(" ptr [");
                    const std::size_t from = at == std::string::npos ? 0 : line.operands.rfind(' ', at - 1) + 1;
                    const std::string shownSize = at == std::string::npos ? "" : line.operands.substr(from, at - from);
                    const auto odd = kOtherSizes.find(line.mnemonic);
                    const bool known = odd != kOtherSizes.end() && odd->second == std::make_pair(shownSize, size);
                    if (!known) {
                        EXPECT_EQ(shownSize, size) << text << " from " << bytes;
                    }
                }
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

// The builder starts each record from its row's form, worked out once; the template run word by
// word must give the same record for every method and operand variant.
TEST(Sweep, FormsGiveWhatTheTemplatesGiveWordByWord)
{
    struct BothWays : Assembler {
        using Assembler::Assembler;
        int compared = 0;
        Encoding* x86(int row, const Operand& first, const Operand& second, const Operand& third) override
        {
            const Instruction* instruction = instructionSet()->instruction(row);
            EXPECT_TRUE(instruction->form().simple) << "row " << row;  // so the two ways differ
            Encoding* e = Assembler::x86(row, first, second, third);
            EncodingBuilder words;
            words.setFirstOperand(first);
            words.setSecondOperand(second);
            words.setThirdOperand(third);
            const Encoding& w = words.buildEncoding(instruction);
            EXPECT_EQ(hex(bytesOf(*e)), hex(bytesOf(w))) << "row " << row;
            EXPECT_EQ(e->getFlags(), w.getFlags()) << "row " << row;
            EXPECT_EQ(e->getImmediate(), w.getImmediate()) << "row " << row;
            EXPECT_EQ(e->getDisplacement(), w.getDisplacement()) << "row " << row;
            EXPECT_EQ(e->isRelative(), w.isRelative()) << "row " << row;
            EXPECT_EQ(e->isMemoryReference(), w.isMemoryReference()) << "row " << row;
            EXPECT_EQ(std::string(e->getText() ? e->getText() : "-"), std::string(w.getText() ? w.getText() : "-"));
            ++compared;
            return e;
        }
    };
    BothWays a(TestGuest());
    int calls = 0;
    for (int variant = 0; variant < 4; ++variant) {
        for (const bool registers : {false, true}) {
            Samples s;
            s.registers = registers;
            s.variant = variant;
            for (const MethodCall& m : methodCalls()) {
                // An alignment to the sample numbers has no length.
                if (std::string(instructionTable[m.row].encoding).rfind("p1 90", 0) == 0) continue;
                m.call(a, s);
                ++calls;
            }
        }
    }
    EXPECT_EQ(a.compared, calls);
}
