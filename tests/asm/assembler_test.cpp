// The assembler object: parsing of table rows, the listing file, finalising, and layers on top.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>

#include "AsmTestSupport.h"
#include "asm/Assembler.h"
#include "asm/CodeBuffer.h"
#include "asm/Instruction.h"
#include "asm/InstructionSet.h"
#include "platform/HostFiles.h"
#include "support/TestGuest.h"

using namespace Asm;
using AsmTest::errorOf;

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(InstructionRows, OperandSyntax)
{
    const struct {
        const char* syntax;
        int specifier;
        std::uint32_t first, second, third;
    } cases[] = {
        {"DWORD r/m32,imm8", 4, 0x103000, 0x6, 0x1},
        {"WORD r/m16,imm8", 3, 0x80E00, 0x6, 0x1},
        {"BYTE r/m8,imm8", 2, 0x40180, 0x16, 0x1},
        {"", 0, 0x1, 0x1, 0x1},
        {"xmmreg,r/m128,imm8", 0, 0x20000, 0x420000, 0x16},
        {"NEAR imm8", 1, 0x16, 0x1, 0x1},
        {"Xmmreg,XMM32", 0, 0x20000, 0x120000, 0x1},
    };
    for (const auto& c : cases) {
        const InstructionRow row = {"TEST", c.syntax, "90", 0xF};
        Instruction i(&row);
        EXPECT_EQ(i.getSpecifier(), c.specifier) << c.syntax;
        EXPECT_EQ(i.getFirstOperand(), c.first) << c.syntax;
        EXPECT_EQ(i.getSecondOperand(), c.second) << c.syntax;
        EXPECT_EQ(i.getThirdOperand(), c.third) << c.syntax;
    }
    for (const char* bad : {"reg32,r/m32,imm32,imm8", "reg32,bogus", "DWORD DWORD reg32"}) {
        const InstructionRow row = {"TEST", bad, "90", 0xF};
        EXPECT_EQ(errorOf([&] { Instruction i(&row); }), std::string("Invalid operand encoding '") + bad + "'");
    }
}

// The build parses the rows ahead of time; parsing them here must give the same instructions.
TEST(InstructionRows, TheBuildsParsedRowsAgreeWithParsingEachRow)
{
    Assembler a(TestGuest());
    const InstructionSet* set = Assembler::instructionSet();
    ASSERT_NE(set, nullptr);
    for (int row = 0; row < InstructionSet::numInstructions(); ++row) {
        SCOPED_TRACE(row);
        const Instruction* built = set->instruction(row);
        ASSERT_NE(built, nullptr);
        const Instruction parsed(&instructionTable[row]);
        EXPECT_STREQ(built->getMnemonic(), parsed.getMnemonic());
        EXPECT_EQ(built->getSpecifier(), parsed.getSpecifier());
        EXPECT_EQ(built->getFirstOperand(), parsed.getFirstOperand());
        EXPECT_EQ(built->getSecondOperand(), parsed.getSecondOperand());
        EXPECT_EQ(built->getThirdOperand(), parsed.getThirdOperand());
        EXPECT_EQ(built->getFlags(), parsed.getFlags());
        ASSERT_EQ(built->tokenCount(), parsed.tokenCount());
        for (int t = 0; t < parsed.tokenCount(); ++t) {
            EXPECT_EQ(built->tokens()[t].kind, parsed.tokens()[t].kind);
            EXPECT_EQ(built->tokens()[t].value, parsed.tokens()[t].value);
        }
        // The chain holds the mnemonic's later forms in table order.
        if (const Instruction* next = built->getNext()) {
            EXPECT_EQ(Platform::CompareNoCase(next->getMnemonic(), built->getMnemonic()), 0);
            EXPECT_GT(next, built);
        }
    }
    EXPECT_EQ(InstructionSet::numMnemonics(), 641);
    const Instruction* add = set->query("add");
    int forms = 0;
    for (const Instruction* i = add; i; i = i->getNext()) ++forms;
    EXPECT_EQ(forms, 14);  // ADD has 14 rows

    // A chain made at run time is the head's to destroy.
    const InstructionRow rows[] = {{"X", "", "90", 1}, {"X", "reg32", "40 +r", 0xF}, {"X", "", "91", 1}};
    Instruction* head = new Instruction(&rows[0]);
    head->attach(new Instruction(&rows[1]));
    head->attach(new Instruction(&rows[2]));
    ASSERT_NE(head->getNext(), nullptr);
    EXPECT_EQ(head->getNext()->getFirstOperand(), 0x3000u);
    delete head;
}

TEST(InstructionRows, QueryAndTemplateSize)
{
    Assembler a(TestGuest());
    const InstructionSet* set = Assembler::instructionSet();
    ASSERT_NE(set, nullptr);
    const Instruction* rep = set->query("rep movsb");
    ASSERT_NE(rep, nullptr);
    EXPECT_STREQ(rep->getMnemonic(), "REP MOVSB");
    EXPECT_EQ(set->query("no such thing"), nullptr);
    // The chain of a mnemonic holds its forms in table order.
    const Instruction* jmp = set->query("JMP");
    ASSERT_NE(jmp, nullptr);
    EXPECT_EQ(jmp, set->instruction(530));
    EXPECT_EQ(jmp->getNext(), set->instruction(531));
    EXPECT_EQ(set->instruction(-1), nullptr);
    EXPECT_EQ(set->instruction(InstructionSet::numInstructions()), nullptr);
    EXPECT_EQ(set->instruction(530)->approximateSize(), 5);
    EXPECT_EQ(set->instruction(1122)->approximateSize(), 3);  // "po C1 /4 ib" on a 32-bit form
}

TEST(AssemblerListing, WritesInstructionsLabelsAndNotes)
{
    char path[] = "/tmp/vq_asm_listing_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        Assembler a(TestGuest());
        a.setListing(path, "wt");
        a.label("start");
        a.ret();
        a.mov(dword_ptr[ebp - 8], 300);
        a.annotate("value %d", 7);
        Assembler::disableListing();
        a.setListing(nullptr);  // ignored while listing is switched off
        a.nop();
        Assembler::enableListing();
    }
    const std::string text = readFile(path);
    const std::string body = text.substr(text.find("start:"));
    EXPECT_EQ(body, "start:\n\tRET\n\tMOV\tdword ptr [ebp+-8],\t0x012c\n; value 7\n\tNOP\n");
    EXPECT_EQ(text.rfind("\n;", 0), 0u);
    std::remove(path);
}

TEST(AssemblerCore, FinalizeLinksBeforeReleasingItsTables)
{
    ExternalTable::define(0x10203040, "external");
    Assembler a(TestGuest());
    a.label("main");
    a.jmp(OperandREF("external"));
    const std::uint32_t entry = a.finalize("main");
    EXPECT_NE(entry, 0u);
    EXPECT_EQ(a.callable(), entry);  // no stored entry name: the code start
    ExternalTable::clear();

    // A failed finalize leaves the assembler able to go on.
    Assembler b(TestGuest());
    b.jmp(OperandREF("missing"));
    EXPECT_EQ(errorOf([&] { b.finalize(); }), "Unresolved identifier 'missing'");
    b.label("missing");
    EXPECT_NE(b.finalize(), 0u);
}

namespace {

// A layer in the manner of the code generators: it sees every instruction through x86.
class CountingLayer : public Assembler {
public:
    using Assembler::Assembler;
    Encoding* x86(int row, const Operand& a, const Operand& b, const Operand& c) override
    {
        rows += std::to_string(row) + " ";
        return Assembler::x86(row, a, b, c);
    }
    std::string rows;  // released only when the layer is deleted as itself
};

}  // namespace

TEST(AssemblerCore, LayersSeeEveryInstructionAndAreDeletedThroughTheBase)
{
    Assembler* layer = new CountingLayer(TestGuest());
    layer->ret();
    layer->jmp(0);
    layer->shrd(eax, ebx, cl);
    EXPECT_EQ(static_cast<CountingLayer*>(layer)->rows, "1001 530 1139 ");
    delete layer;  // the layer's own members go too
}
